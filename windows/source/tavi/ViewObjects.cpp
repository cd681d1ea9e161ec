// The view's object operations: the clipboard, undo and select-all, the selection's colour,
// line width, turn and scale, duplicating, image properties and the order modes. Members of
// CCorvanTaviView (CorvanTaviView.h).
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/CorvanTaviView.h"

#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "global/ezxml.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipborder.h"
#include "ipd/ipclipboard.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipselectedit.h"
#include "ipd/ipselectquery.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlbackground.h"
#include "ipd/iptline.h"
#include "ipd/ipannot.h"
#include "ipd/ipdictattributes.h"
#include "ipd/ipimage.h"
#include "ipd/ipvisual.h"
#include "ipd/ipinsertimage.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPic.h"
#include "runway2/kvoPicEdit.h"
#include "global/appshell.h"
#include "windows/source/utils/launch.h"
#include "windows/source/utils/strTable.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TextToolBar.h"
#include "windows/source/tavi/TaviPicProps.h"
#include "windows/source/tavi/ImageAttributesDialog.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/TransformDlg.h"
#include "windows/source/tavi/ViewModes.h"

// Asks the question through the cached clipboard, then puts the live system clipboard back, so
// that a later call on the tool does not go on working with the cached one. Without an object tool
// the answer is no.
bool CCorvanTaviView::HasPasteableObjects() {
  if (!objectTool_) return false;
  objectTool_->SetClipboard(uiCachedSystemClipboard());
  bool has = objectTool_->CanPaste();
  objectTool_->SetClipboard(uiSystemClipboard());
  return has;
}

bool CCorvanTaviView::CanCarryAttributes() const { return objectTool_ && objectTool_->CanCarryAttributes(); }

// The returned element belongs to the static tree: callers must not free it, and it stays valid
// for as long as the program runs. Null means the description could not be read or holds no
// Attributes element.
ezxml* CCorvanTaviView::GetAttributeDefinitions() {
  // The description is read on first use and kept: the image and field attribute dialogs
  // hold pointers into it while they are open.
  static std::unique_ptr<ezxml, void (*)(ezxml*)> description(nullptr, ezxml_free);
  // A failed read is remembered too: once this flag is set the file is not tried again, and later
  // calls go on returning null.
  static bool read = false;
  if (!read) {
    read = true;
    std::string path = std::string(ipGetResourceFolder()) + "/product.xml";
    description.reset(ezxml_parse_file(path.c_str()));
    if (description && ezxml_error(description.get())[0]) description.reset();
  }
  ezxml* root = description.get();
  if (!root) return nullptr;
  // Attributes may be the root element itself or a child of the root, and both layouts are
  // accepted.
  return strcmp(root->name, "Attributes") == 0 ? root : ezxml_child(root, "Attributes");
}

namespace {
// The first image of the object tool's selection; null when it holds none.
IPVis* firstSelectedImage(TaviSelectObj* tool) {
  // The tool hands over an array that must be freed here, while the images in it stay the page's.
  // The first entry is therefore taken out before the free.
  int32_t count = 0;
  IPVis** images = tool ? tool->GetImages(&count, 0) : nullptr;
  IPVis* first = count > 0 ? images[0] : nullptr;
  free(images);
  return first;
}
}  // namespace

// HasImage alone is not enough: the image array is fetched as well and must have at least one
// entry, because the dialogs work on the first one.
bool CCorvanTaviView::CanShowImageProperties() const {
  if (mouseMode_ != kModeObject || !CanCarryAttributes() || !objectTool_->HasImage()) return false;
  int32_t count = 0;
  IPVis** images = objectTool_->GetImages(&count, 0);
  free(images);
  return count > 0;
}

void CCorvanTaviView::ShowImageProperties() {
  IPPage* page = GetCurrentIPPage();
  IPVis* first = page && CanShowImageProperties() ? firstSelectedImage(objectTool_.get()) : nullptr;
  if (!first) return;
  TaviPicProps dialog(this, page, first);
  dialog.ShowModal();
}

void CCorvanTaviView::ShowImageAttributes() {
  // The tag of the first selected image of the object tool.
  IPPage* page = GetCurrentIPPage();
  IPVis* first = page && CanShowImageProperties() ? firstSelectedImage(objectTool_.get()) : nullptr;
  if (!first) return;
  ImageAttributesDialog dialog(frame_, this, doc_->GetPDDoc(), page, first);
  if (dialog.ShowModal() == wxID_OK) Refresh(false);
}

// An image counts as tagged only when it has both a dictionary and a name that is not empty; for
// any other image nothing is touched and the document is not marked modified.
void CCorvanTaviView::RemoveImageTag(IPVis* image) {
  IPDict* dict = image ? ipImageGetDict(image) : nullptr;
  const char* name = image ? ipImageGetName(image) : nullptr;
  if (!dict || !name || !name[0]) return;
  // The keys of the document's image attribute set, then the picture keys of the tag.
  int32_t count = 0;
  // The rows say which keys the attribute set covers. They are released after the loop, since each
  // row's key is still read while the keys are being removed.
  if (ipDictAttrib* rows = ipDictGetAttribsArray(doc_->GetPDDoc(), dict, &count, GetAttributeDefinitions(),
                                                 "ImageAttributes", nullptr, nullptr)) {
    for (int32_t i = 0; i < count; i++)
      if (rows[i].key) ipDictRemoveKey(dict, rows[i].key);
    ipDictAttribsFree(rows, count);
  }
  for (const char* key : {"KestuName", "KestuScale", "KestuAlignV", "KestuAlignH"}) ipDictRemoveKey(dict, key);
  // An error left by the removals is dropped, and the document is marked modified whatever they
  // returned.
  kvoClearError();
  doc_->SetModifiedFlag(true);
  Refresh(false);
}

