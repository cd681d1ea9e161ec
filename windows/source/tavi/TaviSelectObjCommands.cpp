// The object tool's commands on the selection (see TaviSelectObj.h): setters of colours, line
// width, arrows, dash, opacity, borders and backgrounds, numeric transforms, alignment,
// layers, hiding, unlocking and image names, and the queries that fill toolbars. Every setter
// needs the edit right, runs one engine operation on the selection's page (which records its
// undo step), repaints the selection's area before and after and marks the document modified.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipborder.h"
#include "ipd/ipclipboard.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdoc.h"
#include "ipd/ipgstate.h"
#include "ipd/ipimage.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ippath.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipselect.h"
#include "ipd/ipselectedit.h"
#include "ipd/ipselectquery.h"
#include "ipd/ipselecttransform.h"
#include "ipd/ipselgalley.h"
#include "ipd/ipfobject.h"
#include "ipd/ipvisual.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TaviToolView.h"
#include "windows/source/tavi/TextEditor.h"

namespace {
const char kNoEditRight[] =
    "The permissions set for this document do not allow editing.\nChoose Document->Security... to modify the "
    "permissions.";
const char kNoLockRight[] = "This document's security settings do not allow \nobjects to be locked or unlocked";
}  // namespace

void TaviSelectObj::RepaintArea(int page, const KVORect& area) {
  if (!view_ || page < 0) return;
  // Two page units and six pixels round the area.
  const float zoom = view_->GetZoom() > 0 ? view_->GetZoom() : 1;
  const float grow = 2 + 6 / zoom;
  KVORect r = ipRectNormalised(area);
  r.left -= grow, r.bottom -= grow, r.right += grow, r.top += grow;
  view_->Invalidate(page, r);
}

bool TaviSelectObj::MayEdit() {
  if (!view_ || view_->HasRight(8)) return true;
  view_->ShowMessage(kNoEditRight);
  return false;
}

int TaviSelectObj::ApplyToSelection(const std::function<int(IPSelect*, int)>& change, const char* failure,
                                    bool needsRight) {
  IPSelect* select = Select();
  if (!select || GetSelectedCount() <= 0) return 0;
  if (needsRight && !MayEdit()) return kRefused;
  const int page = ipSelectGetPage(select);
  KVORect before{};
  const bool had = GetSelectionBBox(&before, nullptr);
  const int rc = change(select, page);
  if (rc && failure && view_) {
    const char* message = kvoErrorMessage();
    view_->ShowMessage(std::string(failure) + (message && *message ? std::string(", ") + message : std::string()));
  }
  kvoClearError();
  if (had) RepaintArea(page, before);
  KVORect after{};
  if (GetSelectionBBox(&after, nullptr)) RepaintArea(page, after);
  if (!rc && view_) view_->MarkModified();
  UpdateHandles();
  return rc;
}

int TaviSelectObj::SetLineWidth(float width) {
  return ApplyToSelection([width](IPSelect* s, int page) { return ipSelectSetLineWidth(s, page, width); });
}

int TaviSelectObj::SetPaint(const IPColour* colour, int which) {
  if (!colour) return 0;
  return ApplyToSelection([colour, which](IPSelect* s, int page) {
    // The engine records an entry a leaf; the step round them is the tool's.
    if (int rc = ipSelectUndoBegin(s, "object attributes")) return rc;
    const int rc = ipSelectSetPaintColour(s, colour, page, which, 1);
    ipSelectUndoEnd(s);
    return rc;
  });
}

int TaviSelectObj::SetFillColour(const IPColour* colour) { return SetPaint(colour, 1); }
int TaviSelectObj::SetStrokeColour(const IPColour* colour) { return SetPaint(colour, 2); }

int TaviSelectObj::RemoveFill() {
  return ApplyToSelection([](IPSelect* s, int page) { return ipSelectRemoveFill(s, page); });
}

int TaviSelectObj::RemoveStroke() {
  return ApplyToSelection([](IPSelect* s, int page) { return ipSelectRemoveStroke(s, page); });
}

int TaviSelectObj::SetArrows(int start, int end) {
  return ApplyToSelection([start, end](IPSelect* s, int page) { return ipSelectSetArrows(s, page, start, end); });
}

