// The Qt Widgets dialog host, loaded as a plugin by the platform, on Qt's
// offscreen platform: every dialog opens from DeviceConfig with widgets that
// carry the template's identifiers and texts (a PNG of each is saved as a
// test artefact), input through the real widgets writes what the scripted
// host's input writes, and without a display the dialog fails while the
// process lives.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/dialog_host.h"
#include "ui/config_fixture.h"

#ifndef TRB_UI_ARTEFACT_DIR
#define TRB_UI_ARTEFACT_DIR "ui-artefacts"
#endif

namespace trbtest {
namespace {

// Qt wants a runtime folder of its own; a private one, made before the
// plugin starts Qt and removed when the process ends.
void UsePrivateRuntimeDir() {
  static std::string dir;
  if (!dir.empty()) return;
  char pattern[] = "/tmp/trb-ui-runtime-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  dir = pattern;
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
}

QDialog* DialogWindow(platform::DialogView& view) {
  const QString name = QStringLiteral("dialog-%1").arg(view.Template().resource_id);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == name && w->isVisible()) return qobject_cast<QDialog*>(w);
  }
  return nullptr;
}

template <typename T = QWidget>
T* Control(QDialog* dialog, int id) {
  return dialog->findChild<T*>(QString::number(id));
}

// The user's hands on real widgets.
void Click(QDialog* dialog, int id) {
  auto* button = Control<QAbstractButton>(dialog, id);
  ASSERT_NE(button, nullptr) << "button " << id;
  ASSERT_EQ(QApplication::activeWindow(), dialog) << "the dialog has the keyboard";
  QTest::mouseClick(button, Qt::LeftButton);
}

// Tabs into the list and moves to `text` with the arrow keys.
void Choose(QDialog* dialog, int id, const QString& text) {
  auto* combo = Control<QComboBox>(dialog, id);
  ASSERT_NE(combo, nullptr) << "list " << id;
  ASSERT_GE(combo->findText(text), 0) << text.toStdString();
  combo->setFocus(Qt::TabFocusReason);
  // Each step is a selection the dialog sees; a step may also rebuild the
  // list (the KSB-560 takeover), so the target is looked up every time.
  while (combo->currentText() != text) {
    const int target = combo->findText(text);
    ASSERT_GE(target, 0) << text.toStdString() << " left the list";
    const int before = combo->currentIndex();
    QTest::keyClick(combo, before < target ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_NE(combo->currentIndex(), before) << "the list did not move";
  }
}

void TypeInto(QDialog* dialog, int id, const QString& text) {
  auto* edit = Control<QLineEdit>(dialog, id);
  ASSERT_NE(edit, nullptr) << "edit " << id;
  edit->setFocus(Qt::TabFocusReason);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

// Answers the next message box with the button of `result` once it shows,
// recording its text and caption.
struct BoxAnswer {
  QString text;
  QString caption;
  bool answered = false;
};
void AnswerNextBox(int result, BoxAnswer* answer) {
  auto* timer = new QTimer;
  timer->setInterval(0);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, result, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr && ++*tries < 10000) return;
    timer->stop();
    timer->deleteLater();
    if (box == nullptr) return;
    answer->text = box->text();
    answer->caption = box->windowTitle();
    answer->answered = true;
    if (auto* button = box->findChild<QPushButton*>(QString::number(result))) button->click();
  });
  timer->start();
}

class QtHostTest : public ConfigDialogTest {
 protected:
  void SetUp() override {
    // The plugin, not the scripted host, on Qt's offscreen platform unless
    // the caller chose another (QT_QPA_PLATFORM=xcb shows the dialogs).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    UsePrivateRuntimeDir();
    platform::SetDialogHost(nullptr);
    ASSERT_NE(platform::CurrentDialogHost(), nullptr) << "the Qt host plugin did not load";
    blocks_before_ = platform::CountObjects().global_blocks;
    std::filesystem::create_directories(TRB_UI_ARTEFACT_DIR);
  }
  void TearDown() override {
    platform::SetDialogShownHook(nullptr);
    EXPECT_TRUE(scripts_.empty()) << "a dialog the test expected did not open";
    EXPECT_EQ(platform::CountObjects().global_blocks, blocks_before_) << "global memory leaked";
  }

