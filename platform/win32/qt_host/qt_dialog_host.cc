// The Qt Widgets dialog host and the plugin's entry point.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <string>

#include "display_probe.h"
#include "platform/dialog_host.h"
#include "qt_dialog_window.h"
#include "win32/kernel.h"
#include "win32/user.h"

namespace trbqt {
namespace {

QtDialogWindow* WindowOf(platform::DialogView& view) {
  return static_cast<QtDialogWindow*>(view.HostData());
}

int IndexOf(platform::DialogView& view, platform::DialogItemView& control) {
  for (std::size_t i = 0; i < view.ControlCount(); ++i) {
    if (&view.ControlAt(i) == &control) return static_cast<int>(i);
  }
  return -1;
}

// The window system activates windows asynchronously; a bounded number of
// event-loop turns lets it (a window manager may refuse, then we go on).
void WaitUntilActive(QWidget* window) {
  constexpr int kTurns = 1000;
  for (int turn = 0; turn < kTurns && !window->isActiveWindow(); ++turn) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

class QtDialogHost final : public platform::DialogHost {
 public:
  bool CreateDialogWindow(platform::DialogView& view) override {
    // Widgets live on the application's thread only.
    if (qApp == nullptr || QThread::currentThread() != qApp->thread()) return false;
    QWidget* owner = nullptr;
    if (platform::DialogView* owner_view = platform::FindDialogView(view.Owner())) {
      owner = WindowOf(*owner_view);
    }
    view.SetHostData(new QtDialogWindow(view, owner));
    return true;
  }

  void RunModal(platform::DialogView& view) override {
    QtDialogWindow* window = WindowOf(view);
    if (window == nullptr || view.Ended()) return;
    window->Sync();
    if (platform::HasDialogShownHook()) {
      // The hook plays the user once the dialog shows; whatever it leaves
      // open is closed as with the close box.
      QTimer::singleShot(0, window, [window] {
        platform::DialogView& shown = window->view();
        // The hook plays a user, who sees the dialog active.
        WaitUntilActive(window);
        window->Sync();
        platform::NotifyDialogShown(shown);
        if (!shown.Ended()) shown.UserClose();
        if (!shown.Ended()) EndDialog(shown.Handle(), -1);
      });
    }
    window->exec();
    // The owner has the keyboard again, as the system gives it back.
    if (QWidget* owner = window->parentWidget()) {
      owner->activateWindow();
      WaitUntilActive(owner);
    }
  }

  void EndModal(platform::DialogView& view) override {
    if (QtDialogWindow* window = WindowOf(view)) window->done(static_cast<int>(view.Result()));
  }

  void DestroyDialogWindow(platform::DialogView& view) override {
    delete WindowOf(view);
    view.SetHostData(nullptr);
  }

  void ControlChanged(platform::DialogView& view, platform::DialogItemView& control) override {
    if (QtDialogWindow* window = WindowOf(view)) window->MarkChanged(IndexOf(view, control));
  }

  void DialogChanged(platform::DialogView& view) override {
    // Only the title: Qt's modality already keeps input from an owner
    // whose modal child runs.
    if (QtDialogWindow* window = WindowOf(view)) window->MarkChanged(-1);
  }

  int MessageBox(platform::DialogView* owner, const std::string& text, const std::string& caption,
                 UINT type) override {
    if (qApp == nullptr || QThread::currentThread() != qApp->thread()) return 0;
    QtDialogWindow* parent = owner ? WindowOf(*owner) : nullptr;
    if (parent) parent->Sync();
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromLocal8Bit(caption.c_str()));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromLocal8Bit(text.c_str()));
    switch (type & MB_ICONMASK) {
      case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
      case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
      case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
      case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
      default:
        break;
    }
    struct Choice {
      const char* label;
      QMessageBox::ButtonRole role;
      int result;
    };
    std::vector<Choice> choices;
    int escape = IDOK;
    switch (type & MB_TYPEMASK) {
      case MB_OKCANCEL:
        choices = {{"OK", QMessageBox::AcceptRole, IDOK},
                   {"Cancel", QMessageBox::RejectRole, IDCANCEL}};
        escape = IDCANCEL;
        break;
      case MB_ABORTRETRYIGNORE:
        choices = {{"&Abort", QMessageBox::RejectRole, IDABORT},
                   {"&Retry", QMessageBox::AcceptRole, IDRETRY},
                   {"&Ignore", QMessageBox::AcceptRole, IDIGNORE}};
        escape = IDIGNORE;
        break;
      case MB_YESNOCANCEL:
        choices = {{"&Yes", QMessageBox::YesRole, IDYES},
                   {"&No", QMessageBox::NoRole, IDNO},
                   {"Cancel", QMessageBox::RejectRole, IDCANCEL}};
        escape = IDCANCEL;
        break;
      case MB_YESNO:
        choices = {{"&Yes", QMessageBox::YesRole, IDYES}, {"&No", QMessageBox::NoRole, IDNO}};
        escape = IDNO;
        break;
      case MB_RETRYCANCEL:
        choices = {{"&Retry", QMessageBox::AcceptRole, IDRETRY},
                   {"Cancel", QMessageBox::RejectRole, IDCANCEL}};
        escape = IDCANCEL;
        break;
      default:
        choices = {{"OK", QMessageBox::AcceptRole, IDOK}};
        escape = IDOK;
        break;
    }
    std::vector<std::pair<QPushButton*, int>> buttons;
    for (const Choice& choice : choices) {
      QPushButton* button = box.addButton(QString::fromLatin1(choice.label), choice.role);
      button->setObjectName(QString::number(choice.result));
      buttons.emplace_back(button, choice.result);
      if (choice.result == escape) box.setEscapeButton(button);
    }
    box.setDefaultButton(buttons.front().first);
    box.exec();
    if (parent) {
      parent->activateWindow();
      WaitUntilActive(parent);
    }
    for (const auto& [button, result] : buttons) {
      if (box.clickedButton() == button) return result;
    }
    return escape;
  }
};

// The offscreen platform reports every window-manager request it cannot
// honour (raise, size hints); those notices are dropped, the rest goes on.
QtMessageHandler previous_handler = nullptr;
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) {
    return;
  }
  if (previous_handler) previous_handler(type, context, message);
}

