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
#include "ipd/ipstyle.h"
#include "ipd/iptlchain.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptllink.h"
#include "ipd/iptlselquery.h"
#include "ipd/ipfobject.h"
#include "ipd/ipvisual.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TaviToolView.h"
#include "windows/source/tavi/TextEditor.h"

namespace {
const char kNoEditRight[] =
    "The permissions set for this document do not allow editing.\nChoose Document->Security... to modify the "
    "permissions.";
const char kNoLockRight[] = "This document's security settings do not allow \nobjects to be locked or unlocked";
}  // namespace

// Queues a repaint of the area on the page, or does nothing without a view or with a negative
// page. The corners may come in any order, since the rectangle is normalised before it is grown
// outwards.
void TaviSelectObj::RepaintArea(int page, const KVORect& area) {
  if (!view_ || page < 0) return;
  // Two page units and six pixels round the area.
  const float zoom = view_->GetZoom() > 0 ? view_->GetZoom() : 1;
  // The pixel part is divided by the zoom because the rectangle is in page units. At zoom 1 the
  // margin is 2 + 6 = 8 units, at zoom 2 it is 2 + 3 = 5, so what the view draws round the objects
  // stays covered at either scale.
  const float grow = 2 + 6 / zoom;
  KVORect r = ipRectNormalised(area);
  r.left -= grow, r.bottom -= grow, r.right += grow, r.top += grow;
  view_->Invalidate(page, r);
}

// Asks for the edit right and tells the user when it is missing. Without a view there is nobody to
// ask, so the answer is yes and the tool can run without a display.
bool TaviSelectObj::MayEdit() {
  if (!view_ || view_->HasRight(8)) return true;
  view_->ShowMessage(kNoEditRight);
  return false;
}

// The frame round the setters: it takes the box, runs the change on the selection's page, then
// repaints, marks the document modified and rebuilds the handles. With nothing selected it returns
// 0 before the right is checked, so no message appears then. The change gets the engine selection
// and the page it lies on, and returns 0 or an error code.
int TaviSelectObj::ApplyToSelection(const std::function<int(IPSelect*, int)>& change, const char* failure,
                                    bool needsRight) {
  IPSelect* select = Select();
  if (!select || GetSelectedCount() <= 0) return 0;
  if (needsRight && !MayEdit()) return kRefused;
  const int page = ipSelectGetPage(select);
  KVORect before{};
  // Taken before the change, because afterwards the old box can no longer be asked for and the
  // place the objects left would keep its stale pixels.
  const bool had = GetSelectionBBox(&before, nullptr);
  const int rc = change(select, page);
  if (rc && failure && view_) {
    // The engine's text has to be read here, ahead of kvoClearError below. It follows the caller's
    // text after a comma, as in "Unable to Insert border, reason", and is left out when null or
    // empty.
    const char* message = kvoErrorMessage();
    view_->ShowMessage(std::string(failure) + (message && *message ? std::string(", ") + message : std::string()));
  }
  kvoClearError();
  if (had) RepaintArea(page, before);
  // Asked anew, since the change may have moved or resized the objects or left nothing selected.
  // In that last case only the old area is repainted.
  KVORect after{};
  if (GetSelectionBBox(&after, nullptr)) RepaintArea(page, after);
  // A failed change leaves the modified mark alone, while the repaint and the handles are
  // refreshed either way.
  if (!rc && view_) view_->MarkModified();
  UpdateHandles();
  return rc;
}

// Takes captureless lambdas written with a leading +, which turns them into plain function
// pointers. Without the + such a lambda converts equally well to both overloads and the call is
// ambiguous. The explicit std::function in the body selects the other overload; passing the bare
// pointer on would call this one again without end.
int TaviSelectObj::ApplyToSelection(int (*change)(IPSelect*, int), const char* failure, bool needsRight) {
  // One wrapper type for every plain operation (each lambda type would add type records that
  // the program relocates at start).
  return ApplyToSelection(std::function<int(IPSelect*, int)>(change), failure, needsRight);
}

int TaviSelectObj::SetLineWidth(float width) {
  return ApplyToSelection([width](IPSelect* s, int page) { return ipSelectSetLineWidth(s, page, width); });
}

