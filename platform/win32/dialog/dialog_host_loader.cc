// Which host shows the dialogs: the one a test set, or the Qt Widgets host
// plugin, loaded the first time a dialog needs it. The driver library never
// links a toolkit; the plugin is found next to libtrbwin32 or named by
// TRB_DIALOG_HOST.
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/dialog_host.h"
#include "win32/kernel.h"

#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127L
#endif

namespace platform {
namespace {

using CreateHostFunction = DialogHost* (*)(int interface_version);

struct HostState {
  DialogHost* set_host = nullptr;
  DialogHost* plugin_host = nullptr;
  void* plugin = nullptr;
  CreateHostFunction create = nullptr;
  DialogShownHook shown_hook;
};

HostState& State() {
  static auto* state = new HostState;
  return *state;
}

// The plugin file: TRB_DIALOG_HOST, else the Qt host next to this library.
std::string PluginPath() {
  if (const char* path = std::getenv(kDialogHostEnvironmentVariable); path && *path) return path;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&CurrentDialogHost), &info) != 0 && info.dli_fname) {
    std::string self = info.dli_fname;
    const std::size_t slash = self.rfind('/');
    if (slash != std::string::npos) return self.substr(0, slash + 1) + kQtDialogHostFileName;
  }
  return kQtDialogHostFileName;
}

bool LoadPlugin(HostState& state) {
  if (state.create) return true;
  const std::string path = PluginPath();
  // The plugin stays loaded for the life of the process: a toolkit does not
  // survive being unloaded.
  state.plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (state.plugin == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  state.create = reinterpret_cast<CreateHostFunction>(dlsym(state.plugin, kDialogHostEntryName));
  if (state.create == nullptr) {
    dlclose(state.plugin);
    state.plugin = nullptr;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace

WIN32_API void SetDialogHost(DialogHost* host) { State().set_host = host; }

WIN32_API DialogHost* CurrentDialogHost() {
  HostState& state = State();
  if (state.set_host) return state.set_host;
  if (state.plugin_host) return state.plugin_host;
  if (!LoadPlugin(state)) return nullptr;
  // Asked again at every dialog until it can serve: a display may appear.
  state.plugin_host = state.create(kDialogHostInterfaceVersion);
  if (state.plugin_host == nullptr) SetLastError(ERROR_NOT_READY);
  return state.plugin_host;
}

WIN32_API void SetDialogShownHook(DialogShownHook hook) { State().shown_hook = std::move(hook); }

WIN32_API bool HasDialogShownHook() { return static_cast<bool>(State().shown_hook); }

WIN32_API void NotifyDialogShown(DialogView& dialog) {
  // A copy: the hook may replace itself.
  DialogShownHook hook = State().shown_hook;
  if (hook) hook(dialog);
}

}  // namespace platform
