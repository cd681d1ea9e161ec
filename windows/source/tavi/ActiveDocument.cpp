// Active-document access and dialog helpers (see ActiveDocument.h).
#include "windows/source/tavi/ActiveDocument.h"

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/font.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "global/appshell.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/KestuWinUtils.h"
#include "windows/source/utils/strTable.h"

// The wxTheApp test comes first, so GetMainFrame is not called while there is no application
// object.
CCorvanTaviDoc* getActiveDocument(void) {
  CMainFrame* frame = wxTheApp ? GetMainFrame() : nullptr;
  return frame ? frame->GetActiveDocument() : nullptr;
}

IPDoc* docGetPDDoc(CCorvanTaviDoc* document) { return document ? document->GetPDDoc() : nullptr; }

// The frame's view shows its active document, so a document that is not the active one gets null
// rather than another document's view.
CCorvanTaviView* CCorvanTaviDoc::GetView() const {
  CMainFrame* frame = GetMainFrame();
  return frame && frame->GetActiveDocument() == this ? frame->GetTaviView() : nullptr;
}

CCorvanTaviView* docGetView(CCorvanTaviDoc* document) { return document ? document->GetView() : nullptr; }

int viewGetCurrentPage(CCorvanTaviView* view) { return view ? view->GetCurrentPage() : -1; }

size_t getActiveDocFileName(char* buffer, size_t size) {
  CCorvanTaviDoc* doc = getActiveDocument();
  return copyFileNamePart(buffer, size, doc ? doc->GetPathName().c_str() : nullptr);
}

size_t getActiveDocPathCopy(char* buffer, size_t size) {
  CCorvanTaviDoc* doc = getActiveDocument();
  return copyUTF8Bounded(buffer, doc ? doc->GetPathName().c_str() : "", size);
}

wxWindow* getMainWindowHandle(void) { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

// The static flag pairs each wxBeginBusyCursor with one wxEndBusyCursor. Callers must therefore
// call twice on every path, early returns included; an odd call leaves the wait cursor on and
// turns the meaning of the next call round.
void toggleWaitCursor(void) {
  static bool shown = false;
  shown = !shown;
  if (shown) wxBeginBusyCursor();
  else wxEndBusyCursor();
}

void setUnicodeFont(int controlId, wxWindow* dialog, wxFont* font) {
  if (!dialog || !font) return;
  // A font that is already valid is used as it is, so several controls can share one font object
  // and only the first call builds it.
  if (!font->IsOk()) {
    *font = dialog->GetFont();
    // A face of wide script coverage that every installation has (fonts-dejavu-core).
    font->SetFaceName("DejaVu Sans");
  }
  if (wxWindow* control = dialog->FindWindow(controlId)) {
    control->SetFont(*font);
    control->Refresh();
  }
}

namespace {

template <typename Box>
void recodeItems(Box* box, int codePage) {
  int selected = box->GetSelection();
  for (unsigned i = 0; i < box->GetCount(); i++) {
    std::u16string item;
    for (wxUniChar c : box->GetString(i)) item += static_cast<char16_t>(c.GetValue() > 0xFFFF ? 0xFFFD : c.GetValue());
    std::u16string fixed = recodeAsCodePage(item, codePage);
    // An item that needs no repair keeps its own string, so the replacement of characters above
    // 0xFFFF by 0xFFFD in the copy does not touch it.
    if (fixed == item) continue;
    wxString text;
    for (size_t k = 0; k < fixed.size(); k++) {
      unsigned c = fixed[k];
      // Joins a surrogate pair into one character: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
      // = 0x1F600. The ++k consumes the second half; a half without its partner is passed on as it
      // stands.
      if (c >= 0xD800 && c < 0xDC00 && k + 1 < fixed.size() && fixed[k + 1] >= 0xDC00 && fixed[k + 1] < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (fixed[++k] - 0xDC00u);
      text += wxUniChar(c);
    }
    box->SetString(i, text);
  }
  // Put back in case replacing the strings disturbed the selection.
  if (selected != wxNOT_FOUND) box->SetSelection(selected);
}

void recodeChildren(wxWindow* window, int codePage) {
  for (wxWindow* child : window->GetChildren()) {
    // The else matters where wxComboBox derives from wxChoice, as on GTK: without it a combo box
    // would be recoded twice.
    if (auto* combo = dynamic_cast<wxComboBox*>(child)) recodeItems(combo, codePage);
    else if (auto* choice = dynamic_cast<wxChoice*>(child)) recodeItems(choice, codePage);
    recodeChildren(child, codePage);
  }
}

// The engine's table deals in void pointers, so these four adapters cast back to the real types. A
// pointer passed in must be one that shellActiveDocument or shellDocGetView gave out.
void* shellActiveDocument() { return getActiveDocument(); }
void* shellDocGetPDDoc(void* document) { return docGetPDDoc(static_cast<CCorvanTaviDoc*>(document)); }
void* shellDocGetView(void* document) { return docGetView(static_cast<CCorvanTaviDoc*>(document)); }
int shellViewGetCurrentPage(void* view) { return viewGetCurrentPage(static_cast<CCorvanTaviView*>(view)); }

}  // namespace

void fixComboBoxCodePage(wxWindow* dialog) {
  int codePage = ansiCodePageOfLocale(nullptr);
  if (!dialog || codePage == 0 || codePage == 1252 || codePage == 65001) return;
  recodeChildren(dialog, codePage);
}

void installActiveDocumentShell(void) {
  // Zeroed first, so an entry not set below is null instead of garbage.
  KVOAppShell table{};
  table.getActiveDocument = shellActiveDocument;
  table.docGetPDDoc = shellDocGetPDDoc;
  table.docGetView = shellDocGetView;
  table.viewGetCurrentPage = shellViewGetCurrentPage;
  kvoAppShellSet(&table);
}