// Shared by fill (which is 1) and stroke (which is 2). The undo step is opened inside the change,
// so it is begun only after the selection and the edit right have been checked.
int TaviSelectObj::SetPaint(const IPColour* colour, int which) {
  if (!colour) return 0;
  return ApplyToSelection([colour, which](IPSelect* s, int page) {
    // The engine records an entry a leaf; the step round them is the tool's.
    if (int rc = ipSelectUndoBegin(s, "object attributes")) return rc;
    const int rc = ipSelectSetPaintColour(s, colour, page, which, 1);
    // Closed whatever the paint call returned, so a failure cannot leave the step open. Only a
    // failed begin skips it, because then there is no step to close.
    ipSelectUndoEnd(s);
    return rc;
  });
}

int TaviSelectObj::SetFillColour(const IPColour* colour) { return SetPaint(colour, 1); }
int TaviSelectObj::SetStrokeColour(const IPColour* colour) { return SetPaint(colour, 2); }

int TaviSelectObj::RemoveFill() {
  return ApplyToSelection(+[](IPSelect* s, int page) { return ipSelectRemoveFill(s, page); });
}

int TaviSelectObj::RemoveStroke() {
  return ApplyToSelection(+[](IPSelect* s, int page) { return ipSelectRemoveStroke(s, page); });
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

// A count of 0 takes the dash away, which is why the failure text is chosen by the count.
int TaviSelectObj::SetDash(const int32_t* dash, int count) {
  return ApplyToSelection([dash, count](IPSelect* s, int page) { return ipSelectSetDash(s, page, dash, count); },
                          count ? "Unable to insert line dash" : "Unable to remove line dash");
}

int TaviSelectObj::MoveBy(int page, float dx, float dy) {
  // A page of 0 or more is handed to the engine as given, and -1 falls back to the page the
  // selection lies on.
  return ApplyToSelection([page, dx, dy](IPSelect* s, int own) { return ipSelectMove(s, dx, dy, page >= 0 ? page : own); });
}

namespace {
// The point turns and skews go round: the given origin, else the selection's centre.
KVOPoint pivot(const KVOPoint* origin, const KVORect& box) {
  // The midpoint of the box: left 100 and right 300 give x 200, bottom 50 and top 150 give y 100.
  return origin ? *origin : KVOPoint{(box.left + box.right) / 2, (box.bottom + box.top) / 2};
}
}  // namespace

int TaviSelectObj::Rotate(const KVOPoint* origin, double degrees) {
  KVORect box{};
  // The box is needed for the pivot before the common run starts, so an empty selection leaves
  // here with 0 even when an origin was given.
  if (!GetSelectionBBox(&box, nullptr)) return 0;
  const KVOPoint centre = pivot(origin, box);
  // The engine call takes radians: 90 degrees become about 1.5708. The centre and the angle are
  // captured by value, so the change does not depend on the box after this point.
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

// The box is taken once up front and handed to the engine as the reference to align to, so it
// stays the same while the objects move. The letter naming the alignment is passed as a single
// byte.
int TaviSelectObj::Align(int how) {
  KVORect box{};
  if (!GetSelectionBBox(&box, nullptr)) return 0;
  return ApplyToSelection(
      [box, how](IPSelect* s, int page) { return ipSelectAlign(s, &box, page, static_cast<uint8_t>(how)); });
}

int TaviSelectObj::Distribute(int how) {
  return ApplyToSelection([how](IPSelect* s, int page) { return ipSelectDistribute(s, page, how); });
}

// The engine reports through moved an area of its own that the layer change affected, which can
// lie beyond the two boxes ApplyToSelection repaints. It is repainted as a third area.
int TaviSelectObj::SetLayer(IPDict* layer) {
  KVORect moved{};
  int page = -1;
  const int rc =
      ApplyToSelection([layer, &moved, &page](IPSelect* s, int p) { page = p; return ipSelectSetLayer(s, p, layer, &moved); });
  // page still holds -1 when the change never ran, because nothing was selected or the edit right
  // was refused. An area without width and height is skipped too.
  if (page >= 0 && (moved.right > moved.left || moved.top > moved.bottom)) RepaintArea(page, moved);
  return rc;
}

int TaviSelectObj::Group() {
  return ApplyToSelection(+[](IPSelect* s, int page) { return ipSelectGroup(s, page, nullptr); });
}

int TaviSelectObj::Ungroup() {
  return ApplyToSelection(+[](IPSelect* s, int page) { return ipSelectUngroup(s, page, nullptr); });
}

int TaviSelectObj::BringForward() {
  return ApplyToSelection(+[](IPSelect* s, int page) { return ipSelectBringForward(s, page, nullptr); });
}

int TaviSelectObj::SendBackward() {
  return ApplyToSelection(+[](IPSelect* s, int page) { return ipSelectSendBackward(s, page, nullptr); });
}

int TaviSelectObj::BringToFront() {
  return ApplyToSelection(+[](IPSelect* s, int page) { return ipSelectBringToFront(s, page, nullptr); });
}

int TaviSelectObj::SendToBack() {
  return ApplyToSelection(+[](IPSelect* s, int page) { return ipSelectSendToBack(s, page, nullptr); });
}

int TaviSelectObj::MakeClipMask() {
  return ApplyToSelection(+[](IPSelect* s, int page) { return ipSelectMakeClip(s, page, nullptr); },
                          "Unable to create clipping mask");
}

int TaviSelectObj::ReleaseClipMask() {
  return ApplyToSelection(+[](IPSelect* s, int page) { return ipSelectReleaseClip(s, page, nullptr); },
                          "Unable to release clipping mask");
}

int TaviSelectObj::AddToClipMask() {
  return ApplyToSelection(+[](IPSelect* s, int page) { return ipSelectAddToClip(s, page); },
                          "Unable to add to clipping mask");
}

int TaviSelectObj::RemoveFromClipMask() {
  return ApplyToSelection(+[](IPSelect* s, int page) { return ipSelectRemoveFromClip(s, page, nullptr); },
                          "Unable to remove from clipping mask");
}

// Locking has its own rule, so MayLock is asked here and the common run is told not to ask for the
// edit right. The count is checked first so that an empty selection brings up no message.
int TaviSelectObj::LockSelection() {
  if (GetSelectedCount() <= 0) return 0;
  if (!MayLock()) return kRefused;
  const int rc = ApplyToSelection(
      +[](IPSelect* s, int page) {
        // A non-zero answer means no step was opened, so the lock is not tried and the code goes
        // back as the result. Otherwise begin and end stay paired even when the lock itself fails.
        if (int begun = ipSelectUndoBeginIChar(s, u"Lock Selection")) return begun;
        const int locked = ipSelectLock(s, page);
        ipSelectUndoEnd(s);
        return locked;
      },
      nullptr, false);
  // Read back from the engine after the lock, since locking can empty the selection. The flag has
  // to be right before the handles are rebuilt from it.
  selectionActive_ = GetSelectedCount() > 0;
  UpdateHandles();
  return rc;
}

// Hiding runs without the edit right. Objects still selected afterwards are deselected, so no
// handles stay round something that is no longer drawn.
int TaviSelectObj::HideSelection() {
  const int rc = ApplyToSelection(+[](IPSelect* s, int page) { return ipSelectHide(s, page); }, nullptr, false);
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
  // 26 counts as nothing to do and becomes 0. Because the test above looks at the raw code,
  // neither the repaint nor the modified mark happens in that case.
  return rc == 26 ? 0 : rc;
}

// Either owner rights or a document that allows locking is enough. Unlike MayEdit, a missing view
// does not grant the right: the answer is then a refusal without a message.
bool TaviSelectObj::MayLock() {
  if (ipDocHasOwnerRights(doc_) || ipDocAllowsLocking(doc_)) return true;
  if (view_) view_->ShowMessage(kNoLockRight);
  return false;
}

// The callback must both unlock and select, because the selection is cleared beforehand and
// whatever it selected becomes the new selection that is repainted and given handles. A page that
// is not loaded gives 0, a missing right kRefused, and in both cases the old selection is kept.
int TaviSelectObj::Unlock(int page, const char* label, const KVORect& before,
                          const std::function<int(IPSelect*, IPPage*)>& unlock) {
  IPPage* p = doc_ ? ipDocGetLoadedPage(doc_, page) : nullptr;
  if (!p || !MayLock()) return p ? kRefused : 0;
  // Done before the selection is cleared, so the frame drawn round the old selection is wiped as
  // well.
  RepaintArea(page, before);
  ClearSelection();
  IPSelect* select = Select();
  int rc = ipSelectUndoBegin(select, label);
  if (!rc) {
    rc = unlock(select, p);
    ipSelectUndoEnd(select);
  }
  kvoClearError();
  // Both the error and the nothing-locked case leave before the document is marked modified. The
  // old selection is already cleared by then and is not brought back.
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
  // The object's own box is the area to repaint, since a locked object need not be part of the
  // current selection.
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
  // The lookup uses anchor_, the page point of the last press, so this has to follow that press.
  // The page is only fetched when there is a view, which means a locked object found here also
  // proves that view_ may be used below.
  IPVis* locked = p ? ipPageFindLockedObjectAt(p, anchor_.x, anchor_.y) : nullptr;
  kvoClearError();
  if (!locked) return 0;
  if (!view_->AskYesNo("That object is currently locked.\nWould you like to unlock it now?")) return 0;
  return UnlockObject(page, locked);
}

// Names and fits the selected images, then deselects. An image already holding the prefix keeps
// its name but still gets the fit mode, so the document is marked modified even when the returned
// count is 0.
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
      // With the prefix "Photo", the counter at 0 and a Photo-0 on the page, the first try is
      // taken, the counter goes to 1 and Photo-1 is used. The counter is a member, so the next
      // call goes on from where this one stopped.
      snprintf(name, sizeof name, "%s-%d", prefix.c_str(), nameCounter_);
      if (!ipPageHasImageNamed(p, name)) break;
      nameCounter_++;
    }
    const char* old = ipImageGetName(image);
    // The prefix may stand anywhere in the old name, so "MyPhoto-3" also counts as named for the
    // prefix "Photo".
    if (!old || !*old || !std::strstr(old, prefix.c_str())) {
      RepaintArea(page, ipRectNormalised(image->bbox));
      if (ipImageSetName(image, name) == 0) {
        // Advanced only after the name was stored, so a failed store leaves the number free for
        // the next image.
        nameCounter_++;
        named++;
      }
    }
    (void)ipImageSetScale(image, fit);
    kvoClearError();
  }
  // Only the array belongs to the caller; the images in it are the page's own objects.
  free(images);
  Deselect();
  if (view_) view_->MarkModified();
  return named;
}