int TaviSelectObj::SetOpacity(float value) {
  return ApplyToSelection([value](IPSelect* s, int page) { return ipSelectSetOpacity(s, page, value); });
}

int TaviSelectObj::AddBorder(const IPGState* state) {
  if (!state) return 0;
  return ApplyToSelection([state](IPSelect* s, int page) { return ipSelectSetBorder(s, page, state); },
                          "Unable to Insert border");
}

int TaviSelectObj::AddBackground(int white) {
  return ApplyToSelection([white](IPSelect* s, int page) { return ipSelectSetBackground(s, page, white); },
                          "Unable to Insert background");
}

int TaviSelectObj::RemoveBorder(int which) {
  return ApplyToSelection(
      [which](IPSelect* s, int page) { return ipSelectRemoveBorderBackground(s, page, which); },
      "Unable to remove border");
}

int TaviSelectObj::SetDash(const int32_t* dash, int count) {
  return ApplyToSelection([dash, count](IPSelect* s, int page) { return ipSelectSetDash(s, page, dash, count); },
                          count ? "Unable to insert line dash" : "Unable to remove line dash");
}

int TaviSelectObj::MoveBy(int page, float dx, float dy) {
  return ApplyToSelection([page, dx, dy](IPSelect* s, int own) { return ipSelectMove(s, dx, dy, page >= 0 ? page : own); });
}

namespace {
// The point turns and skews go round: the given origin, else the selection's centre.
KVOPoint pivot(const KVOPoint* origin, const KVORect& box) {
  return origin ? *origin : KVOPoint{(box.left + box.right) / 2, (box.bottom + box.top) / 2};
}
}  // namespace

int TaviSelectObj::Rotate(const KVOPoint* origin, double degrees) {
  KVORect box{};
  if (!GetSelectionBBox(&box, nullptr)) return 0;
  const KVOPoint centre = pivot(origin, box);
  const double radians = degrees * M_PI / 180;
  return ApplyToSelection([centre, radians](IPSelect* s, int page) { return ipSelectRotate(s, &centre, radians, page); });
}

int TaviSelectObj::Skew(const KVOPoint* origin, double degrees) {
  KVORect box{};
  if (!GetSelectionBBox(&box, nullptr)) return 0;
  const KVOPoint centre = pivot(origin, box);
  const double radians = degrees * M_PI / 180;
  return ApplyToSelection([centre, radians](IPSelect* s, int page) { return ipSelectSkew(s, &centre, radians, page); });
}

int TaviSelectObj::ScaleBy(double sx, double sy) {
  KVORect box{};
  if (!GetSelectionBBox(&box, nullptr)) return 0;
  const KVOPoint centre = pivot(nullptr, box);
  return ApplyToSelection(
      [centre, sx, sy](IPSelect* s, int page) { return ipSelectScale(s, &centre, sx, sy, nullptr, page, 1); });
}

int TaviSelectObj::Align(int how) {
  KVORect box{};
  if (!GetSelectionBBox(&box, nullptr)) return 0;
  return ApplyToSelection(
      [box, how](IPSelect* s, int page) { return ipSelectAlign(s, &box, page, static_cast<uint8_t>(how)); });
}

int TaviSelectObj::Distribute(int how) {
  return ApplyToSelection([how](IPSelect* s, int page) { return ipSelectDistribute(s, page, how); });
}

int TaviSelectObj::SetLayer(IPDict* layer) {
  KVORect moved{};
  int page = -1;
  const int rc =
      ApplyToSelection([layer, &moved, &page](IPSelect* s, int p) { page = p; return ipSelectSetLayer(s, p, layer, &moved); });
  if (page >= 0 && (moved.right > moved.left || moved.top > moved.bottom)) RepaintArea(page, moved);
  return rc;
}

int TaviSelectObj::HideSelection() {
  const int rc = ApplyToSelection([](IPSelect* s, int page) { return ipSelectHide(s, page); }, nullptr, false);
  if (GetSelectedCount() > 0) Deselect();
  return rc;
}

