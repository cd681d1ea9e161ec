// What the view draws over its pages besides the editing tools: the frames of the page's
// boxes and links, the beads of its article threads, and the link areas that react to the
// hand tool. Everything here reads the document and computes; the view does the drawing and
// the mouse handling, so this part is tested without a display.
#pragma once
#include <string>
#include <vector>

#include "global/kvoGeom.h"
#include "global/range.h"
#include "ipd/viewDest.h"
#include "windows/source/utils/KestuWinUtils.h"
#include "windows/source/tavi/CorvanTaviDoc.h"

struct IPDoc;
struct IPDict;
struct KVODoc;
struct KVOAnnotItem;

// A framed item of a page: a link annotation or one of the program's own box annotations
// ("Kestu Table Box", "Kestu Area Box", "Kestu Image Box", "Kestu Crop Box", "Snapshot").
struct TaviBoxItem {
  KVORect rect{};       // page user space, normalised
  std::string subtype;  // the annotation's subtype
  float borderWidth = 0;
  std::string label;    // IID, else "Web" / "File" for links with such actions, else the subtype
};

// The page's framed items, in the order of its Annots array (an empty list for a page that
// cannot be had or has none).
std::vector<TaviBoxItem> pageBoxItems(IPDoc* doc, int page);
// Frame colour of a box kind (red, green, blue, 0-255).
void boxFrameColour(const std::string& subtype, unsigned char rgb[3]);
// The box tools (modes 3 to 6) show every box; the other modes only those with a border.
bool boxFrameShown(int mouseMode, float borderWidth);

// An article bead of a page.
struct TaviBead {
  KVORect rect{};     // page user space, normalised
  int thread = 0;     // 0-based index of the thread in the document
  int bead = 0;       // 0-based index of the bead in its thread
  std::string title;  // the thread's Title (UTF-8, at most 80 characters), may be empty
};
constexpr unsigned char kBeadFrameColour[3] = {80, 200, 220};

// The beads of every thread that lie on the page.
std::vector<TaviBead> pageBeads(IPDoc* doc, int page);
// The bead's label: "T-TITLE-B" ("T-Untitled-B" without a title), or the short "T-B" (1-based
// numbers) used when the long one is wider than the bead less 20 pixels.
std::string beadLabel(const TaviBead& bead, bool shortForm);

// The delete dialog's ranges checked (1-based numbers as typed): choice 2 beads first..last
// of count, 3 pages first..last of count. 0 when valid (a bead range over every bead turns
// *choice into 4, the whole thread), else the message's string id (1013 beads, 2534 pages).
int articleDeleteCheck(int* choice, int first, int last, int beadCount, int pageCount);

class CCorvanTaviView;
struct CorvanEdges;

// The hit window of one hyperlink of a page in view: it lies over the link's area, and in the
// hand tool it tells in the status bar what the link does, shows the area pressed while the
// button is down and carries the link out when the button comes up over it; in every other tool
// it hands the mouse to the view. A window of the view's own rather than of the window system
// (which draws no transparent child windows over a canvas): a rectangle of the view's client
// area, placed by the view, that the view gives the mouse over it before its own handlers.
// Message handlers take points in the window's own coordinates and give true when they dealt
// with the message, false when the view's handler is to take it (the point mapped to the view).
class CCorvanHitWnd {
 public:
  CCorvanHitWnd() = default;
  // The window of a link of the page (0-based) over the view; a link node given is the link's
  // own record (its target and new-window wish are copied).
  CCorvanHitWnd(int pageIndex, const TaviLinkNode* node, CCorvanTaviView* over);
  // Copies the destination (its kind also into the third action field) and, when given, the
  // link's rectangle (page user space), target and new-window wish; without a destination the
  // kind is the link's own (linkKind). 1.
  int SetLink(const ViewDest* destination, const TaviLinkNode* node, const KVORect* linkRect, int linkKind);
  // The document that carries the link out; without one a click only shows the press.
  void SetDocument(CCorvanTaviDoc* document) { doc_ = document; }
  const KVORect& GetLinkRect() const { return rect; }
  // Places the window over the view at (x, y) of its client area, width by height pixels.
  // False for an empty area.
  bool CreateOverView(CCorvanTaviView* over, int x, int y, int width, int height);
  bool Create(const CorvanEdges& client);
  // Moves the window to a client rectangle (normalised); false when it was there already.
  bool MoveWindow(const CorvanEdges& client);
  bool IsCreated() const { return created_; }
  // The window's client rectangle in the view's client pixels.
  void GetWindowRect(int out[4]) const;
  // A view client point in the window's own coordinates, and back.
  void ViewToOwn(int x, int y, int* ox, int* oy) const;
  bool ContainsOwn(int ox, int oy) const;
  bool IsPressed() const { return pressed_ != 0; }
  // The press ends without a release (the view lost the mouse).
  void ClearPress() { pressed_ = 0; }