// Kept for the life of the process: a toolkit does not survive being torn
// down and set up again.
QtDialogHost* host = nullptr;
int app_argc = 0;
char* app_argv[4] = {};
std::string app_platform;

}  // namespace
}  // namespace trbqt

extern "C" __attribute__((visibility("default"))) platform::DialogHost* TrbCreateDialogHost(
    int interface_version) {
  using trbqt::app_argc;
  using trbqt::app_argv;
  using trbqt::app_platform;
  using trbqt::ChooseQtPlatform;
  using trbqt::FilterMessages;
  using trbqt::host;
  using trbqt::previous_handler;
  using trbqt::QtDialogHost;
  if (interface_version != platform::kDialogHostInterfaceVersion) return nullptr;
  if (host != nullptr) return host;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // A Qt program with widgets: its application serves.
    if (qobject_cast<QApplication*>(app) == nullptr) return nullptr;
  } else {
    std::string reason;
    if (!ChooseQtPlatform(&app_platform, &reason)) {
      OutputDebugStringA(("Qt dialog host: " + reason + "\n").c_str());
      return nullptr;
    }
    static char name[] = "trbdialogs";
    static char platform_flag[] = "-platform";
    app_argv[app_argc++] = name;
    if (!app_platform.empty()) {
      app_argv[app_argc++] = platform_flag;
      app_argv[app_argc++] = app_platform.data();
    }
    previous_handler = qInstallMessageHandler(FilterMessages);
    new QApplication(app_argc, app_argv);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  host = new QtDialogHost;
  return host;
}