// 57634 is the command number that CutOrCopy also hands to the text editor for a copy.
bool CCorvanTaviView::CanCopy() { return viewCanCopy(CommandInputs(57634)); }

bool CCorvanTaviView::CanModifySelectedObjects() { return viewCanModifySelectedObjects(CommandInputs(0)); }

bool CCorvanTaviView::CanBringForward() { return viewCanBringForward(CommandInputs(0)); }

bool CCorvanTaviView::CanSendBackward() { return viewCanSendBackward(CommandInputs(0)); }

bool CCorvanTaviView::CanDistribute() { return viewCanDistribute(CommandInputs(0)); }

// The number of selected objects is written even when the answer is false, so a caller can use it
// either way.
bool CCorvanTaviView::CanAlign(int* count) {
  ViewCommandInputs in = CommandInputs(0);
  if (count) *count = in.selected;
  return viewCanAlign(in);
}

// A call that asks for the state already shown does nothing, so the log line and the redraw happen
// only on a real change.
void CCorvanTaviView::ShowImageOrder(bool on, bool redraw) {
  if (!objectTool_ || IsImageOrderShown() == on) return;
  if (on) objectTool_->SetNamingMode(1, std::string(), 1);
  else objectTool_->SetNamingMode(0);
  uiEventLog("image-order %s", on ? "on" : "off");
  if (redraw) Refresh();
}

bool CCorvanTaviView::IsImageOrderShown() const { return objectTool_ && objectTool_->IsNamingImages(); }