// ---- image names, tab order and export marks ----

namespace {

// Visits the images in list order and goes down into groups by recursion, so an image nested
// several groups deep is found too. The callback must not unlink the object it is given, because
// its next pointer is read afterwards.
void forEachImage(IPVis* list, const std::function<void(IPVis*)>& fn) {
  for (IPVis* v = list; v; v = v->next) {
    if (v->type == IP_VIS_GROUP) forEachImage(v->child, fn);
    else if (v->type == IP_VIS_IMAGE) fn(v);
  }
}

// The union of the boxes of the field's chars on the page.
bool fieldBox(IPPage* page, IPDict* field, KVORect* box) {
  IPTLSelection* sel = ipTLSelectFieldByID(page, ipTLFieldGetID(field));
  const bool found = sel && ipTLSelectGetBBox(sel, box, page->index) == 0;
  free(sel);
  kvoClearError();
  return found;
}

// The loaded page of the index; null (the error cleared) when there is none.
IPPage* loadedPage(IPDoc* doc, int page) {
  IPPage* p = doc && page >= 0 ? ipDocGetLoadedPage(doc, page) : nullptr;
  if (!p) kvoClearError();
  return p;
}

// Calls fn with every field of the page once (the engine's walk over the page's fields runs to
// its end, so that its visited marks are cleared for the next walk).
void forEachField(IPPage* page, const std::function<void(IPDict*)>& fn) {
  tline* line = nullptr;
  int32_t index = -1;
  // The walk keeps its place in line and index, which start at null and -1. The guard of 1 << 20
  // (1,048,576) rounds bounds it should the engine never report the end. The callback returns
  // nothing and so cannot cut the walk short.
  for (int guard = 0; guard < (1 << 20) && ipTLPageNextField(page, &line, &index) == 1; guard++)
    if (line && index >= 0 && index < line->count)
      if (IPDict* field = ipTLCharGetField(line->chars[index])) fn(field);
  kvoClearError();
}

}  // namespace