  // Scripts run on the real widgets as each dialog shows, in order.
  void Expect(int dialog, std::function<void(QDialog*, platform::DialogView&)> script) {
    scripts_.push_back({dialog, std::move(script)});
    platform::SetDialogShownHook([this](platform::DialogView& view) {
      ASSERT_FALSE(scripts_.empty()) << "unexpected dialog " << view.Template().resource_id;
      auto [id, script] = std::move(scripts_.front());
      scripts_.erase(scripts_.begin());
      EXPECT_EQ(view.Template().resource_id, id);
      QDialog* dialog = DialogWindow(view);
      ASSERT_NE(dialog, nullptr) << "no window for dialog " << id;
      script(dialog, view);
    });
  }

  // The saved picture of the dialog.
  static void SavePicture(QDialog* dialog, const std::string& name) {
    const QString path = QString::fromStdString(std::string(TRB_UI_ARTEFACT_DIR) + "/" + name);
    const QPixmap picture = dialog->grab();
    ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    EXPECT_EQ(picture.size(), dialog->size());
    EXPECT_GT(std::filesystem::file_size(path.toStdString()), 1000u);
  }

  // Every template control has its widget, with the template's id, text,
  // and the list state of the dialog manager.
  static void ExpectWidgetsMatchTheTemplate(QDialog* dialog, platform::DialogView& view) {
    for (std::size_t i = 0; i < view.ControlCount(); ++i) {
      const platform::DialogItemView& control = view.ControlAt(i);
      const std::string text = control.Template().text ? control.Template().text : "";
      SCOPED_TRACE("control " + std::to_string(control.Id()) + " \"" + text + "\"");
      if (control.Id() == IDC_STATIC) {
        bool found = false;
        for (QLabel* label : dialog->findChildren<QLabel*>("static")) {
          found |= label->text().toStdString() == text;
        }
        for (QGroupBox* box : dialog->findChildren<QGroupBox*>("static")) {
          found |= box->title().toStdString() == text;
        }
        EXPECT_TRUE(found);
        continue;
      }
      QWidget* widget = Control(dialog, control.Id());
      ASSERT_NE(widget, nullptr);
      EXPECT_EQ(widget->property("dialogItemId").toInt(), control.Id());
      EXPECT_EQ(widget->isEnabled(), control.Enabled());
      EXPECT_EQ(widget->toolTip().toStdString(), control.Tooltip());
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        EXPECT_EQ(button->text().toStdString(), text);
        if (qobject_cast<QRadioButton*>(widget) || qobject_cast<QCheckBox*>(widget)) {
          EXPECT_EQ(button->isChecked(), control.Check() == BST_CHECKED);
        }
      } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        ASSERT_EQ(static_cast<std::size_t>(combo->count()), control.ItemCount());
        for (int k = 0; k < combo->count(); ++k) {
          EXPECT_EQ(combo->itemText(k).toStdString(),
                    control.ItemText(static_cast<std::size_t>(k)));
        }
        EXPECT_EQ(combo->currentIndex(), control.Selection());
      } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
        ASSERT_EQ(static_cast<std::size_t>(list->count()), control.ItemCount());
        EXPECT_EQ(list->currentRow(), control.Selection());
      } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        EXPECT_EQ(edit->text().toStdString(), control.Text());
      }
    }
  }

  std::vector<std::pair<int, std::function<void(QDialog*, platform::DialogView&)>>> scripts_;
};

