// The box with handles that the object tool draws around the selection and the crop tool uses
// as its crop box. TarvoSelectRect holds the geometry: a quad in page space (the page's
// unrotated user space) on one page, its client rectangle, the eight handles, the drag in
// progress (move, resize on a handle, rotation about the centre or a set origin, snapped to
// 45-degree steps near them), the quad before a nudge, XOR drawing on its view's feedback
// layer, and the position or size it shows in the status bar while it is dragged. CTaviSelectRect ties it to the document's engine selection: handles only where the
// selection allows them (locked-left documents, "NoTextResize", guides), and the start of a
// drag from a client point. Corner order of the quad is that of KVOQuad as the page is shown
// (0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right on screen). Handle codes: 1 top-left,
// 2 top-right, 3 bottom-left, 4 bottom-right, 5 left, 6 right, 7 bottom, 8 top (5 and 6 are
// the ends of a line in handle set 4). GUI-free: it draws through TaviToolView.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "windows/source/tavi/TaviToolView.h"
#include <string>
#include <vector>

struct IPDoc;
struct IPSelect;

// The quad, corners in the order the page is shown, whose client extent is that of the page
// rectangle's corners (all zero when the view cannot place the page).
KVOQuad taviScreenQuad(TaviToolView* view, int page, const KVORect& pageRect);
// The status text of a move (string 524): the box's left and top from the left and top of the
// page's crop box, and the move so far (page units, y up), in the view's ruler unit.
std::string taviPositionText(TaviToolView* view, int page, const KVORect& box, const KVOPoint& moved);

class TarvoSelectRect {
 public:
  enum DragKind { kNoDrag = 0, kMove = 1, kResize = 2, kRotate = 3 };
  // Handle sets: 1 the box with eight handles, 2 the four edge handles, 4 a line's two ends.
  enum HandleSet { kBox = 1, kEdges = 2, kLine = 4 };

  TarvoSelectRect();
  virtual ~TarvoSelectRect() = default;

  // quad and client may be empty; origin and preNudge may be null.
  void SetUp(TaviToolView* view, const KVOQuad& quad, const KVOPoint* origin, const KVOQuad* preNudge, bool lockLeft,
                int handleSet, int page, const KVORect& client, uint32_t pen);
  // The handles' quad on the page; the client rectangle follows and the page rotation is
  // taken from the document.
  void SetQuad(const KVOQuad& quad, int page);
  // Empties quad and rectangle, ends any drag (the drawing is dropped, not erased).
  void Reset();
  bool IsClientEmpty() const;
  const KVOQuad& GetQuad() const { return quad_; }
  const KVOQuad& GetPreNudgeQuad() const { return preNudge_; }
  int GetPage() const { return page_; }
  int GetRotation() const { return rotation_; }  // the page's, 0, 90, 180 or 270
  int GetDragKind() const { return kind_; }
  int GetActiveHandle() const { return handle_; }
  bool GetLockLeft() const { return lockLeft_; }
  // The client rectangle {top, left, bottom, right} with top < bottom (pixels grow down).
  const KVORect& GetClientRect() const { return client_; }
  // The client centre of a handle.
  KVOPoint HandleCentre(int handle) const;

  // The handle under a client point (within 4 pixels) among those of the handle set, 0 none.
  int HitHandle(const KVOPoint& client) const;
  // As HitHandle, in the order 1, 8, 5, 2, 3, 4, 6, 7, leaving out the handles the lock-left
  // rule fixes.
  int HitHandleUnlocked(const KVOPoint& client) const;
  // Which corner of the client rectangle a corner handle (1-4) now sits at: 1 top left, 2 top
  // right, 3 bottom left, 4 bottom right (a box dragged through itself swaps them).
  int ScreenCorner(int handle) const;
  bool InsideQuad(const KVOPoint& client) const;
  // Whether lock-left fixes the handle's edge on this page rotation (left edge fixed at 0,
  // top at 270, bottom at 90, right at 180).
  bool HandleFixedByLock(int handle) const;