// With a view its current page counts; page_, set by a press, is the answer only when the tool
// runs without one.
int TaviSelectObj::CurrentPage() const { return view_ ? view_->GetCurrentPage() : page_; }

void TaviSelectObj::SetNamingMode(int on, const std::string& prefix, int fit) {
  const bool was = namingImages_;
  // Switching on while already on takes the new prefix and fit and restarts the counter at 0, but
  // needs no repaint because the labels are already showing.
  namingImages_ = on != 0;
  if (namingImages_) {
    namePrefix_ = prefix;
    fitMode_ = fit;
    nameCounter_ = 0;
  }
  if (was != namingImages_ && view_) view_->Invalidate(CurrentPage(), KVORect{});
  Deselect();
}

void TaviSelectObj::DrawImageNames() {
  const int page = CurrentPage();
  // The page is looked up only in naming mode and with a view, so a non-null p also covers the use
  // of view_ in the callback.
  IPPage* p = namingImages_ && view_ ? loadedPage(doc_, page) : nullptr;
  if (!p) return;
  forEachImage(p->first, [&](IPVis* image) {
    const char* name = ipImageGetName(image);
    if (name && *name) view_->DrawLabel(page, ipRectNormalised(image->bbox), name, 16);
  });
}

void TaviSelectObj::SetTabOrderMode(int on) {
  const bool was = tabOrderMode_;
  const int page = CurrentPage();
  // Only a real change from off to on does this work. Repeating it while on would wipe the numbers
  // given so far and save the forced value 1 as the user's setting, which could then not be put
  // back.
  if (on && !was) {
    // A non-zero answer means the page's text could not be analysed, and the fields are found
    // through that text. The mode then stays off, with the preferences and the selection
    // untouched.
    if (view_ && page >= 0 && view_->AnalysePage(page)) {
      kvoClearError();
      view_->ShowMessage("Error starting edit");
      return;
    }
    // Numbering starts afresh: the page's fields lose their numbers.
    if (IPPage* p = loadedPage(doc_, page)) forEachField(p, [](IPDict* field) { ipStyleRemoveTabOrder(field); });
    if (CorvanPreferences* prefs = getCorvanPreferences()) {
      savedShowFields_ = prefs->showFields;
      prefs->showFields = 1;
    }
    nextTab_ = 1;
  } else if (!on && was) {
    if (CorvanPreferences* prefs = getCorvanPreferences()) prefs->showFields = savedShowFields_;
  }
  tabOrderMode_ = on != 0;
  if (was != tabOrderMode_ && view_) view_->Invalidate(page, KVORect{});
  Deselect();
}

