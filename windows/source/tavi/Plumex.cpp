// Branding-library binder (see Plumex.h). The library is opened with dlopen by an absolute
// path inside the installation folder only, so no search path can substitute another file.
#include "windows/source/tavi/Plumex.h"

#include <dlfcn.h>

#include <cstring>

#include "global/kvoMachineId.h"

namespace {

// Loads an edition's branding library if one is expected and forwards calls to its exports, or
// answers with a fixed code when it cannot. The constructor settles whether a library is expected,
// builds its path and calls Bind, which looks the exports up by name and fetches the main-frame
// hooks. The wrappers test the expected and loaded flags and the export's pointer before calling
// it, mostly through Call. The library stays open until the binder is destroyed, because the bound
// pointers lead into it.
bool containsTarvo(const char* name) { return name && strstr(name, "Tarvo") != nullptr; }

// T is taken from the member's own function type, so the cast always matches the declaration. A
// name that is not found leaves null, which the wrappers answer with 0.
template <typename T>
void bindSym(void* module, const char* name, T*& out) {
  out = reinterpret_cast<T*>(dlsym(module, name));
}

size_t u16len(const char16_t* s) {
  size_t n = 0;
  while (s && s[n]) n++;
  return n;
}

}  // namespace

// Folder "/opt/demo" and product "Demo" give "/opt/demo/DemoSup.so". The name test is
// case-sensitive, and a null product name counts as one that expects a library.
Plumex::Plumex(const char* installFolder, const char* productName) : product_(productName ? productName : "") {
  if (containsTarvo(productName)) {
    expected_ = false;
    return;
  }
  path_ = std::string(installFolder ? installFolder : "") + "/" + product_ + "Sup.so";
  Bind();
}

// Hooks handed out by the library must not be used after this point.
Plumex::~Plumex() {
  if (module_) dlclose(module_);
}

void Plumex::Bind() {
  if (loaded_) return;
  if (path_.empty() || path_[0] != '/') return;
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL keeps
  // the library's symbols from serving other modules.
  module_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) return;
  // Must be set before MainFrameODSet is called below, since Call would otherwise answer 1 and the
  // hooks would never be fetched.
  loaded_ = true;
  bindSym(module_, "OEMCompanyName", companyName_);
  bindSym(module_, "OEMInsertMenu", insertMenu_);
  bindSym(module_, "OEMProcessMenuItem", processMenuItem_);
  bindSym(module_, "OEMGetMenuImages", getMenuImages_);
  bindSym(module_, "OEMFreeMenuImages", freeMenuImages_);
  bindSym(module_, "OEMMainMenu", mainMenu_);
  bindSym(module_, "OEMVisualManager", visualManager_);
  bindSym(module_, "OEMAdjustToolbarDocks", adjustToolbarDocks_);
  bindSym(module_, "OEMMainFrameCreateToolbars", createToolbars_);
  bindSym(module_, "OEMMainFrameODSet", mainFrameODSet_);
  bindSym(module_, "OEMSetAppName", setAppName_);
  bindSym(module_, "OEMGetAppBitmap", getAppBitmap_);
  bindSym(module_, "OEMInstalledProductName", installedProductName_);
  bindSym(module_, "OEMThumbnailToolbar", thumbnailToolbar_);
  bindSym(module_, "OEMGetOEMTransAPIKey", transKey_);
  OEMMainFrameOD* hooks = nullptr;
  // Only the answer 2 together with a non-null object is accepted; otherwise GetMainFrameHooks
  // falls back to the built-in defaults. The binder never deletes the library's object.
  if (MainFrameODSet(&hooks) == 2 && hooks) handedOut_ = hooks;
}

OEMMainFrameOD* Plumex::GetMainFrameHooks() { return handedOut_ ? handedOut_ : &defaults_; }

// The common answer before an export is called: 0 not expected, 1 not loaded, 0 missing;
// -1 means "call it".
template <typename F>
int Plumex::Call(F* fn) const {
  // This test comes first because loaded_ is also false when no library is expected, and the
  // answer would then be 1 instead of 0.
  if (!expected_) return 0;
  if (!loaded_) return 1;
  return fn ? -1 : 0;
}

