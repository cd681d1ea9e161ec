// The view's object operations: the clipboard, undo and select-all, the selection's colour,
// line width, turn and scale, duplicating, image properties and the order modes. Members of
// CCorvanTaviView (CorvanTaviView.h).
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/CorvanTaviView.h"

#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "global/ezxml.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipclipboard.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipselectedit.h"
#include "ipd/ipselectquery.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaviPicProps.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/ViewModes.h"

bool CCorvanTaviView::HasPasteableObjects() {
  if (!objectTool_) return false;
  objectTool_->SetClipboard(uiCachedSystemClipboard());
  bool has = objectTool_->CanPaste();
  objectTool_->SetClipboard(uiSystemClipboard());
  return has;
}

bool CCorvanTaviView::CanCarryAttributes() const { return objectTool_ && objectTool_->CanCarryAttributes(); }

ezxml* CCorvanTaviView::GetAttributeDefinitions() {
  // The description is read on first use and kept: the image and field attribute dialogs
  // hold pointers into it while they are open.
  static std::unique_ptr<ezxml, void (*)(ezxml*)> description(nullptr, ezxml_free);
  static bool read = false;
  if (!read) {
    read = true;
    std::string path = std::string(ipGetResourceFolder()) + "/product.xml";
    description.reset(ezxml_parse_file(path.c_str()));
    if (description && ezxml_error(description.get())[0]) description.reset();
  }
  ezxml* root = description.get();
  if (!root) return nullptr;
  return strcmp(root->name, "Attributes") == 0 ? root : ezxml_child(root, "Attributes");
}

bool CCorvanTaviView::CanShowImageProperties() const {
  if (mouseMode_ != kModeObject || !CanCarryAttributes() || !objectTool_->HasImage()) return false;
  int32_t count = 0;
  IPVis** images = objectTool_->GetImages(&count, 0);
  free(images);
  return count > 0;
}

void CCorvanTaviView::ShowImageProperties() {
  IPPage* page = GetCurrentIPPage();
  if (!page || !CanShowImageProperties()) return;
  int32_t count = 0;
  IPVis** images = objectTool_->GetImages(&count, 0);
  IPVis* first = count > 0 ? images[0] : nullptr;
  free(images);
  if (!first) return;
  TaviPicProps dialog(this, page, first);
  dialog.ShowModal();
}

bool CCorvanTaviView::CanCopy() { return viewCanCopy(CommandInputs(57634)); }

bool CCorvanTaviView::CanModifySelectedObjects() { return viewCanModifySelectedObjects(CommandInputs(0)); }

bool CCorvanTaviView::CanBringForward() { return viewCanBringForward(CommandInputs(0)); }

bool CCorvanTaviView::CanSendBackward() { return viewCanSendBackward(CommandInputs(0)); }

bool CCorvanTaviView::CanDistribute() { return viewCanDistribute(CommandInputs(0)); }

bool CCorvanTaviView::CanAlign(int* count) {
  ViewCommandInputs in = CommandInputs(0);
  if (count) *count = in.selected;
  return viewCanAlign(in);
}

void CCorvanTaviView::StartNameImages(const std::string& name, int mode) {
  if (!objectTool_) return;
  SetMouseMode(kModeObject, true);
  objectTool_->SetNamingMode(1, name, mode == 2 ? 2 : 1);
  uiEventLog("image-order on prefix=%s mode=%d", name.c_str(), mode == 2 ? 2 : 1);
  Refresh();
}

void CCorvanTaviView::ShowImageOrder(bool on, bool redraw) {
  if (!objectTool_ || IsImageOrderShown() == on) return;
  if (on) objectTool_->SetNamingMode(1, std::string(), 1);
  else objectTool_->SetNamingMode(0);
  uiEventLog("image-order %s", on ? "on" : "off");
  if (redraw) Refresh();
}

bool CCorvanTaviView::IsImageOrderShown() const { return objectTool_ && objectTool_->IsNamingImages(); }