int TaviSelectObj::ShowAll(int page) {
  IPSelect* select = Select();
  if (!select || page < 0) return 0;
  const int rc = ipPageShowAll(select, page);
  kvoClearError();
  if (rc == 0 && view_) {
    view_->Invalidate(page, KVORect{});
    view_->MarkModified();
  }
  return rc == 26 ? 0 : rc;
}

bool TaviSelectObj::MayLock() {
  if (ipDocHasOwnerRights(doc_) || ipDocAllowsLocking(doc_)) return true;
  if (view_) view_->ShowMessage(kNoLockRight);
  return false;
}

int TaviSelectObj::Unlock(int page, const char* label, const KVORect& before,
                          const std::function<int(IPSelect*, IPPage*)>& unlock) {
  IPPage* p = doc_ ? ipDocGetLoadedPage(doc_, page) : nullptr;
  if (!p || !MayLock()) return p ? kRefused : 0;
  RepaintArea(page, before);
  ClearSelection();
  IPSelect* select = Select();
  int rc = ipSelectUndoBegin(select, label);
  if (!rc) {
    rc = unlock(select, p);
    ipSelectUndoEnd(select);
  }
  kvoClearError();
  if (rc) return rc == 26 ? 0 : rc;  // 26: nothing was locked
  if (view_) view_->MarkModified();
  KVORect after{};
  if (GetSelectionBBox(&after, nullptr)) RepaintArea(page, after);
  selectionActive_ = GetSelectedCount() > 0;
  UpdateHandles();
  return 0;
}

int TaviSelectObj::UnlockObject(int page, IPVis* object) {
  if (!object) return 0;
  return Unlock(page, "unlock selection", ipRectNormalised(object->bbox),
                [object](IPSelect* s, IPPage* p) { return ipSelectUnlockObject(s, p, object); });
}

int TaviSelectObj::UnlockAll(int page) {
  KVORect before{};
  GetSelectionBBox(&before, nullptr);
  return Unlock(page, "Unlock All", before, [](IPSelect* s, IPPage* p) { return ipPageUnlockAll(s, p); });
}

int TaviSelectObj::OfferUnlock(int page) {
  IPPage* p = doc_ && view_ ? ipDocGetLoadedPage(doc_, page) : nullptr;
  IPVis* locked = p ? ipPageFindLockedObjectAt(p, anchor_.x, anchor_.y) : nullptr;
  kvoClearError();
  if (!locked) return 0;
  if (!view_->AskYesNo("That object is currently locked.\nWould you like to unlock it now?")) return 0;
  return UnlockObject(page, locked);
}

int TaviSelectObj::NameImagesInSelection(const std::string& prefix, int fit) {
  IPSelect* select = Select();
  int32_t count = 0;
  IPVis** images = select ? ipSelectGetImageArray(select, &count, 0) : nullptr;
  kvoClearError();
  if (!images) return 0;
  const int page = ipSelectGetPage(select);
  IPPage* p = ipDocGetLoadedPage(doc_, page);
  int named = 0;
  for (int32_t i = 0; p && i < count; i++) {
    IPVis* image = images[i];
    char name[600];
    // The next name of the prefix that no image of the page has.
    for (;;) {
      snprintf(name, sizeof name, "%s-%d", prefix.c_str(), nameCounter_);
      if (!ipPageHasImageNamed(p, name)) break;
      nameCounter_++;
    }
    const char* old = ipImageGetName(image);
    if (!old || !*old || !std::strstr(old, prefix.c_str())) {
      RepaintArea(page, ipRectNormalised(image->bbox));
      if (ipImageSetName(image, name) == 0) {
        nameCounter_++;
        named++;
      }
    }
    (void)ipImageSetScale(image, fit);
    kvoClearError();
  }
  free(images);
  Deselect();
  if (view_) view_->MarkModified();
  return named;
}

// ---- text blocks ----

