// Binder of the branding library: an edition other than Tarvo ships a shared object
// "<installation folder>/<product name>Sup.so" that gives the program its company name,
// menus, toolbars and main-frame hooks. The binder decides whether such a library is
// expected (never for a product name containing "Tarvo"), loads it once by its absolute path,
// binds its exports by name and offers one wrapper per export. Every wrapper answers 0 when no
// library is expected, 1 when one is expected but not loaded, 0 when the export is missing,
// and otherwise the export's own answer (2 handled, 1 failed, 0 not provided). The main-frame
// hooks are those the library hands out, else the built-in defaults. One binder per process,
// owned by the application object; user-interface thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Hooks of the main frame (24 operations in slot order). The built-in object answers as the
// frame expects when nothing is branded; a library's object overrides what it wants.
class OEMMainFrameOD {
 public:
  virtual ~OEMMainFrameOD() = default;
  virtual int OnSize(void* frame, int sizeType, int width, int height) { return 0; }
  virtual int OnNcCalcSize(void* frame, int calcValid, void* params) { return 0; }
  virtual int OnNcPaint(void* frame) { return 0; }
  virtual int Reserved3(void* frame, int value) { return 0; }
  virtual int PreCreateWindow(void* frame, void* create) { return 0; }
  virtual int SetFrameTitle(void* frame, const char* utf8Title) { return 0; }
  virtual int OnUpdateFrameTitle(void* frame, int addToTitle) { return 0; }
  virtual int OnMove(void* frame, int x, int y) { return 0; }
  virtual int OnOpenFailed(void* frame) { return 0; }
  virtual int OnClose(void* frame) { return 0; }
  virtual void AddSwatchButtons(void* frame) {}
  virtual int OnResetToolbar(void* frame, uintptr_t wParam, intptr_t lParam) { return 0; }
  virtual int OnZoomChanged(void* frame, float zoom) { return 0; }
  virtual int GetViewBackground(unsigned* colour, int hasDocument) { return 0; }
  virtual int CleanUpRibbon(void* frame) { return 0; }
  virtual int HideViewBorder() { return 0; }
  virtual bool UsesRibbons() { return false; }
  virtual void ShowContextCategory(void* frame, int kind) {}
  virtual void OnUpdateCommandUI(void* frame, void* update) {}
  virtual void OnCommand(void* frame, int id) {}
  virtual void UpdateColourButtons(void* frame, int fr, int fg, int fb, int sr, int sg, int sb, int noFill,
                                   int noStroke, int once) {}
  virtual int OnShowPopupMenu(void* menu) { return 1; }
  virtual void OnChangeRibbonCategory(void* frame) {}
  virtual int CanAutoTranslate(void* frame, int state) { return 1; }
};

class Plumex {
 public:
  // Binds the library of the product when one is expected (installFolder without final '/').
  Plumex(const char* installFolder, const char* productName);
  virtual ~Plumex();
  Plumex(const Plumex&) = delete;
  Plumex& operator=(const Plumex&) = delete;

  bool IsExpected() const { return expected_; }
  bool IsLoaded() const { return loaded_; }
  // The library's absolute path ("" when none is expected).
  const std::string& LibraryPath() const { return path_; }
  // The hooks to call: the library's when it handed them out, else the built-in ones.
  OEMMainFrameOD* GetMainFrameHooks();

  int GetCompanyName(char16_t* buffer, int size);
  int InsertMenu(void* menuBar, int baseId);
  int ProcessMenuItem(void* frame, int id, int baseId, const char16_t* isoCode);
  // Image entries of the library's menu commands: add(bitmap, id) is called for each entry
  // with a bitmap; the arrays are given back to the library afterwards.
  int AddMenuImages(void (*add)(void* context, void* bitmap, int id), void* context);
  int MainMenu(void* menu);
  int AdjustToolbarDocks(char16_t* dock1, char16_t* dock2, char16_t* dock3);
  int MainFrameCreateToolbars(void* frame, int first);
  // The library's hook object into *hooks (2: it handed one out).
  int MainFrameODSet(OEMMainFrameOD** hooks);
  int SetAppName();
  int GetAppBitmap(void** bitmap);
  int InstalledProductName(char16_t* name);
  int ThumbnailToolbar();
  // The library's key for the online translation service into key (units, terminator
  // included); a marker answer is replaced by this machine's key, cut to fit.
  int GetTranslationKey(char16_t* key, size_t units);

 private:
  void Bind();
  template <typename F>
  int Call(F* fn) const;

  void* module_ = nullptr;
  bool expected_ = true;
  bool loaded_ = false;
  std::string path_;
  std::string product_;
  // Exports, in binding order.
  int (*companyName_)(char16_t*, int) = nullptr;
  int (*insertMenu_)(void*, int) = nullptr;
  int (*processMenuItem_)(void*, int, int, const char16_t*) = nullptr;
  int (*getMenuImages_)(int*, void***, int**, int) = nullptr;
  int (*freeMenuImages_)(int, void**, int*) = nullptr;
  int (*mainMenu_)(void*) = nullptr;
  int (*visualManager_)(void) = nullptr;
  int (*adjustToolbarDocks_)(char16_t*, char16_t*, char16_t*) = nullptr;
  int (*createToolbars_)(void*, int) = nullptr;
  int (*mainFrameODSet_)(OEMMainFrameOD**) = nullptr;
  int (*setAppName_)(void) = nullptr;
  int (*getAppBitmap_)(void**) = nullptr;
  int (*installedProductName_)(char16_t*) = nullptr;
  int (*thumbnailToolbar_)(void) = nullptr;
  int (*transKey_)(char16_t*) = nullptr;
  OEMMainFrameOD defaults_;
  OEMMainFrameOD* handedOut_ = nullptr;
};

// Marker word a library returns as its translation key to ask for this machine's own key, and
// the prefix of that key (followed by the machine identifier).
constexpr char16_t kTranslationKeyMarker[] = u"MACH";
constexpr char16_t kTranslationKeyPrefix[] = u"TRVO-";
