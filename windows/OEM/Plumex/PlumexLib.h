// The branding library of the edition "Dorvanta" (a shared object the program loads from its
// installation folder as "<product>Sup.so"): the company name, the ribbon built from the
// library's ribbon definitions (one per interface language, en-GB when none matches), the
// frame hooks that follow the selection with the context tabs and drive the colour buttons,
// the clean-up of the ribbon at start-up and the partner menu "MyDorvanta", whose items come
// from the partner library "libzorv_inet2.so" beside this library.
//
// Only the eleven OEM* functions are exported (everything else has hidden visibility). The
// library keeps no settings of its own: it reads and writes the program's profile through C
// functions the program exports (found with dlsym; without them there is no application
// object). State is one copy per process in static storage, written on the user-interface
// thread only; the library starts no threads and takes no locks. At unload the partner is
// shut down and freed, then the program is started again when the partner asked for it.
#pragma once
#include <string>

#include "windows/source/tavi/Plumex.h"

class COEMMainFrame;
class CKestuBCGRibbonBar;

namespace plumex {

// The ribbon setting ("Settings" / "UseRibbons", default 1), read once from the program's
// profile and kept; without an application object it counts as on and is not kept.
bool ribbonsOn();
// The program's profile (false: no application object).
bool appProfileWriteInt(const char* section, const char* key, int value);

// The ribbon definition for the program's interface language (a locale identifier such as
// 1031; 0 for the environment's language): that language's, else one of the same primary
// language, else en-GB. Never null.
const char* ribbonDefinitionFor(int locale);
// The locale the program's interface language names (0 when it does not say).
int appInterfaceLocale();

// The frame's ribbon bar (always the program's CKestuBCGRibbonBar), or null.
CKestuBCGRibbonBar* ribbonOf(void* frame);

// The partner library: its entry points, each null when the library or the function is
// missing. Bound at load, shut down and freed at unload.
struct ZorvDynDLL {
  void* module = nullptr;
  bool loaded = false;
  int (*getMenuItemsCount)(int menu) = nullptr;
  int (*getMenuItemsID)(int menu, int index) = nullptr;
  const char16_t* (*getMenuItemsTextByMenuID)(int id) = nullptr;
  char16_t* (*getMenuItemsImagePNGByID)(int id) = nullptr;
  void (*freeWideString)(char16_t* text) = nullptr;
  int (*processMenuItem)(void* window, int id) = nullptr;
  void Bind(const std::string& path);
  void Unbind();
  // The partner's items: the count (0 without the partner), an item's id, its text (UTF-8).
  int Count() const;
  int ItemId(int index) const;
  std::string Text(int id) const;
};
ZorvDynDLL& partner();

// Asks for the program to be started again once this library unloads.
void requestRestart();

}  // namespace plumex

// The library's frame hooks (one static instance, handed out by OEMMainFrameODSet).
class XWMainFrameOD : public OEMMainFrameOD {
 public:
  void AddSwatchButtons(void* frame) override;
  int CleanUpRibbon(void* frame) override;
  bool UsesRibbons() override;
  void ShowContextCategory(void* frame, int kind) override;
  void OnUpdateCommandUI(void* frame, void* update) override;
  void OnCommand(void* frame, int id) override;
  void UpdateColourButtons(void* frame, int fr, int fg, int fb, int sr, int sg, int sb, int noFill, int noStroke,
                           int keepUpdating) override;
  int OnShowPopupMenu(void* menu) override;
  void OnChangeRibbonCategory(void* frame) override;
  int CanAutoTranslate(void* frame, int state) override;

 private:
  int kind_ = 0;               // the selection kind last shown
  bool fillLatch_ = false;     // the fill buttons no longer follow the selection
  bool outlineLatch_ = false;  // ... the outline buttons
  bool contextTab_ = true;     // the user is looking at a context tab
  bool switching_ = false;     // the hooks themselves are hiding and showing context tabs
};
XWMainFrameOD& hookObject();
