// Accessible names of self-drawn controls (see accessible.h) on the accessibility toolkit of
// GTK: its few entry points are found in the process by name (no development files of it are
// needed), and without them nothing is set.
#include "platform/ui/accessible.h"

#include <dlfcn.h>
#include <wx/window.h>

#include <string>

namespace {

struct Atk {
  void* (*widgetGetAccessible)(void* widget);
  void (*objectSetName)(void* object, const char* name);
  void (*objectSetRole)(void* object, int role);
  int (*roleForName)(const char* name);
  bool ok;
};

Atk findAtk() {
  Atk a{};
  a.widgetGetAccessible = reinterpret_cast<void* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
  a.objectSetName = reinterpret_cast<void (*)(void*, const char*)>(dlsym(RTLD_DEFAULT, "atk_object_set_name"));
  a.objectSetRole = reinterpret_cast<void (*)(void*, int)>(dlsym(RTLD_DEFAULT, "atk_object_set_role"));
  a.roleForName = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_DEFAULT, "atk_role_for_name"));
  a.ok = a.widgetGetAccessible && a.objectSetName && a.objectSetRole && a.roleForName;
  return a;
}

}  // namespace

void uiSetAccessible(wxWindow* window, const std::string& name, const char* role) {
  static const Atk atk = findAtk();  // the toolkit's entry points do not change
  if (!atk.ok || !window || !window->GetHandle()) return;
  void* object = atk.widgetGetAccessible(window->GetHandle());
  if (!object) return;
  std::string shown;
  for (size_t i = 0; i < name.size(); i++) {
    if (name[i] == '&' && i + 1 < name.size() && name[i + 1] != '&') continue;
    if (name[i] == '&') i++;
    shown += name[i];
  }
  atk.objectSetName(object, shown.c_str());
  if (int r = role ? atk.roleForName(role) : 0; r > 0) atk.objectSetRole(object, r);
}