TEST_F(QtHostTest, EveryDialogOpensFromDeviceConfig) {
  struct Card {
    std::int32_t board;
    int dialog;
    int options;  // 0: none
  };
  const Card cards[] = {{55, 102, 3}, {177, 111, 1076}, {147, 110, 0}, {148, 103, 0},
                        {56, 105, 0}, {127, 108, 0},    {90, 109, 0}};
  for (const Card& card : cards) {
    SCOPED_TRACE("board " + std::to_string(card.board));
    Expect(card.dialog, [&](QDialog* dialog, platform::DialogView& view) {
      EXPECT_EQ(dialog->windowTitle().toStdString(), view.Title());
      ExpectWidgetsMatchTheTemplate(dialog, view);
      SavePicture(dialog, "dialog-" + std::to_string(card.dialog) + ".png");
      if (card.options != 0) Click(dialog, card.options);
      Click(dialog, 1013);  // About
      Click(dialog, IDCANCEL);
      EXPECT_TRUE(view.Ended());
    });
    if (card.options != 0) {
      Expect(107, [&](QDialog* dialog, platform::DialogView& view) {
        ExpectWidgetsMatchTheTemplate(dialog, view);
        EXPECT_EQ(Control<QListWidget>(dialog, 1047)->count(), 16);
        SavePicture(dialog, "dialog-107-from-" + std::to_string(card.dialog) + ".png");
        Click(dialog, IDCANCEL);
      });
    }
    Expect(101, [&](QDialog* dialog, platform::DialogView& view) {
      ExpectWidgetsMatchTheTemplate(dialog, view);
      SavePicture(dialog, "dialog-101.png");
      Click(dialog, IDOK);
    });
    EXPECT_EQ(DeviceConfig(0, card.board, nullptr), 0);
  }
  EXPECT_FALSE(DeviceKeyExists(0)) << "every dialog was cancelled";
}

// The hive section of device `n`, without its key line.
std::string Section(const std::string& hive, std::uint32_t n) {
  char header[128];
  std::snprintf(header, sizeof(header),
                "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device%03u]",
                n);
  const std::size_t start = hive.find(header);
  if (start == std::string::npos) return "";
  const std::size_t body = hive.find('\n', start) + 1;
  const std::size_t end = hive.find("\n\n", body);  // a blank line ends a section
  std::string section =
      hive.substr(body, end == std::string::npos ? std::string::npos : end - body);
  while (!section.empty() && section.back() == '\n') section.pop_back();
  return section;
}

// The same input on device 1 through the Qt widgets and on device 2 through
// the scripted host writes the same values.
struct SameInputCase {
  const char* name;
  std::int32_t board;
  int dialog;
  std::function<void(QDialog*)> through_widgets;
  std::function<void(platform::ScriptedDialog&)> scripted;
};

TEST_F(QtHostTest, OkThroughRealWidgetsWritesWhatTheScriptedHostWrites) {
  const SameInputCase cases[] = {
      {"TRB-620", 55, 102,
       [](QDialog* d) {
         Choose(d, 1029, "0x310");
         Choose(d, 1002, "IRQ7");
         Click(d, 1005);
         Click(d, 1031);
         Click(d, 1032);
         Click(d, IDOK);
       },
       [](platform::ScriptedDialog& d) {
         d.SelectText(1029, "0x310");
         d.SelectText(1002, "IRQ7");
         d.Click(1005);
         d.Click(1031);
         d.Click(1032);
         d.Click(IDOK);
       }},
      {"TRB-610", 147, 110,
       [](QDialog* d) {
         Click(d, 1054);
         Choose(d, 1055, "0-VREF");
         TypeInto(d, 1058, "7.5");
         Choose(d, 1056, "4mA-20mA");
         Click(d, IDOK);
       },
       [](platform::ScriptedDialog& d) {
         d.Click(1054);
         d.SelectText(1055, "0-VREF");
         d.Type(1058, "7.5");
         d.SelectText(1056, "4mA-20mA");
         d.Click(IDOK);
       }},
      {"TRB-630", 148, 103,
       [](QDialog* d) {
         Choose(d, 1015, "Disabled");
         Choose(d, 1018, "OUT");
         Choose(d, 1017, "OUT");
         Click(d, IDOK);
       },
       [](platform::ScriptedDialog& d) {
         d.SelectText(1015, "Disabled");
         d.SelectText(1018, "OUT");
         d.SelectText(1017, "OUT");
         d.Click(IDOK);
       }},
      {"TRB-623", 177, 111,
       [](QDialog* d) {
         Choose(d, 1069, "0-10V");
         Click(d, 1062);
         Click(d, IDOK);
       },
       [](platform::ScriptedDialog& d) {
         d.SelectText(1069, "0-10V");
         d.Click(1062);
         d.Click(IDOK);
       }},
  };
  for (const SameInputCase& c : cases) {
    SCOPED_TRACE(c.name);
    Expect(c.dialog, [&](QDialog* dialog, platform::DialogView& view) {
      c.through_widgets(dialog);
      EXPECT_TRUE(view.Ended()) << "OK closed the dialog";
    });
    EXPECT_EQ(DeviceConfig(1, c.board, nullptr), 0);

    platform::ScriptedDialogHost scripted;
    scripted.Expect(c.dialog, c.scripted);
    platform::SetDialogHost(&scripted);
    EXPECT_EQ(DeviceConfig(2, c.board, nullptr), 0);
    platform::SetDialogHost(nullptr);

    const std::string hive = hive_.Text();
    EXPECT_NE(Section(hive, 1), "");
    EXPECT_EQ(Section(hive, 1), Section(hive, 2));
  }
}