int TaviSelectObj::ApplyToTextBlocks(const char* label, const std::function<int(TextEditor&, IPTLSelection*)>& step) {
  IPSelect* select = Select();
  if (!select || !editor_ || GetSelectedCount() <= 0) return 0;
  if (!MayEdit()) return kRefused;
  const int page = ipSelectGetPage(select);
  KVORect before{};
  const bool had = GetSelectionBBox(&before, nullptr);
  struct Run {
    TextEditor* editor;
    const std::function<int(TextEditor&, IPTLSelection*)>* step;
  } run{editor_, &step};
  std::u16string label16;
  for (const char* c = label; c && *c; c++) label16 += static_cast<char16_t>(static_cast<unsigned char>(*c));
  const int rc = ipSelectApplyToGalleys(
      select, page,
      [](IPTLSelection* sel, void* user) {
        auto* r = static_cast<Run*>(user);
        // The editor's command answers 1 when done; an engine failure stops the run.
        const int done = r->editor->RunOnSelection(sel, [&](TextEditor& e) { return (*r->step)(e, sel); });
        return done == 0 || done == 1 ? 0 : done;
      },
      label ? label16.c_str() : nullptr, 12, &run);
  kvoClearError();
  if (had) RepaintArea(page, before);
  KVORect after{};
  if (GetSelectionBBox(&after, nullptr)) RepaintArea(page, after);
  if (view_) view_->MarkModified();
  UpdateHandles();
  return rc;
}

int TaviSelectObj::SetFontSize(float size) {
  return ApplyToTextBlocks("font size", [size](TextEditor& e, IPTLSelection*) { return e.SetFontSize(size); });
}

int TaviSelectObj::SetLineStyle(int strike) {
  return ApplyToTextBlocks(strike ? "Strikethrough" : "Underline",
                           [strike](TextEditor& e, IPTLSelection* s) { return e.ToggleDecoration(s, strike ? 1 : 0); });
}

int TaviSelectObj::SetScript(int superscript) {
  return ApplyToTextBlocks(nullptr, [superscript](TextEditor& e, IPTLSelection* s) { return e.SetScript(s, superscript); });
}

int TaviSelectObj::ChangeFont(IPFont* font) {
  if (!font) return 0;
  return ApplyToTextBlocks(nullptr, [font](TextEditor& e, IPTLSelection* s) { return e.ChangeFont(font, s, 0); });
}

int TaviSelectObj::SetTextAlign(const char* value) {
  if (!value) return 0;
  return ApplyToTextBlocks("align", [value](TextEditor& e, IPTLSelection*) {
    IPObj name;
    return e.SetParagraphAttribute("TextAlign", ipObjSetName(value, &name));
  });
}

int TaviSelectObj::SetLeading(const std::string& text) {
  return ApplyToTextBlocks("leading", [text](TextEditor& e, IPTLSelection*) { return e.SetLeadingByName(text); });
}

int TaviSelectObj::ToggleFace(int bit) {
  // Every block's step clears the flag when not all its chars changed.
  int all = 1;
  const int rc = ApplyToTextBlocks("font weight", [bit, &all](TextEditor& e, IPTLSelection* s) {
    const int done = bit == 1 ? e.ToggleBold(s) : e.ToggleItalic(s);
    if (done != 0) return done;
    all = 0;  // not every char changed: the run goes on
    return 1;
  });
  return rc ? rc : all;
}

int TaviSelectObj::ToggleBold() { return ToggleFace(1); }
int TaviSelectObj::ToggleItalic() { return ToggleFace(2); }

int TaviSelectObj::ExtractSelection(const std::string& path, int flag) {
  IPSelect* select = Select();
  if (!select || GetSelectedCount() <= 0) return 26;
  return ipSelectSaveAsFile(select, ipSelectGetPage(select), path.c_str(), flag);
}

void TaviSelectObj::ScrollToSelection() {
  KVORect box{};
  int page = -1;
  if (view_ && GetSelectionBBox(&box, &page)) view_->EnsureVisible(page, box);
}

