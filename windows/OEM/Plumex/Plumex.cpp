// The branding library's exports other than the hooks and the partner menu, its settings,
// its ribbon definitions and its loading and unloading (see PlumexLib.h). Results follow the
// program's convention: 2 handled, 1 failed, 0 not provided.
#include "windows/OEM/Plumex/PlumexLib.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "windows/source/tavi/OEMMainFrame.h"
#include "windows/source/tavi/RibbonBar.h"

extern char** environ;

#define PLUMEX_EXPORT extern "C" __attribute__((visibility("default")))

// The definitions, one per interface language (generated from ribbon/en-GB.xml and the
// language's text table; see CMakeLists.txt).
extern const char* const kPlumexRibbonCodes[];
extern const int kPlumexRibbonLocales[];
extern const char* const kPlumexRibbons[];
extern const int kPlumexRibbonCount;

namespace {

constexpr int kEnglishUK = 2057;
constexpr size_t kMaxExePath = 1024;

// The program's profile and language, as it exports them; null in a program without them.
using ProfileGetInt = int (*)(const char* section, const char* key, int def, int* value);
using ProfileWriteInt = int (*)(const char* section, const char* key, int value);
using InterfaceLocale = int (*)(void);

template <typename F>
F programFunction(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// The library's folder (where the partner library is looked for), from this library's path.
std::string libraryFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&libraryFolder), &info) || !info.dli_fname) return std::string();
  std::string path(info.dli_fname);
  size_t slash = path.rfind('/');
  return path[0] == '/' && slash != std::string::npos ? path.substr(0, slash) : std::string();
}

// Run-time class record of the visual manager (name and base), as the toolkit would create it.
struct OEMRuntimeClass {
  const char* className;
  const char* baseClassName;
};
const OEMRuntimeClass kVisualManagerOEM = {"CMFCVisualManagerOEM", "CBCGPVisualManagerScenic"};

// Library-wide state; its destructor is the unload: the partner, then the restart.
struct LibraryState {
  int ribbonSetting = -1;  // -1 until read
  bool restart = false;
  plumex::ZorvDynDLL partner;
  XWMainFrameOD hooks;

  LibraryState() {
    std::string folder = libraryFolder();
    if (!folder.empty()) partner.Bind(folder + "/libzorv_inet2.so");
  }
  ~LibraryState() {
    partner.Unbind();
    if (restart) Restart();
  }
  // Starts the program's executable again, with no arguments; it runs on while this one ends.
  static void Restart() {
    char exe[kMaxExePath];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = 0;
    char* argv[] = {exe, nullptr};
    pid_t pid = 0;
    (void)posix_spawn(&pid, exe, nullptr, nullptr, argv, environ);
  }
};

LibraryState& state() {
  static LibraryState s;
  return s;
}

// Made at load, so that the partner is bound before the first export is called.
[[maybe_unused]] const bool kBoundAtLoad = (state(), true);

}  // namespace