int TaviSelectObj::TabOrderClick(const KVOPoint& point) {
  // A click is numbered on the page of the press; the current page serves only when there has been
  // none.
  const int page = page_ >= 0 ? page_ : CurrentPage();
  if (!doc_ || page < 0) return 0;
  if (view_ && view_->AnalysePage(page)) {
    kvoClearError();
    return 0;
  }
  IPPage* p = loadedPage(doc_, page);
  if (!p) return 0;
  // The field of the char under the point.
  IPDict* field = ipTLPageGetFieldAt(p, &point);
  if (!field) return 0;
  // The string is a copy owned by the caller, so it is freed even though only its presence
  // matters. A second click on a numbered field thus changes nothing and uses up no number.
  if (char* had = ipStyleGetStr(field, "TabOrder")) {
    free(had);
    return 0;
  }
  char number[16];
  snprintf(number, sizeof number, "%d", nextTab_);
  if (ipStyleSetStr(field, "TabOrder", number)) {
    kvoClearError();
    return 0;
  }
  // Raised only after the number was stored, so a failure leaves no gap: after fields 1 and 2, a
  // failed click is followed by 3 and not 4.
  nextTab_++;
  ipPageSetModified(p);
  KVORect area{};
  if (view_ && fieldBox(p, field, &area)) view_->EraseLabel(page, area);  // repainted with its label
  if (view_) view_->MarkModified();
  return 1;
}

void TaviSelectObj::DrawTabOrder() {
  const int page = CurrentPage();
  IPPage* p = tabOrderMode_ && view_ ? loadedPage(doc_, page) : nullptr;
  if (!p) return;
  forEachField(p, [&](IPDict* field) {
    char* number = ipStyleGetStr(field, "TabOrder");
    KVORect box{};
    if (number && fieldBox(p, field, &box)) view_->DrawLabel(page, box, number, 20);
    // Freed outside the test because a field can have a number but no box; free accepts null for
    // fields without one.
    free(number);
  });
}