  // Messages (flags: the view's key and button flags).
  bool OnLButtonDown(int flags, int ox, int oy);
  bool OnLButtonUp(int flags, int ox, int oy);
  bool OnLButtonDblClk(int flags, int ox, int oy);
  bool OnRButtonDown(int flags, int ox, int oy);
  bool OnMouseMove(int flags, int ox, int oy);
  // In the hand tool: the status text by destination kind and the class cursor (true); in
  // the other tools the view's cursor (false).
  bool OnSetCursor();

  int page = -1;
  KVORect rect{};     // page user space, normalised
  ViewDest dest{};    // kind: 2 go to a page here, 3 open a file, 4 web address, 5 launch
  TaviLinkNode link;  // target text (address or file) and the new-window wish
  int actions[3] = {0, -1, 1};

 private:
  CCorvanTaviView* view_ = nullptr;
  CCorvanTaviDoc* doc_ = nullptr;
  int pressed_ = 0;
  bool created_ = false;
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;  // client pixels of the view
};

// The page's link areas: every Link annotation with a rectangle. A go-to link whose
// destination cannot be resolved keeps its area (a click then does nothing).
std::vector<CCorvanHitWnd> pageHitWindows(IPDoc* doc, int page);
// The status text of a link under the hand: "Jump to page N", "Open website ADDRESS" (cut to
// 127 characters), "Open link NAME" for files that are not PDF, "Open file NAME" or "Cannot
// find the file NAME" for PDF files (looked up beside the document when the name is relative);
// empty when there is nothing to say.
std::string hitWindowStatusText(const CCorvanHitWnd& window, const std::string& documentPath);
// The topmost area under a page point (the last one of the list that contains it), or null.
const CCorvanHitWnd* hitWindowAt(const std::vector<CCorvanHitWnd>& windows, const KVOPoint& at);

// ---- rectangles dragged over the pages ----