int TaviSelectObj::PlaceImageAt(const KVOPoint& point) {
  IPSelect* select = Select();
  IPVis* first = GetSelectedCount() > 0 ? ipSelectGetFirst(select) : nullptr;
  if (!first) return 0;
  const int page = ipSelectGetPage(select);
  IPPage* record = ipDocGetPage(doc_, page);
  if (!record) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  // Worked out as the page is shown, then turned back to page space.
  const QuadSpace* qs = record->quadSpace && record->quadSpace->transform ? record->quadSpace : nullptr;
  KVORect crop{}, box = first->bbox;
  ipPageGetCropBox(record, &crop);
  KVOPoint at = point;
  if (qs) {
    kvoRectRotate(qs, &crop);
    kvoRectRotate(qs, &box);
    kvoPointRotate(qs, &at);
  }
  crop = ipRectNormalised(crop);
  box = ipRectNormalised(box);
  if (ipVisIsImage(first)) {
    at.x += 10;
    at.y -= 10;
    if (at.x > crop.right - 70) at.x = crop.left;
    if (at.y < crop.bottom + 70) at.y = crop.top;
  }
  KVOPoint corner{box.left, box.top};
  if (qs) {
    kvoPointUnrotate(qs, &corner);
    kvoPointUnrotate(qs, &at);
  }
  ipPageRelease(record);
  return ipSelectMove(select, at.x - corner.x, at.y - corner.y, page);
}

int TaviSelectObj::PushUndoEntries(IPUndoEntry* const* entries, int count) {
  IPSelect* select = Select();
  for (int i = 0; select && i < count; i++)
    if (int rc = ipSelectUndoPush(select, entries[i])) return rc;
  return 0;
}

void TaviSelectObj::ForgetCopy() {
  if (IPSelect* select = Select()) ipSelectFreeClipboard(select);
}

void TaviSelectObj::RepaintWith(const KVORect& area) {
  KVORect box{};
  int page = -1;
  if (!GetSelectionBBox(&box, &page)) return;
  KVORect both = ipRectNormalised(area);
  ipRectAddBox(&both, &box);
  RepaintArea(page, both);
}

// ---- queries ----

bool TaviSelectObj::HasUndo() const { return ipSelectUndoCount(Select()) > 0; }

int TaviSelectObj::HasText(int flag) const {
  return GetSelectedCount() > 0 && ipSelectHasGalleys(Select(), 0) && (!flag || ipSelectHasGalleys(Select(), 1)) ? 1 : 0;
}

int TaviSelectObj::HasImage() const { return GetSelectedCount() > 0 && ipSelectHasImages(Select(), 0) ? 1 : 0; }

bool TaviSelectObj::CanCarryAttributes() const {
  if (GetSelectedCount() <= 0) return false;
  int hasImage = 0, hasGalley = 0;
  bool images = ipSelectIsImagesOnly(Select(), &hasImage, &hasGalley) && hasImage;
  kvoClearError();
  return images;
}

IPVis** TaviSelectObj::GetImages(int32_t* count, int withPatterns) const {
  *count = 0;
  IPVis** images = GetSelectedCount() > 0 ? ipSelectGetImageArray(Select(), count, withPatterns) : nullptr;
  kvoClearError();
  return images;
}

int TaviSelectObj::GetColours(IPColour* fill, IPColour* stroke, int32_t states[2], float* width) {
  int32_t stroked = 0;
  return ipSelectGetCommonPaint(Select(), GetPage(), fill, stroke, &states[0], &states[1], width, &stroked);
}

IPVis* TaviSelectObj::GetFirstSelected() const { return GetSelectedCount() > 0 ? ipSelectGetFirst(Select()) : nullptr; }

int TaviSelectObj::GetSelectionPage() const { return GetSelectedCount() > 0 ? ipSelectGetPage(Select()) : -1; }

void TaviSelectObj::GetScaleFactors(float* x, float* y) {
  *x = *y = 1;
  if (GetSelectedCount() <= 0 || ipSelectGetCommonScale(Select(), GetPage(), x, y) != 0) {
    *x = *y = 1;
    kvoClearError();
  }
}

double TaviSelectObj::GetSelectionRotation() const { return GetSelectedCount() == 1 ? ipSelectGetRotation(Select()) : 0; }

int TaviSelectObj::GetSkew() const {
  // Whole degrees, halves away from zero, modulo 180 (the engine's).
  return GetSelectedCount() == 1 ? static_cast<int>(ipSelectGetSkew(Select())) : 0;
}