void TaviSelectObj::DrawExportMarks() {
  if (!view_ || !editor_) return;
  IPSelect* select = Select();
  const int page = select ? ipSelectGetPage(select) : -1;
  IPPage* p = nullptr;
  IPVis** objects = nullptr;
  int32_t n = 0;
  if (page < 0 || ipSelectObjectsOnPage(select, page, &p, &objects, &n) || !objects) {
    kvoClearError();
    return;
  }
  for (int32_t i = 0; i < n; i++) {
    IPVis* v = objects[i];
    if (!v || v->type != IP_VIS_GROUP) continue;
    // A text block needs its stamp and a box on the page to be drawn. Any other group is marked
    // simply for being selected, and objects that are not groups were skipped above.
    if (ipVisIsGalley(v)) {
      galley* g = ipTLGalleyFromGroup(v);
      KVORect box{};
      if (g && ipTLGalleyGetInt(g, "MarkForExport") && ipTLGalleyGetPageBBox(g, &box)) view_->DrawExportMark(page, box);
    } else {
      view_->DrawExportMark(page, ipRectNormalised(v->bbox));
    }
  }
  free(objects);
  kvoClearError();
}

bool TaviSelectObj::MarkingExports() const {
  const CorvanPreferences* prefs = getCorvanPreferences();
  return prefs && prefs->markForExport != 0;
}

int TaviSelectObj::ToggleExportMarks() {
  IPSelect* select = Select();
  const int page = select ? ipSelectGetPage(select) : -1;
  int32_t n = 0;
  IPVis** galleys = page >= 0 ? ipSelectGetGalleyArray(select, &n) : nullptr;
  kvoClearError();
  // Leaves without touching the page or the modified mark when no text block is selected.
  if (!galleys) return 0;
  (void)ipSelectToggleMarkForExport(select);
  if (IPPage* p = ipDocGetLoadedPage(doc_, page)) ipPageSetModified(p);
  for (int32_t i = 0; i < n; i++) RepaintArea(page, ipRectNormalised(galleys[i]->bbox));
  free(galleys);
  if (view_) view_->MarkModified();
  return n;
}

// ---- text blocks ----

std::vector<galley*> TaviSelectObj::SelectedGalleys(int* page) const {
  // Collects the blocks that can be worked on: groups that are text blocks, have a first line and
  // are not deleted. Callers may therefore use first without a test. *page is set even when the
  // list comes back empty, to -1 without an engine selection.
  std::vector<galley*> out;
  IPSelect* select = Select();
  *page = select ? ipSelectGetPage(select) : -1;
  IPPage* p = nullptr;
  IPVis** objects = nullptr;
  int32_t n = 0;
  if (*page < 0 || ipSelectObjectsOnPage(select, *page, &p, &objects, &n) || !objects) {
    kvoClearError();
    return out;
  }
  for (int32_t i = 0; i < n; i++)
    if (objects[i] && ipVisIsGalley(objects[i]))
      if (galley* g = ipTLGalleyFromGroup(objects[i]); g && g->first && !g->deleted) out.push_back(g);
  free(objects);
  return out;
}

int TaviSelectObj::SplitTextBlocks() {
  int page = -1;
  std::vector<galley*> blocks = SelectedGalleys(&page);
  if (blocks.empty()) return 0;
  if (!MayEdit()) return 0;
  IPSelect* select = Select();
  KVORect before{};
  const bool had = GetSelectionBBox(&before, nullptr);
  if (ipSelectUndoBeginICharPage(select, u"Split Text Blocks", 12)) {
    kvoClearError();
    return 0;
  }
  int rc = 0;
  tline* last = nullptr;
  for (galley* g : blocks) {
    // Each line with text after the block's first becomes a block of its own.
    tline* l = g->first;
    for (int guard = 0; rc == 0 && l && guard < (1 << 20); guard++) {
      // Fetched before the split, because the split takes the following lines out of this block.
      tline* next = l->next;
      // Stops at the end of the chain, at a line of another block or at an empty line. For lines
      // A, B, C the first round splits after A, which puts B and C in a new block; the second
      // splits after B; at C there is no next line of the same block and the walk ends with three
      // blocks.
      if (!next || next->gal != l->gal || next->count <= 0) break;
      rc = ipTLGalleySplitAfter(l);
      l = next;
    }
    last = l;
    if (rc) break;
  }
  // Closed after a failure too, so the splits that did succeed remain undoable as one step.
  ipSelectUndoEnd(select);
  if (rc) {
    kvoClearError();
    if (view_) view_->ShowMessage("Error splitting text blocks");
  }
  ClearSelection();
  // last is the line where the final walk stopped, so only the chain of the last block handled is
  // disconnected. This follows the end of the split step because DisconnectBlocks opens a step of
  // its own.
  if (last) (void)DisconnectBlocks(last);
  if (IPPage* p = ipDocGetLoadedPage(doc_, page)) ipPageSetModified(p);
  kvoClearError();
  if (had) RepaintArea(page, before);
  if (view_) view_->MarkModified();
  UpdateHandles();
  return rc ? 0 : 1;
}

