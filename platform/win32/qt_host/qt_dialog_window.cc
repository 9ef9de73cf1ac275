// A dialog's Qt window: widgets from the template, synchronised with the
// dialog manager, user input forwarded as the manager's user actions.
#include "qt_dialog_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>

namespace trbqt {
namespace {

using platform::ControlKind;
using platform::DialogItemView;

QString FromText(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

// Win32 statics show "&&" as "&" and drop a single "&" (the mnemonic mark).
QString StaticText(const std::string& text) {
  QString out;
  const QString in = FromText(text);
  for (int i = 0; i < in.size(); ++i) {
    if (in[i] == '&') {
      if (i + 1 < in.size() && in[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += in[i];
  }
  return out;
}

// The focus a user gives a control (click, Tab, mnemonic) goes to the
// dialog manager; focus that only follows a popup or the window's
// activation does not move it there either.
class FocusForwarder final : public QObject {
 public:
  FocusForwarder(QtDialogWindow* window, int index)
      : QObject(window), window_(window), index_(index) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
          reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
        window_->ForwardFocus(index_);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QtDialogWindow* window_;
  int index_;
};

// List box lines: the text between tabs starts at the list's tab stops
// (LB_SETTABSTOPS, in dialog units; every 32 units when none are set).
class TabStopDelegate final : public QStyledItemDelegate {
 public:
  TabStopDelegate(QtDialogWindow* window, const DialogItemView& control)
      : QStyledItemDelegate(window), window_(window), control_(control) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QString text = item.text;
    item.text.clear();
    const QWidget* widget = item.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    painter->save();
    painter->setPen(item.palette.color(
        (item.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    const QStringList columns = text.split('\t');
    for (int i = 0; i < columns.size(); ++i) {
      const int x = area.left() + (i == 0 ? 0 : StopPixels(i - 1));
      painter->drawText(QRect(x, area.top(), std::max(0, area.right() - x), area.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, columns[i]);
    }
    painter->restore();
  }

 private:
  int StopPixels(int stop) const {
    constexpr int kDefaultInterval = 32;
    const std::vector<int> stops = control_.TabStops();
    int units;
    if (stops.empty()) {
      units = (stop + 1) * kDefaultInterval;
    } else if (stops.size() == 1) {
      units = (stop + 1) * stops[0];
    } else if (stop < static_cast<int>(stops.size())) {
      units = stops[static_cast<std::size_t>(stop)];
    } else {
      units = stops.back() + (stop - static_cast<int>(stops.size()) + 1) * kDefaultInterval;
    }
    return (units * window_->base_x() + 2) / 4;
  }

  QtDialogWindow* window_;
  const DialogItemView& control_;
};

// Check boxes and radio buttons answer clicks anywhere in their rectangle,
// as the system's buttons do (Qt's only on the mark and the text).
template <typename Button>
class WholeAreaButton final : public Button {
 public:
  using Button::Button;

 protected:
  bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

}  // namespace

QtDialogWindow::QtDialogWindow(platform::DialogView& view, QWidget* owner)
    : QDialog(owner), view_(view) {
  const platform::DialogTemplate& tmpl = view.Template();
  setObjectName(QStringLiteral("dialog-%1").arg(tmpl.resource_id));
  setProperty("hwnd", QVariant::fromValue(static_cast<qulonglong>(
                          reinterpret_cast<std::uintptr_t>(view.Handle()))));
  setWindowTitle(FromText(view.Title()));
  setModal(true);

  // The template font (fontconfig finds the nearest sans-serif face) and
  // its base units, computed as the system does: the average width of the
  // 52 letters, the height of a line.
  QFont font(QString::fromLatin1(tmpl.font_name ? tmpl.font_name : "Sans Serif"),
             tmpl.font_point_size > 0 ? tmpl.font_point_size : 8);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  base_x_ = std::max(1, (letters / 26 + 1) / 2);
  base_y_ = std::max(1, metrics.height());

  Build();
  setFixedSize(PixelsX(tmpl.cx), PixelsY(tmpl.cy));
  // Over the owner's window, or in the middle of the screen.
  const QRect area = owner ? owner->frameGeometry()
                           : (screen() ? screen()->availableGeometry() : QRect(0, 0, 800, 600));
  move(area.center() - QPoint(width() / 2, height() / 2));
}

QtDialogWindow::~QtDialogWindow() = default;

int QtDialogWindow::PixelsX(int units) const { return (units * base_x_ + 2) / 4; }
int QtDialogWindow::PixelsY(int units) const { return (units * base_y_ + 4) / 8; }

void QtDialogWindow::Build() {
  const std::size_t count = view_.ControlCount();
  widgets_.resize(count);
  std::vector<QWidget*> group_boxes;
  for (std::size_t i = 0; i < count; ++i) {
    const DialogItemView& control = view_.ControlAt(i);
    QWidget* widget = MakeWidget(static_cast<int>(i), control);
    const platform::DialogItemTemplate& item = control.Template();
    widget->setObjectName(control.Id() == IDC_STATIC ? QStringLiteral("static")
                                                     : QString::number(control.Id()));
    widget->setProperty("dialogItemId", control.Id());
    int height = PixelsY(item.cy);
    // A drop-down list's template height is its open list; closed it is as
    // tall as the style draws it.
    if (control.Kind() == ControlKind::kComboBox) height = widget->sizeHint().height();
    widget->setGeometry(PixelsX(item.x), PixelsY(item.y), PixelsX(item.cx), height);
    if (control.Kind() == ControlKind::kGroupBox) group_boxes.push_back(widget);
    if (control.Kind() != ControlKind::kStatic && control.Kind() != ControlKind::kGroupBox) {
      widget->installEventFilter(new FocusForwarder(this, static_cast<int>(i)));
    }
    widgets_[i] = widget;
    dirty_.insert(static_cast<int>(i));
  }
  // Group boxes are drawn behind the controls they frame.
  for (QWidget* box : group_boxes) box->lower();
  Sync();
}

QWidget* QtDialogWindow::MakeWidget(int /*index*/, const DialogItemView& control) {
  const int id = control.Id();
  const QString text = FromText(control.Template().text ? control.Template().text : "");
  switch (control.Kind()) {
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, this);
      button->setAutoDefault(false);
      button->setDefault(control.IsDefault());
      connect(button, &QPushButton::clicked, this, [this, id] {
        view_.UserClick(id);
        AfterUserAction();
      });
      return button;
    }
    case ControlKind::kCheckBox: {
      auto* box = new WholeAreaButton<QCheckBox>(text, this);
      connect(box, &QCheckBox::clicked, this, [this, id] {
        view_.UserClick(id);
        AfterUserAction();
      });
      return box;
    }
    case ControlKind::kRadioButton: {
      // Groups are the template's (WS_GROUP), kept by the dialog manager.
      auto* radio = new WholeAreaButton<QRadioButton>(text, this);
      radio->setAutoExclusive(false);
      connect(radio, &QRadioButton::clicked, this, [this, id] {
        view_.UserClick(id);
        AfterUserAction();
      });
      return radio;
    }
    case ControlKind::kGroupBox:
      return new QGroupBox(StaticText(control.Template().text ? control.Template().text : ""),
                           this);
    case ControlKind::kStatic: {
      auto* label =
          new QLabel(StaticText(control.Template().text ? control.Template().text : ""), this);
      const DWORD align = control.Style() & 0x3;
      label->setAlignment((align == SS_CENTER  ? Qt::AlignHCenter
                           : align == SS_RIGHT ? Qt::AlignRight
                                               : Qt::AlignLeft) |
                          Qt::AlignTop);
      return label;
    }
    case ControlKind::kEdit: {
      auto* edit = new QLineEdit(text, this);
      connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& value) {
        view_.UserEditText(id, value.toLocal8Bit().toStdString());
        AfterUserAction();
      });
      return edit;
    }
    case ControlKind::kComboBox: {
      auto* combo = new QComboBox(this);
      // The open list holds as many lines as the template's height allows.
      const int line = std::max(1, QFontMetrics(font()).height() + 2);
      combo->setMaxVisibleItems(std::max(3, PixelsY(control.Template().cy) / line - 1));
      connect(combo, &QComboBox::activated, this, [this, id](int entry) {
        if (syncing_) return;
        view_.UserSelect(id, entry);
        AfterUserAction();
      });
      return combo;
    }
    case ControlKind::kListBox: {
      auto* list = new QListWidget(this);
      list->setItemDelegate(new TabStopDelegate(this, control));
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      connect(list, &QListWidget::currentRowChanged, this, [this, id](int row) {
        if (syncing_ || row < 0) return;
        view_.UserSelect(id, row);
        AfterUserAction();
      });
      return list;
    }
  }
  return new QWidget(this);
}

void QtDialogWindow::MarkChanged(int control_index) {
  if (control_index < 0) {
    dialog_dirty_ = true;
  } else {
    dirty_.insert(control_index);
  }
  // Changes made while no user action runs (a nested dialog's, a
  // procedure's own) show at the next turn of the event loop.
  if (!sync_scheduled_) {
    sync_scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
      sync_scheduled_ = false;
      Sync();
    });
  }
}

void QtDialogWindow::Sync() {
  const bool was_syncing = syncing_;
  syncing_ = true;
  if (dialog_dirty_) {
    setWindowTitle(FromText(view_.Title()));
    dialog_dirty_ = false;
  }
  // Changes may mark more controls while syncing: take them all.
  while (!dirty_.empty()) {
    const int index = *dirty_.begin();
    dirty_.erase(dirty_.begin());
    SyncControl(index);
  }
  if (view_.Focus() != focus_shown_) {
    focus_shown_ = view_.Focus();
    for (std::size_t i = 0; i < view_.ControlCount(); ++i) {
      if (view_.ControlAt(i).Handle() == focus_shown_ && widgets_[i]) {
        widgets_[i]->setFocus(Qt::OtherFocusReason);
      }
    }
  }
  syncing_ = was_syncing;
}

void QtDialogWindow::SyncControl(int index) {
  QWidget* widget = widgets_[static_cast<std::size_t>(index)];
  if (widget == nullptr) return;
  const DialogItemView& control = view_.ControlAt(static_cast<std::size_t>(index));
  const QSignalBlocker block(widget);
  widget->setEnabled(control.Enabled());
  widget->setVisible(control.Visible());
  widget->setToolTip(FromText(control.Tooltip()));

  const auto list_differs = [&control](const QStringList& shown) {
    if (static_cast<std::size_t>(shown.size()) != control.ItemCount()) return true;
    for (std::size_t i = 0; i < control.ItemCount(); ++i) {
      if (shown[static_cast<int>(i)] != FromText(control.ItemText(i))) return true;
    }
    return false;
  };
  QStringList items;
  for (std::size_t i = 0; i < control.ItemCount(); ++i) items << FromText(control.ItemText(i));

  switch (control.Kind()) {
    case ControlKind::kPushButton:
      static_cast<QPushButton*>(widget)->setText(FromText(control.Text()));
      break;
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton: {
      auto* button = static_cast<QAbstractButton*>(widget);
      button->setText(FromText(control.Text()));
      button->setChecked(control.Check() == BST_CHECKED);
      break;
    }
    case ControlKind::kGroupBox:
      static_cast<QGroupBox*>(widget)->setTitle(StaticText(control.Text()));
      break;
    case ControlKind::kStatic:
      static_cast<QLabel*>(widget)->setText(StaticText(control.Text()));
      break;
    case ControlKind::kEdit: {
      auto* edit = static_cast<QLineEdit*>(widget);
      const QString text = FromText(control.Text());
      if (edit->text() != text) edit->setText(text);
      break;
    }
    case ControlKind::kComboBox: {
      auto* combo = static_cast<QComboBox*>(widget);
      QStringList shown;
      for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
      if (list_differs(shown)) {
        combo->clear();
        combo->addItems(items);
      }
      combo->setCurrentIndex(control.Selection());
      break;
    }
    case ControlKind::kListBox: {
      auto* list = static_cast<QListWidget*>(widget);
      QStringList shown;
      for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
      if (list_differs(shown)) {
        list->clear();
        list->addItems(items);
      }
      if (control.Selection() < 0) {
        list->clearSelection();
        list->setCurrentRow(-1);
      } else {
        list->setCurrentRow(control.Selection());
      }
      list->viewport()->update();
      break;
    }
  }
}

void QtDialogWindow::ForwardFocus(int control_index) {
  if (syncing_) return;
  const DialogItemView& control = view_.ControlAt(static_cast<std::size_t>(control_index));
  if (view_.Focus() == control.Handle()) return;
  view_.UserFocus(control.Id());
  AfterUserAction();
}

void QtDialogWindow::AfterUserAction() { Sync(); }

void QtDialogWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A modal dialog takes the keyboard as it opens.
  activateWindow();
  raise();
}

void QtDialogWindow::closeEvent(QCloseEvent* event) {
  if (view_.Ended()) {
    event->accept();
    return;
  }
  // The close box: the dialog procedure decides (WM_CLOSE, then Cancel).
  event->ignore();
  view_.UserClose();
  AfterUserAction();
}

void QtDialogWindow::reject() {
  // Escape: IDCANCEL to the procedure, which ends the dialog or not.
  if (view_.Ended()) return;
  view_.UserEscape();
  AfterUserAction();
}

}  // namespace trbqt
