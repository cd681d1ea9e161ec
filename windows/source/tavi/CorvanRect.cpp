// Box frames, article beads and link areas of a page, read from its annotations and the
// document's threads.
#include "windows/source/tavi/CorvanRect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <climits>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ippage.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipthread.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/kvoPage.h"
#include "windows/source/utils/strTable.h"

namespace {

// Compared exactly, so case and spaces count. Link is not among them: pageBoxItems tests for it
// separately.
const char* const kBoxKinds[] = {"Kestu Table Box", "Kestu Area Box", "Kestu Image Box", "Kestu Crop Box",
                                 "Snapshot"};

bool isBoxKind(const char* subtype) {
  for (const char* k : kBoxKinds)
    if (!strcmp(k, subtype)) return true;
  return false;
}

// Calls f(annotation dictionary, subtype) for every annotation of the page.
template <class F>
void forEachAnnot(IPDoc* doc, int page, F f) {
  IPDict* pageDict = doc && page >= 0 ? ipDocGetPageDict(doc, page) : nullptr;
  IPArray* annots = pageDict ? ipdm::probeQuietArray(pageDict, "Annots") : nullptr;
  int32_t n = ipArrayGetCount(annots);
  for (int32_t i = 0; i < n; i++) {
    IPObj* v = ipArrayGet(annots, i);
    // Entries that are not dictionaries, or that have no Subtype, are skipped without ending the
    // walk, so f can rely on both of its arguments.
    if (!v || v->type != IP_DICT) continue;
    const char* subtype = ipdm::probeName(v->u.dict, "Subtype");
    if (subtype) f(v->u.dict, subtype);
  }
  // Errors raised while probing damaged entries must not outlive the walk. One that f leaves
  // behind is cleared too, so f has to report a failure some other way.
  kvoClearError();
}

// What a link does, by its action type: go to a place in this document, open another file,
// open a web address, launch a file; 0 for other actions and links without one.
constexpr int kLinkGoTo = 2, kLinkFile = 3, kLinkWeb = 4, kLinkLaunch = 5;
// The codes must stay in step with CAnnotRect::CreateLink, which turns 2 to 5 back into the same
// action names through kActions[linkKind - 2]. They also travel as the kind of a ViewDest, on
// which hitWindowStatusText switches.
int linkKind(IPDict* link) {
  const char* s = ipAnnotGetActionType(link);
  kvoClearError();
  if (!s) return 0;
  if (!strcmp(s, "GoTo")) return kLinkGoTo;
  if (!strcmp(s, "GoToR")) return kLinkFile;
  if (!strcmp(s, "URI")) return kLinkWeb;
  if (!strcmp(s, "Launch")) return kLinkLaunch;
  return 0;
}

// The frame width of a box: BS's W, else the Border array's width, else 1; never below 0.
float annotFrameWidth(IPDict* annot) {
  float w = 1;
  // BS decides only when its W is a number; a BS without a usable W falls through to Border.
  if (IPDict* bs = ipdm::probeQuietDict(annot, "BS"))
    if (ipdm::number(ipdm::probeQuiet(bs, "W"), &w)) return w < 0 ? 0 : w;
  if (IPArray* border = ipdm::probeQuietArray(annot, "Border")) {
    // Index 2 is the width, after the two corner radii. A Border array that is too short or holds
    // no number there gives 0, not the default 1: [0 0 3] gives 3, [0 0] gives 0.
    IPObj* v = ipArrayGet(border, 2);
    float f = 0;
    w = v && ipdm::number(v, &f) ? f : 0;
  }
  kvoClearError();
  return w < 0 ? 0 : w;
}

// Takes over a string allocated with malloc and frees it, so the caller must not use s afterwards.
// Null becomes an empty string.
std::string takeText(char* s) {
  std::string out = s ? s : "";
  free(s);
  return out;
}

}  // namespace

std::vector<TaviBoxItem> pageBoxItems(IPDoc* doc, int page) {
  std::vector<TaviBoxItem> items;
  forEachAnnot(doc, page, [&](IPDict* annot, const char* subtype) {
    bool link = !strcmp(subtype, "Link");
    if (!link && !isBoxKind(subtype)) return;
    TaviBoxItem item;
    // An annotation whose rectangle cannot be read is left out of the list rather than added with
    // an empty one.
    if (ipAnnotGetRect(annot, &item.rect) != 0) return;
    item.subtype = subtype;
    item.borderWidth = annotFrameWidth(annot);
    item.label = takeText(ipAnnotGetIID(annot));
    // The annotation's own identifier wins. Without one, a link is named by what it does (web
    // address first, then launched file), and anything else by its subtype.
    if (item.label.empty()) {
      if (ipAnnotHasURI(annot)) item.label = getCorvanString(225);
      else if (ipAnnotHasLaunchFile(annot)) item.label = getCorvanString(658);
      else item.label = subtype;
    }
    items.push_back(item);
  });
  return items;
}

// Subtypes without an entry, Link and Snapshot among them, keep the grey 192. annotRectColour
// holds the same four colours for the rectangles being edited, so a change here belongs there too.
void boxFrameColour(const std::string& subtype, unsigned char rgb[3]) {
  unsigned char r = 192, g = 192, b = 192;
  if (subtype == "Kestu Table Box") r = 0, g = 0, b = 255;
  else if (subtype == "Kestu Area Box") r = 255, g = 255, b = 0;
  else if (subtype == "Kestu Image Box") r = 255, g = 5, b = 0;
  else if (subtype == "Kestu Crop Box") r = 0, g = 0, b = 0;
  rgb[0] = r;
  rgb[1] = g;
  rgb[2] = b;
}

bool boxFrameShown(int mouseMode, float borderWidth) {
  // Modes 3 to 6 show every frame whatever its width; other modes show only boxes with a border.
  // Width 0 is thus shown in mode 4 but not in mode 2.
  return (mouseMode >= 3 && mouseMode <= 6) || borderWidth > 0;
}

// Walks every bead of every thread and keeps those on the page, so the result is ordered by thread
// and then by place in the thread, and the work grows with the whole document, not with the page.
std::vector<TaviBead> pageBeads(IPDoc* doc, int page) {
  std::vector<TaviBead> beads;
  int32_t threads = doc ? ipDocGetThreadCount(doc) : 0;
  for (int32_t t = 0; t < threads; t++) {
    IPDict* thread = ipDocGetThread(doc, t);
    if (!thread) continue;
    char16_t title[81] = {};
    // A title that cannot be read becomes empty, which beadLabel shows as "Untitled".
    if (ipThreadGetiInfo(thread, "Title", title, 81) < 0) title[0] = 0;
    int32_t count = ipThreadGetBeadCount(thread);
    for (int32_t b = 0; b < count; b++) {
      IPDict* bead = ipThreadGetBead(thread, b);
      if (!bead || ipBeadGetPageIndex(doc, bead) != page) continue;
      TaviBead out;
      IPArray* r = ipdm::probeQuietArray(bead, "R");
      if (!r || !ipdm::rectFromArray(r, &out.rect)) continue;
      // The corners may be stored in either order. After the swaps left <= right and bottom <=
      // top, as page space counts y upwards.
      if (out.rect.left > out.rect.right) std::swap(out.rect.left, out.rect.right);
      if (out.rect.bottom > out.rect.top) std::swap(out.rect.bottom, out.rect.top);
      out.thread = t;
      // The place in the whole thread, not among the beads found here, so a label keeps its number
      // when neighbouring beads lie on other pages or are skipped.
      out.bead = b;
      out.title = takeText(istrtoUTF8Alloc(title));
      beads.push_back(out);
    }
  }
  kvoClearError();
  return beads;
}