TEST_F(QtHostTest, MessageBoxesAndTheExpansionDialogThroughWidgets) {
  BoxAnswer conflict;
  Expect(105, [&](QDialog* dialog, platform::DialogView& view) {
    Choose(dialog, 1030, "IRQ5");
    AnswerNextBox(IDOK, &conflict);
    Click(dialog, IDOK);
    EXPECT_TRUE(conflict.answered);
    EXPECT_FALSE(view.Ended()) << "the refused OK keeps the dialog open";
    Choose(dialog, 1030, "IRQ6");
    Click(dialog, IDOK);
  });
  EXPECT_EQ(DeviceConfig(3, 56, nullptr), 0);
  EXPECT_EQ(conflict.text.toStdString(), "You cannot select the same IRQ level for PC00 and PC10");
  EXPECT_EQ(conflict.caption.toStdString(), "Error");
  EXPECT_EQ(Dword(3, "Interrupt1"), 6u);

  BoxAnswer takeover;
  Expect(102, [&](QDialog* dialog, platform::DialogView&) {
    Click(dialog, 3);
    Click(dialog, IDOK);
  });
  Expect(107, [&](QDialog* dialog, platform::DialogView& view) {
    // A KSB-520 with gain 100 on channel 3, through the widgets.
    Choose(dialog, 1035, "3");
    Choose(dialog, 1034, "KSB-520");
    Choose(dialog, 1043, "100");
    Click(dialog, 1044);
    auto* lines = Control<QListWidget>(dialog, 1047);
    EXPECT_EQ(lines->item(3)->text().toStdString(), " 3\tKSB-520\t100");
    // The KSB-560 takes the card over once the note is confirmed.
    AnswerNextBox(IDOK, &takeover);
    Choose(dialog, 1034, "KSB-560");
    EXPECT_TRUE(takeover.answered);
    EXPECT_EQ(lines->item(15)->text().toStdString(), "15\tKSB-560\t1");
    EXPECT_FALSE(Control(dialog, 1043)->isEnabled());
    EXPECT_EQ(Control<QComboBox>(dialog, 1042)->count(), 2);
    SavePicture(dialog, "dialog-107-ksb560.png");
    Click(dialog, IDOK);
    EXPECT_TRUE(view.Ended());
  });
  EXPECT_EQ(DeviceConfig(4, 55, nullptr), 0);
  EXPECT_EQ(takeover.caption.toStdString(), "Note");
  EXPECT_EQ(Dword(4, "NumExpChan"), 16u);
  EXPECT_EQ(Text(4, "Daughter 0"), "   259     8     0     1");
}

TEST(QtHostWithoutDisplayTest, DialogFailsAndTheProcessLives) {
  // In a fresh process (the death-test child re-runs only this test), so no
  // Qt application exists yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("QT_QPA_PLATFORM", "xcb", 1);  // would end the process inside Qt
        int first = 0;
        int second = 0;
        {
          TempHive hive;
          platform::SetDialogHost(nullptr);
          first = DeviceConfig(0, 55, nullptr);
          unsetenv("QT_QPA_PLATFORM");
          second = DeviceConfig(0, 90, nullptr);
        }
        std::fprintf(stderr, "results %d %d\n", first, second);
        std::_Exit(first == -1 && second == -1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "results -1 -1");
}

}  // namespace
}  // namespace trbtest