// A rectangle of whole pixels, each edge -1 while unset.
struct CorvanEdges {
  int left = -1, top = -1, right = -1, bottom = -1;
  bool operator==(const CorvanEdges& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Unset() const { return left == -1 || top == -1 || right == -1 || bottom == -1; }
  void Order();
};

// What a rectangle needs of the view it lies over (the view implements it).
class CorvanRectHost {
 public:
  virtual ~CorvanRectHost() = default;
  // The page's layout rectangle in scroll-area pixels; false for no such page.
  virtual bool RectPageLayout(int page, CorvanEdges* out) = 0;
  // A rectangle of the page's user space in scroll-area pixels (turned with the page); false
  // when the page cannot be had.
  virtual bool RectUserToDoc(int page, const KVORect& rect, CorvanEdges* out) = 0;
  // Scroll-area pixels -> client pixels.
  virtual CorvanEdges RectDocToClient(const CorvanEdges& doc) = 0;
  virtual std::vector<int> RectVisiblePages() = 0;
  virtual int RectCurrentPage() = 0;
  virtual int RectPageCount() = 0;
  // The marks drawn over the pages (client pixels), null without a window; released after
  // drawing (the view shows the change).
  virtual ViewMarkList* GetViewDC() = 0;
  virtual void ReleaseViewDC() = 0;
  // Repaints a client rectangle.
  virtual void RectInvalidate(const CorvanEdges& client) = 0;
  // The document's Runway record (null without a document) and the view's mouse mode.
  virtual KVODoc* RectDocument() = 0;
  // The engine's document (null without a document).
  virtual IPDoc* RectPDDoc() = 0;
  // The box page-range dialog (kind 1 table box, 2 image box, 3 crop box) from *count pages,
  // the visible bit and the ignore-borders flag: 0 with the choice (*count 1 the current page,
  // INT32_MAX to the end, else the number of pages), 31 when cancelled.
  virtual int RectChoosePageRange(int kind, int* count, int* visible, int* ignoreBorders) = 0;
  // Shows the page (0-based) and centres the view on a scroll-area rectangle.
  virtual void RectGoToPage(int page) = 0;
  virtual void RectCentreOn(const CorvanEdges& doc) = 0;
  virtual int RectMouseMode() = 0;
  // A scroll-area rectangle on the page back in the page's user space; false when the page
  // cannot be had.
  virtual bool RectDocToUser(int page, const CorvanEdges& doc, KVORect* out) = 0;
  // The view kind of a new "Go To View" link, from the link editor: 1 fit the page, 2 the
  // view's point and zoom, 3 its visible rectangle.
  virtual int RectLinkViewKind() { return 1; }
  // The client rectangle's top-left corner and the visible rectangle in the current page's
  // user space, and the zoom; false without a page.
  virtual bool RectVisibleUserArea(KVOPoint* topLeft, KVORect* visible, float* zoom) {
    (void)topLeft, (void)visible, (void)zoom;
    return false;
  }
  // A box clicked in hand mode exported: kind 1 image box, 2 snapshot, 3 table box (the
  // item's rectangle in page space, its 1-based number among the page's links, the pages of
  // a table). 0, 31 when cancelled, or the error.
  virtual int RectExportBox(int kind, const KVORect& rect, int number, int pageCount) {
    (void)kind, (void)rect, (void)number, (void)pageCount;
    return 31;
  }
  // A warning box over the main window.
  virtual void RectWarning(const std::string& text) { (void)text; }
};

// The four 10 x 10 pixel corner squares inside a rectangle, in the order top-left, top-right,
// bottom-left, bottom-right.
void GetCornerSquares(int x1, int y1, int x2, int y2, CorvanEdges out[4]);
double PointDistance(int ax, int ay, int bx, int by);

// The base of the rectangles the user drags over the pages (boxes and links, article beads,
// the zoom band): creating by a drag, moving, resizing by a corner, the inverting drag frame,
// repainting the rectangle's area on the visible pages and drawing its frame. What the
// rectangle stands for is the derived class's (the seven virtual operations). Tracked
// coordinates are scroll-area pixels.
class CCorvanRect {
 public:
  enum State : int { kIdle = 0, kCreating = 1, kMoving = 2, kResizing = 3 };
  CCorvanRect() { Reset(); }
  virtual ~CCorvanRect() = default;

  void SetView(CorvanRectHost* view) { view_ = view; }
  // Edges unset, no page, idle, unchanged.
  void Reset();
  // Left <= right and top <= bottom in the tracked and the saved rectangle.
  void Normalise();
  void GetTopLeft(int* x, int* y) const {
    *x = rect_.left;
    *y = rect_.top;
  }
  void GetBottomRight(int* x, int* y) const {
    *x = rect_.right;
    *y = rect_.bottom;
  }
  CorvanEdges GetRect() const { return rect_; }
  void SetTopLeft(int x, int y) {
    rect_.left = x;
    rect_.top = y;
  }
  void SetBottomRight(int x, int y) {
    rect_.right = x;
    rect_.bottom = y;
  }
  void SetBottom(int y) { rect_.bottom = y; }
  void SetRight(int x) { rect_.right = x; }
  void MarkChanged() { changed_ = 1; }
  bool IsChanged() const { return changed_ != 0; }
  void SetAttached(int flag) { attached_ = flag; }
  bool IsAttached() const { return attached_ != 0; }
  bool IsInverted() const { return inverted_ != 0; }
  int GetPage() const { return page_; }
  void SetPageIndex(int page) { page_ = page; }
  int GetState() const { return state_; }
  bool IsCreating() const { return state_ == kCreating; }
  bool IsMoving() const { return state_ == kMoving; }
  bool IsResizing() const { return state_ == kResizing; }
  // Every edge set, and (unless any size will do) at least 40 pixels wide or high.
  bool IsComplete(bool anySize) const;
  // Whether a drag frame is on screen.
  bool IsDragFrameShown() const { return dragShown_; }

  // ---- tracking: a begin call on the press, TrackTo or MoveBy on each move, an end call ----
  void BeginCreate(int x, int y);
  void BeginMove();
  // A press on a corner: the opposite corner becomes the anchor (stored as the top-left).
  void BeginResize(int x, int y);
  // The free corner follows the point beyond a 10-pixel dead zone around the anchor, kept on
  // the page; the drag frame follows.
  void TrackTo(int x, int y);
  // The whole rectangle moves, unless it would touch or leave the page.
  void MoveBy(int dx, int dy);
  // The end of a move or a resize: an unset edge takes the saved rectangle back. ApplyTrack's
  // result.
  int EndTrack();
  // 31 when nothing changed; else the old area repainted, Apply, the frame drawn: its result.
  int ApplyTrack();
  // The end of a creation drag on a page or a range: the derived class makes its object (null,
  // with error 31, when the mouse never left the dead zone).
  void* FinishOnPage(int mode, int page);
  void* Finish(int mode, int kind, const KVORange* range);