std::string beadLabel(const TaviBead& bead, bool shortForm) {
  char text[400];
  // Indices count from 0 and labels from 1: thread 0, bead 2 gives "1-3" in the short form and
  // "1-News-3" with the title "News".
  if (shortForm) snprintf(text, sizeof text, "%d-%d", bead.thread + 1, bead.bead + 1);
  else
    snprintf(text, sizeof text, "%d-%s-%d", bead.thread + 1, bead.title.empty() ? "Untitled" : bead.title.c_str(),
             bead.bead + 1);
  return text;
}

CCorvanHitWnd::CCorvanHitWnd(int pageIndex, const TaviLinkNode* node, CCorvanTaviView* over)
    : page(pageIndex), view_(over) {
  dest.kind = 1;
  dest.fit = 1;
  // No page is known yet; for a resolved destination that still holds this value
  // hitWindowStatusText returns an empty text.
  dest.pageIndex = VIEWDEST_PAGE_UNKNOWN;
  if (node) link = *node;
}

// With a destination its own kind is used and linkKind is ignored; without one only the kind of
// dest changes. The area and the link node are replaced only when given, so a later call can
// update one part and keep the others. The result is 1 in each case.
int CCorvanHitWnd::SetLink(const ViewDest* destination, const TaviLinkNode* node, const KVORect* linkRect,
                           int linkKind) {
  if (destination) {
    // Copied first, so that dropping the zoom changes this window's destination and not the
    // caller's. The negated comparison also drops a zoom that is not a number.
    dest = *destination;
    // A zoom belongs only to a destination that names one (XYZ).
    if (dest.fit != VIEWDEST_FIT_XYZ || !(dest.zoom > 0.0001f)) dest.zoom = 0;
  } else {
    dest.kind = static_cast<uint8_t>(linkKind);
  }
  // Set after both branches, because it has to repeat whichever kind was chosen.
  actions[2] = dest.kind;
  if (linkRect) {
    rect = *linkRect;
    // hitWindowAt compares against left <= right and bottom <= top without ordering the rectangle
    // itself.
    kvoRectNormalise(&rect);
  }
  if (node) link = *node;
  return 1;
}

bool CCorvanHitWnd::CreateOverView(CCorvanTaviView* over, int x, int y, int width, int height) {
  view_ = over;
  // Position and size become edges: x 10 and width 50 give left 10 and right 60.
  return Create(CorvanEdges{x, y, x + width, y + height});
}

bool CCorvanHitWnd::Create(const CorvanEdges& client) {
  created_ = false;
  // The result of MoveWindow is not used, since it is false for unchanged edges as well; only the
  // area decides. Because MoveWindow orders the edges, a negative width still makes a window,
  // while a zero width or height does not.
  MoveWindow(client);
  created_ = right_ > left_ && bottom_ > top_;
  return created_;
}

// Returns whether the ordered edges differ from the present ones, so a caller can tell a real move
// from a repeated one.
bool CCorvanHitWnd::MoveWindow(const CorvanEdges& client) {
  CorvanEdges e = client;
  e.Order();
  if (e.left == left_ && e.top == top_ && e.right == right_ && e.bottom == bottom_) return false;
  left_ = e.left;
  top_ = e.top;
  right_ = e.right;
  bottom_ = e.bottom;
  return true;
}

void CCorvanHitWnd::GetWindowRect(int out[4]) const {
  out[0] = left_;
  out[1] = top_;
  out[2] = right_;
  out[3] = bottom_;
}

void CCorvanHitWnd::ViewToOwn(int x, int y, int* ox, int* oy) const {
  *ox = x - left_;
  *oy = y - top_;
}

bool CCorvanHitWnd::ContainsOwn(int ox, int oy) const {
  // The right and bottom edges count as inside here, unlike in inside(): a window 10 wide accepts
  // ox 0 to 10. A window that was not created contains nothing.
  return created_ && ox >= 0 && oy >= 0 && ox <= right_ - left_ && oy <= bottom_ - top_;
}

// Gives one window per link with a readable rectangle, in the order of the page's annotations;
// hitWindowAt depends on that order. Only the page-space area is filled in, and CreateOverView
// supplies the position in the view.
std::vector<CCorvanHitWnd> pageHitWindows(IPDoc* doc, int page) {
  std::vector<CCorvanHitWnd> windows;
  forEachAnnot(doc, page, [&](IPDict* annot, const char* subtype) {
    if (strcmp(subtype, "Link") != 0) return;
    KVORect area;
    if (ipAnnotGetRect(annot, &area) != 0) return;
    CCorvanHitWnd w(page, nullptr, nullptr);
    int kind = linkKind(annot);
    if (kind == kLinkGoTo) {
      ViewDest d{};
      if (viewDestFromAnnot(doc, annot, &d) == 0) {
        w.SetLink(&d, nullptr, &area, kind);
      } else {
        // A destination that cannot be resolved keeps its area; a click does nothing.
        w.SetLink(nullptr, nullptr, &area, 0);
      }
      // An unresolved destination is an expected case here, so its error must not reach the
      // caller.
      kvoClearError();
    } else {
      TaviLinkNode node;
      node.target = takeText(ipAnnotGetTarget(annot));
      node.newWindow = ipActionGetNewWindow(ipdm::probeQuietDict(annot, "A")) == 1;
      // Links with another action, or with none, come through here with kind 0 and still get a
      // window over their area.
      w.SetLink(nullptr, &node, &area, kind);
    }
    windows.push_back(w);
  });
  return windows;
}

std::string hitWindowStatusText(const CCorvanHitWnd& w, const std::string& documentPath) {
  char text[200];
  switch (w.dest.kind) {
    case VIEWDEST_KIND_RESOLVED:
      if (w.dest.pageIndex == VIEWDEST_PAGE_UNKNOWN) return std::string();
      // Page indices count from 0, so index 4 reads "Jump to page 5".
      snprintf(text, sizeof text, "Jump to page %d", w.dest.pageIndex + 1);
      return text;
    case kLinkWeb:
      if (w.link.target.empty()) return std::string();
      return "Open website " + w.link.target.substr(0, 127);
    case kLinkFile:
    case kLinkLaunch: {
      const std::string& name = w.link.target;
      if (name.empty()) return std::string();
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      // Only names ending in ".pdf", in any letter case, are looked up on disk. The size test must
      // come first: for a shorter name size() - 4 would wrap round and compare would throw.
      if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".pdf") != 0) return "Open link " + name;
      std::string path = name;
      size_t slash = documentPath.rfind('/');
      // A relative name is resolved against the folder of the document: "/a/b.pdf" with "c.pdf"
      // checks "/a/c.pdf". If the document path has no slash the name is checked as it stands. The
      // text shows the name from the link, not the resolved path.
      if (name[0] != '/' && slash != std::string::npos) path = documentPath.substr(0, slash) + "/" + name;
      bool exists = kvoFileExists(path.c_str()) != 0;
      kvoClearError();
      return (exists ? "Open file " : "Cannot find the file ") + name;
    }
    default: return std::string();
  }
}