void CCorvanTaviView::StartFieldOrdering() {
  if (!objectTool_) return;
  wxBusyCursor wait;
  SetMouseMode(kModeObject, true);
  // The tool takes the current page's numbers away as it starts.
  objectTool_->SetTabOrderMode(1);
  uiEventLog("field-order %s", IsFieldOrderShown() ? "on" : "off");
  Refresh();
}

void CCorvanTaviView::ShowFieldOrder(bool on, bool redraw) {
  if (!objectTool_ || IsFieldOrderShown() == on) return;
  objectTool_->SetTabOrderMode(on ? 1 : 0);
  uiEventLog("field-order %s", on ? "on" : "off");
  if (redraw) Refresh();
}

bool CCorvanTaviView::IsFieldOrderShown() const { return objectTool_ && objectTool_->IsTabOrderMode(); }

bool CCorvanTaviView::SetSelectionColour(const IPColour& colour, bool fill) {
  if (!HasObjectSelection() || !CheckPermission(TAVI_PERM_MODIFY)) return false;
  IPSelect* select = ipDocGetSelect(Doc());
  int page = objectTool_->GetPage();
  int rc = ipSelectUndoBegin(select, "object attributes");
  int painted = rc ? rc : ipSelectSetPaintColour(select, &colour, page, fill ? 1 : 2, 1);
  if (!rc) ipSelectUndoEnd(select);
  if (painted) return false;
  PageEdited(fill ? "fill-colour" : "line-colour", page);
  return true;
}

bool CCorvanTaviView::SetSelectionLineWidth(float width) {
  if (!HasObjectSelection() || !CheckPermission(TAVI_PERM_MODIFY)) return false;
  int page = objectTool_->GetPage();
  if (ipSelectSetLineWidth(ipDocGetSelect(Doc()), page, width)) return false;
  PageEdited("line-width", page);
  return true;
}

bool CCorvanTaviView::RotateSelection(double degrees) {
  KVORect box{};
  int page = -1;
  if (!HasObjectSelection() || !objectTool_->GetSelectionBBox(&box, &page) || page < 0) return false;
  KVOPoint centre{(box.left + box.right) / 2, (box.bottom + box.top) / 2};
  if (ipSelectRotate(ipDocGetSelect(Doc()), &centre, kvoDegToRad(degrees), page)) return false;
  PageEdited("rotate", page);
  return true;
}

bool CCorvanTaviView::ScaleSelection(double sx, double sy) {
  KVORect box{};
  int page = -1;
  if (!HasObjectSelection() || !objectTool_->GetSelectionBBox(&box, &page) || page < 0) return false;
  KVOPoint centre{(box.left + box.right) / 2, (box.bottom + box.top) / 2};
  if (ipSelectScale(ipDocGetSelect(Doc()), &centre, sx, sy, nullptr, page, 1)) return false;
  PageEdited("scale", page);
  return true;
}

bool CCorvanTaviView::IsUniformScaleOnly() const { return KeepsAspectRatio(); }

bool CCorvanTaviView::PasteObjectsAtCursor() {
  if (!HasObjectSelection()) return false;
  IPSelect* select = ipDocGetSelect(Doc());
  int page = ipSelectGetPage(select);
  IPPage* on = nullptr;
  IPVis** objects = nullptr;
  int32_t count = 0;
  if (page < 0 || ipSelectObjectsOnPage(select, page, &on, &objects, &count) || !objects) return false;
  int32_t index = 0;
  IPVis* chain = ipVisCopySelection(on, nullptr, objects, nullptr, &index, count);
  free(objects);
  if (!chain) return false;
  IPVis* after = on->first;
  while (after && after->next) after = after->next;
  std::vector<IPVis*> copies;
  for (IPVis *v = chain, *prev = after; v; prev = v) {
    IPVis* next = v->next;
    v->next = nullptr;
    ipVisInsertAfter(on, prev, v);
    copies.push_back(v);
    v = next;
  }
  int rc = ipSelectUndoSavePaste(select, page, after, nullptr, nullptr);
  ipSelectClear(select);
  for (IPVis* v : copies)
    if (!rc) rc = ipSelectAdd(select, on, v, 1);
  ipPageSetModified(on);
  ipDocSetModified(Doc());
  PageEdited("duplicate", page);
  return rc == 0;
}