// Unlike ShowFieldOrder, this does not return early when the mode is already on: the mouse mode is
// set and the tab order mode started again on each call.
void CCorvanTaviView::StartFieldOrdering() {
  if (!objectTool_) return;
  wxBusyCursor wait;
  SetMouseMode(kModeObject, true);
  // The tool takes the current page's numbers away as it starts.
  objectTool_->SetTabOrderMode(1);
  // The state is read back from the tool, so the log tells what it actually took on rather than
  // what was asked for.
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

// The common path of the object commands. The operation returns 0 when done; then PageEdited is
// told the step's name and the page. Any other code makes the command return false without calling
// PageEdited. With needsSelection false the command works on the current page and runs with
// nothing selected.
bool CCorvanTaviView::RunObjectOperation(const char* what, const std::function<int(TaviSelectObj&)>& operation,
                                         bool needsSelection) {
  if (!objectTool_ || (needsSelection && !HasObjectSelection())) return false;
  // The page is taken before the operation runs, because the operation may change or empty the
  // selection that GetPage depends on.
  const int page = needsSelection ? objectTool_->GetPage() : currentPage_;
  const int rc = operation(*objectTool_);
  kvoClearError();
  if (rc) {
    // A refusal is an expected answer and stays out of the log; the other codes are logged as
    // errors. The caller gets false in both cases.
    if (rc != TaviSelectObj::kRefused) uiEventLog("%s-error code=%d", what, rc);
    return false;
  }
  PageEdited(what, page);
  return true;
}

// Sends a formatting command to the selected objects or, when there are none, to the selected
// text. Selected objects win: if the permission check or the operation fails for them, the text is
// not tried instead.
bool CCorvanTaviView::ObjectsOrText(const char* what, const std::function<int(TaviSelectObj&)>& objects,
                                    const std::function<int(TextEditor&)>& text) {
  if (HasObjectSelection()) return CheckPermission(TAVI_PERM_MODIFY) && RunObjectOperation(what, objects);
  if (!IsTextEditMode() || !HasTextSelection()) return false;
  // The editor's step: 1 (or 0) done.
  const int rc = text(*textEditor_);
  // The two sides count differently: the object tool reports success as 0 only, while the editor's
  // 1 and 0 both mean done. Only the editor's other codes leave an error to clear.
  if (rc != 1 && rc != 0) kvoClearError();
  return rc == 1 || rc == 0;
}

// The lambdas hold the colour by reference. That works because ObjectsOrText calls them before it
// returns; they must not be stored for later. The option reaches the text editor only, as the
// object tool has no parameter for it.
bool CCorvanTaviView::SetFillColour(const IPColour& colour, bool option) {
  return ObjectsOrText(
      "fill-colour", [&colour](TaviSelectObj& t) { return t.SetFillColour(&colour); },
      [&colour, option](TextEditor& e) { return e.SetFillColour(&colour, option ? 1 : 0); });
}

bool CCorvanTaviView::SetStrokeColour(const IPColour& colour, bool option) {
  return ObjectsOrText(
      "line-colour", [&colour](TaviSelectObj& t) { return t.SetStrokeColour(&colour); },
      [&colour, option](TextEditor& e) { return e.SetStrokeColour(&colour, option ? 1 : 0); });
}

bool CCorvanTaviView::RemoveFill() {
  return ObjectsOrText("no-fill", [](TaviSelectObj& t) { return t.RemoveFill(); },
                       [](TextEditor& e) { return e.RemoveFillColour(); });
}

bool CCorvanTaviView::RemoveStroke() {
  return ObjectsOrText("no-line", [](TaviSelectObj& t) { return t.RemoveStroke(); },
                       [](TextEditor& e) { return e.RemoveStrokeColour(); });
}

bool CCorvanTaviView::SetLineWidth(float width) {
  return ObjectsOrText("line-width", [width](TaviSelectObj& t) { return t.SetLineWidth(width); },
                       [width](TextEditor& e) { return e.SetLineWidth(width); });
}

bool CCorvanTaviView::RotateSelection(double degrees) {
  return RunObjectOperation("rotate", [degrees](TaviSelectObj& t) { return t.Rotate(nullptr, degrees); });
}

bool CCorvanTaviView::SkewSelection(double degrees) {
  return RunObjectOperation("skew", [degrees](TaviSelectObj& t) { return t.Skew(nullptr, degrees); });
}

// Scaling changes the figures an open transform dialog shows, so the dialog is filled again, but
// only after a scale that was carried out.
bool CCorvanTaviView::ScaleSelection(double sx, double sy) {
  bool done = RunObjectOperation("scale", [sx, sy](TaviSelectObj& t) { return t.ScaleBy(sx, sy); });
  if (done) RefreshTransformDialog();
  return done;
}

bool CCorvanTaviView::MoveSelectionBy(float dx, float dy) {
  bool done = RunObjectOperation("move", [dx, dy](TaviSelectObj& t) { return t.MoveBy(-1, dx, dy); });
  if (done) RefreshTransformDialog();
  return done;
}

void CCorvanTaviView::RefreshTransformDialog() {
  if (!frame_) return;
  // The frame may have no such dialog or may have it hidden; only one that is on screen is filled
  // again.
  if (TransformDlg* panel = frame_->GetTransformDialog(false); panel && panel->IsShown()) panel->Refresh(this);
}

bool CCorvanTaviView::HideSelectedObjects() {
  if (mouseMode_ != kModeObject) return false;
  return RunObjectOperation("hidden", [](TaviSelectObj& t) { return t.HideSelection(); });
}

// Works on the whole current page and passes false for needsSelection, so it does not depend on
// what is selected.
bool CCorvanTaviView::ShowAllObjects() {
  if (!objectTool_ || currentPage_ < 0) return false;
  return RunObjectOperation("shown", [this](TaviSelectObj& t) { return t.ShowAll(currentPage_); }, false);
}

bool CCorvanTaviView::GroupSelection() {
  wxBusyCursor wait;
  bool done = RunObjectOperation("grouped", [](TaviSelectObj& t) { return t.Group(); });
  if (done) UpdatePropertiesPane();
  return done;
}

bool CCorvanTaviView::UngroupSelection() {
  wxBusyCursor wait;
  return RunObjectOperation("ungrouped", [](TaviSelectObj& t) { return t.Ungroup(); });
}

bool CCorvanTaviView::SetSelectionLayer(IPDict* layer) {
  return RunObjectOperation("layer", [layer](TaviSelectObj& t) { return t.SetLayer(layer); });
}

bool CCorvanTaviView::BringForward() {
  return RunObjectOperation("forward", [](TaviSelectObj& t) { return t.BringForward(); });
}

bool CCorvanTaviView::SendBackward() {
  return RunObjectOperation("backward", [](TaviSelectObj& t) { return t.SendBackward(); });
}

bool CCorvanTaviView::SendToBack() {
  return RunObjectOperation("to-back", [](TaviSelectObj& t) { return t.SendToBack(); });
}

bool CCorvanTaviView::BringToFront() {
  return RunObjectOperation("to-front", [](TaviSelectObj& t) { return t.BringToFront(); });
}

bool CCorvanTaviView::AlignSelection(int kind) {
  return RunObjectOperation("aligned", [kind](TaviSelectObj& t) { return t.Align(kind); });
}

bool CCorvanTaviView::DistributeSelection(int kind) {
  return RunObjectOperation("distributed", [kind](TaviSelectObj& t) { return t.Distribute(kind); });
}

bool CCorvanTaviView::SetSelectionOpacity(float value) {
  return RunObjectOperation("opacity", [value](TaviSelectObj& t) { return t.SetOpacity(value); });
}

bool CCorvanTaviView::SetLineArrows(int start, int end) {
  return RunObjectOperation("arrows", [start, end](TaviSelectObj& t) { return t.SetArrows(start, end); });
}

// The dash array is not copied here. The lambda runs before this method returns, so the caller's
// array only has to last for the call.
bool CCorvanTaviView::SetLineDash(const int32_t* dash, int count) {
  return RunObjectOperation("dash", [dash, count](TaviSelectObj& t) { return t.SetDash(dash, count); });
}

bool CCorvanTaviView::SetBorder(const IPGState* state) {
  if (!state) return false;
  return RunObjectOperation("border", [state](TaviSelectObj& t) { return t.AddBorder(state); });
}

// Only a selection in which every object has a border loses it. With two of three objects
// bordered, the call sets the border on the selection instead of removing it.
bool CCorvanTaviView::ToggleBorder(const IPGState* state) {
  if (SelectionIsAllBorders()) return RemoveBorder();
  return SetBorder(state);
}

bool CCorvanTaviView::RemoveBorder() {
  return RunObjectOperation("no-border", [](TaviSelectObj& t) { return t.RemoveBorder(1); });
}

// Does not use RunObjectOperation because it has more to do: a failure is shown to the user, and a
// success also ends text editing and refreshes the text toolbar. A refusal returns false without
// an alert.
bool CCorvanTaviView::LockSelection() {
  if (!objectTool_ || !HasObjectSelection()) return false;
  const int page = objectTool_->GetPage();
  const int rc = objectTool_->LockSelection();
  if (rc == TaviSelectObj::kRefused) return false;
  if (rc) {
    AlertStringId(434, false, true);
    kvoClearError();
    return false;
  }
  // Editing ends before PageEdited and the toolbar update, so neither of them runs while a text
  // box is still open in the editor.
  if (textEditor_) textEditor_->EndEditing();
  PageEdited("locked", page);
  UpdateTextToolBarFromSelection();
  return true;
}

bool CCorvanTaviView::UnlockAll() {
  if (!objectTool_ || !GetCurrentIPPage()) return false;
  return RunObjectOperation("unlocked", [this](TaviSelectObj& t) { return t.UnlockAll(currentPage_); }, false);
}

bool CCorvanTaviView::MakeClipMask() {
  return RunObjectOperation("clip-made", [](TaviSelectObj& t) { return t.MakeClipMask(); });
}

bool CCorvanTaviView::ReleaseClipMask() {
  return RunObjectOperation("clip-released", [](TaviSelectObj& t) { return t.ReleaseClipMask(); });
}

bool CCorvanTaviView::AddToClipMask() {
  return RunObjectOperation("clip-added", [](TaviSelectObj& t) { return t.AddToClipMask(); });
}

bool CCorvanTaviView::RemoveFromClipMask() {
  return RunObjectOperation("clip-removed", [](TaviSelectObj& t) { return t.RemoveFromClipMask(); });
}

// The open text box comes before the object selection. Any value of white other than 0 gives gray
// 1.0, which is white, and 0 gives gray 0.0, which is black; the object tool gets the number as it
// is.
bool CCorvanTaviView::AddBackground(int white) {
  if (IsTextEditMode() && HasActiveTextBox()) {
    IPColour colour{};
    ipColourSetGray(&colour, white ? 1.0f : 0.0f);
    // The editor reports success as 1, unlike the object tool's 0, so the two branches must not
    // share one test.
    const bool done = textEditor_->AddBackground(&colour) == 1;
    if (done) PageEdited("background", textEditor_->GetPage());
    return done;
  }
  return RunObjectOperation("background", [white](TaviSelectObj& t) { return t.AddBackground(white); });
}

int CCorvanTaviView::RemoveBackground() {
  if (IsTextEditMode() && HasActiveTextBox()) {
    const int removed = textEditor_->RemoveBackground();
    if (removed == 1) PageEdited("no-background", textEditor_->GetPage());
    return removed == 1 ? 1 : 0;
  }
  // The argument picks what is taken away: 2 is the background here, where the RemoveBorder
  // command passes 1 for the border.
  return RunObjectOperation("no-background", [](TaviSelectObj& t) { return t.RemoveBorder(2); }) ? 1 : 0;
}

// The two answers are separate. False with textBoxes set to true means the selection has text or a
// bordered object but no background colour in common. The colour in out is written only when the
// method returns true.
bool CCorvanTaviView::GetSelectionBackground(IPColour* out, bool* textBoxes) {
  if (textBoxes) *textBoxes = false;
  IPSelect* select = HasObjectSelection() ? GetSelectContext() : nullptr;
  if (!select) return false;
  if (textBoxes) *textBoxes = objectTool_->HasText(0) != 0 || !ipSelectNoneBordered(select);
  int any = 0;
  const IPColour* shared = ipSelectGetBackgroundColour(select, &any);
  kvoClearError();
  if (!shared) return false;
  // A background that was found settles the matter, even if the test above saw neither text nor a
  // border.
  if (textBoxes) *textBoxes = true;
  if (out) *out = *shared;
  return true;
}

// Finds the background through the line the caret is in: the line leads to its galley, and the
// galley to its background object. A missing link anywhere on the way means no background. The
// caller gets a copy of the fill.
bool CCorvanTaviView::GetTextBoxBackground(IPColour* out) {
  if (!HasActiveTextBox()) return false;
  tline* line = textEditor_->GetCaretLine();
  IPVis* background = line && line->gal ? ipTLGalleyGetBackground(line->gal, 2) : nullptr;
  if (!background) return false;
  if (out) *out = background->fill;
  return true;
}

bool CCorvanTaviView::SelectionIsAllBorders() const {
  return HasObjectSelection() && objectTool_->AllHaveBorder() != 0;
}

// An empty selection counts as having no borders, while SelectionIsAllBorders is false for it, so
// the two are not opposites.
bool CCorvanTaviView::SelectionHasNoBorders() const {
  return !HasObjectSelection() || objectTool_->NoneHasBorder() != 0;
}

float CCorvanTaviView::GetSelectionBorderWidth() const {
  // A width of -1 stands for no selection, and callers have to test for it before using the
  // number.
  return HasObjectSelection() ? objectTool_->GetBorderWidth() : -1;
}

void CCorvanTaviView::GetLineArrows(int* start, int* end) {
  *start = *end = 0;
  IPSelect* select = HasObjectSelection() ? GetSelectContext() : nullptr;
  if (!select) return;
  // The values go through locals, so that a failed query cannot leave half an answer in the
  // outputs: they stay 0 and 0 unless the query returns 0.
  int32_t a = 0, b = 0;
  if (ipSelectGetCommonArrows(select, &a, &b, objectTool_->GetPage()) == 0) {
    *start = a;
    *end = b;
  }
  kvoClearError();
}

IPVis* CCorvanTaviView::GetFirstSelectedObject() const {
  return HasObjectSelection() ? objectTool_->GetFirstSelected() : nullptr;
}

void CCorvanTaviView::UpdatePropertiesPane() {
  if (!frame_) return;
  frame_->UpdateSizePanes();
  RefreshTransformDialog();
}

// The flag changes only when the tool has a rotation origin to show. Otherwise the call leaves the
// state alone and saves a redraw.
void CCorvanTaviView::HideRotationCentre() {
  KVOPoint origin;
  int page = -1;
  if (rotationCentreHidden_ || !HasObjectSelection() || !objectTool_->GetRotationOrigin(&origin, &page)) return;
  rotationCentreHidden_ = true;
  Refresh();
}

void CCorvanTaviView::ShowRotationCentre() {
  KVOPoint origin;
  int page = -1;
  if (!rotationCentreHidden_ || !HasObjectSelection() || !objectTool_->GetRotationOrigin(&origin, &page)) return;
  rotationCentreHidden_ = false;
  Refresh();
}

// Sets the flag without a redraw and without asking the tool, so it also works when nothing is
// selected.
void CCorvanTaviView::ForgetRotationCentre() { rotationCentreHidden_ = true; }

void CCorvanTaviView::UpdateTextToolBarFromSelection() {
  if (!frame_) return;
  // Text boxes selected as objects fill the format bar with their common format.
  if (objectTool_ && HasSelectedObjects() && SelectionHasTextObjects())
    frame_->GetTextToolBar()->UpdateFromSelection(objectTool_->GetIPSelect(), GetCurrentPage());
  frame_->UpdateTextFormatBar();
}

bool CCorvanTaviView::IsUniformScaleOnly() const { return KeepsAspectRatio(); }

// Neither the clipboard nor the cursor takes part: the selected objects are copied on the page
// they are on, and the selection is then moved to the copies.
bool CCorvanTaviView::PasteObjectsAtCursor() {
  if (!HasObjectSelection()) return false;
  IPSelect* select = ipDocGetSelect(Doc());
  int page = ipSelectGetPage(select);
  IPPage* on = nullptr;
  IPVis** objects = nullptr;
  int32_t count = 0;
  if (page < 0 || ipSelectObjectsOnPage(select, page, &on, &objects, &count) || !objects) return false;
  int32_t index = 0;
  // The copies come back as a chain linked through next. The array of originals is only needed for
  // this call and is freed straight after; the originals themselves stay in the page.
  IPVis* chain = ipVisCopySelection(on, nullptr, objects, nullptr, &index, count);
  free(objects);
  if (!chain) return false;
  // Walks to the last object the page had before the duplication. The undo record below is given
  // the same object, so it has to be found before anything is inserted.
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
  // The undo step is saved while the originals are still selected; the selection is cleared only
  // after that.
  int rc = ipSelectUndoSavePaste(select, page, after, nullptr, nullptr);
  ipSelectClear(select);
  // The first failure, whether of the undo record or of an add, stays in rc and stops further
  // adds. The page is still marked modified and reported, but the method returns false.
  for (IPVis* v : copies)
    if (!rc) rc = ipSelectAdd(select, on, v, 1);
  ipPageSetModified(on);
  ipDocSetModified(Doc());
  PageEdited("duplicate", page);
  return rc == 0;
}

// Takes back one step, and the tool tells which kind it was: one that belongs to the annotation
// manager, one that changed page geometry, or a plain edit of a page. The first ends early; the
// other two end in PageEdited.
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
  // The tool reported no error but also named no page, so there is nothing to refresh and the
  // caller hears that nothing was undone.
  if (page < 0) return false;
  if (geometry) {
    // A page turn or box taken back: the shown pages take the engine pages' again.
    std::vector<int32_t> pages(static_cast<size_t>(std::max(GetPageCount(), 0)));
    // Lists each page by index, so a document of 3 pages gives 0, 1, 2. The page count is held at
    // 0 or more above, since a negative one would turn into a huge vector size.
    for (size_t i = 0; i < pages.size(); i++) pages[i] = static_cast<int32_t>(i);
    SyncPageRotation(pages.data(), static_cast<int32_t>(pages.size()), false);
    PageGeometryChanged();
    // The current page is read again.
    if (page == currentPage_) {
      // The released page must not stay current, so the index is set to -1 before GoToPageIndex
      // loads the page again. This is done only when the step hit the page on show.
      ReleaseCurrentPage();
      currentPage_ = -1;
      GoToPageIndex(page, true);
    }
  }
  PageEdited("undo", page);
  return true;
}

