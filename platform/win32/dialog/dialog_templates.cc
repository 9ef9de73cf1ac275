// The modules' dialog templates, found by instance handle and resource
// identifier as the system finds a module's dialog resources.
#include <map>

#include "platform/dialog_template.h"

namespace platform {
namespace {

struct ModuleTemplates {
  const DialogTemplate* const* templates;
  std::size_t count;
};

std::map<HINSTANCE, ModuleTemplates>& Modules() {
  static auto* modules = new std::map<HINSTANCE, ModuleTemplates>;
  return *modules;
}

}  // namespace

WIN32_API void RegisterDialogTemplates(HINSTANCE module, const DialogTemplate* const* templates,
                                       std::size_t count) {
  if (templates == nullptr || count == 0) {
    Modules().erase(module);
    return;
  }
  Modules()[module] = ModuleTemplates{templates, count};
}

WIN32_API const DialogTemplate* FindDialogTemplate(HINSTANCE module, int resource_id) {
  auto it = Modules().find(module);
  if (it == Modules().end()) return nullptr;
  for (std::size_t i = 0; i < it->second.count; ++i) {
    const DialogTemplate* t = it->second.templates[i];
    if (t != nullptr && t->resource_id == resource_id) return t;
  }
  return nullptr;
}

}  // namespace platform