int TaviSelectObj::DisconnectBlocks(tline* chain) {
  IPSelect* select = Select();
  if (!chain || !select) return 0;
  if (ipSelectUndoBeginICharPage(select, u"Disconnect text blocks", 9)) {
    kvoClearError();
    return 0;
  }
  ipTLUnlinkGalleys(chain);
  ipSelectUndoEnd(select);
  kvoClearError();
  if (view_) view_->MarkModified();
  return 1;
}

tline* TaviSelectObj::JoinTextBlocks() {
  int page = -1;
  std::vector<galley*> blocks = SelectedGalleys(&page);
  if (blocks.empty()) return nullptr;
  tline* first = blocks[0]->first;
  // A single block or a missing edit right still gives the first line, so null means only that no
  // block was selected and a non-null answer does not prove that anything was joined.
  if (blocks.size() < 2 || !MayEdit()) return first;
  IPSelect* select = Select();
  KVORect before{};
  const bool had = GetSelectionBBox(&before, nullptr);
  if (ipSelectUndoBeginICharPage(select, u"Join Text Blocks", 10)) {
    kvoClearError();
    return first;
  }
  // Selection order decides the text order: with blocks 0, 1 and 2 selected, 1 and then 2 are
  // appended to the chain of 0.
  for (size_t i = 1; i < blocks.size(); i++) ipTLChainAppendGalley(first, blocks[i]);
  ipSelectUndoEnd(select);
  kvoClearError();
  if (IPPage* p = ipDocGetLoadedPage(doc_, page)) ipPageSetModified(p);
  RepaintAfter(page, had, before);
  return first;
}

int TaviSelectObj::ApplyToTextBlocks(const char* label, const std::function<int(TextEditor&, IPTLSelection*)>& step) {
  IPSelect* select = Select();
  if (!select || !editor_ || GetSelectedCount() <= 0) return 0;
  if (!MayEdit()) return kRefused;
  const int page = ipSelectGetPage(select);
  KVORect before{};
  const bool had = GetSelectionBBox(&before, nullptr);
  // The engine takes a plain function and a user pointer, so the lambda below cannot capture; the
  // editor and the step travel through this struct instead. It lives on the stack and is valid
  // only while the engine call runs.
  struct Run {
    TextEditor* editor;
    const std::function<int(TextEditor&, IPTLSelection*)>* step;
  } run{editor_, &step};
  std::u16string label16;
  // Widens the label byte by byte, which is right for ASCII labels. The cast through unsigned char
  // keeps a byte above 127 from being sign-extended.
  for (const char* c = label; c && *c; c++) label16 += static_cast<char16_t>(static_cast<unsigned char>(*c));
  const int rc = ipSelectApplyToGalleys(
      select, page,
      [](IPTLSelection* sel, void* user) {
        auto* r = static_cast<Run*>(user);
        // The editor's command answers 1 when done; an engine failure stops the run.
        const int done = r->editor->RunOnSelection(sel, [&](TextEditor& e) { return (*r->step)(e, sel); });
        // Both 0 and 1 let the run go on to the next block, so a step that did not do everything
        // is no failure. Any other value stops it and becomes the result.
        return done == 0 || done == 1 ? 0 : done;
      },
      label ? label16.c_str() : nullptr, 12, &run);
  kvoClearError();
  RepaintAfter(page, had, before);
  return rc;
}