// Searches from the end, so where links overlap the later annotation wins. All four edges count as
// inside. The pointer leads into the vector and is valid only until that vector changes or goes
// away.
const CCorvanHitWnd* hitWindowAt(const std::vector<CCorvanHitWnd>& windows, const KVOPoint& at) {
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (at.x >= it->rect.left && at.x <= it->rect.right && at.y >= it->rect.bottom && at.y <= it->rect.top)
      return &*it;
  return nullptr;
}

// ---- rectangles dragged over the pages ----

void CorvanEdges::Order() {
  if (left > right) std::swap(left, right);
  // These edges count y downwards, so top is the smaller value, the reverse of a page-space
  // KVORect.
  if (top > bottom) std::swap(top, bottom);
}

// The squares lie inside the rectangle, row by row: top-left, top-right, bottom-left,
// bottom-right. For 0, 0, 100, 50 the second is 90, 0, 100, 10. The edges must be ordered; below
// 20 pixels in a direction the squares overlap.
void GetCornerSquares(int x1, int y1, int x2, int y2, CorvanEdges out[4]) {
  out[0] = CorvanEdges{x1, y1, x1 + 10, y1 + 10};
  out[1] = CorvanEdges{x2 - 10, y1, x2, y1 + 10};
  out[2] = CorvanEdges{x1, y2 - 10, x1 + 10, y2};
  out[3] = CorvanEdges{x2 - 10, y2 - 10, x2, y2};
}

double PointDistance(int ax, int ay, int bx, int by) {
  double dx = ax - bx, dy = ay - by;
  return std::sqrt(dx * dx + dy * dy);
}

