// Text highlights of the view: highlight annotations made from the text editor's selection
// (one quad per selected line, so that a reader paints only the words), the highlights under
// the selection, and removing them, opening their popups or their properties. User-interface
// thread.
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "ipd/ipannot.h"
#include "ipd/ipannoticon.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/iptlselquery.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/UserNameDlg.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

constexpr int kCannotHighlight = 427;

// The editor's selection, else a selection of the word at the caret that *own holds (the
// caller frees it); null without either.
IPTLSelection* selectionOrWord(TextEditor* editor, IPTLSelection** own) {
  *own = nullptr;
  if (!editor) return nullptr;
  if (IPTLSelection* selection = editor->GetSelection()) return selection;
  if (!editor->GetCaretLine()) return nullptr;
  *own = TextEditor::SelectWordAt(editor->GetCaretLine(), editor->GetCaretIndex());
  return *own;
}

}  // namespace

void CCorvanTaviView::AddHighlight() {
  if (!CanAddComments()) return;
  if (!hasUserName()) {
    CUserNameDlg dialog(this);
    dialog.ShowModal();
    SetFocus();
    return;
  }
  TextEditor* editor = textEditor_.get();
  IPDoc* doc = Doc();
  int page = currentPage_;
  IPPage* pdfPage = doc && page >= 0 ? ipDocGetLoadedPage(doc, page) : nullptr;
  if (!editor || !pdfPage || !annotMaster_) {
    kvoClearError();
    return;
  }
  std::u16string author = utf8ToU16(getUserName());
  IPTLSelection* own = nullptr;
  IPTLSelection* selection = selectionOrWord(editor, &own);
  if (!selection) return;
  int32_t count = 0;
  KVOQuad* quads = ipTLSelectionGetQuads(selection, page, &count);
  if (!quads || count <= 0) {
    free(quads);
    free(own);
    kvoClearError();
    AlertStringId(kCannotHighlight, false, false);
    return;
  }
  std::u16string contents;
  if (istr text = ipTLSelectGetStr(selection)) {
    for (const char16_t* c = text; *c; c++) contents.push_back(*c == u'\n' ? u'\r' : *c);
    free(text);
  }
  kvoClearError();
  // The caret is taken off the screen while the page changes under it and shown again where
  // it was.
  editor->HideCaret();
  editor->ShowCaret();
  free(own);

  // Display orientation back to the page's own; the box covers every line.
  KVOQuad joined{};
  for (int32_t i = 0; i < count; i++) {
    kvoQuadUnrotate(pdfPage->quadSpace, &quads[i]);
    if (i == 0) joined = quads[0];
    else kvoQuadJoin(&joined, &joined, &quads[i]);
  }
  KVORect box{};
  kvoQuadBBox(&box, count == 1 ? &quads[0] : &joined);

  NoteCreateInfo info;
  info.rect = box;
  info.quad = joined;
  info.master = annotMaster_.get();
  info.author = author.c_str();
  info.contents = contents.c_str();
  info.subtype = ANNOT_HIGHLIGHT;
  info.page = page;
  info.view = annotMaster_->GetView();
  // The popup: 200 points square, its top-left corner 10 points in from the box's.
  info.popupRect = KVORect{box.top - 10, box.left + 10, box.top - 210, box.left + 210};
  auto* note = new CAnnotNote(info);
  if (!note->item) {
    std::string why = kvoErrorMessage() ? kvoErrorMessage() : "";
    kvoClearError();
    annotMaster_->Detach(note, true);
    free(quads);
    AlertMessage(getCorvanString(kCannotHighlight) + (why.empty() ? "" : "\n" + why), false, false);
    return;
  }
  const float* h = annotMaster_->highlight;
  IPColour colour{};
  ipColourSetRGB(&colour, h[0], h[1], h[2]);
  IPVis* look = ipPageAddHighlightAnnot(pdfPage, quads, count, getDefaultGState(), &colour, h[3]);
  free(quads);
  if (!look) {
    std::string why = kvoErrorMessage() ? kvoErrorMessage() : "";
    kvoClearError();
    note->Delete(true);
    AlertMessage(getCorvanString(kCannotHighlight) + (why.empty() ? "" : "\n" + why), false, false);
    return;
  }
  note->SetAppearance(look, nullptr);
  if (ipAnnotSetColour(note->object, 1, h[0], h[1], h[2])) kvoClearError();
  note->SetOpacity(h[3]);
  annotMaster_->RecordAdded(note, "add highlight");
  if (doc_) doc_->SetModifiedFlag(true);
  std::string shown;
  for (char16_t c : contents) shown.push_back(c < 0x80 ? static_cast<char>(c == u'\r' ? '|' : c) : '?');
  uiEventLog("highlight-added page=%d lines=%d text=%s", page + 1, static_cast<int>(count), shown.c_str());
  Refresh();
}