bool CCorvanTaviView::Undo() {
  if (!objectTool_) return false;
  // The edited text may be the object the undo takes away: the editor lets it go first.
  EndTextEditing();
  int page = -1;
  bool geometry = false;
  void* annotRecord = nullptr;
  int rc = objectTool_->Undo(&page, &geometry, &annotRecord);
  if (rc) {
    uiEventLog("undo-error code=%d", rc);
    kvoClearError();
    return false;
  }
  // A step of the annotation manager: it takes back what it did.
  if (annotRecord && annotMaster_->Undo(annotRecord)) {
    if (doc_) doc_->SetModifiedFlag(true);
    uiEventLog("undo annotations");
    Refresh();
    return true;
  }
  if (page < 0) return false;
  if (geometry) {
    // A page turn or box taken back: the shown pages take the engine pages' again.
    std::vector<int32_t> pages(static_cast<size_t>(std::max(GetPageCount(), 0)));
    for (size_t i = 0; i < pages.size(); i++) pages[i] = static_cast<int32_t>(i);
    SyncPageRotation(pages.data(), static_cast<int32_t>(pages.size()), false);
    PageGeometryChanged();
    // The current page is read again.
    if (page == currentPage_) {
      ReleaseCurrentPage();
      currentPage_ = -1;
      GoToPageIndex(page, true);
    }
  }
  PageEdited("undo", page);
  return true;
}

bool CCorvanTaviView::SelectAll() {
  if (!Doc()) return false;
  wxBusyCursor wait;
  if (mouseMode_ == kModeObject && objectTool_) {
    int rc = objectTool_->SelectAll();
    if (rc) uiEventLog("select-all-error code=%d", rc);
    kvoClearError();
    UpdateObjectKeys();
    LogSelection();
    Refresh();
    return rc == 0 && objectTool_->GetSelectedCount() > 0;
  }
  // The open text box: all its text.
  if (textEditor_ && textEditor_->HasChain()) return TextClipboardCommand(3203);
  return false;
}

void CCorvanTaviView::Cut() { CutOrCopy(true); }

void CCorvanTaviView::Copy() { CutOrCopy(false); }

void CCorvanTaviView::CutOrCopy(bool cut) {
  if (!Doc()) return;
  if (IsAnnotClipboardTarget()) {
    // The focused note popup's text.
    if (cut) annotMaster_->CutNoteText();
    else annotMaster_->CopyNoteText();
    return;
  }
  wxBusyCursor wait;
  bool objectMode = mouseMode_ == kModeObject || (mouseMode_ >= kModePencil && mouseMode_ <= kModePen) ||
                    mouseMode_ == kModeRedactImage;
  if (objectMode && objectTool_) {
    // Nothing selected: the clipboard is left alone.
    if (!HasObjectSelection() || (cut && !CheckPermission(TAVI_PERM_MODIFY))) return;
    objectTool_->SetClipboard(uiSystemClipboard());
    int page = objectTool_->GetPage();
    KVORect area{};
    int rc = cut ? objectTool_->Cut(mouseMode_, page, &area) : objectTool_->Copy(mouseMode_, page);
    if (rc) {
      AlertMessage("Unable to copy selection, ", false, true);
      kvoClearError();
      return;
    }
    if (cut) PageEdited("cut", page);
    else uiEventLog("copied objects=%d page=%d", objectTool_->GetSelectedCount(), page + 1);
    return;
  }
  if (IsTextEditMode()) TextClipboardCommand(cut ? 57635 : 57634);
}