// For changes already made: the caller passes the box it took beforehand, and this adds the box as
// it is now. It takes no result code, so calling it marks the document modified.
void TaviSelectObj::RepaintAfter(int page, bool had, const KVORect& before) {
  if (had) RepaintArea(page, before);
  KVORect after{};
  if (GetSelectionBBox(&after, nullptr)) RepaintArea(page, after);
  if (view_) view_->MarkModified();
  UpdateHandles();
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
    // An answer of 0 means some chars could not take the face; it must not end the run, so it is
    // noted in all and reported as 1. With three blocks answering 1, 0, 1 all three are handled
    // and the result is 0.
    const int done = bit == 1 ? e.ToggleBold(s) : e.ToggleItalic(s);
    if (done != 0) return done;
    all = 0;  // not every char changed: the run goes on
    return 1;
  });
  // An error or kRefused goes before the flag. When the step never ran because nothing was
  // selected, the flag is still 1.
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
  // Right, below and the crop box's edges are meant as the reader sees them, so on a turned page
  // the box, the crop box and the point are all brought into the shown orientation first.
  if (qs) {
    kvoRectRotate(qs, &crop);
    kvoRectRotate(qs, &box);
    kvoPointRotate(qs, &at);
  }
  crop = ipRectNormalised(crop);
  box = ipRectNormalised(box);
  // Only an image gets the gap and the wrapping; another kind of object lands with its corner on
  // the point itself. The edge tests see the shifted point: with a crop box 612 wide the limit is
  // 542, so x 530 becomes 540 and stays, while 535 becomes 545 and wraps to the left edge.
  if (ipVisIsImage(first)) {
    at.x += 10;
    at.y -= 10;
    if (at.x > crop.right - 70) at.x = crop.left;
    if (at.y < crop.bottom + 70) at.y = crop.top;
  }
  // The top-left corner as shown. It and the target are both turned back before they are
  // subtracted, so that the difference is an offset in page space, which the move needs.
  KVOPoint corner{box.left, box.top};
  if (qs) {
    kvoPointUnrotate(qs, &corner);
    kvoPointUnrotate(qs, &at);
  }
  // Released only here because qs points into the page record and is used until just above.
  ipPageRelease(record);
  return ipSelectMove(select, at.x - corner.x, at.y - corner.y, page);
}

int TaviSelectObj::PushUndoEntries(IPUndoEntry* const* entries, int count) {
  IPSelect* select = Select();
  // Entries are added in order and the first failure ends the loop; those added before it stay in
  // the undo list. Without an engine selection nothing is added and the result is 0.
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
  // Without a selection nothing is repainted, the passed area included.
  if (!GetSelectionBBox(&box, &page)) return;
  KVORect both = ipRectNormalised(area);
  ipRectAddBox(&both, &box);
  RepaintArea(page, both);
}

// ---- queries ----

bool TaviSelectObj::HasUndo() const { return ipSelectUndoCount(Select()) > 0; }

int TaviSelectObj::HasText(int flag) const {
  // Flag 1 needs both answers: there must be text blocks at all, and the stricter query must hold
  // for them.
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
  // The defaults are set again on failure, so a value written before the engine gave up cannot
  // reach the caller.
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
    // A group whose first child is a clip path counts itself, even if nothing above it clips.
    if (v->type == IP_VIS_GROUP && v->child && ipVisIsClipPath(v->child)) return true;
    // Climbs through the parents, so an object inside a plain group that lies in a clipping group
    // is found as well. The first child of a clipping group is its clip path, so coming up from
    // that child does not count.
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
  // The type is tested before u.path is read, since that union member holds meaningful data only
  // for paths. The page must stay held until the whole selection has been tested.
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
    // Objects that are not border groups, or have no border colour, are passed over and do not
    // make the answer false.
    const IPColour* c = ipVisIsBorderGroup(objects[i]) ? ipVisGetBorderColour(objects[i]) : nullptr;
    if (!c) continue;
    // The first colour found is copied out and the later ones are compared with it byte for byte.
    // Two red borders and a plain image give true; red and blue give false with *found true and
    // the red still in *colour.
    if (!*found) *colour = *c;
    else if (std::memcmp(colour, c, sizeof *c) != 0) same = false;
    *found = true;
  }
  free(objects);
  return *found && same;
}
