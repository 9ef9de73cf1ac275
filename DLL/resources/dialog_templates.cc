// The library's dialog templates, the resource script of the configuration
// dialogs: titles, fonts and every control with its identifier, text,
// position and size in dialog units.
#include "resources/dialog_templates.h"

#include <windows.h>

#include <iterator>

#include "core/library_instance.h"
#include "platform/dialog_template.h"
#include "resources/resource.h"

namespace qel {
namespace {

using platform::DialogItemTemplate;
using platform::DialogTemplate;

// Describes each configuration dialog as constant data instead of a compiled resource. Small
// helper functions turn one row each into a control, an array of rows makes a dialog's contents,
// and Dialog joins the array with a title, a size and the shared style and font. The finished
// templates are gathered in kTemplates, which EnsureDialogTemplates registers under the module's
// instance handle; that has to happen before a dialog is opened. Row order matters, because
// Windows takes tab order and radio grouping from it. Filling the lists and reading the controls
// back is left to the dialog procedures.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// DS_SETFONT makes the font name and size count. WS_VISIBLE is absent because the modal dialog
// call shows the window itself once its initialisation has run.
constexpr DWORD kDialogStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr const char* kFont = "MS Sans Serif";
// Dialog units derive from the font: a horizontal unit is a quarter of the average character
// width, a vertical one an eighth of the character height. Changing the font or its size therefore
// rescales every position and size below.
constexpr int kFontSize = 8;

// Rows of a resource script, one helper per statement kind.
constexpr DialogItemTemplate Group(const char* text, short x, short y, short cx, short cy) {
  // WS_GROUP on the frame also ends a radio group begun by earlier rows. The frame is only drawn
  // around its controls and does not own them, so moving it means moving their rows too.
  return {platform::kButtonClass,          text, IDC_STATIC, x, y, cx, cy,
          kChild | BS_GROUPBOX | WS_GROUP, 0};
}
// The height is fixed at 8 units, one line of text, so a label that is too long for cx is not
// given more room. Callers place labels 2 units below the top of the list or edit field beside
// them, as with 21 against 19, to line up the text.
constexpr DialogItemTemplate Label(const char* text, short x, short y, short cx,
                                   DWORD align = SS_LEFT) {
  // Labels and frames share IDC_STATIC, so code cannot pick out a single one by identifier. A
  // label whose text must change at run time needs an identifier of its own.
  return {platform::kStaticClass, text, IDC_STATIC, x, y, cx, 8, kChild | align | WS_GROUP, 0};
}
// For a drop-down list, cy covers the opened list as well as the closed box. A row with y 19 and
// cy 120 shows one line when closed and may reach down to 139 when open, which is why these
// heights overlap the controls below. Too small a cy leaves no room for the choices.
constexpr DialogItemTemplate DropList(int id, short x, short y, short cx, short cy) {
  return {platform::kComboBoxClass,
          "",
          id,
          x,
          y,
          cx,
          cy,
          kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
          0};
}
// The first radio button of a group starts it (WS_GROUP) and is its tab stop.
constexpr DialogItemTemplate FirstRadio(int id, const char* text, short x, short y, short cx) {
  // With the automatic style, Windows clears the other buttons of the group when one is chosen.
  // The group runs from this row to the next row that has WS_GROUP.
  return {platform::kButtonClass,
          text,
          id,
          x,
          y,
          cx,
          10,
          kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP,
          0};
}
// Must directly follow its FirstRadio or another Radio of the same group. A row with WS_GROUP in
// between would split the group, and two buttons could then be checked at once.
constexpr DialogItemTemplate Radio(int id, const char* text, short x, short y, short cx) {
  return {platform::kButtonClass, text, id, x, y, cx, 10, kChild | BS_AUTORADIOBUTTON, 0};
}
// The box toggles itself when clicked, so the dialog procedure only has to set the initial state
// and read the final one.
constexpr DialogItemTemplate CheckBox(int id, const char* text, short x, short y, short cx) {
  return {platform::kButtonClass,
          text,
          id,
          x,
          y,
          cx,
          10,
          kChild | BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP,
          0};
}
// ES_AUTOHSCROLL lets the text grow past the visible width, so cx does not limit the input.
// Nothing here restricts it to digits either; the code that reads the field has to parse and check
// it.
constexpr DialogItemTemplate Edit(int id, short x, short y, short cx) {
  return {platform::kEditClass,
          "",
          id,
          x,
          y,
          cx,
          12,
          kChild | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP,
          0};
}
// The size is fixed at 50 by 14. The dialogs stack buttons 18 units apart (7, 25, 43, 61, 79),
// which leaves a gap of 4.
constexpr DialogItemTemplate Button(int id, const char* text, short x, short y) {
  return {platform::kButtonClass,
          text,
          id,
          x,
          y,
          50,
          14,
          kChild | BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP,
          0};
}
// Enter triggers this button when the focus is not on another push button. A dialog should have
// just one, and the dialogs below use it for IDOK.
constexpr DialogItemTemplate DefaultButton(int id, const char* text, short x, short y) {
  return {platform::kButtonClass,
          text,
          id,
          x,
          y,
          50,
          14,
          kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP,
          0};
}

// N is deduced from the array, so a row can be added or removed without updating a count. The
// template refers to the caller's array rather than copying it, so the array must have static
// storage, as the namespace-scope ones here do.
template <std::size_t N>
constexpr DialogTemplate Dialog(int id, const char* title, short cx, short cy,
                                const DialogItemTemplate (&items)[N]) {
  return {id, title, kDialogStyle, 0, 0, cx, cy, kFont, kFontSize, items, N};
}

// --- 101: About ------------------------------------------------------------------------
constexpr DialogItemTemplate kAboutItems[] = {
    Label("Halvern Device Driver for TRB DAS cards", 10, 12, 200, SS_CENTER),
    Label("Settings apply when a device is next opened.", 10, 26, 200, SS_CENTER),
    DefaultButton(IDOK, "&OK", 85, 46),
};
// There is no Cancel button, yet Esc and the close box still send IDCANCEL, so the dialog
// procedure has to handle that as well as IDOK. The address of this object also serves as the mark
// that registration has been done.
constexpr DialogTemplate kAbout =
    Dialog(IDD_ABOUT, "About Halvern TRB DAS card driver", 220, 68, kAboutItems);

// --- 102: TRB-620/621/622 ------------------------------------------------------------------
constexpr DialogItemTemplate kTrb620Items[] = {
    Group("Base Address", 7, 7, 110, 34),
    DropList(IDC_620_BASE, 15, 19, 55, 120),
    Label("Hex", 75, 21, 20),
    Group("Interrupt Channel", 124, 7, 110, 34),
    DropList(IDC_620_IRQ, 132, 19, 55, 80),
    Group("A/D Channels Configuration", 7, 46, 110, 42),
    FirstRadio(IDC_620_SINGLE_ENDED, "16 single ended", 15, 58, 90),
    Radio(IDC_620_DIFFERENTIAL, "8 differential", 15, 72, 90),
    Group("Clock selection", 124, 46, 110, 42),
    FirstRadio(IDC_620_CLOCK_1MHZ, "1 MHz", 132, 58, 80),
    Radio(IDC_620_CLOCK_10MHZ, "10 Mhz", 132, 72, 80),
    Group("DMA Channel", 7, 93, 110, 42),
    FirstRadio(IDC_620_DMA1, "Channel 1", 15, 105, 80),
    Radio(IDC_620_DMA3, "Channel 3", 15, 119, 80),
    DefaultButton(IDOK, "OK", 243, 7),
    Button(IDCANCEL, "&Cancel", 243, 25),
    Button(IDC_620_OPTIONS, "&Options...", 243, 43),
    Button(IDC_ABOUT, "&About", 243, 61),
    Button(IDC_620_HELP, "&Help", 243, 79),
};
// The size follows from the rows with a margin of 7: the buttons end at 243 + 50 = 293, giving
// 300, and the DMA frame ends at 93 + 42 = 135, giving 142. A new row below needs a larger height
// here.
constexpr DialogTemplate kBoardTrb620 =
    Dialog(IDD_TRB620, "Halvern TRB620/621/622 Analog Input Card Setup", 300, 142, kTrb620Items);

// --- 111: TRB-623 ---------------------------------------------------------------------------
constexpr DialogItemTemplate kTrb623Items[] = {
    Group("Base Address", 7, 7, 110, 34),
    DropList(IDC_623_BASE, 15, 19, 55, 120),
    Label("Hex", 75, 21, 20),
    Group("Interrupt Channel", 124, 7, 110, 34),
    DropList(IDC_623_IRQ, 132, 19, 55, 80),
    Group("A/D Channels Configuration", 7, 46, 110, 42),
    FirstRadio(IDC_623_SINGLE_ENDED, "16 single ended", 15, 58, 90),
    Radio(IDC_623_DIFFERENTIAL, "8 differential", 15, 72, 90),
    Group("Clock selection", 124, 46, 110, 42),
    FirstRadio(IDC_623_CLOCK_1MHZ, "1 MHz", 132, 58, 80),
    Radio(IDC_623_CLOCK_10MHZ, "10 Mhz", 132, 72, 80),
    Group("DMA Channel", 7, 93, 110, 42),
    FirstRadio(IDC_623_DMA1, "Channel 1", 15, 105, 80),
    Radio(IDC_623_DMA3, "Channel 3", 15, 119, 80),
    Group("D/A Voltage Ref", 124, 93, 110, 60),
    FirstRadio(IDC_623_REF_EXTERNAL, "External", 132, 105, 80),
    Radio(IDC_623_REF_INTERNAL, "Internal", 132, 119, 80),
    Label("Voltage:", 132, 137, 32),
    DropList(IDC_623_VOLTAGE, 166, 135, 55, 50),
    DefaultButton(IDOK, "OK", 243, 7),
    Button(IDCANCEL, "&Cancel", 243, 25),
    Button(IDC_623_OPTIONS, "&Options...", 243, 43),
    Button(IDC_ABOUT, "&About", 243, 61),
    Button(IDC_623_HELP, "&Help", 243, 79),
};
// The reference pair is the one whose identifiers run against the screen order: External comes
// first but is 1075, Internal is 1074. A call that takes a range of radio identifiers must start
// at Internal.
constexpr DialogTemplate kBoardTrb623 =
    Dialog(IDD_TRB623, "Halvern TRB623 Analog I/O Card Setup", 300, 160, kTrb623Items);

// --- 110: TRB-610 ------------------------------------------------------------------------------
constexpr DialogItemTemplate kTrb610Items[] = {
    Group("Base Address", 7, 7, 120, 34),
    DropList(IDC_610_BASE, 15, 19, 55, 120),
    Label("HEX", 75, 21, 20),
    Group("Channel Settings", 7, 46, 180, 72),
    CheckBox(IDC_610_SYNC, "Synchronous output mode", 15, 58, 120),
    Label("Channel0", 15, 78, 35),
    DropList(IDC_610_RANGE0, 52, 76, 60, 100),
    Label("VREF0", 120, 78, 25),
    Edit(IDC_610_VREF0, 148, 76, 30),
    Label("Channel1", 15, 98, 35),
    DropList(IDC_610_RANGE1, 52, 96, 60, 100),
    Label("VREF1", 120, 98, 25),
    Edit(IDC_610_VREF1, 148, 96, 30),
    DefaultButton(IDOK, "&OK", 195, 7),
    Button(IDCANCEL, "&Cancel", 195, 25),
    Button(IDC_610_HELP, "&Help", 195, 43),
    Button(IDC_ABOUT, "&About", 195, 61),
};
// IDC_610_VREF1 is 1059, the same number as IDC_623_BASE, so code shared between card dialogs must
// know which dialog is open before it interprets an identifier.
constexpr DialogTemplate kBoardTrb610 =
    Dialog(IDD_TRB610, "Halvern TRB-610 Analog Output Card", 252, 125, kTrb610Items);

// --- 103: TRB-630 ------------------------------------------------------------------------------
constexpr DialogItemTemplate kTrb630Items[] = {
    Group("Base Address", 7, 7, 110, 34),
    DropList(IDC_630_BASE, 15, 19, 55, 120),
    Label("HEX", 75, 21, 20),
    Group("Interrupt Channel", 124, 7, 110, 34),
    DropList(IDC_630_IRQ, 132, 19, 60, 100),
    Group("Digital I/O Port", 7, 46, 227, 54),
    Label("Port A 0-7 bits", 15, 60, 60),
    DropList(IDC_630_PORT_A, 76, 58, 38, 40),
    Label("Port B 0-7 bits", 15, 80, 60),
    DropList(IDC_630_PORT_B, 76, 78, 38, 40),
    Label("Port C 0-3 bits", 124, 60, 60),
    DropList(IDC_630_PORT_C_LOW, 187, 58, 38, 40),
    Label("Port C 4-7 bits", 124, 80, 60),
    DropList(IDC_630_PORT_C_HIGH, 187, 78, 38, 40),
    DefaultButton(IDOK, "&OK", 243, 7),
    Button(IDCANCEL, "&Cancel", 243, 25),
    Button(IDC_630_HELP, "&Help", 243, 43),
    Button(IDC_ABOUT, "&About", 243, 61),
};
// Port C has two lists because its lower and upper four bits can have different directions, while
// A and B switch as a whole. Help is control 3 here, a number that means Options in the TRB-620
// dialog.
constexpr DialogTemplate kBoardTrb630 =
    Dialog(IDD_TRB630, "Halvern TRB-630 Digital I/O and Counter Card", 300, 107, kTrb630Items);

// --- 105: TRB-640 ------------------------------------------------------------------------------
constexpr DialogItemTemplate kTrb640Items[] = {
    Group("Base Address", 7, 7, 110, 34),
    DropList(IDC_640_BASE, 15, 19, 55, 120),
    Label("HEX", 75, 21, 20),
    Group("Interrupt Channel", 124, 7, 110, 52),
    Label("PC00", 132, 21, 25),
    DropList(IDC_640_IRQ_PC00, 160, 19, 60, 100),
    Label("PC10", 132, 39, 25),
    DropList(IDC_640_IRQ_PC10, 160, 37, 60, 100),
    Group("Digital I/O Port", 7, 64, 227, 70),
    Label("Port A0", 15, 78, 35),
    DropList(IDC_640_PORT_A0, 52, 76, 40, 40),
    Label("Port B0", 15, 96, 35),
    DropList(IDC_640_PORT_B0, 52, 94, 40, 40),
    Label("Port C0", 15, 114, 35),
    DropList(IDC_640_PORT_C0, 52, 112, 40, 40),
    Label("Port A1", 124, 78, 35),
    DropList(IDC_640_PORT_A1, 161, 76, 40, 40),
    Label("Port B1", 124, 96, 35),
    DropList(IDC_640_PORT_B1, 161, 94, 40, 40),
    Label("Port C1", 124, 114, 35),
    DropList(IDC_640_PORT_C1, 161, 112, 40, 40),
    DefaultButton(IDOK, "&OK", 243, 7),
    Button(IDCANCEL, "&Cancel", 243, 25),
    Button(IDC_640_HELP, "&Help", 243, 43),
    Button(IDC_ABOUT, "&About", 243, 61),
};
// The two interrupt lists stand for separate settings, PC00 and PC10. The port rows form two
// columns, with group 0 on the left and group 1 on the right.
constexpr DialogTemplate kBoardTrb640 =
    Dialog(IDD_TRB640, "Halvern TRB-640 Digital I/O Card", 300, 141, kTrb640Items);

// --- 108: TRB-650, 109: TRB-660
// --------------------------------------------------------------------
constexpr DialogItemTemplate kTrb650Items[] = {
    Group("Base Address", 7, 7, 110, 34),
    DropList(IDC_650_BASE, 15, 19, 55, 120),
    Label("HEX", 75, 21, 20),
    Group("Interrupt Channel", 7, 46, 110, 34),
    DropList(IDC_650_IRQ, 15, 58, 55, 100),
    DefaultButton(IDOK, "&OK", 126, 7),
    Button(IDCANCEL, "&Cancel", 126, 25),
    Button(IDC_650_HELP, "&Help", 126, 43),
    Button(IDC_ABOUT, "&About", 126, 61),
};
// The interrupt list may reach 58 + 100 = 158, well below the dialog's height of 87. That works
// because an opened list is a window of its own and can hang over the edge.
constexpr DialogTemplate kBoardTrb650 =
    Dialog(IDD_TRB650, "Halvern TRB-650 Digital I/O Card", 183, 87, kTrb650Items);

// Same layout as the TRB-650 rows but with separate identifiers (1039 to 1041 instead of 1036 to
// 1038), so a change of layout has to be made in both arrays.
constexpr DialogItemTemplate kTrb660Items[] = {
    Group("Base Address", 7, 7, 110, 34),
    DropList(IDC_660_BASE, 15, 19, 55, 120),
    Label("HEX", 75, 21, 20),
    Group("Interrupt Channel", 7, 46, 110, 34),
    DropList(IDC_660_IRQ, 15, 58, 55, 100),
    DefaultButton(IDOK, "&OK", 126, 7),
    Button(IDCANCEL, "&Cancel", 126, 25),
    Button(IDC_660_HELP, "&Help", 126, 43),
    Button(IDC_ABOUT, "&About", 126, 61),
};
constexpr DialogTemplate kBoardTrb660 =
    Dialog(IDD_TRB660, "Halvern TRB-660 Digital I/O Card", 183, 87, kTrb660Items);

// --- 107: expansion boards
// ---------------------------------------------------------------------------
constexpr DialogItemTemplate kExpansionItems[] = {
    Label("A/D Channel", 7, 9, 58),
    DropList(IDC_EXP_CHANNEL, 66, 7, 45, 150),
    Label("Board type", 7, 27, 58),
    DropList(IDC_EXP_BOARD_TYPE, 66, 25, 70, 100),
    Label("Gain", 7, 45, 58),
    DropList(IDC_EXP_GAIN, 66, 43, 45, 100),
    Label("CJC Channel", 7, 63, 58),
    DropList(IDC_EXP_CJC, 66, 61, 60, 150),
    Label("Num of KSB-540", 7, 81, 58),
    Edit(IDC_EXP_BOARD_COUNT, 66, 79, 30),
    Button(IDC_EXP_ADD, "Add/Change", 150, 7),
    Button(IDC_EXP_DELETE, "Delete", 150, 25),
    Label("Channel", 9, 100, 30),
    Label("Board type", 39, 100, 60),
    Label("Gain", 109, 100, 30),
    {platform::kListBoxClass, "", IDC_EXP_LINES, 7, 110, 200, 84,
     kChild | LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER |
         WS_TABSTOP | WS_GROUP,
     0},
    DefaultButton(IDOK, "&OK", 243, 7),
    Button(IDCANCEL, "&Cancel", 243, 25),
    Button(IDC_EXP_HELP, "&Help", 243, 43),
    Button(IDC_ABOUT, "About", 243, 61),
};
// The list box shows its columns through tab characters in each line (LBS_USETABSTOPS), under
// headings at 9, 39 and 109; moving a heading calls for matching tab stops. LBS_NOINTEGRALHEIGHT
// keeps the box at exactly 84 units, so it ends at 194 and the margin of 7 gives 201.
constexpr DialogTemplate kExpansion =
    Dialog(IDD_EXPANSION, "Expansion Board Settings", 300, 201, kExpansionItems);

// A new template must be added here too, or it is never registered and its dialog cannot be
// opened. The entries are pointers, so the templates have to outlive the registration.
constexpr const DialogTemplate* kTemplates[] = {
    &kAbout,       &kBoardTrb620, &kBoardTrb630, &kBoardTrb640, &kExpansion,
    &kBoardTrb650, &kBoardTrb660, &kBoardTrb610, &kBoardTrb623,
};

}  // namespace

// Call this before opening a dialog, and after module_instance has been set, since both the lookup
// and the registration use it as their key.
void EnsureDialogTemplates() {
  // The templates are part of the module, found under its instance handle.
  if (platform::FindDialogTemplate(module_instance, IDD_ABOUT) != &kAbout) {
    // One call registers the whole set, so finding the About template is enough to show that the
    // others are there as well.
    platform::RegisterDialogTemplates(module_instance, kTemplates, std::size(kTemplates));
  }
}

}  // namespace qel