void CCorvanTaviView::Paste() {
  if (!Doc()) return;
  if (IsAnnotClipboardTarget()) {
    annotMaster_->PasteNoteText();
    return;
  }
  wxBusyCursor wait;
  if (IsTextEditMode() && HasActiveTextBox() && textEditor_->HasClipboardText()) {
    TextClipboardCommand(57637);
    return;
  }
  if (!HasPasteableObjects() || !CheckPermission(TAVI_PERM_MODIFY)) return;
  if (mouseMode_ != kModeObject && !(frame_ && frame_->SelectMouseMode(kModeObject))) SetMouseMode(kModeObject, true);
  // The switch may have made the object tool anew: it reads the window system's clipboard.
  if (!objectTool_) return;
  objectTool_->SetClipboard(uiSystemClipboard());
  // Centred in the visible part of the current page unless pastes keep their place.
  int page = currentPage_;
  const CorvanPreferences* prefs = getCorvanPreferences();
  bool original = prefs && prefs->pasteInOriginalPos;
  KVORect target{};
  wxSize size = GetClientSize();
  KVOPoint a, b;
  bool visible = ClientToPagePoint(wxPoint(0, 0), page, &a, true) >= 0 &&
                 ClientToPagePoint(wxPoint(size.GetWidth(), size.GetHeight()), page, &b, true) >= 0;
  if (visible) {
    target = KVORect{std::max(a.y, b.y), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x)};
    QuadSpace qs;
    ipDocGetPageQuadSpace(Doc(), page, &qs);
    kvoRectUnrotate(&qs, &target);
    kvoRectNormalise(&target);
  }
  const char* source = "";
  KVORect pasted{};
  int rc = objectTool_->Paste(original ? 0 : 1, page, visible ? &target : nullptr, &pasted, &source);
  if (rc == 70) {
    AlertMessage("The pasted items will not be visible as they have been pasted off the visible portion of the page.",
                 false, false);
  } else if (rc) {
    AlertMessage("Unable to paste selection, ", false, true);
    kvoClearError();
    return;
  }
  if (!*source) return;
  uiEventLog("paste source=%s", source);
  PageEdited("pasted", page);
}

void CCorvanTaviView::ClearOwnClipboard() {
  if (!objectTool_) return;
  objectTool_->SetClipboard(uiSystemClipboard());
  objectTool_->ClearClipboard();
  char file[KVO_PATH_SIZE] = "";
  if (ipClipboardFileName(file, sizeof file) == 0) kvoUnlink(file);
  kvoClearError();
}

bool CCorvanTaviView::DeleteSelection() {
  if (!HasObjectSelection()) return false;
  int page = objectTool_->GetPage();
  KVORect area;
  int rc = objectTool_->DeleteSelection(&area);
  if (rc) {
    kvoClearError();
    return false;
  }
  PageEdited("deleted", page);
  return true;
}

bool CCorvanTaviView::GetCurrentColours(IPColour* fill, IPColour* stroke, int32_t* fillState, int32_t* strokeState,
                                        float* width, int* strokeFlag) {
  int32_t states[2] = {-3, -3};
  std::memset(fill, 0, sizeof *fill);
  std::memset(stroke, 0, sizeof *stroke);
  if (strokeFlag) *strokeFlag = 1;
  bool read = false;
  if (HasObjectSelection() && objectTool_) {
    int32_t shared[2] = {0, 0};
    if (objectTool_->GetColours(fill, stroke, shared, width) == 0) {
      for (int i = 0; i < 2; i++) states[i] = shared[i] == 0 ? -3 : shared[i];
      read = true;
    } else {
      kvoClearError();
    }
  } else if (textEditor_ && textEditor_->HasTextBox() && HasTextSelection()) {
    if (textEditor_->GetSelectionColours(fill, stroke, states, width) == 0)
      read = true;
    else
      kvoClearError();
  }
  if (!read) {
    if (const IPGState* state = getDefaultGState()) {
      *fill = state->fill;
      *stroke = state->stroke;
      *width = state->lineWidth;
    }
    states[0] = states[1] = -3;
  }
  // A colour without a space is no colour, whoever gave it.
  if (states[0] == -3 && !fill->kind) states[0] = -1;
  if (states[1] == -3 && !stroke->kind) {
    states[1] = -1;
    if (strokeFlag) *strokeFlag = 0;
  }
  *fillState = states[0];
  *strokeState = states[1];
  return true;
}