  // The start of a drag at a client point; the derived record decides what starts.
  virtual int StartAt(const KVOPoint& client, int count, bool requireNonEmpty) = 0;
  // Starts a move when the point lies inside the quad: 1, else 0.
  int BeginMoveIfInside(const KVOPoint& client);
  void BeginMove(const KVOPoint& client);
  void BeginResize(int handle, const KVOPoint& client);
  void BeginRotate(const KVOPoint& client);
  // The drag so far, to a client point: the quad moves with it (the box's drawing follows
  // when it is shown).
  void MoveTo(const KVOPoint& client);
  // The dragged handle's edges follow the point, the opposite ones stay; keepProportions (a
  // corner) keeps the start box's aspect.
  void ResizeTo(const KVOPoint& client, bool keepProportions);
  // The quad turns about the origin (or its centre) by the angle the point made; with snap
  // the angle goes to the nearest multiple of 45 degrees within 10 degrees of it.
  void RotateTo(const KVOPoint& client, bool snap);
  void EndMove();
  void EndResize(bool redraw);
  void EndRotate();
  double GetAngle() const { return angle_; }  // degrees of the rotation in progress
  void SetOrigin(const KVOPoint& pagePoint);
  bool GetOrigin(KVOPoint* out) const;
  // After a finished rotation: the centre it turned about (true; it stays set). Otherwise the
  // centre is dropped (false).
  bool TakeOrigin(KVOPoint* out);
  void ResetRotation();
  // The client rectangle {top, left, bottom, right}; during a rotation it bounds the turned
  // quad.
  void GetBounds(KVORect* out) const;
  // The drag so far in page units (the point now less the point it started at).
  void GetMoveDelta(KVOPoint* out) const;
  // The pointer moved by 0.0005 page units or more since the drag started.
  bool HasMoved() const;
  // Keeps the quad as it was before a series of nudges.
  void SavePreNudge() { preNudge_ = quad_; }
  // Moves the quad by (dx, dy) page units as the page is shown (up is up on screen); lock-left
  // keeps the horizontal place on unrotated and upside-down pages. The result becomes the
  // drag's start quad.
  void MoveBy(float dx, float dy);
  // The cursor of a handle: 1 for the north-west/south-east diagonal, 2 north-east/south-west,
  // 3 left-right, 4 up-down, 0 none; corners follow the box's turn.
  int CursorCode(int handle) const;

  // XOR drawing: shows or hides the box (outline, and handle squares with handles).
  void Draw(bool showHandles, bool outlineOnly);
  // The status text of a move: string 524 with the quad's left and top from the page box's
  // left and top and the drag so far, in the ruler unit.
  std::string PositionText() const;
  // Removes the box's drawing when it is shown; shows it again.
  void Hide();
  bool IsShown() const { return shown_; }
  // The view painted its page afresh (the layer is empty): the box counts as not shown.
  void Forget() {
    shown_ = false;
    drawn_.clear();
  }

 protected:
  void Recompute();
  void ShowPosition() const;
  TaviToolView* view_ = nullptr;
  KVOQuad quad_{};
  KVOQuad preNudge_{};
  KVOQuad startQuad_{};
  KVORect client_{};
  KVORect startClient_{};
  KVOPoint press_{};
  KVOPoint origin_{};
  bool hasOrigin_ = false;
  bool keepOrigin_ = false;  // a rotation ended: TakeOrigin hands out the centre
  KVOPoint startPoint_{}, currentPoint_{};  // page space, the drag's start and the pointer now
  int kind_ = kNoDrag;
  int handle_ = 0;
  int handleSet_ = kBox;
  bool lockLeft_ = false;
  int rotation_ = 0;
  int page_ = -1;
  double angle_ = 0;
  uint32_t pen_ = 0;
  bool shown_ = false;
  bool shownHandles_ = false;
  std::vector<TaviXorShape> drawn_;  // the shapes on the feedback layer while shown
};