  // ---- drawing ----
  void DrawDragRect();
  void EraseDragRect();
  // Inverts the tracked area (drawing it again restores it).
  void InvertArea(bool on);
  // Repaints the object's area (grown by 10 pixels) on every visible page of its range.
  void Invalidate();

  // ---- geometry ----
  // 1 top-left, 2 top-right, 3 bottom-right, 4 bottom-left corner square under the point, 0 none.
  int HitCorner(int x, int y) const;
  // Strictly inside the page's layout rectangle.
  bool FitsInPage(const CorvanEdges& r) const;
  // Each edge kept within the page's layout rectangle (nothing without a page).
  void ClampToPage(CorvanEdges* r) const;

  // ---- what the rectangle stands for ----
  // The object's rectangle in the page's user space, its page range (owned by the object or
  // the class) and whether the mode may edit it. 0 or the error.
  virtual int GetPDFRect(KVORect* rect, const KVORange** range, int* editable);
  virtual void* Create(int mode, int kind, const KVORange* range);
  virtual void* CreateOnPage(int mode, int kind, int page);
  virtual int Apply();
  virtual void GetFrameColour(int* red, int* green, int* blue) const;
  // The object's one-pixel frame on its page: solid in the frame colour on the range's first
  // page, broken on its other pages (and, in white, when hatched is asked). True when drawn on
  // the range's first page.
  virtual bool DrawFrame(bool active, bool hatched, bool decorated);
  virtual bool IsValid() const;

 protected:
  // The object's rectangle on a page in scroll-area pixels (ordered); false when not shown.
  bool ObjectDocRect(int page, CorvanEdges* out);
  CorvanRectHost* view_ = nullptr;
  int firstDrag_ = 0;
  int page_ = -1;
  int attached_ = 0;
  int inverted_ = 0;
  int state_ = kIdle;
  int savedState_ = kIdle;
  int changed_ = 0;
  CorvanEdges lastDrag_{0, 0, 0, 0};
  bool dragShown_ = false;
  CorvanEdges rect_;
  CorvanEdges saved_;
  KVORange pageRange_{};  // the single page of FinishOnPage
};

// The zoom tool's band: tracked and framed only; it stands for nothing (never valid, black).
class CZoomRect : public CCorvanRect {
 public:
  int GetPDFRect(KVORect* rect, const KVORange** range, int* editable) override;
  void GetFrameColour(int* red, int* green, int* blue) const override;
};

// The frame colour of a box kind (the item's kind name; a link is "Link").
void annotRectColour(const char* kind, int rgb[3]);
// The box kind a box tool makes: 3 table box, 4 area box, 5 image box, 7 snapshot, 8 crop box;
// null for other modes.
const char* boxKindOfMode(int mode);

// The rectangle of the box tools: a Runway annotation item of the document (a box or a link)
// made by a drag, attached to be moved and resized, its new rectangle written back.
class CAnnotRect : public CCorvanRect {
 public:
  // Attaches the item (its rectangle becomes the tracked one on its page); null detaches.
  int SetPage(KVOAnnotItem* item);
  KVOAnnotItem* GetItem() const { return item_; }
  // The item's area repainted and the item let go.
  void Detach();
  // The attached item shown: its page gone to, the view centred on it, its area repainted.
  int ShowOnPage();
  // The tracked rectangle written to the item and its page; the old rectangle back when the
  // write fails. 0 or the error.
  int UpdateItemRect();
  // A new item of the mode's kind for the range from the tracked rectangle (on the range's
  // first page); null with error 24 for a mode that makes no box.
  KVOAnnotItem* CreateItem(int mode, int linkKind, const KVORange* range);
  // The box's page range chosen again from the view's current page (cut at the last page):
  // its text in *rangeText, the visible bit (bit 0) in *flags and the ignore-borders flag
  // updated. 0; 31 for a box without such a dialog or when cancelled.
  int EditPageRange(std::string* rangeText, int* flags, int* ignoreBorders);
  // The action of a box clicked in hand mode: an image box or snapshot exported as a picture,
  // a table box as a table; nothing for other kinds (0). A document that forbids extraction
  // gets a warning and no export. 0, 31 when cancelled, or the export's error.
  int Activate();
  // A link item of the kind (2 go to, 3 remote go to, 4 web address, 5 launch) for the range
  // text and rectangle (Runway order) on the page; a go-to link targets the view's current
  // page. Null for another kind.
  KVOAnnotItem* CreateLink(int linkKind, const char* rangeText, const KVORect* rect, int page);