// In object mode this selects objects and does not go on to the text, even if the page has nothing
// to select. In other modes it needs an open text box.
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
    // Success alone is not enough: on a page without selectable objects the tool may return 0 with
    // nothing selected, and the answer is then false.
    return rc == 0 && objectTool_->GetSelectedCount() > 0;
  }
  // The open text box: all its text.
  if (textEditor_ && textEditor_->HasChain()) return TextClipboardCommand(3203);
  return false;
}

void CCorvanTaviView::Cut() { CutOrCopy(true); }

void CCorvanTaviView::Copy() { CutOrCopy(false); }

// The target is chosen in a fixed order: a focused note popup, then the object tool in the modes
// that work on objects, then the text editor. The first that fits takes the command, and the later
// ones are not tried even if it has nothing to copy.
void CCorvanTaviView::CutOrCopy(bool cut) {
  if (!Doc()) return;
  if (IsAnnotClipboardTarget()) {
    // The focused note popup's text.
    if (cut) annotMaster_->CutNoteText();
    else annotMaster_->CopyNoteText();
    return;
  }
  wxBusyCursor wait;
  // The range test relies on the order of the mode constants: a mode placed between kModePencil
  // and kModePen counts as an object mode here.
  bool objectMode = mouseMode_ == kModeObject || (mouseMode_ >= kModePencil && mouseMode_ <= kModePen) ||
                    mouseMode_ == kModeRedactImage;
  if (objectMode && objectTool_) {
    // Nothing selected: the clipboard is left alone.
    if (!HasObjectSelection() || (cut && !CheckPermission(TAVI_PERM_MODIFY))) return;
    objectTool_->SetClipboard(uiSystemClipboard());
    // Read before the cut, since afterwards the selection may no longer name a page.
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

// The order is the focused note popup, then the open text box, then objects. The object branch may
// change the mouse mode.
void CCorvanTaviView::Paste() {
  if (!Doc()) return;
  if (IsAnnotClipboardTarget()) {
    annotMaster_->PasteNoteText();
    return;
  }
  wxBusyCursor wait;
  // If the editor cannot take what is on the clipboard, the command is not lost: it goes on to the
  // object paste below, even with a text box open.
  if (IsTextEditMode() && HasActiveTextBox() && textEditor_->CanPaste()) {
    TextClipboardCommand(57637);
    return;
  }
  if (!HasPasteableObjects() || !CheckPermission(TAVI_PERM_MODIFY)) return;
  // The frame is asked first to switch the mode. The view switches itself only when there is no
  // frame or the frame did not do it.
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
  // Both the top left and the bottom right corner of the window must map to the page. If either
  // fails, Paste gets no target rectangle.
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
  // Code 70 means the objects were pasted but cannot be seen. The user is told, and the method
  // goes on to report the edit, unlike the other codes, which end it.
  if (rc == 70) {
    AlertMessage("The pasted items will not be visible as they have been pasted off the visible portion of the page.",
                 false, false);
  } else if (rc) {
    AlertMessage("Unable to paste selection, ", false, true);
    kvoClearError();
    return;
  }
  // When the tool names no source, nothing is logged and PageEdited is not called.
  if (!*source) return;
  uiEventLog("paste source=%s", source);
  PageEdited("pasted", page);
}

// Clears in two steps: the tool empties the clipboard through the live system clipboard, then the
// engine's clipboard file is deleted if its name can be had. Failures are dropped, so it does not
// matter whether the file was there.
void CCorvanTaviView::ClearOwnClipboard() {
  if (!objectTool_) return;
  objectTool_->SetClipboard(uiSystemClipboard());
  objectTool_->ClearClipboard();
  char file[KVO_PATH_SIZE] = "";
  if (ipClipboardFileName(file, sizeof file) == 0) kvoUnlink(file);
  kvoClearError();
}

bool CCorvanTaviView::DeleteSelection() {
  if (!HasObjectSelection()) {
    // The edited text's selection instead (its own step "delete").
    if (!IsTextEditMode() || !HasTextSelection()) return false;
    textEditor_->DeleteSelectionCommand();
    LogTextEditor("delete");
    Refresh();
    return true;
  }
  // The page has to be read before the deletion, which takes away the selection it comes from.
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

// Takes the colours from the selected objects, else from the selected text, else from the default
// graphics state. The state numbers use -3 for a colour that holds and -1 for no colour; other
// values are passed on as the tool or editor gave them.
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
      // The tool says 0 where this method says -3. A shared pair of 0 and -2, for example, becomes
      // -3 and -2.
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
  // Also reached when a source was there but could not be read. If there is no default state
  // either, width is left as the caller set it. The states start from -3 again, so nothing is kept
  // of a failed read.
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
  // The stroke flag turns 0 only here, when the state says a colour holds but the colour has no
  // space. A line of mixed colours keeps the flag at 1.
  if (states[1] == -3 && !stroke->kind) {
    states[1] = -1;
    if (strokeFlag) *strokeFlag = 0;
  }
  *fillState = states[0];
  *strokeState = states[1];
  return true;
}

// ---- images placed, and edited in other programs ----

int CCorvanTaviView::InsertImage(InsertImageRequest& request) {
  // The return value does not tell whether an image was placed: 0 covers success, missing input
  // and a failure the user confirmed, while 31 means the failure alert was declined. Callers look
  // at request.result to see whether there is a new image.
  IPDoc* doc = Doc();
  request.result = nullptr;
  const int pageIndex = request.page >= 0 ? request.page : currentPage_;
  if (!doc || pageIndex < 0 || request.path.empty()) return 0;
  wxBusyCursor wait;
  // The page fetched here has to be released on each way out below, whether the insertion fails or
  // succeeds.
  IPPage* page = ipDocGetPage(doc, pageIndex);
  if (!page) {
    AlertMessage("Unable to insert image into document.", false, true);
    kvoClearError();
    return 0;
  }
  // The room: the part of the page in the window when it is the current page and drawn
  // unturned, else the crop box.
  KVORect crop{}, area{};
  ipPageGetCropBox(page, &crop);
  area = crop;
  if (pageIndex == currentPage_ && ipPageGetRotation(page) == 0) {
    KVORect shown{};
    DocRectToPDFOnPage(pageIndex, ClientToDocRect(GetClientRect()), &shown);
    shown = ipRectNormalised(shown);
    KVORect clipped{std::max(shown.left, crop.left), std::max(shown.bottom, crop.bottom), std::min(shown.right, crop.right),
                    std::min(shown.top, crop.top)};
    // The visible part must be more than one unit wide and high. A window that shows less of the
    // page, or none of it, leaves the whole crop box as the room.
    if (clipped.right - clipped.left > 1 && clipped.top - clipped.bottom > 1) area = clipped;
  }
  // An old selection is let go before a free placement. With an anchor this step is skipped, so a
  // caller that replaces an image releases the selection itself.
  if (pageIndex == currentPage_ && objectTool_ && objectTool_->GetSelectedCount() > 0 && !request.anchor)
    ReleaseObjectSelection();
  IPInsertImageInfo info{};
  KVORect placed{};
  info.doc = doc;
  info.pageNum = pageIndex;
  info.page = page;
  info.path = request.path.c_str();
  info.anchor = request.anchor;
  // The anchor and replace together choose the mode. Anchor with replace sets keepAnchor, an
  // anchor alone sets linkInPlace, and without an anchor both are 0 and the target rectangle below
  // decides the place.
  info.keepAnchor = request.anchor && request.replace ? 1 : 0;
  info.linkInPlace = request.anchor && !request.replace ? 1 : 0;
  info.clipRect = &area;
  if (!request.anchor) {
    info.targetRect = area;
    info.hasTarget = 1;
    info.fitMode = IP_IMAGE_FIT_FIT;
  }
  info.resultBox = &placed;
  int rc = ipPageInsertImage(&info);
  if (rc) {
    ipPageRelease(page);
    bool ok = AlertMessage("Unable to insert image into document.", true, true);
    kvoClearError();
    return ok ? 0 : 31;
  }
  request.result = info.result;
  ipPageRelease(page);
  // The new image can be selected only on the page being shown. Cropping sits inside the same
  // test, so cropToImage has no effect for an image placed on another page.
  if (pageIndex == currentPage_ && info.result) {
    SelectObject(info.result, pageIndex);
    if (request.cropToImage) CropPages({pageIndex}, &placed, false, false, nullptr);
  }
  PageEdited("image-inserted", pageIndex);
  return 0;
}

// A yes needs a page, the modify permission, object mode and at least one image in the selection.
// The error is cleared because this is only a question and must leave no trace.
bool CCorvanTaviView::CanEditImages() {
  if (!Doc() || currentPage_ < 0 || !CheckPermission(TAVI_PERM_MODIFY) || mouseMode_ != kModeObject) return false;
  IPSelect* select = objectTool_ && objectTool_->GetSelectedCount() > 0 ? objectTool_->GetIPSelect() : nullptr;
  bool images = select && ipSelectHasImages(select, 0);
  kvoClearError();
  return images;
}

void CCorvanTaviView::EditImagesExternally(bool openWith) {
  KVODoc* kdoc = doc_ ? doc_->GetKvoDoc() : nullptr;
  IPSelect* select = objectTool_ ? objectTool_->GetIPSelect() : nullptr;
  if (!kdoc || !select || !CanEditImages()) return;
  int32_t count = 0, first = 0, written = 0;
  IPVis** images = ipSelectGetImageArray(select, &count, 0);
  KVOPage* page = images && count > 0 ? kvoDocGetPage(kdoc, objectTool_->GetPage()) : nullptr;
  // The length of the list before the export is where the new records will start. With 2 records
  // already there and 3 images written, the loop at the end opens records 2, 3 and 4.
  kvoDocGetEditedImages(kdoc, &first);
  // A page that could not be fetched is turned into an error code, so it ends in the same alert as
  // a failed export.
  int rc = page ? kvoPicExportForEditing(page, images, count, &written) : KVO_ERR_MISSING_ARGS;
  kvoPageFree(page);
  free(images);
  if (rc || written == 0) {
    AlertMessage("Unable to edit images\n", false, true);
    kvoClearError();
    return;
  }
  // The program for "Edit With": one the user picks, asked once for all the files.
  std::string program;
  if (openWith) {
    wxFileDialog dialog(frame_ ? static_cast<wxWindow*>(frame_) : this, "Choose the program to edit the image with",
                        "/usr/bin", "", "All files (*)|*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    uiEventLog("open-with-dialog");
    if (dialog.ShowModal() != wxID_OK) return;
    program = std::string(dialog.GetPath().utf8_str());
  }
  if (!editWatch_.IsRunning()) {
    // The handler is bound once for the life of the view; binding it again would add a second one.
    // The timer wakes idle processing once a second, which would otherwise sleep while the user
    // works in another program.
    if (!editWatchBound_) editWatch_.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxWakeUpIdle(); });
    editWatchBound_ = true;
    editWatch_.Start(1000);
  }
  int32_t total = 0;
  KVOEditedImage* records = kvoDocGetEditedImages(kdoc, &total);
  for (int32_t i = first; i < total; i++) {
    // The path is copied out of the record, so it stays usable through the launch and the message
    // box.
    const std::string path = records[i].path;
    int started = openWith ? launchProgramWithFile(program, path) : launchDesktopOpen(path);
    uiEventLog("image-edit path=%s started=%d", path.c_str(), started == 42 ? 1 : 0);
    // 42 is the code that both launch functions are tested against for a started program. Any
    // other code shows a warning and ends the loop, so the files after it are not opened.
    if (started != 42) {
      uiMessageBox(frame_, strFormat("Unable to edit images\n%s", {path}), getCorvanString(2002),
                   UI_MB_OK | UI_MB_ICONWARNING);
      break;
    }
  }
}

// Looks for exported images on the current page whose file has become newer, and offers to load
// each into the document. Records on other pages are passed over and are seen again once their
// page is current.
void CCorvanTaviView::ReloadEditedImages() {
  KVODoc* kdoc = doc_ ? doc_->GetKvoDoc() : nullptr;
  IPDoc* doc = Doc();
  if (!kdoc || !doc || currentPage_ < 0 || reloadingImages_) return;
  int32_t count = 0;
  if (!kvoDocGetEditedImages(kdoc, &count)) return;
  // The message box lets events run, which could call this method again; the flag turns such a
  // call away. From here on the loop is left only by break, because a return would leave the flag
  // set and stop all later reloads.
  reloadingImages_ = true;
  for (int32_t i = 0; i < count; i++) {
    // The list may grow while the question is shown: the record is looked up each time.
    KVOEditedImage* record = kvoDocGetEditedImages(kdoc, &count) + i;
    if (record->page != currentPage_ || record->processed) continue;
    // A negative time means the file's time could not be read, and such a record is left for a
    // later call.
    int64_t now = kvoPicEditedFileTime(record->path);
    if (now < 0 || now <= record->modified) continue;
    // The new time is stored before the question, so a No is not asked again for the same save.
    // With 100 stored and the file at 150, the record takes 150, and only a save later than that
    // raises the question again.
    record->modified = now;
    uiEventLog("image-edited path=%s", record->path);
    if (uiMessageBox(frame_,
                     "Tarvo has detected that an image has been edited outside of the application.\n\n"
                     "Do you want to reload it into the document?",
                     getCorvanString(2002), UI_MB_YESNO | UI_MB_ICONQUESTION) != UI_IDYES)
      break;
    // The list may have moved while the question was open, so the record is fetched again by its
    // index. The path and page are copied because more calls follow that can change the list.
    record = kvoDocGetEditedImages(kdoc, &count) + i;
    const std::string path = record->path;
    const int pageIndex = record->page;
    IPPage* page = ipDocGetPage(doc, pageIndex);
    // The image is found by its serial number, as the object may have been replaced or deleted
    // since the export.
    IPVis* image = page ? kvoPageFindImageBySerial(page, record->serial) : nullptr;
    if (!image) {
      if (page) ipPageRelease(page);
      AlertMessage("Unable to insert image into document.", false, false);
      kvoClearError();
      continue;
    }
    // The selection may hold the very image that is about to be replaced, so it is let go first.
    ReleaseObjectSelection();
    IPVis* replaced = nullptr;
    int rc = ipImageReplaceSamples(page, path.c_str(), image, &replaced);
    ipPageRelease(page);
    if (rc) {
      // Another size: the picture is placed in the image's place instead.
      kvoClearError();
      InsertImageRequest request;
      request.path = path;
      request.anchor = image;
      request.replace = true;
      request.page = pageIndex;
      // The user declined to go on after a failure: the loop ends with the record not marked as
      // processed.
      if (InsertImage(request) == 31) break;
      replaced = request.result;
    } else {
      SelectObject(replaced, pageIndex);
    }
    // The serial has to follow the new image, because the old number no longer finds it. A
    // processed record is skipped by the later passes of this method.
    record = kvoDocGetEditedImages(kdoc, &count) + i;
    record->processed = 1;
    if (replaced) record->serial = replaced->serial;
    uiEventLog("image-reloaded path=%s same-size=%d", path.c_str(), rc == 0 ? 1 : 0);
    PageEdited("image-reloaded", pageIndex);
  }
  reloadingImages_ = false;
}

// Applies the redaction boxes to the images of each page that has any. The document is marked
// modified only if at least one image was replaced.
void CCorvanTaviView::BurnInImageRedactions() {
  KVODoc* kdoc = doc_ ? doc_->GetKvoDoc() : nullptr;
  IPDoc* doc = Doc();
  if (!kdoc || !doc || !doc->pages) return;
  CorvanPreferences* prefs = getCorvanPreferences();
  // The renderer finds its fonts in the installation's font folder.
  char install[512] = "";
  // Without an install folder the string stays empty, and the renderer is then given null instead
  // of a path.
  std::string fonts = getInstallFolder(install, sizeof install) == 0 ? std::string(install) + "/fonts" : std::string();
  int32_t total = 0;
  for (int32_t i = 0; i < doc->pageCount; i++) {
    // Only a page that was read can hold redaction boxes not yet applied.
    if (!doc->pages[i] || ipPageGetRedactMarks(doc->pages[i]) <= 0) continue;
    KVOPage* page = kvoDocGetPage(kdoc, i);
    int32_t replaced = 0;
    int rc = page ? kvoPageBurnInImageRedactions(prefs ? prefs->runway : nullptr, page,
                                                     fonts.empty() ? nullptr : fonts.c_str(), &replaced)
                  : KVO_ERR_MISSING_ARGS;
    kvoPageFree(page);
    // A page that fails is reported by its number counted from 1, so index 0 is page 1, and the
    // loop goes on with the remaining pages.
    if (rc) {
      AlertMessage(strFormat("Unable to apply the image redactions of page %s\n", {std::to_string(i + 1)}), false, true);
      kvoClearError();
      continue;
    }
    total += replaced;
  }
  if (total > 0) {
    uiEventLog("redactions burnt images=%d", total);
    doc_->SetModifiedFlag(true);
    Refresh();
  }
}