// The frame of an edited text block: its four edge handles and, on its right edge, the small
// link square from which the text goes on into another block (handle code 9).
class GalleyFrameRect : public TarvoSelectRect {
 public:
  using TarvoSelectRect::Draw;
  // Pen RGB(80, 200, 220), edge handles only, lock-left as the view's restriction "LockLeft".
  void Init(TaviToolView* view, void* galley, int page, const KVORect& client, const KVOQuad& quad);
  // The client rectangle and the quad; the link square is hidden.
  void SetGeometry(float left, float top, float right, float bottom, const KVOQuad& quad);
  // The handle under the point (the left edge's not while lock-left fixes it); 9 on the
  // shown link square; 0 none.
  int HitTest(const KVOPoint& client);
  // Starts a resize on a hit handle (not on the link square); 1 on any hit.
  int Track(const KVOPoint& client);
  int StartAt(const KVOPoint& client, int count, bool requireNonEmpty) override;
  // The frame (handles when the user may edit) and, unless outline only, the link square.
  void Draw(bool outlineOnly);
  // The link square of the block whose rectangle (page space) is given.
  void DrawLinkSquare(const KVORect& galleyRect);
  void MoveTo(const KVOPoint& client) { TarvoSelectRect::MoveTo(client); }
  void ResizeTo(const KVOPoint& client) { TarvoSelectRect::ResizeTo(client, false); }
  // A resize by the handle (its centre the starting point).
  void StartResize(int handle);
  void SetLinkShown(bool shown) { linkShown_ = shown; }
  bool IsLinkShown() const { return linkShown_; }
  void* GetGalley() const { return galley_; }
  const KVORect& GetLinkSquare() const { return link_; }
  int GetLastHit() const { return lastHit_; }

 private:
  bool linkShown_ = false;
  void* galley_ = nullptr;
  KVORect link_{};  // client pixels
  int lastHit_ = 0;
};

// The selection-aware box of the object and crop tools.
class CTaviSelectRect : public TarvoSelectRect {
 public:
  using TarvoSelectRect::Draw;
  // No guides yet (the handles may show).
  CTaviSelectRect();
  // Pen RGB(80, 200, 220); takes the document's selection.
  void Init(TaviToolView* view, IPDoc* doc, const KVOQuad& quad, const KVOPoint* origin, const KVOQuad* preNudge,
            bool lockLeft, int handleSet, int page, const KVORect& client);
  void SetGuideFlags(int flags) { guideFlags_ = static_cast<uint8_t>(flags); }
  // An empty client rectangle, unless the selection is vertical lines on one x or horizontal
  // lines on one y.
  bool IsEmptyBox() const;
  // The selection holds text and the user restriction "NoTextResize" is set.
  bool RefusesTextResize() const;
  // The handle under the point: 0 for an empty box or refused text resizing.
  int HandleAt(const KVOPoint& client) const;
  // The handles only (not the inside), without the ones lock-left fixes; 0 for an empty box
  // when required.
  int HitTest(const KVOPoint& client, bool requireNonEmpty) const;
  // On a handle: a resize starts unless lock-left is on with more than one item (1 either
  // way); inside the quad without lock-left: a move (1); else 0.
  int StartAt(const KVOPoint& client, int count, bool requireNonEmpty) override;
  // As StartAt, but the move starts when a selected object lies under the page point.
  int StartAtSelection(const KVOPoint& client, const KVOPoint& pagePoint, int count);
  bool MayShowHandles() const;
  void Draw(bool outlineOnly);
  void MoveTo(const KVOPoint& client) { TarvoSelectRect::MoveTo(client); }
  void ResizeTo(const KVOPoint& client, bool keep) { TarvoSelectRect::ResizeTo(client, keep); }
  void RotateTo(const KVOPoint& client, bool snap) { TarvoSelectRect::RotateTo(client, snap); }
  IPSelect* GetSelection() const { return select_; }

 private:
  int StartOnHandle(int handle, const KVOPoint& client, int count);
  IPSelect* select_ = nullptr;
  uint8_t guideFlags_ = 0;
};
