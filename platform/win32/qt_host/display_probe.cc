// The display probe: X11 and Wayland connections are tried with the
// client libraries Qt itself would use (loaded here only to try), and the
// platform plugin must exist where Qt looks for it.
#include "display_probe.h"

#include <dlfcn.h>

#include <QLibraryInfo>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

namespace trbqt {
namespace {

// Platforms that need no display server.
bool IsHeadless(const std::string& name) {
  return name == "offscreen" || name == "minimal" || name == "vnc" || name == "linuxfb" ||
         name == "eglfs" || name == "minimalegl" || name == "vkkhrdisplay";
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// The directories Qt searches for platform plugins.
bool PluginExists(const std::string& name) {
  const std::string file = "libq" + name + ".so";
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH")) {
    for (const auto& dir : Split(path, ':')) dirs.push_back(dir);
  }
  if (const char* path = std::getenv("QT_PLUGIN_PATH")) {
    for (const auto& dir : Split(path, ':')) dirs.push_back(dir + "/platforms");
  }
  dirs.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
  std::error_code ignored;
  for (const auto& dir : dirs) {
    if (std::filesystem::exists(std::filesystem::path(dir) / file, ignored)) return true;
  }
  return false;
}

// Connects to the X server of DISPLAY with libxcb (authorisation included).
bool XDisplayReachable() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xcb == nullptr) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  auto has_error = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool reachable = false;
  if (connect && has_error && disconnect) {
    int screen = 0;
    void* connection = connect(nullptr, &screen);
    if (connection != nullptr) {
      reachable = has_error(connection) == 0;
      disconnect(connection);
    }
  }
  dlclose(xcb);
  return reachable;
}

bool WaylandDisplayReachable() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (wayland == nullptr) return false;
  using Connect = void* (*)(const char*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(wayland, "wl_display_connect"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(wayland, "wl_display_disconnect"));
  bool reachable = false;
  if (connect && disconnect) {
    if (void* connection = connect(nullptr)) {
      reachable = true;
      disconnect(connection);
    }
  }
  dlclose(wayland);
  return reachable;
}

bool Usable(const std::string& name) {
  if (!PluginExists(name)) return false;
  if (IsHeadless(name)) return true;
  if (name == "xcb") return XDisplayReachable();
  if (name.rfind("wayland", 0) == 0) return WaylandDisplayReachable();
  return true;  // a platform this probe does not know: trust the user's choice
}

}  // namespace

bool ChooseQtPlatform(std::string* platform, std::string* reason) {
  platform->clear();
  if (const char* chosen = std::getenv("QT_QPA_PLATFORM"); chosen && *chosen) {
    // Qt tries the ';'-separated platforms in turn; one usable is enough.
    for (const auto& entry : Split(chosen, ';')) {
      const std::string name = entry.substr(0, entry.find(':'));  // without its options
      if (Usable(name)) return true;
    }
    *reason = std::string("no usable platform in QT_QPA_PLATFORM=") + chosen;
    return false;
  }
  // Nothing chosen: the desktop's display, X11 first as Qt's default.
  for (const char* name : {"xcb", "wayland"}) {
    if (Usable(name)) {
      *platform = name;
      return true;
    }
  }
  *reason = "no display (DISPLAY and WAYLAND_DISPLAY unset or unreachable)";
  return false;
}

}  // namespace trbqt