int Plumex::GetCompanyName(char16_t* buffer, int size) {
  int rc = Call(companyName_);
  return rc >= 0 ? rc : companyName_(buffer, size);
}

int Plumex::InsertMenu(void* menuBar, int baseId) {
  int rc = Call(insertMenu_);
  return rc >= 0 ? rc : insertMenu_(menuBar, baseId);
}

// The library is given the base 30000 whatever the caller passes, the same base AddMenuImages
// uses.
int Plumex::ProcessMenuItem(void* frame, int id, int /*baseId*/, const char16_t* isoCode) {
  int rc = Call(processMenuItem_);
  return rc >= 0 ? rc : processMenuItem_(frame, id, 30000, isoCode);
}

int Plumex::AddMenuImages(void (*add)(void*, void*, int), void* context) {
  if (!expected_) return 0;
  if (!loaded_) return 1;
  // Both exports are required, as arrays fetched without the freeing export could not be given
  // back.
  if (!getMenuImages_ || !freeMenuImages_) return 0;
  int count = 0;
  void** bitmaps = nullptr;
  int* ids = nullptr;
  if (getMenuImages_(&count, &bitmaps, &ids, 30000) != 2) return 1;
  for (int i = 0; i < count && bitmaps && ids; i++)
    if (bitmaps[i] && add) add(context, bitmaps[i], ids[i]);
  // The result is the freeing export's answer, not that of the fetch.
  return freeMenuImages_(count, bitmaps, ids);
}

int Plumex::MainMenu(void* menu) {
  int rc = Call(mainMenu_);
  return rc >= 0 ? rc : mainMenu_(menu);
}

int Plumex::AdjustToolbarDocks(char16_t* a, char16_t* b, char16_t* c) {
  int rc = Call(adjustToolbarDocks_);
  return rc >= 0 ? rc : adjustToolbarDocks_(a, b, c);
}

int Plumex::MainFrameCreateToolbars(void* frame, int first) {
  int rc = Call(createToolbars_);
  return rc >= 0 ? rc : createToolbars_(frame, first);
}

int Plumex::MainFrameODSet(OEMMainFrameOD** hooks) {
  int rc = Call(mainFrameODSet_);
  return rc >= 0 ? rc : mainFrameODSet_(hooks);
}

int Plumex::SetAppName() {
  int rc = Call(setAppName_);
  return rc >= 0 ? rc : setAppName_();
}

int Plumex::GetAppBitmap(void** bitmap) {
  int rc = Call(getAppBitmap_);
  return rc >= 0 ? rc : getAppBitmap_(bitmap);
}

int Plumex::InstalledProductName(char16_t* name) {
  int rc = Call(installedProductName_);
  return rc >= 0 ? rc : installedProductName_(name);
}

int Plumex::ThumbnailToolbar() {
  int rc = Call(thumbnailToolbar_);
  return rc >= 0 ? rc : thumbnailToolbar_();
}

int Plumex::GetTranslationKey(char16_t* key, size_t units) {
  int rc = Call(transKey_);
  if (rc >= 0) return rc;
  rc = transKey_(key);
  // Lengths are compared first, so "MACH1" is not taken for the marker; the four units are then
  // compared as 8 bytes.
  if (rc == 2 && key && u16len(key) == u16len(kTranslationKeyMarker) &&
      memcmp(key, kTranslationKeyMarker, u16len(kTranslationKeyMarker) * 2) == 0) {
    char id[KVO_MACHINE_ID_SIZE] = "";
    kvoMachineIdStr(id);
    size_t n = 0;
    // One unit is kept for the terminator: with units 8, the five prefix characters and two of the
    // identifier fit, and the zero goes to index 7.
    for (const char16_t* p = kTranslationKeyPrefix; *p && n + 1 < units; p++) key[n++] = *p;
    for (const char* p = id; *p && n + 1 < units; p++) key[n++] = static_cast<char16_t>(static_cast<unsigned char>(*p));
    key[n] = 0;
  }
  return rc;
}