namespace {
// The point-in-rectangle rule of the window system: right and bottom edges left out.
bool inside(const CorvanEdges& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// An inverting outline of a client rectangle (drawn again, it goes).
void outlineMark(ViewMarkList* dc, const CorvanEdges& r) {
  int edges[4] = {r.left, r.top, r.right, r.bottom};
  ViewMark mark;
  mark.pen = ViewMark::kPenContext;
  MarkPoint points[5];
  rectToPolyline(edges, points);
  mark.points.assign(points, points + 5);
  dc->Draw(mark);
}

// The drag frame: two nested outlines (a border 2 pixels wide).
void dragFrameMarks(ViewMarkList* dc, const CorvanEdges& r) {
  outlineMark(dc, r);
  outlineMark(dc, CorvanEdges{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1});
}
}  // namespace

// dragShown_ and lastDrag_ are left as they are, so a drag frame still on the screen can be erased
// afterwards.
void CCorvanRect::Reset() {
  rect_ = CorvanEdges();
  saved_ = CorvanEdges();
  page_ = -1;
  state_ = kIdle;
  changed_ = 0;
}

// Both rectangles are ordered because ApplyTrack compares them edge by edge; otherwise the same
// area dragged from another corner would count as a change.
void CCorvanRect::Normalise() {
  rect_.Order();
  saved_.Order();
}

bool CCorvanRect::IsComplete(bool anySize) const {
  if (rect_.Unset()) return false;
  if (anySize) return true;
  // One long side is enough: 40 by 5 is complete, 39 by 39 is not. With anySize a rectangle only
  // has to be set.
  return std::abs(rect_.right - rect_.left) >= 40 || std::abs(rect_.bottom - rect_.top) >= 40;
}

void CCorvanRect::BeginCreate(int x, int y) {
  // Reset comes first because it would wipe the anchor and the state set below.
  Reset();
  SetTopLeft(x, y);
  firstDrag_ = 1;
  state_ = kCreating;
}

void CCorvanRect::BeginMove() {
  // The rectangle before the drag: ApplyTrack compares the result with it, and EndTrack returns to
  // it when the tracked one is unset.
  saved_ = rect_;
  changed_ = 0;
  state_ = kMoving;
}

void CCorvanRect::BeginResize(int x, int y) {
  // Starting as a move records the old rectangle; if the point is on no corner square, the call
  // ends here and the drag remains a move.
  BeginMove();
  int corner = HitCorner(x, y);
  if (!corner) return;
  // A copy, since SetTopLeft overwrites the edges the anchor is taken from. The anchor goes into
  // left and top whichever corner it is: with 10, 10, 110, 60, grabbing corner 1 anchors at 110,
  // 60. Until Normalise runs, left may therefore exceed right.
  CorvanEdges r = rect_;
  // The corner opposite the grabbed one stays.
  switch (corner) {
    case 1: SetTopLeft(r.right, r.bottom); break;
    case 2: SetTopLeft(r.left, r.bottom); break;
    case 3: SetTopLeft(r.left, r.top); break;
    default: SetTopLeft(r.right, r.top); break;
  }
  // -1 means that no free corner has been tracked yet; TrackTo tests for it.
  rect_.right = rect_.bottom = -1;
  savedState_ = state_;
  state_ = kResizing;
}

// Left and top are the fixed anchor, right and bottom follow the pointer. Each axis has its own
// dead zone of 10: within it the free edge keeps its last value, or falls on the anchor if it has
// none. From anchor 100, 100 a first step to 105, 150 gives right 100, bottom 150; a next step to
// 120, 105 gives right 120 and leaves bottom at 150.
void CCorvanRect::TrackTo(int x, int y) {
  changed_ = 1;
  bool moved = false;
  if (std::abs(rect_.top - y) > 10) {
    rect_.bottom = y;
    moved = true;
  } else if (rect_.bottom == -1) {
    rect_.bottom = rect_.top;
    moved = true;
  }
  if (std::abs(rect_.left - x) > 10) {
    rect_.right = x;
    moved = true;
  } else if (rect_.right == -1) {
    rect_.right = rect_.left;
    moved = true;
  }
  if (!moved) return;
  ClampToPage(&rect_);
  DrawDragRect();
}

void CCorvanRect::MoveBy(int dx, int dy) {
  CorvanEdges moved{rect_.left + dx, rect_.top + dy, rect_.right + dx, rect_.bottom + dy};
  // A step that would leave the page is dropped whole, not shortened, so the rectangle stays where
  // it last fitted.
  if (!FitsInPage(moved)) return;
  changed_ = 1;
  rect_ = moved;
  DrawDragRect();
}

int CCorvanRect::EndTrack() {
  if (rect_.Unset()) rect_ = saved_;
  // The drag may have ended left of or above its anchor, and ApplyTrack needs ordered edges for
  // its comparison.
  Normalise();
  int result = ApplyTrack();
  state_ = savedState_;
  return result;
}

int CCorvanRect::ApplyTrack() {
  state_ = kIdle;
  // Back at the old place means nothing to write. 31 is the same code that EditPageRange returns
  // for a cancelled choice.
  if (rect_ == saved_) {
    changed_ = 0;
    return 31;
  }
  if (!changed_) return 31;
  // The order matters: the drag frame goes first, Invalidate then covers the old place while the
  // object still has its old rectangle, Apply stores the new one, and DrawFrame reads it back to
  // draw the frame there.
  EraseDragRect();
  Invalidate();
  int result = Apply();
  DrawFrame(true, false, true);
  return result;
}

void* CCorvanRect::FinishOnPage(int mode, int page) {
  // The range is kept in a member, so the pointer handed to Finish and on to Create does not refer
  // to a local variable.
  pageRange_ = KVORange{};
  if (kvoRangeAdd(&pageRange_, page, page)) return nullptr;
  page_ = page;
  return Finish(mode, 1, &pageRange_);
}

void* CCorvanRect::Finish(int mode, int kind, const KVORange* range) {
  if (!changed_) {
    // The mouse never left the dead zone: nothing is made.
    KVO_SET_ERROR(31, "%s", "");
    EraseDragRect();
    state_ = kIdle;
    return nullptr;
  }
  EraseDragRect();
  // This covers an object attached before; it must happen before Create, which may attach the new
  // one in its place.
  if (IsValid()) Invalidate();
  void* object = Create(mode, kind, range);
  if (!object) EraseDragRect();
  // Mode 7, the snapshot, gets no frame, and a frame is drawn only when the page in view belongs
  // to the object's range.
  if (object && mode != 7 && view_) {
    int count = view_->RectPageCount();
    if (kvoRangeContains(view_->RectCurrentPage(), count, range)) DrawFrame(true, false, true);
  }
  state_ = kIdle;
  return object;
}

// The marks invert, so the old frame is removed by drawing it again at exactly the same client
// edges. Those are kept in lastDrag_, because rect_ has already moved on. Without a drawing
// surface nothing is recorded, so dragShown_ still tells what is on the screen.
void CCorvanRect::DrawDragRect() {
  ViewMarkList* dc = view_ ? view_->GetViewDC() : nullptr;
  if (!dc) return;
  CorvanEdges client = view_->RectDocToClient(rect_);
  client.Order();
  // The frame shown goes (a creation drag's first frame has none before it).
  firstDrag_ = 0;
  if (dragShown_) dragFrameMarks(dc, lastDrag_);
  dragFrameMarks(dc, client);
  lastDrag_ = client;
  dragShown_ = true;
  view_->ReleaseViewDC();
}

void CCorvanRect::EraseDragRect() {
  firstDrag_ = 0;
  // The drag state ends even when no frame is shown or no surface is to be had.
  state_ = kIdle;
  ViewMarkList* dc = view_ && dragShown_ ? view_->GetViewDC() : nullptr;
  if (!dc) return;
  dragFrameMarks(dc, lastDrag_);
  lastDrag_ = CorvanEdges{0, 0, 0, 0};
  dragShown_ = false;
  view_->ReleaseViewDC();
}

void CCorvanRect::InvertArea(bool) {
  ViewMarkList* dc = view_ ? view_->GetViewDC() : nullptr;
  if (!dc) return;
  CorvanEdges client = view_->RectDocToClient(rect_);
  client.Order();
  ViewMark mark;
  mark.shape = ViewMark::kPolygon;
  mark.pen = ViewMark::kPenContext;
  mark.points = {{client.left, client.top}, {client.right, client.top}, {client.right, client.bottom},
                 {client.left, client.bottom}};
  dc->Draw(mark);
  // Set only after the mark was drawn; without a drawing surface the flag keeps its value.
  inverted_ = 1;
  view_->ReleaseViewDC();
}

// Gives the object's rectangle on one page in document coordinates, ordered. False when the object
// reports an error, its range leaves out the page, or the view cannot convert the rectangle; out
// is then not to be used.
bool CCorvanRect::ObjectDocRect(int page, CorvanEdges* out) {
  KVORect pdf{};
  const KVORange* range = nullptr;
  if (GetPDFRect(&pdf, &range, nullptr) || !view_ || !kvoRangeContains(page, 10000, range)) return false;
  if (!view_->RectUserToDoc(page, pdf, out)) return false;
  out->Order();
  return true;
}

void CCorvanRect::Invalidate() {
  if (!IsValid() || !view_) return;
  // An object may cover a range of pages, so each visible page is tried and those outside the
  // range are skipped.
  for (int page : view_->RectVisiblePages()) {
    CorvanEdges doc;
    if (!ObjectDocRect(page, &doc)) continue;
    CorvanEdges client = view_->RectDocToClient(doc);
    client.Order();
    // Ten pixels more on each side, so that frame lines on the edges are repainted too: 50 to 100
    // becomes 40 to 110.
    view_->RectInvalidate(CorvanEdges{client.left - 10, client.top - 10, client.right + 10, client.bottom + 10});
  }
}

// The result is true only when page_ is the first page of the range. On a further page the frame
// is drawn and the result is still false, which DrawArticle uses to leave out its handles.
bool CCorvanRect::DrawFrame(bool, bool hatched, bool) {
  if (!IsValid() || !view_) return false;
  KVORect pdf{};
  const KVORange* range = nullptr;
  if (GetPDFRect(&pdf, &range, nullptr) || !kvoRangeContains(page_, 10000, range)) return false;
  CorvanEdges doc;
  if (!ObjectDocRect(page_, &doc)) return false;
  ViewMarkList* dc = view_->GetViewDC();
  if (!dc) return false;
  int rgb[3];
  GetFrameColour(&rgb[0], &rgb[1], &rgb[2]);
  // An object without a range, or with an empty one, counts as not first and so gets the dotted
  // line.
  bool first = range && range->count > 0 && page_ == kvoRangePartFirst(range, 0);
  CorvanEdges client = view_->RectDocToClient(doc);
  client.Order();
  int edges[4] = {client.left, client.top, client.right, client.bottom};
  // A one-pixel frame: solid in the frame colour on the range's first page; hatched (a broken
  // line) on its other pages, and when asked (then white over the frame colour).
  ViewMark frame;
  frame.inverting = false;
  frame.pen = hatched || !first ? ViewMark::kPenDotted : ViewMark::kPenSolid;
  for (int i = 0; i < 3; i++) frame.rgb[i] = static_cast<unsigned char>(hatched ? 255 : rgb[i]);
  MarkPoint points[5];
  rectToPolyline(edges, points);
  frame.points.assign(points, points + 5);
  dc->Draw(frame);
  view_->ReleaseViewDC();
  return first;
}

// Corners are numbered clockwise while GetCornerSquares goes row by row, hence index 3 before
// index 2. With the rectangle 0, 0, 100, 50 the point 95, 45 gives 3. The point must be in the
// coordinates of rect_, and in a small rectangle the first matching corner wins.
int CCorvanRect::HitCorner(int x, int y) const {
  CorvanEdges squares[4];
  GetCornerSquares(rect_.left, rect_.top, rect_.right, rect_.bottom, squares);
  // Top-left, top-right, bottom-right, bottom-left.
  if (inside(squares[0], x, y)) return 1;
  if (inside(squares[1], x, y)) return 2;
  if (inside(squares[3], x, y)) return 3;
  if (inside(squares[2], x, y)) return 4;
  return 0;
}

bool CCorvanRect::FitsInPage(const CorvanEdges& r) const {
  CorvanEdges p;
  if (!view_ || !view_->RectPageLayout(page_, &p)) return false;
  // Strict comparisons: a rectangle touching the page edge does not fit, although ClampToPage
  // allows that. The edges must be ordered.
  return p.top < r.top && r.bottom < p.bottom && p.left < r.left && r.right < p.right;
}

void CCorvanRect::ClampToPage(CorvanEdges* r) const {
  CorvanEdges p;
  // While page_ is -1, as after BeginCreate until a page is assigned, the drag is not limited. The
  // page layout must have ordered edges, as std::clamp is undefined when its lower bound exceeds
  // the upper.
  if (page_ == -1 || !view_ || !view_->RectPageLayout(page_, &p)) return;
  r->top = std::clamp(r->top, p.top, p.bottom);
  r->bottom = std::clamp(r->bottom, p.top, p.bottom);
  r->left = std::clamp(r->left, p.left, p.right);
  r->right = std::clamp(r->right, p.left, p.right);
}

// The base has no object: it reports success with no range and leaves the rectangle untouched, so
// callers must initialise theirs.
int CCorvanRect::GetPDFRect(KVORect*, const KVORange** range, int*) {
  if (range) *range = nullptr;
  return 0;
}

void* CCorvanRect::Create(int, int, const KVORange*) { return nullptr; }
void* CCorvanRect::CreateOnPage(int, int, int) { return nullptr; }
int CCorvanRect::Apply() { return 0; }

void CCorvanRect::GetFrameColour(int* red, int* green, int* blue) const { *red = *green = *blue = 192; }

// With this answer Invalidate and DrawFrame return at once; a class that has an object to show
// must override it.
bool CCorvanRect::IsValid() const { return false; }

// A zoom drag belongs to no object on a page, so the rectangle is empty and there is no range, yet
// the call succeeds.
int CZoomRect::GetPDFRect(KVORect* rect, const KVORange** range, int* editable) {
  if (rect) *rect = KVORect{};
  if (range) *range = nullptr;
  if (editable) *editable = 1;
  return 0;
}

void CZoomRect::GetFrameColour(int* red, int* green, int* blue) const { *red = *green = *blue = 0; }

// ---- box rectangles ----

void annotRectColour(const char* kind, int rgb[3]) {
  static const struct {
    const char* kind;
    int rgb[3];
  } colours[] = {{KVO_ANNOT_TABLE_BOX, {0, 0, 255}},
                 {KVO_ANNOT_AREA_BOX, {255, 255, 0}},
                 {KVO_ANNOT_IMAGE_BOX, {255, 5, 0}},
                 {KVO_ANNOT_CROP_BOX, {0, 0, 0}}};
  for (const auto& c : colours)
    if (kind && !strcmp(kind, c.kind)) {
      std::copy(c.rgb, c.rgb + 3, rgb);
      return;
    }
  // A null kind ends here as well as a kind without an entry in the table.
  rgb[0] = rgb[1] = rgb[2] = 192;
}

// Mode 6 has no box kind because it makes links; CreateItem tests for it before treating null as
// an error.
const char* boxKindOfMode(int mode) {
  switch (mode) {
    case 3: return KVO_ANNOT_TABLE_BOX;
    case 4: return KVO_ANNOT_AREA_BOX;
    case 5: return KVO_ANNOT_IMAGE_BOX;
    case 7: return KVO_ANNOT_SNAPSHOT;
    case 8: return KVO_ANNOT_CROP_BOX;
    default: return nullptr;
  }
}

int CAnnotRect::SetPage(KVOAnnotItem* item) {
  // Set before anything else, since GetPDFRect below reads the rectangle from item_.
  item_ = item;
  if (!item) {
    attached_ = 0;
    return 0;
  }
  page_ = kvoAnnotItemGetPage(item);
  KVORect pdf{};
  const KVORange* range = nullptr;
  GetPDFRect(&pdf, &range, nullptr);
  CorvanEdges doc;
  // If the view cannot convert the rectangle, the item is still attached and rect_ keeps its
  // former value.
  if (view_ && view_->RectUserToDoc(page_, pdf, &doc)) {
    doc.Order();
    rect_ = doc;
  }
  attached_ = 1;
  return 0;
}

void CAnnotRect::Detach() {
  if (!item_) return;
  // Must come before the item is let go, because the area to repaint is read from it.
  Invalidate();
  SetPage(nullptr);
}

int CAnnotRect::ShowOnPage() {
  if (!item_ || !view_) return 0;
  int page = kvoAnnotItemGetPage(item_);
  // The page change comes before SetPage, because rect_ is in document coordinates and the
  // centring below uses it.
  if (page != view_->RectCurrentPage()) view_->RectGoToPage(page);
  // Attached again: the tracked rectangle follows the new layout.
  SetPage(item_);
  view_->RectCentreOn(rect_);
  Invalidate();
  return 0;
}

// Without an item this succeeds with a null range and leaves rect untouched. The range pointer
// refers to the member range_, which the next call fills again.
int CAnnotRect::GetPDFRect(KVORect* rect, const KVORange** range, int* editable) {
  if (range) *range = nullptr;
  if (!item_) return 0;
  // The item gives its rectangle in Runway order: back to page space.
  KVORect runway{};
  kvoAnnotGetInfo(item_, nullptr, &runway, &range_, nullptr);
  if (rect) kvoRectSwapCopy(rect, &runway);
  if (range) *range = &range_;
  // Editing is offered only from mouse mode 3 upwards, and not without a view.
  if (editable) *editable = view_ && view_->RectMouseMode() >= 3;
  return 0;
}

void CAnnotRect::GetFrameColour(int* red, int* green, int* blue) const {
  const char* kind = nullptr;
  if (item_) kvoAnnotGetInfo(item_, &kind, nullptr, nullptr, nullptr);
  int rgb[3];
  annotRectColour(kind, rgb);
  *red = rgb[0];
  *green = rgb[1];
  *blue = rgb[2];
}

int CAnnotRect::UpdateItemRect() {
  if (!item_ || !view_) return 0;
  // A copy is ordered, so the tracked rectangle itself keeps its corners.
  CorvanEdges doc = rect_;
  doc.Order();
  KVORect pdf{};
  if (!view_->RectDocToUser(page_, doc, &pdf)) return kvoErrorCode();
  // The old rectangle is already in Runway order and can be put back as it is; the new one comes
  // from page space and has to be swapped.
  KVORect old{}, runway{};
  kvoAnnotGetInfo(item_, nullptr, &old, nullptr, nullptr);
  kvoRectSwapCopy(&runway, &pdf);
  kvoAnnotItemAlter(item_, nullptr, &runway);
  int rc = kvoDocWriteAnnotItem(view_->RectDocument(), item_);
  // The item was changed before writing because the document is written from it. If that fails,
  // the old rectangle is restored and the item does not claim a place that was not stored.
  if (rc) kvoAnnotItemAlter(item_, nullptr, &old);
  return rc;
}

KVOAnnotItem* CAnnotRect::CreateItem(int mode, int linkKind, const KVORange* range) {
  const char* kind = boxKindOfMode(mode);
  if (!kind && mode != 6) {
    KVO_SET_ERROR(24, "Improper link type, internal error");
    return nullptr;
  }
  if (!range || !view_) return nullptr;
  // The drag rectangle is converted on the first page of the range, and that one rectangle serves
  // all its pages.
  int page = kvoRangePartFirst(range, 0);
  CorvanEdges doc = rect_;
  doc.Order();
  KVORect pdf{};
  if (!view_->RectDocToUser(page, doc, &pdf)) return nullptr;
  if (mode == 6) {
    char text[KVO_RANGE_TEXT_SIZE] = "";
    if (kvoRangeToStr(text, range)) return nullptr;
    // Here the rectangle goes in Runway order, whereas kvoAnnotItemCreate below is given the
    // page-space one.
    KVORect runway{};
    kvoRectSwapCopy(&runway, &pdf);
    return CreateLink(linkKind, text, &runway, page);
  }
  KVOAnnotItem* item = kvoAnnotItemCreate(kind, &pdf, page, page);
  // The item is created for a single page and then receives the full range, as for a table that
  // runs over several pages.
  if (item) item->pages = *range;
  return item;
}

KVOAnnotItem* CAnnotRect::CreateLink(int linkKind, const char* rangeText, const KVORect* rect, int page) {
  static const char* const kActions[] = {"GoTo", "GoToR", "URI", "Launch"};
  // Only kinds 2 to 5 index the table: 4 gives entry 2, "URI".
  if (!view_ || !view_->RectPDDoc() || linkKind < 2 || linkKind > 5) return nullptr;
  KVOAnnotItem* item = kvoAnnotItemFromText(kActions[linkKind - 2], rangeText, rect);
  if (!item) return nullptr;
  item->sourcePage = page;
  // Of the four kinds only GoTo gets its target here, from what the view shows at this moment.
  if (linkKind == 2) SetGoToTarget(item, page);
  return item;
}

void CAnnotRect::SetGoToTarget(KVOAnnotItem* item, int page) {
  // Two pages are involved: page is where the link lies, target is the page now in view, where it
  // will lead.
  int target = view_->RectCurrentPage();
  int kind = view_->RectLinkViewKind();
  KVOPoint corner{};
  KVORect visible{};
  float zoom = 1;
  // Kinds 2 and 3 store part of the present view, a corner with its zoom or the visible rectangle.
  // When the view cannot supply it they fall back to kind 1 below, while other kinds are passed on
  // unchanged.
  bool seen = (kind == 2 || kind == 3) && view_->RectVisibleUserArea(&corner, &visible, &zoom);
  if (seen && kind == 2) {
    kvoAnnotItemSetDest(page, target, item, &corner, zoom, 2);
  } else if (seen && kind == 3) {
    KVORect runway{};
    kvoRectSwapCopy(&runway, &visible);
    kvoAnnotItemSetGoToRect(item, target, page, &runway);
  } else {
    kvoAnnotItemSetGoTo(item, target, page, kind == 2 || kind == 3 ? 1 : kind);
  }
}

int CAnnotRect::Activate() {
  if (!item_ || !view_) return 0;
  IPDoc* pd = view_->RectPDDoc();
  if (!pd) return 0;
  // A document that does not allow extraction brings a warning for the user, not an error for the
  // caller: the result is 0 all the same.
  if (!ipDocCanExtract(pd)) {
    kvoClearError();
    view_->RectWarning(getCorvanString(42));
    return 0;
  }
  const char* kind = nullptr;
  KVORect runway{};
  KVORange range{};
  kvoAnnotGetInfo(item_, &kind, &runway, &range, nullptr);
  if (!kind) return 0;
  int what = !strcmp(kind, KVO_ANNOT_IMAGE_BOX) ? 1
             : !strcmp(kind, KVO_ANNOT_SNAPSHOT) ? 2
             : !strcmp(kind, KVO_ANNOT_TABLE_BOX) ? 3
                                                 : 0;
  // Area boxes, crop boxes and links have nothing to export and end here with 0.
  if (!what) return 0;
  KVORect pdf{};
  kvoRectSwapCopy(&pdf, &runway);
  // The box's number among its page's annotations names the exported file.
  int number = 0;
  if (IPDict* annot = kvoAnnotGetIPAnnot(item_)) {
    if (IPPage* p = ipDocGetPage(pd, kvoAnnotItemGetPage(item_))) {
      int32_t index = ipPageFindAnnotIndex(p, annot);
      // The index counts from 0 and the number from 1, so index 4 becomes 5 and 0 is left to mean
      // that the annotation was not found.
      number = index >= 0 ? index + 1 : 0;
      ipPageRelease(p);
    }
  }
  kvoClearError();
  // Only a table passes on the number of pages in its range; images and snapshots count as one
  // page.
  return view_->RectExportBox(what, pdf, number, what == 3 ? kvoRangePartLength(&range, 0) : 1);
}

// The three results are written only at the end, so a cancelled dialog or a failure leaves the
// caller's values as they were.
int CAnnotRect::EditPageRange(std::string* rangeText, int* flags, int* ignoreBorders) {
  if (!item_ || !view_) return 31;
  const char* kind = nullptr;
  KVORange range{};
  int32_t itemFlags = 0;
  kvoAnnotGetInfo(item_, &kind, nullptr, &range, &itemFlags);
  int dialog = !kind                                 ? 0
               : !strcmp(kind, KVO_ANNOT_TABLE_BOX) ? 1
               : !strcmp(kind, KVO_ANNOT_IMAGE_BOX) ? 2
               : !strcmp(kind, KVO_ANNOT_CROP_BOX)  ? 3
                                                    : 0;
  if (!dialog) return 31;
  int count = kvoRangePartLength(&range, 0);
  // Bit 0 is the visible flag; the caller's flags take precedence over those stored in the item.
  int visible = (flags ? *flags : itemFlags) & 1;
  int ignore = ignoreBorders ? *ignoreBorders : 0;
  if (view_->RectChoosePageRange(dialog, &count, &visible, &ignore) != 0) {
    KVO_SET_ERROR(31, "User cancelled annotation creation");
    return 31;
  }
  int first = view_->RectCurrentPage(), last = view_->RectPageCount() - 1;
  if (first < 0 || last < first) return 31;
  // INT32_MAX stands for up to the last page. Comparing with last - first before adding avoids
  // overflow. In 10 pages with index 3 in view, count 4 ends at 3 + 4 - 1 = 6, count 7 exceeds 6
  // and ends at 9, and count 0 is raised to 1 and ends at 3.
  int end = count == INT32_MAX || count > last - first ? last : first + std::max(count, 1) - 1;
  KVORange chosen{};
  char text[KVO_RANGE_TEXT_SIZE] = "";
  // The fallback 1 keeps a failure without an error code from looking like success.
  if (kvoRangeAdd(&chosen, first, end) || kvoRangeToStr(text, &chosen)) return kvoErrorCode() ? kvoErrorCode() : 1;
  if (rangeText) *rangeText = text;
  // Only bit 0 is replaced: flags 6 with visible set become 7.
  if (flags) *flags = (*flags & ~1) | (visible ? 1 : 0);
  if (ignoreBorders) *ignoreBorders = ignore;
  return 0;
}

void* CAnnotRect::Create(int mode, int linkKind, const KVORange* range) {
  if (!range || range->count < 1 || rect_.top == rect_.bottom || rect_.left == rect_.right) return nullptr;
  KVOAnnotItem* item = CreateItem(mode, linkKind, range);
  if (!item) return nullptr;
  // view_ needs no test here, since CreateItem returns null without a view.
  KVODoc* doc = view_->RectDocument();
  if (!doc || kvoDocWriteAnnotItem(doc, item) != 0) {
    // Until it joins the document's list the item belongs to this method, which must free it when
    // writing fails.
    kvoAnnotItemFreeOne(item);
    EraseDragRect();
    return nullptr;
  }
  kvoDocAddAnnotItem(doc, item);
  SetPage(item);
  return item;
}

// ---- article rectangles ----

KVORange CArticleRect::range_{};

bool CArticleRect::SetBead(IPDict* bead) {
  // The attached bead is not attached again, so continuing_ and the tracked rectangle survive.
  // CreateOnPage clears bead_ first when it does want a fresh attachment.
  if (bead && bead == bead_) return true;
  // The old bead's area is repainted only when another replaces it, and before bead_ changes. A
  // caller passing null has to invalidate beforehand.
  if (bead_ && bead) Invalidate();
  bead_ = bead;
  thread_ = nullptr;
  continuing_ = 0;
  attached_ = 0;
  if (!bead) return false;
  thread_ = ipBeadGetThread(bead);
  if (!thread_) {
    kvoClearError();
    // A bead that belongs to no thread cannot be edited as part of an article, so nothing stays
    // attached.
    bead_ = nullptr;
    return false;
  }
  page_ = ipBeadGetPageIndex(Document(), bead);
  KVORect pdf{};
  CorvanEdges doc;
  if (page_ >= 0 && GetPDFRect(&pdf, nullptr, nullptr) == 0 && view_ && view_->RectUserToDoc(page_, pdf, &doc)) {
    doc.Order();
    rect_ = doc;
  }
  kvoClearError();
  attached_ = 1;
  return true;
}

bool CArticleRect::IsInThread(IPDict* bead) const {
  if (!bead_ || !bead) return false;
  if (bead == bead_) return true;
  IPDict* thread = ipBeadGetThread(bead);
  kvoClearError();
  return thread && thread == thread_;
}

bool CArticleRect::IsOnPlus(int x, int y) const {
  if (!bead_) return false;
  CorvanEdges r = rect_;
  r.Order();
  // A circle of radius 10 round the "+" that DrawArticle places at the same offsets from the
  // corner. With right 200 and bottom 100 the centre is 180, 90, and the point 186, 98 is exactly
  // 10 away and still hits.
  return PointDistance(x, y, r.right - 20, r.bottom - 10) <= 10;
}

void CArticleRect::BeginNewBead(int x, int y) {
  if (bead_) Invalidate();
  // While continuing, the bead and its thread stay attached, as AddBeadFromRect needs them to add
  // to the same thread.
  if (!continuing_) SetBead(nullptr);
  // BeginCreate forgets the page: the bead's creation takes the view's current page.
  BeginCreate(x, y);
}

void CArticleRect::BeginMoveBead() {
  BeginMove();
  DrawArticle(true, false);
}

int CArticleRect::DrawArticle(bool active, bool hatched) {
  if (!DrawFrame(active, hatched, false) || !view_) return 0;
  // The handles and the "+" belong to mouse mode 2 and an active bead; otherwise the frame alone
  // is a complete drawing and counts as success.
  if (view_->RectMouseMode() != 2 || !active) return 1;
  ViewMarkList* dc = view_->GetViewDC();
  if (!dc) return 0;
  CorvanEdges doc;
  if (!ObjectDocRect(page_, &doc)) {
    view_->ReleaseViewDC();
    return 0;
  }
  CorvanEdges c = view_->RectDocToClient(doc);
  c.Order();
  int rgb[3];
  GetFrameColour(&rgb[0], &rgb[1], &rgb[2]);
  // The corner squares filled in the frame colour and the "+" that continues the thread.
  CorvanEdges squares[4];
  GetCornerSquares(c.left, c.top, c.right, c.bottom, squares);
  for (const CorvanEdges& q : squares) {
    ViewMark mark;
    mark.shape = ViewMark::kPolygon;
    mark.inverting = false;
    mark.pen = ViewMark::kPenSolid;
    for (int i = 0; i < 3; i++) mark.rgb[i] = static_cast<unsigned char>(rgb[i]);
    mark.points = {{q.left, q.top}, {q.right, q.top}, {q.right, q.bottom}, {q.left, q.bottom}};
    dc->Draw(mark);
  }
  int px = c.right - 20, py = c.bottom - 10;
  for (int i = 0; i < 2; i++) {
    ViewMark line;
    line.inverting = false;
    line.pen = ViewMark::kPenSolid;
    for (int k = 0; k < 3; k++) line.rgb[k] = static_cast<unsigned char>(rgb[k]);
    if (i == 0) line.points = {{px - 4, py}, {px + 5, py}};
    else line.points = {{px, py - 4}, {px, py + 5}};
    dc->Draw(line);
  }
  view_->ReleaseViewDC();
  return 1;
}

IPDict* CArticleRect::AddBeadFromRect() {
  IPDoc* doc = Document();
  if (!doc || !view_) return nullptr;
  // The view's page is taken instead of page_, which BeginCreate has cleared.
  int page = view_->RectCurrentPage();
  CorvanEdges tracked = rect_;
  tracked.Order();
  KVORect pdf{};
  if (page < 0 || !view_->RectDocToUser(page, tracked, &pdf)) return nullptr;
  page_ = page;
  bool newThread = false;
  if (!continuing_ || !thread_) {
    thread_ = ipDocNewThread(doc);
    if (!thread_) return nullptr;
    bead_ = nullptr;
    // Remembered so that a later failure removes only a thread made here and leaves one that is
    // being continued.
    newThread = true;
  }
  IPPage* ipPage = ipDocGetPage(doc, page);
  if (!ipPage) {
    if (newThread) ipDocDeleteThread(doc, ipDocGetThreadIndex(doc, thread_));
    return nullptr;
  }
  IPDict* made = nullptr;
  IPDict* first = ipThreadGetFirstBead(thread_);
  // The beads form a ring, so the last one is followed by the first. Any other successor means
  // that the attached bead is not the last.
  if (bead_ && first && ipBeadGetNext(bead_) != first) {
    // In the middle of the ring: the new bead follows the attached one.
    made = ipThreadInsertBead(thread_, ipPage, bead_, pdf);
    if (!made) kvoClearError();
  }
  // Reached for a bead at the end, and also when the insertion in the middle failed; the new bead
  // is then read back as the last of the thread.
  if (!made) made = ipThreadInsertBead(thread_, ipPage, nullptr, pdf) ? GetLastBead(thread_) : nullptr;
  ipPageRelease(ipPage);
  if (made && newThread && ipThreadSetUntitled(thread_) != 0) made = nullptr;
  if (!made && newThread) {
    // No empty thread stays in the document.
    int code = kvoErrorCode();
    // Code and message are copied before the clean-up, which would lose them, and are set again
    // for the caller afterwards.
    std::string why = kvoErrorMessage() ? kvoErrorMessage() : "";
    ipDocDeleteThread(doc, ipDocGetThreadIndex(doc, thread_));
    thread_ = nullptr;
    kvoClearError();
    if (code) KVO_SET_ERROR(code, "%s", why.c_str());
  }
  if (made) ipDocSetModified(doc);
  return made;
}

IPDict* CArticleRect::GetLastBead(IPDict* thread) {
  // The engine's count stops at a bead met before, so a damaged ring ends.
  int32_t count = thread ? ipThreadGetBeadCount(thread) : 0;
  IPDict* last = count > 0 ? ipThreadGetBead(thread, count - 1) : nullptr;
  kvoClearError();
  return last;
}

// Returns the bead to attach next, or null when the thread went with its only bead or the deletion
// failed. Without a document the bead comes back unchanged.
IPDict* CArticleRect::DeleteBead(IPDoc* doc, IPDict* bead) {
  if (!doc || !bead) return bead;
  // The thread is looked up while the bead is still part of it, as it is needed again after the
  // deletion.
  IPDict* thread = ipBeadGetThread(bead);
  if (bead == bead_) Invalidate();
  IPDict* first = thread ? ipThreadGetFirstBead(thread) : nullptr;
  // Deleting the only bead removes the thread with it, so no empty thread stays behind.
  if (thread && bead == first && ipThreadGetBeadCount(thread) == 1) {
    ipDocDeleteThread(doc, ipDocGetThreadIndex(doc, thread));
    ipDocSetModified(doc);
    return nullptr;
  }
  IPDict* next = ipBeadDelete(bead);
  if (!next) return nullptr;
  ipDocSetModified(doc);
  IPDict* head = thread ? ipThreadGetFirstBead(thread) : nullptr;
  // If the bead handed back now heads the thread, the one after it is returned when there is one.
  if (next == head) {
    IPDict* after = ipBeadGetNext(next);
    if (after) next = after;
  }
  return next;
}

int CArticleRect::GetPDFRect(KVORect* rect, const KVORange** range, int* editable) {
  if (range) *range = nullptr;
  if (!bead_) {
    KVO_SET_ERROR(3, "ArticleRect does not currently reference any article");
    return 3;
  }
  // range_ is static and shared by the article rectangles, so the pointer handed out holds good
  // only until the next call on any of them.
  range_ = KVORange{};
  int page = ipBeadGetPageIndex(Document(), bead_);
  // A bead whose page is not found leaves the range empty, and the call still succeeds.
  if (page >= 0 && kvoRangeAdd(&range_, page, page)) return kvoErrorCode();
  KVORect r{};
  if (ipAnnotGetRect(bead_, &r) != 0) r = KVORect{};
  kvoClearError();
  if (rect) *rect = r;
  if (range) *range = &range_;
  if (editable) *editable = 1;
  return 0;
}

void* CArticleRect::Create(int mode, int kind, const KVORange* range) {
  return CreateOnPage(mode, kind, range ? kvoRangePartFirst(range, 0) : -1);
}

// The arguments are not used: AddBeadFromRect takes the page from the view and the area from the
// drag.
void* CArticleRect::CreateOnPage(int, int, int) {
  CorvanEdges r = rect_;
  r.Order();
  // A click that never left the dead zone has no area: no bead.
  IPDict* bead = r.Unset() || r.IsEmpty() ? nullptr : AddBeadFromRect();
  // Code 31 with an empty message says that nothing was made and that there is nothing to report;
  // a real error already set is kept.
  if (!bead && !kvoErrorCode()) KVO_SET_ERROR(31, "%s", "");
  if (bead && SetBead(bead)) {
    // Set after SetBead, which resets it to 0. From here on a new drag adds to this thread.
    continuing_ = 1;
    DrawArticle(true, false);
    return bead;
  }
  // Nothing made: the thread's last bead stays the one to continue from.
  int code = kvoErrorCode();
  std::string why = kvoErrorMessage() ? kvoErrorMessage() : "";
  // Attached again (the tracked rectangle was the drag's), continuing as before.
  IPDict* last = GetLastBead(thread_);
  int continuing = continuing_;
  // Without this SetBead would return early for the same bead and leave the drag's rectangle in
  // rect_.
  bead_ = nullptr;
  if (SetBead(last)) continuing_ = continuing;
  EraseDragRect();
  if (code) KVO_SET_ERROR(code, "%s", why.c_str());
  return nullptr;
}

int CArticleRect::Apply() {
  if (!bead_ || !view_) {
    KVO_SET_ERROR(3, "There is no bead to resize");
    return 3;
  }
  CorvanEdges doc = rect_;
  doc.Order();
  KVORect pdf{};
  // The fallback 3 keeps the result different from 0 when the view gives no error code of its own.
  if (!view_->RectDocToUser(page_, doc, &pdf)) return kvoErrorCode() ? kvoErrorCode() : 3;
  int rc = ipAnnotSetRect(bead_, &pdf);
  if (rc == 0) ipDocSetModified(Document());
  return rc;
}

void CArticleRect::GetFrameColour(int* red, int* green, int* blue) const {
  *red = kBeadFrameColour[0];
  *green = kBeadFrameColour[1];
  *blue = kBeadFrameColour[2];
}

int CArticleRect::DeleteByChoice(int choice, int first, int last) {
  IPDoc* doc = Document();
  if (!doc || !bead_ || !thread_) return 0;
  // Kept separately, because SetBead(nullptr) clears thread_ before the deletion needs it.
  IPDict* thread = thread_;
  // Done while the bead is still attached, since its area is read from it.
  Invalidate();
  switch (choice) {
    case 1:
      SetBead(DeleteBead(doc, bead_));
      return IsValid() ? 0 : kvoErrorCode();
    case 2:
      // The bead is let go before the deletion, which may remove the very dictionary that bead_
      // points to.
      SetBead(nullptr);
      ipThreadDeleteBeads(thread, first, last);
      break;
    case 3:
      SetBead(nullptr);
      if (int rc = ipThreadDeleteBeadsOnPages(doc, thread, first, last)) return rc;
      break;
    case 4: {
      SetBead(nullptr);
      int at = ipDocGetThreadIndex(doc, thread);
      if (at >= 0)
        if (int rc = ipDocDeleteThread(doc, at)) return rc;
      continuing_ = 0;
      break;
    }
    default: return 0;
  }
  ipDocSetModified(doc);
  int rc = kvoErrorCode();
  kvoClearError();
  return rc;
}

// Run on the user's input before the deletion; first and last count from 1. It may change the
// choice, so the caller must use *choice afterwards. Choices other than 2 and 3 pass with 0.
int articleDeleteCheck(int* choice, int first, int last, int beadCount, int pageCount) {
  if (*choice == 2) {
    // Deleting all beads becomes choice 4, deleting the thread: with 5 beads, first 1 and last 5
    // match 0 and 4.
    if (first - 1 == 0 && last - 1 == beadCount - 1) {
      *choice = 4;
      return 0;
    }
    // Both ends belong to the range: of 5 beads 5 to 5 is accepted, while 3 to 2, 0 to 2 and 4 to
    // 6 give 1013.
    if (first < 1 || last > beadCount || last < first) return 1013;
  } else if (*choice == 3) {
    // Choice 3 counts pages of the document, not beads, and so has its own limit and its own code.
    if (first < 1 || last > pageCount || last < first) return 2534;
  }
  return 0;
}