int TaviSelectObj::IsSingleNonClip() const { return GetSelectedCount() <= 1 && ipSelectIsSingleNonClip(Select()) ? 1 : 0; }

int TaviSelectObj::IsAtBack() {
  const int n = GetSelectedCount();
  return n == 0 ? 1 : n > 1 ? 0 : ipSelectIsAtBack(Select(), GetPage()) ? 1 : 0;
}

int TaviSelectObj::IsAtFront() {
  const int n = GetSelectedCount();
  return n == 0 ? 1 : n > 1 ? 0 : ipSelectIsAtFront(Select(), GetPage()) ? 1 : 0;
}

int TaviSelectObj::CountImages() const { return GetSelectedCount() > 0 ? ipSelectCountImages(Select()) : 0; }

int TaviSelectObj::GetCount() const { return ipSelectGetCount(Select()); }

namespace {
// Whether a selected object passes the test.
bool anySelected(IPSelect* select, const std::function<bool(IPVis*)>& test) {
  int32_t count = 0;
  IPVis** objects = select ? ipSelectGetVisArray(select, &count) : nullptr;
  kvoClearError();
  bool found = false;
  for (int32_t i = 0; objects && i < count && !found; i++) found = objects[i] && test(objects[i]);
  free(objects);
  return found;
}

bool isGroupOf(const IPVis* v, uint8_t kind) { return v && v->type == IP_VIS_GROUP && v->groupKind == kind; }
}  // namespace

int TaviSelectObj::HasSelectOrFormGroup() const {
  return anySelected(Select(), [](IPVis* v) { return isGroupOf(v, IP_GROUP_SELECT) || isGroupOf(v, IP_GROUP_FORM); });
}

int TaviSelectObj::HasPureClipPath() const {
  return anySelected(Select(), [](IPVis* v) { return ipVisIsPureClipPath(v) != 0; });
}

int TaviSelectObj::HasClippedObject() const {
  return anySelected(Select(), [](IPVis* v) {
    if (v->type == IP_VIS_GROUP && v->child && ipVisIsClipPath(v->child)) return true;
    for (const IPVis* inner = v; inner->parent; inner = inner->parent)
      if (isGroupOf(inner->parent, IP_GROUP_CLIP) && inner->parent->child != inner) return true;
    return false;
  });
}

int TaviSelectObj::TopObjectIsPlainPath() {
  const int yes = GetSelectedCount() > 0 && ipSelectCanMakeClip(Select(), GetPage()) ? 1 : 0;
  kvoClearError();
  return yes;
}

int TaviSelectObj::HasImageOrRedactBox() {
  if (HasImage()) return 1;
  IPPage* page = GetSelectedCount() > 0 ? ipDocGetPage(doc_, GetPage()) : nullptr;
  if (!page) {
    kvoClearError();
    return 0;
  }
  const bool over = anySelected(Select(), [page](IPVis* v) {
    return v->type == IP_VIS_PATH && v->u.path.redact && ipPageHasImageOverlapping(page, v);
  });
  ipPageRelease(page);
  return over ? 1 : 0;
}

int TaviSelectObj::AllHaveBorder() const { return GetSelectedCount() > 0 && ipSelectAllBordered(Select()) ? 1 : 0; }

int TaviSelectObj::NoneHasBorder() const { return ipSelectNoneBordered(Select()) ? 1 : 0; }

float TaviSelectObj::GetBorderWidth() const { return GetSelectedCount() > 0 ? ipSelectGetCommonBorderWidth(Select()) : -1.0f; }

bool TaviSelectObj::GetBorderColour(IPColour* colour, bool* found) const {
  *found = false;
  int32_t count = 0;
  IPVis** objects = ipSelectGetVisArray(Select(), &count);
  kvoClearError();
  bool same = true;
  for (int32_t i = 0; objects && i < count; i++) {
    const IPColour* c = ipVisIsBorderGroup(objects[i]) ? ipVisGetBorderColour(objects[i]) : nullptr;
    if (!c) continue;
    if (!*found) *colour = *c;
    else if (std::memcmp(colour, c, sizeof *c) != 0) same = false;
    *found = true;
  }
  free(objects);
  return *found && same;
}