namespace {

// The centres of the selected characters on the page, in the page's own orientation.
std::vector<KVOPoint> selectedCentres(TextEditor* editor, IPPage* pdfPage, int page) {
  std::vector<KVOPoint> out;
  IPTLSelection* own = nullptr;
  IPTLSelection* selection = selectionOrWord(editor, &own);
  if (!selection) return out;
  int32_t count = 0;
  KVOQuad* quads = ipTLSelectionGetCharQuads(selection, page, &count);
  for (int32_t i = 0; quads && i < count; i++) {
    KVOPoint centre{};
    kvoQuadGetCentre(&centre, &quads[i]);
    kvoPointUnrotate(pdfPage->quadSpace, &centre);
    out.push_back(centre);
  }
  free(quads);
  free(own);
  kvoClearError();
  return out;
}

}  // namespace

bool CCorvanTaviView::SelectionHasHighlights(int* shown) {
  if (shown) *shown = 0;
  TextEditor* editor = textEditor_.get();
  if (!editor || !editor->GetCaretLine() || !annotMaster_ || !CanAddComments()) return false;
  IPDoc* doc = Doc();
  IPPage* pdfPage = doc && currentPage_ >= 0 ? ipDocGetLoadedPage(doc, currentPage_) : nullptr;
  if (!pdfPage) {
    kvoClearError();
    return false;
  }
  std::vector<KVOPoint> points = selectedCentres(editor, pdfPage, currentPage_);
  if (points.empty()) return false;
  return annotMaster_->HasHighlightAt(currentPage_, points.data(), static_cast<int>(points.size()), shown);
}

CAnnotNote** CCorvanTaviView::GetSelectionHighlights(int* count) {
  *count = 0;
  TextEditor* editor = textEditor_.get();
  IPDoc* doc = Doc();
  IPPage* pdfPage = doc && currentPage_ >= 0 ? ipDocGetLoadedPage(doc, currentPage_) : nullptr;
  if (!editor || !pdfPage || !annotMaster_) {
    kvoClearError();
    return nullptr;
  }
  std::vector<KVOPoint> points = selectedCentres(editor, pdfPage, currentPage_);
  if (points.empty()) return nullptr;
  return annotMaster_->GetHighlightsThatIntersectWithPts(currentPage_, points.data(), static_cast<int>(points.size()),
                                                         count);
}

void CCorvanTaviView::RemoveHighlight() {
  int count = 0;
  CAnnotNote** found = GetSelectionHighlights(&count);
  if (!found) return;
  // Each note is taken off its page with its own step (and destroyed): the dictionaries are
  // collected first.
  std::vector<IPDict*> objects;
  for (int i = 0; i < count; i++) objects.push_back(found[i]->object);
  free(found);
  int removed = 0;
  for (IPDict* object : objects)
    if (CAnnotNote* note = FindNote(object); note && note->Delete(false) == 0) removed++;
  if (removed) {
    if (doc_) doc_->SetModifiedFlag(true);
    Refresh();
  }
  uiEventLog("highlight-removed n=%d", removed);
}

void CCorvanTaviView::EditHighlightColour() {
  int count = 0;
  CAnnotNote** found = GetSelectionHighlights(&count);
  for (int i = 0; i < count; i++)
    if (CNotePopup* popup = found[i]->GetPopup()) popup->SetShown(true);
  free(found);
  if (count) Refresh();
}

void CCorvanTaviView::EditHighlightProperties() {
  int count = 0;
  CAnnotNote** found = GetSelectionHighlights(&count);
  std::vector<IPDict*> objects;
  for (int i = 0; i < count; i++) objects.push_back(found[i]->object);
  free(found);
  // A dialog may change the view's notes: each is looked up again.
  for (IPDict* object : objects)
    if (CAnnotNote* note = FindNote(object)) note->ShowProperties();
}