namespace plumex {

bool ribbonsOn() {
  LibraryState& s = state();
  if (s.ribbonSetting != -1) return s.ribbonSetting != 0;
  auto get = programFunction<ProfileGetInt>("tarvoAppProfileGetInt");
  int value = 1;
  if (!get || !get("Settings", "UseRibbons", 1, &value)) return true;
  s.ribbonSetting = value;
  return value != 0;
}

bool appProfileWriteInt(const char* section, const char* key, int value) {
  auto write = programFunction<ProfileWriteInt>("tarvoAppProfileWriteInt");
  return write && write(section, key, value);
}

int appInterfaceLocale() {
  auto locale = programFunction<InterfaceLocale>("tarvoAppInterfaceLocale");
  return locale ? locale() : 0;
}

const char* ribbonDefinitionFor(int locale) {
  if (locale <= 0) {
    // The environment's language ("de_DE.UTF-8"), matched by its code.
    const char* env = getenv("LC_ALL");
    if (!env || !*env) env = getenv("LC_MESSAGES");
    if (!env || !*env) env = getenv("LANG");
    std::string name = env ? env : "";
    name = name.substr(0, name.find_first_of(".@"));
    for (char& c : name)
      if (c == '_') c = '-';
    for (int i = 0; i < kPlumexRibbonCount; i++)
      if (name == kPlumexRibbonCodes[i]) return kPlumexRibbons[i];
    for (int i = 0; i < kPlumexRibbonCount; i++)
      if (name.size() >= 2 && name.compare(0, 2, kPlumexRibbonCodes[i], 2) == 0) return kPlumexRibbons[i];
  }
  // The resource loader's order: the language itself, then one of its primary language.
  for (int i = 0; i < kPlumexRibbonCount; i++)
    if (kPlumexRibbonLocales[i] == locale) return kPlumexRibbons[i];
  for (int i = 0; i < kPlumexRibbonCount; i++)
    if ((kPlumexRibbonLocales[i] & 0x3FF) == (locale & 0x3FF)) return kPlumexRibbons[i];
  for (int i = 0; i < kPlumexRibbonCount; i++)
    if (kPlumexRibbonLocales[i] == kEnglishUK) return kPlumexRibbons[i];
  return kPlumexRibbons[0];
}

CKestuBCGRibbonBar* ribbonOf(void* frame) {
  auto* oem = static_cast<COEMMainFrame*>(frame);
  return oem ? static_cast<CKestuBCGRibbonBar*>(oem->GetRibbonBar()) : nullptr;
}

ZorvDynDLL& partner() { return state().partner; }

void requestRestart() { state().restart = true; }

}  // namespace plumex

XWMainFrameOD& hookObject() { return state().hooks; }

PLUMEX_EXPORT int OEMCompanyName(char16_t* buffer, int size) {
  static const char16_t kName[] = u"Dorvanta";
  if (!buffer || size <= 0) return 2;
  int i = 0;
  for (; i < size - 1 && kName[i]; i++) buffer[i] = kName[i];
  buffer[i] = 0;
  return 2;
}

PLUMEX_EXPORT int OEMMainFrameCreateToolbars(void* frame, int /*ignored*/) {
  auto* oem = static_cast<COEMMainFrame*>(frame);
  if (!oem) return 1;
  oem->SetEngineThreadFlag(1);
  plumex::appProfileWriteInt("Settings", "RevertToObject", 1);
  if (!plumex::ribbonsOn()) return 0;
  if (oem->GetRibbonBar()) return 2;
  // The toolkit's own texts come with the program; the definition follows the interface
  // language.
  const char* definition = plumex::ribbonDefinitionFor(plumex::appInterfaceLocale());
  auto* ribbon = static_cast<CKestuBCGRibbonBar*>(oem->CreateRibbonBar());
  auto* status = static_cast<CKestuBCGPRibbonStatusBar*>(oem->CreateRibbonStatusBar());
  if (!ribbon || !status || !ribbon->LoadFromXML(definition) || !status->LoadFromXML(definition)) return 1;
  ribbon->HideAllContextCategories();
  ribbon->EnableMinimizeButton(true);
  return oem->CreateRulerBar() ? 2 : 1;
}

PLUMEX_EXPORT int OEMMainFrameODSet(OEMMainFrameOD** out) {
  if (out) *out = &hookObject();
  return 2;
}

PLUMEX_EXPORT int OEMVisualManager(const void** out) {
  if (out) *out = &kVisualManagerOEM;
  return 2;
}

PLUMEX_EXPORT int OEMAdjustToolbarDocks(char16_t* top, char16_t* bottom, char16_t* hidden) {
  // With the ribbon the frame has no toolbars to dock.
  if (plumex::ribbonsOn())
    for (char16_t* list : {top, bottom, hidden})
      if (list) list[0] = 0;
  return 2;
}

PLUMEX_EXPORT int OEMThumbnailToolbar(void) { return 2; }

PLUMEX_EXPORT int OEMProductFile(void) { return 0; }
