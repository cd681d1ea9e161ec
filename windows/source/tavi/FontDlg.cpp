// The font browser's font lists and font loading (see FontDlg.h).
#include "windows/source/tavi/FontDlg.h"

#include <wx/utils.h>

#include <cstdlib>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontembed.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipsettings.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TextToolBar.h"

void FontDlg::LoadFontLists() {
  documentFonts = installedFonts = nullptr;
  documentCount = installedCount = 0;
  CMainFrame* frame = GetMainFrame();
  if (!frame) return;
  CCorvanTaviView* view = frame->GetTaviView();
  IPDoc* doc = view ? frame->GetDocument()->GetPDDoc() : nullptr;
  if (doc) {
    documentFonts = ipDocGetFontList(doc, &documentCount);
    if (!documentFonts) documentCount = 0;
  }
  if (view && !ipGetNoSystemFonts()) {
    wxBusyCursor wait;
    installedFonts = ipGetInstalledFontList(doc, &installedCount);
    if (!installedFonts) installedCount = 0;
  }
  kvoClearError();
}

IPFont* FontDlg::LoadFontByName(const std::u16string& name) {
  CMainFrame* frame = GetMainFrame();
  IPDoc* doc = frame && frame->GetTaviView() ? frame->GetDocument()->GetPDDoc() : nullptr;
  if (!doc) return nullptr;
  char* utf8 = istrtoUTF8Alloc(name.c_str());
  std::string text = utf8 ? utf8 : "";
  free(utf8);
  if (text.size() > 127) text.resize(127);
  return FindFont(doc, text.c_str(), -1, 1, 0);
}

IPFont* FontDlg::LoadDisplayName(IPDoc* doc, const char* name) {
  char display[256] = "";
  ipFontMakeDisplayName(nullptr, display, sizeof display, name, nullptr, 0, 0, nullptr);
  if (!display[0]) return nullptr;
  if (!installedFonts && !ipGetNoSystemFonts()) {
    installedFonts = ipGetInstalledFontList(doc, &installedCount);
    if (!installedFonts) installedCount = 0;
  }
  IPFont* font = ipSystemFontLoadByName(installedFonts, installedCount, doc, display, 1, 0);
  if (!font) font = ipDocFindFontByName(doc, display, 1, 0);
  return font;
}

IPFont* FontDlg::FindFont(IPDoc* doc, const char* name, int, int, int) {
  if (!doc || !name) return nullptr;
  wxBusyCursor wait;
  std::string loaded = name;
  IPFont* font = LoadDisplayName(doc, name);
  if (!font) {
    // Once: the last used font name, which the text format bar then shows.
    CorvanPreferences* prefs = getCorvanPreferences();
    loaded = prefs ? prefs->fontName : std::string();
    if (loaded.empty()) {
      kvoClearError();
      return nullptr;
    }
    if (CMainFrame* frame = GetMainFrame()) frame->GetTextToolBar()->SetFontName(loaded.c_str());
    font = LoadDisplayName(doc, loaded.c_str());
  }
  if (!font) {
    kvoClearError();
    return nullptr;
  }
  if (char16_t* recent = utf8toistrAlloc(loaded.c_str())) {
    ipDocAddRecentlyAddedFontName(doc, recent);
    free(recent);
  }
  return font;
}