  int GetPDFRect(KVORect* rect, const KVORange** range, int* editable) override;
  // The item made, written to its page and attached; null (nothing kept) when the rectangle
  // has no area or the write fails.
  void* Create(int mode, int linkKind, const KVORange* range) override;
  int Apply() override { return UpdateItemRect(); }
  void GetFrameColour(int* red, int* green, int* blue) const override;
  bool IsValid() const override { return item_ != nullptr; }

 private:
  // The go-to destination of a new link: the view's current page, fitted, at the view's point
  // and zoom, or the visible rectangle (the link editor's view kind).
  void SetGoToTarget(KVOAnnotItem* item, int page);

  KVOAnnotItem* item_ = nullptr;
  KVORange range_{};  // the item's range as GetPDFRect hands it out
};

// The article tool's rectangle: one bead of an article thread (a ring of beads, each a
// rectangle on a page), drawn, moved and resized; a drag makes a new bead, of a new thread or,
// while continuing, of the attached bead's thread after it. Threads and beads belong to the
// document; the rectangle only keeps references.
class CArticleRect : public CCorvanRect {
 public:
  // Attaches the bead (its rectangle becomes the tracked one on its page), continuing ended;
  // null detaches. Whether a bead is attached afterwards.
  bool SetBead(IPDict* bead);
  IPDict* GetBead() const { return bead_; }
  IPDict* GetThread() const { return thread_; }
  bool IsContinuing() const { return continuing_ != 0; }
  void SetContinuing(int flag) { continuing_ = flag; }
  // The bead is the attached one or of its thread.
  bool IsInThread(IPDict* bead) const;
  // Within 10 pixels of the "+" mark of the attached bead (20 left of its right edge, 10 above
  // its bottom).
  bool IsOnPlus(int x, int y) const;
  // A drag for a new bead (of the attached bead's thread while continuing).
  void BeginNewBead(int x, int y);
  void BeginMoveBead();
  // The bead's frame and, in the article tool when active, its corner squares and "+" mark.
  // 1 when drawn on the bead's page.
  int DrawArticle(bool active, bool hatched);
  // The tracked rectangle made a bead on the view's current page: after the attached bead
  // while continuing (at the thread's end when that fails, or when it is the last), else the
  // first bead of a new thread titled "Untitled". A new thread that gets no bead is deleted
  // again. The new bead, or null.
  IPDict* AddBeadFromRect();
  // The last bead of the thread's ring (a damaged ring ends at a bead met before); null
  // without a thread or beads.
  static IPDict* GetLastBead(IPDict* thread);
  // The bead removed (the whole thread when it is its only bead): the bead to select next
  // (never the thread's first when another follows), or null.
  IPDict* DeleteBead(IPDoc* doc, IPDict* bead);
  // The delete dialog's answer carried out: 1 the attached bead, 2 the beads first..last of
  // its thread (0-based numbers), 3 its beads on pages first..last (0-based), 4 the whole
  // thread. 0, or the error (choice 1: when no bead is left attached).
  int DeleteByChoice(int choice, int first, int last);
  // The article dialogs (the program's, not built into the tests): the thread's properties
  // (0, or 31 when cancelled; continuing ends on OK), and the delete dialog carried out (31
  // when cancelled).
  int EditProperties();
  int DeleteWithDialog();

  int GetPDFRect(KVORect* rect, const KVORange** range, int* editable) override;
  void* Create(int mode, int kind, const KVORange* range) override;
  void* CreateOnPage(int mode, int kind, int page) override;
  int Apply() override;
  void GetFrameColour(int* red, int* green, int* blue) const override;
  bool IsValid() const override { return bead_ != nullptr; }

 private:
  IPDoc* Document() const { return view_ ? view_->RectPDDoc() : nullptr; }
  IPDict* bead_ = nullptr;
  IPDict* thread_ = nullptr;
  int continuing_ = 0;
  static KVORange range_;  // the bead's page as GetPDFRect hands it out
};
