// The selection box with handles: geometry, drags, XOR drawing and the status text of a drag,
// and its selection-aware form of the object and crop tools.
#include "windows/source/tavi/TaviSelectRect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipvisual.h"

namespace {
constexpr float kHandleHit = 4;     // pixels around a handle's centre that hit it
constexpr float kHandleHalf = 3;    // half the side of a drawn handle square, pixels
constexpr double kSnapStep = 45;    // rotation snap step, degrees
constexpr double kSnapWithin = 10;  // a snap happens within this many degrees of a step
constexpr float kMovedBy = 0.0005f;  // page units of pointer travel that count as a move

// The ruler units as the status text names them, points per unit; rows follow the
// preferences' "Ruler Units" (inches, centimetres, millimetres, points, picas).
struct PositionUnit {
  const char* name;
  double points;
};
// The row order is a contract: taviPositionText indexes this table with the view's RulerUnitIndex
// and falls back to row 1, centimetres, when the index is out of range.
const PositionUnit kPositionUnits[] = {
    {"Inches", 72}, {"Centimeters", 28.3465}, {"Millimeters", 2.83465}, {"Points", 1}, {"Picas", 12}};

KVOPoint mid(const KVOPoint& a, const KVOPoint& b) { return KVOPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Rotates p about c by the standard rotation formula, counterclockwise for a positive angle where
// y grows upwards, as in page space. The sums are done in double and narrowed to float only at the
// end.
KVOPoint turn(const KVOPoint& p, const KVOPoint& c, double radians) {
  double s = std::sin(radians), co = std::cos(radians);
  double dx = p.x - c.x, dy = p.y - c.y;
  return KVOPoint{static_cast<float>(c.x + dx * co - dy * s), static_cast<float>(c.y + dx * s + dy * co)};
}

// Whether a point lies inside a convex four-cornered polygon (either winding).
bool insideQuad(const KVOPoint c[4], const KVOPoint& p) {
  // Each edge's cross product tells on which side of it the point lies, and all four must agree.
  // For the square (0,0), (0,10), (10,10), (10,0) the point (5,5) gives -50 four times and is
  // inside; (15,5) gives -150, -50, then +50 and is outside.
  int sign = 0;
  for (int i = 0; i < 4; i++) {
    const KVOPoint& a = c[i];
    const KVOPoint& b = c[(i + 1) % 4];
    double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    // A point exactly on an edge's line takes neither side, so points on the border count as
    // inside.
    if (s == 0) continue;
    if (sign == 0) sign = s;
    else if (s != sign) return false;
  }
  return true;
}
}  // namespace

// Takes the rectangle to client pixels, finds its upright extent there and converts that extent's
// corners back. On a rotated page the corners therefore still come out in screen order, with index
// 0 at the bottom left as seen, which the handle codes depend on.
KVOQuad taviScreenQuad(TaviToolView* view, int page, const KVORect& pageRect) {
  KVORect b = pageRect;
  if (b.left > b.right) std::swap(b.left, b.right);
  if (b.bottom > b.top) std::swap(b.bottom, b.top);
  KVOPoint c[4] = {view->PageToClient(page, {b.left, b.bottom}), view->PageToClient(page, {b.left, b.top}),
                   view->PageToClient(page, {b.right, b.top}), view->PageToClient(page, {b.right, b.bottom})};
  float l = c[0].x, r = c[0].x, t = c[0].y, bo = c[0].y;
  for (const KVOPoint& p : c) {
    l = std::min(l, p.x), r = std::max(r, p.x);
    t = std::min(t, p.y), bo = std::max(bo, p.y);
  }
  // Client y grows downwards, so bo, the largest y, is the bottom edge on screen.
  KVOPoint screen[4] = {{l, bo}, {l, t}, {r, t}, {r, bo}};
  KVOQuad q{};
  for (int i = 0; i < 4; i++)
    if (!view->ClientToPage(page, screen[i], &q.p[i])) return KVOQuad{};
  return q;
}

TarvoSelectRect::TarvoSelectRect() = default;

void TarvoSelectRect::SetUp(TaviToolView* view, const KVOQuad& quad, const KVOPoint* origin,
                               const KVOQuad* preNudge, bool lockLeft, int handleSet, int page, const KVORect& client,
                               uint32_t pen) {
  view_ = view;
  pen_ = pen;
  lockLeft_ = lockLeft;
  handleSet_ = handleSet;
  hasOrigin_ = origin != nullptr;
  keepOrigin_ = false;
  origin_ = origin ? *origin : KVOPoint{};
  startPoint_ = currentPoint_ = KVOPoint{};
  preNudge_ = preNudge ? *preNudge : KVOQuad{};
  kind_ = kNoDrag;
  handle_ = 0;
  angle_ = 0;
  shown_ = false;
  // The shapes are forgotten without being XORed off the layer, so a box that is still shown has
  // to be hidden before it is set up again.
  drawn_.clear();
  page_ = page;
  quad_ = quad;
  client_ = client;
  // With a real quad and page the client rectangle is worked out anew and the one passed in is
  // replaced. The caller's rectangle survives only for a zero quad or a negative page.
  if (!kvoQuadIsZero(&quad_) && page_ >= 0) Recompute();
}

// Must run after every change of quad_ or page_: hit tests, ScreenCorner and the lock-left rule
// read client_ and rotation_, which are derived here.
void TarvoSelectRect::Recompute() {
  rotation_ = 0;
  IPDoc* doc = view_ ? view_->GetDocument() : nullptr;
  if (doc && page_ >= 0) {
    QuadSpace qs{};
    ipDocGetPageQuadSpace(doc, page_, &qs);
    // The quad space counts quarter turns, so 3 becomes 270, the form HandleFixedByLock compares
    // with.
    rotation_ = qs.rotation * 90;
  }
  if (kvoQuadIsZero(&quad_) || !view_ || page_ < 0) {
    client_ = KVORect{};
    return;
  }
  KVOPoint c[4];
  for (int i = 0; i < 4; i++) c[i] = view_->PageToClient(page_, quad_.p[i]);
  // KVORect is filled as top, left, bottom, right, hence y before x. The rectangle starts as the
  // first corner alone and the loop widens it to the other three.
  client_ = KVORect{c[0].y, c[0].x, c[0].y, c[0].x};
  for (int i = 1; i < 4; i++) {
    client_.top = std::min(client_.top, c[i].y);
    client_.bottom = std::max(client_.bottom, c[i].y);
    client_.left = std::min(client_.left, c[i].x);
    client_.right = std::max(client_.right, c[i].x);
  }
}

void TarvoSelectRect::SetQuad(const KVOQuad& quad, int page) {
  quad_ = quad;
  page_ = page;
  Recompute();
}

void TarvoSelectRect::Reset() {
  quad_ = KVOQuad{};
  startPoint_ = currentPoint_ = KVOPoint{};
  client_ = KVORect{};
  kind_ = kNoDrag;
  handle_ = 0;
  angle_ = 0;
  shown_ = false;
  drawn_.clear();
}

bool TarvoSelectRect::IsClientEmpty() const {
  // Written as "not greater than zero" so that an inverted rectangle or a NaN extent also counts
  // as empty. One missing dimension is enough.
  return !(client_.right - client_.left > 0) || !(client_.bottom - client_.top > 0);
}

KVOPoint TarvoSelectRect::HandleCentre(int handle) const {
  if (!view_ || page_ < 0) return KVOPoint{};
  KVOPoint c[4];
  for (int i = 0; i < 4; i++) c[i] = view_->PageToClient(page_, quad_.p[i]);
  // A line's quad holds each end twice, p[0] with p[1] and p[2] with p[3], so one corner of each
  // pair gives the end.
  if (handleSet_ == kLine) return handle == 6 ? c[2] : c[0];
  switch (handle) {
    case 1: return c[1];
    case 2: return c[2];
    case 3: return c[0];
    case 4: return c[3];
    case 5: return mid(c[0], c[1]);
    case 6: return mid(c[2], c[3]);
    case 7: return mid(c[0], c[3]);
    case 8: return mid(c[1], c[2]);
    default: return KVOPoint{};
  }
}

// Lists the edge handle and the two corner handles on the side that holds the page's left edge as
// shown. On a page turned by 270 that side is the top, hence 1, 2 and 8.
bool TarvoSelectRect::HandleFixedByLock(int handle) const {
  if (!lockLeft_) return false;
  switch (rotation_) {
    case 0: return handle == 1 || handle == 3 || handle == 5;
    case 270: return handle == 1 || handle == 2 || handle == 8;
    case 90: return handle == 3 || handle == 4 || handle == 7;
    case 180: return handle == 2 || handle == 4 || handle == 6;
    default: return false;
  }
}

int TarvoSelectRect::HitHandle(const KVOPoint& client) const {
  // Without this test a zero quad would still produce handle positions, and a click near them
  // would count as a hit.
  if (kvoQuadIsZero(&quad_)) return 0;
  // Handle codes are laid out so that each set is a range: 1 to 8 for the box, 5 to 8 for the
  // edges, 5 and 6 for a line. Corners come first, so on a tiny box they win over the edges they
  // overlap.
  int first = handleSet_ == kBox ? 1 : 5;
  int last = handleSet_ == kLine ? 6 : 8;
  for (int h = first; h <= last; h++) {
    KVOPoint c = HandleCentre(h);
    if (std::fabs(c.x - client.x) <= kHandleHit && std::fabs(c.y - client.y) <= kHandleHit) return h;
  }
  return 0;
}

int TarvoSelectRect::HitHandleUnlocked(const KVOPoint& client) const {
  if (kvoQuadIsZero(&quad_)) return 0;
  static const int kOrder[] = {1, 8, 5, 2, 3, 4, 6, 7};
  for (int h : kOrder) {
    bool inSet = handleSet_ == kBox || (handleSet_ == kEdges && h >= 5) || (handleSet_ == kLine && (h == 5 || h == 6));
    // A fixed handle is skipped rather than ending the search, so a free handle overlapping it can
    // still be hit. On an upright page with lock-left, a click on the top left corner of a box 6
    // pixels wide finds handle 8, whose centre is 3 pixels away.
    if (!inSet || HandleFixedByLock(h)) continue;
    KVOPoint c = HandleCentre(h);
    if (std::fabs(c.x - client.x) <= kHandleHit && std::fabs(c.y - client.y) <= kHandleHit) return h;
  }
  return 0;
}

int TarvoSelectRect::ScreenCorner(int handle) const {
  // Compared by the handle square's left and top, as it is drawn.
  KVOPoint c = HandleCentre(handle);
  bool right = std::trunc(c.x - kHandleHalf) > client_.left;
  bool below = std::trunc(c.y - kHandleHalf) > client_.top;
  // Right adds 1 and below adds 2, giving the corner codes 1 to 4. With the rectangle's left at
  // 100, a handle centred at 200 compares 197 and is right, while one centred at 103 compares 100
  // and still counts as left.
  return 1 + (right ? 1 : 0) + (below ? 2 : 0);
}

bool TarvoSelectRect::InsideQuad(const KVOPoint& client) const {
  if (kvoQuadIsZero(&quad_) || !view_) return false;
  KVOPoint c[4];
  for (int i = 0; i < 4; i++) c[i] = view_->PageToClient(page_, quad_.p[i]);
  return insideQuad(c, client);
}

int TarvoSelectRect::BeginMoveIfInside(const KVOPoint& client) {
  if (!InsideQuad(client)) return 0;
  BeginMove(client);
  return 1;
}

// Records the starting state that MoveTo measures from. Auto-scrolling begins here and runs until
// EndMove stops it, so the two calls have to be paired.
void TarvoSelectRect::BeginMove(const KVOPoint& client) {
  kind_ = kMove;
  handle_ = 0;
  press_ = client;
  startQuad_ = quad_;
  startClient_ = client_;
  startPoint_ = currentPoint_ = KVOPoint{};
  if (view_) view_->ClientToPage(page_, client, &startPoint_);
  currentPoint_ = startPoint_;
  // ShowPosition stays silent unless kind_ is kMove, so it has to come after kind_ and both points
  // are set.
  ShowPosition();
  if (view_) view_->StartAutoScroll();
}

// Takes the handle as given without consulting lock-left; leaving out fixed handles is the job of
// the hit tests. startClient_ is kept because ResizeTo works in client pixels.
void TarvoSelectRect::BeginResize(int handle, const KVOPoint& client) {
  kind_ = kResize;
  handle_ = handle;
  press_ = client;
  startQuad_ = quad_;
  startClient_ = client_;
  startPoint_ = KVOPoint{};
  if (view_) view_->ClientToPage(page_, client, &startPoint_);
  currentPoint_ = startPoint_;
  if (view_) view_->StartAutoScroll();
}

// Unlike the other two drags this one starts no auto-scroll and leaves startPoint_ and
// currentPoint_ alone, so HasMoved and GetMoveDelta say nothing about a rotation.
void TarvoSelectRect::BeginRotate(const KVOPoint& client) {
  kind_ = kRotate;
  handle_ = 0;
  press_ = client;
  startQuad_ = quad_;
  angle_ = 0;
  keepOrigin_ = false;
}

void TarvoSelectRect::MoveTo(const KVOPoint& client) {
  if (kind_ != kMove || !view_) return;
  KVOPoint a, b;
  if (!view_->ClientToPage(page_, press_, &a) || !view_->ClientToPage(page_, client, &b)) return;
  float dx = b.x - a.x, dy = b.y - a.y;
  // Lock-left: the fixed side keeps its place on pages shown upright or upside down.
  if (lockLeft_ && (rotation_ == 0 || rotation_ == 180)) dx = 0;
  // Each step starts again from startQuad_ with the whole travel since the press, so rounding does
  // not build up however many times the pointer moves.
  quad_ = startQuad_;
  kvoQuadOffset(&quad_, dx, dy);
  // Built from the offset after lock-left has been applied, so the status text and HasMoved report
  // what the box did, not what the pointer did.
  currentPoint_ = KVOPoint{startPoint_.x + dx, startPoint_.y + dy};
  // Hide clears shown_, so the flag is read first. Only the outline is drawn again during the
  // drag; the handle squares stay away until a later Draw asks for them.
  bool redraw = shown_;
  if (redraw) Hide();
  Recompute();
  if (redraw) Draw(false, true);
  ShowPosition();
}

void TarvoSelectRect::ResizeTo(const KVOPoint& client, bool keepProportions) {
  if (kind_ != kResize || !view_) return;
  KVORect r = startClient_;
  int h = handle_;
  if (handleSet_ == kLine) {
    // A line's end follows the point; the other stays.
    KVOPoint p;
    if (!view_->ClientToPage(page_, client, &p)) return;
    currentPoint_ = p;
    quad_ = startQuad_;
    // Both corners of the pair move together, otherwise the line's quad would open into a
    // triangle.
    if (h == 6) quad_.p[2] = quad_.p[3] = p;
    else quad_.p[0] = quad_.p[1] = p;
  } else {
    // Each edge follows the pointer if the handle touches it: corner 1 moves left and top, edge
    // handle 5 moves left alone.
    if (h == 1 || h == 3 || h == 5) r.left = client.x;
    if (h == 2 || h == 4 || h == 6) r.right = client.x;
    if (h == 1 || h == 2 || h == 8) r.top = client.y;
    if (h == 3 || h == 4 || h == 7) r.bottom = client.y;
    float w0 = startClient_.right - startClient_.left, h0 = startClient_.bottom - startClient_.top;
    // Edge handles change one dimension and are left out here. The checks on w0 and h0 also keep
    // the divisions below from dividing by zero.
    if (keepProportions && h >= 1 && h <= 4 && w0 > 0 && h0 > 0) {
      // The larger of the two scales, about the opposite corner.
      float sx = std::fabs(r.right - r.left) / w0, sy = std::fabs(r.bottom - r.top) / h0;
      // A start box of 100 by 50 dragged to 150 by 60 has scales 1.5 and 1.2; the larger wins and
      // the box becomes 150 by 75.
      float s = std::max(sx, sy);
      float fx = (h == 1 || h == 3) ? startClient_.right : startClient_.left;
      float fy = (h == 1 || h == 2) ? startClient_.bottom : startClient_.top;
      float mx = (h == 1 || h == 3) ? r.left : r.right;
      float my = (h == 1 || h == 2) ? r.top : r.bottom;
      // The sign keeps the box on the side of the fixed corner where the pointer is, so it can be
      // dragged through itself and still keep its proportions.
      float nx = fx + (mx < fx ? -1 : 1) * w0 * s, ny = fy + (my < fy ? -1 : 1) * h0 * s;
      r = KVORect{std::min(fy, ny), std::min(fx, nx), std::max(fy, ny), std::max(fx, nx)};
    }
    // After a drag past the opposite edge the sides are put in order again, so the quad's corners
    // keep their screen meaning.
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    view_->ClientToPage(page_, client, &currentPoint_);
    KVOPoint c[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
    // The corners are collected in a separate quad, so if one cannot be converted the return below
    // leaves quad_ as the previous step had it.
    KVOQuad q{};
    for (int i = 0; i < 4; i++)
      if (!view_->ClientToPage(page_, c[i], &q.p[i])) return;
    quad_ = q;
  }
  bool redraw = shown_;
  if (redraw) Hide();
  Recompute();
  if (redraw) Draw(false, true);
}

void TarvoSelectRect::RotateTo(const KVOPoint& client, bool snap) {
  if (kind_ != kRotate || !view_) return;
  KVOPoint a, b;
  if (!view_->ClientToPage(page_, press_, &a) || !view_->ClientToPage(page_, client, &b)) return;
  KVOPoint c = origin_;
  if (!hasOrigin_) {
    // Without a set origin the box turns about the mean of its starting corners. Using quad_
    // instead would let rounding shift the centre during the drag.
    c = KVOPoint{0, 0};
    for (const KVOPoint& p : startQuad_.p) c.x += p.x / 4, c.y += p.y / 4;
  }
  // The difference of two atan2 results can pass half a turn, so the loops bring it into the range
  // above -180 up to 180. From 170 degrees to -170 the difference is -340, which becomes 20.
  double deg = kvoRadToDeg(std::atan2(b.y - c.y, b.x - c.x) - std::atan2(a.y - c.y, a.x - c.x));
  while (deg > 180) deg -= 360;
  while (deg <= -180) deg += 360;
  if (snap) {
    // 52 degrees is 7 from 45 and snaps; 57 is 12 away and stays. Snapping follows the range
    // correction, so -175 ends as -180, not 180.
    double step = std::round(deg / kSnapStep) * kSnapStep;
    if (std::fabs(deg - step) <= kSnapWithin) deg = step;
  }
  angle_ = deg;
  for (int i = 0; i < 4; i++) quad_.p[i] = turn(startQuad_.p[i], c, kvoDegToRad(deg));
  bool redraw = shown_;
  if (redraw) Hide();
  Recompute();
  if (redraw) Draw(false, true);
}

// The quad stays where the drag left it, and the start and current points are kept, so HasMoved
// and GetMoveDelta can still be asked afterwards.
void TarvoSelectRect::EndMove() {
  kind_ = kNoDrag;
  if (view_) view_->StopAutoScroll();
}

void TarvoSelectRect::EndResize(bool redraw) {
  kind_ = kNoDrag;
  handle_ = 0;
  if (view_) view_->StopAutoScroll();
  if (redraw) Draw(true, false);
}

// Clears the angle, so GetAngle has to be read before this call. The flag raised here lets the
// next TakeOrigin keep the centre.
void TarvoSelectRect::EndRotate() {
  kind_ = kNoDrag;
  angle_ = 0;
  keepOrigin_ = true;
}

void TarvoSelectRect::SetOrigin(const KVOPoint& pagePoint) {
  origin_ = pagePoint;
  hasOrigin_ = true;
}

bool TarvoSelectRect::GetOrigin(KVOPoint* out) const {
  if (hasOrigin_ && out) *out = origin_;
  return hasOrigin_;
}

// Works once per finished rotation: the first call uses up keepOrigin_ and leaves the centre set,
// while a further call drops it. A rotation about the computed centre has no origin to give, so it
// returns false and leaves out untouched.
bool TarvoSelectRect::TakeOrigin(KVOPoint* out) {
  if (keepOrigin_) {
    keepOrigin_ = false;
    if (hasOrigin_ && out) *out = origin_;
    return hasOrigin_;
  }
  hasOrigin_ = false;
  return false;
}

void TarvoSelectRect::GetBounds(KVORect* out) const {
  // The client rectangle follows the quad, which turns while a rotation is dragged.
  if (out) *out = client_;
}

void TarvoSelectRect::GetMoveDelta(KVOPoint* out) const {
  if (out) *out = KVOPoint{currentPoint_.x - startPoint_.x, currentPoint_.y - startPoint_.y};
}

// The axes are tested separately, so 0.0004 on both still counts as no move.
bool TarvoSelectRect::HasMoved() const {
  return std::fabs(currentPoint_.x - startPoint_.x) >= kMovedBy ||
         std::fabs(currentPoint_.y - startPoint_.y) >= kMovedBy;
}

std::string taviPositionText(TaviToolView* view, int page, const KVORect& box, const KVOPoint& moved) {
  if (!view) return std::string();
  KVORect crop{};
  IPDoc* doc = view->GetDocument();
  // If there is no document or page the crop box stays zero and the distances are taken from the
  // page space origin. A page that was obtained is released once its box is read.
  if (IPPage* p = doc && page >= 0 ? ipDocGetPage(doc, page) : nullptr) {
    ipPageGetCropBox(p, &crop);
    ipPageRelease(p);
  }
  float left = std::min(box.left, box.right), top = std::max(box.top, box.bottom);
  // Page y grows upwards, so the distance from the top is pageTop less top. With a crop top of 792
  // and a box top of 720 the text shows 72 points, or 1.00 in inches.
  float pageLeft = std::min(crop.left, crop.right), pageTop = std::max(crop.top, crop.bottom);
  int unit = view->RulerUnitIndex();
  if (unit < 0 || unit >= static_cast<int>(sizeof kPositionUnits / sizeof kPositionUnits[0])) unit = 1;
  const PositionUnit& u = kPositionUnits[unit];
  char text[256];
  // String 524.
  std::snprintf(text, sizeof text, "Left= %.2f Top=%.2f dX= %.2f dY= %.2f %s", (left - pageLeft) / u.points,
                (pageTop - top) / u.points, moved.x / u.points, moved.y / u.points, u.name);
  return text;
}

std::string TarvoSelectRect::PositionText() const {
  if (!view_ || kvoQuadIsZero(&quad_)) return std::string();
  KVORect b{};
  kvoQuadBBox(&b, &quad_);
  return taviPositionText(view_, page_, b, KVOPoint{currentPoint_.x - startPoint_.x, currentPoint_.y - startPoint_.y});
}

void TarvoSelectRect::ShowPosition() const {
  if (view_ && kind_ == kMove) view_->ShowStatus(PositionText());
}

// Abandons a rotation without turning the quad back; a caller that wants the old shape has to set
// it again.
void TarvoSelectRect::ResetRotation() {
  hasOrigin_ = false;
  angle_ = 0;
  if (kind_ == kRotate) kind_ = kNoDrag;
}

void TarvoSelectRect::MoveBy(float dx, float dy) {
  if (kvoQuadIsZero(&quad_)) return;
  KVOPoint d{dx, dy};
  IPDoc* doc = view_ ? view_->GetDocument() : nullptr;
  if (doc && page_ >= 0) {
    QuadSpace qs{};
    ipDocGetPageQuadSpace(doc, page_, &qs);
    // The step arrives as seen on screen and is turned into page space before the lock-left test,
    // because that test clears the page's x.
    kvoVectorUnrotate(&qs, &d);
  }
  if (lockLeft_ && (rotation_ == 0 || rotation_ == 180)) d.x = 0;
  bool redraw = shown_;
  if (redraw) Hide();
  kvoQuadOffset(&quad_, d.x, d.y);
  // The nudged quad becomes the base for later steps; a MoveTo working from the old start would
  // undo the nudge.
  startQuad_ = quad_;
  Recompute();
  if (redraw) Draw(false, true);
}

int TarvoSelectRect::CursorCode(int handle) const {
  int code = 0;
  switch (handle) {
    case 1: case 4: code = 1; break;
    case 2: case 3: code = 2; break;
    case 5: case 6: code = 3; break;
    case 7: case 8: code = 4; break;
    default: return 0;
  }
  // A box turned by about a quarter turn shows its handles on the other diagonal and axis.
  double a = std::fmod(std::fabs(kvoQuadGetAngle(&quad_)), 180.0);
  // Near a quarter turn the codes swap in pairs, 1 with 2 and 3 with 4: at 90 degrees handle 1
  // gets cursor 2. At 200 degrees the remainder is 20 and nothing changes, and exactly 45 or 135
  // does not swap either.
  if (a > 45 && a < 135) code = code == 1 ? 2 : code == 2 ? 1 : code == 3 ? 4 : 3;
  return code;
}

void TarvoSelectRect::Hide() {
  if (!shown_ || !view_) return;
  // Drawing the same shapes a second time with XOR restores the pixels. The stored shapes are
  // used, not quad_, so the erasure matches even when the quad has changed since.
  for (const TaviXorShape& s : drawn_) view_->XorDraw(s);
  drawn_.clear();
  shown_ = false;
}

void TarvoSelectRect::Draw(bool showHandles, bool outlineOnly) {
  if (!view_) return;
  // Comes before the test for an empty quad, so drawing a box that has become empty still removes
  // the old one.
  Hide();
  if (kvoQuadIsZero(&quad_) || page_ < 0) return;
  TaviXorShape outline;
  outline.kind = handleSet_ == kLine ? TaviXorShape::kPolyline : TaviXorShape::kPolygon;
  outline.rgb = pen_;
  if (handleSet_ == kLine) {
    outline.points = {view_->PageToClient(page_, quad_.p[0]), view_->PageToClient(page_, quad_.p[2])};
  } else {
    for (const KVOPoint& p : quad_.p) outline.points.push_back(view_->PageToClient(page_, p));
  }
  drawn_.push_back(outline);
  if (showHandles && !outlineOnly) {
    // The same ranges as in HitHandle, so the squares drawn are the handles that can be hit;
    // change both together.
    int first = handleSet_ == kBox ? 1 : 5;
    int last = handleSet_ == kLine ? 6 : 8;
    for (int h = first; h <= last; h++) {
      KVOPoint c = HandleCentre(h);
      TaviXorShape sq;
      sq.rgb = pen_;
      sq.points = {{c.x - kHandleHalf, c.y + kHandleHalf},
                   {c.x - kHandleHalf, c.y - kHandleHalf},
                   {c.x + kHandleHalf, c.y - kHandleHalf},
                   {c.x + kHandleHalf, c.y + kHandleHalf}};
      drawn_.push_back(sq);
    }
  }
  for (const TaviXorShape& s : drawn_) view_->XorDraw(s);
  shown_ = true;
}

// ---- the text block's frame ----

void GalleyFrameRect::Init(TaviToolView* view, void* galley, int page, const KVORect& client, const KVOQuad& quad) {
  bool lockLeft = view && view->HasRestriction("LockLeft");
  SetUp(view, quad, nullptr, nullptr, lockLeft, kEdges, page, client, 0x50C8DC);
  galley_ = galley;
  lastHit_ = 0;
}

void GalleyFrameRect::SetGeometry(float left, float top, float right, float bottom, const KVOQuad& quad) {
  quad_ = quad;
  Recompute();
  // Has to follow Recompute, which would otherwise replace the caller's rectangle with the one
  // derived from the quad.
  client_ = KVORect{top, left, bottom, right};
  linkShown_ = false;
}

int GalleyFrameRect::HitTest(const KVOPoint& client) {
  int h = HitHandle(client);
  if (h == 5 && lockLeft_) h = 0;
  // A handle takes precedence where it overlaps the link square. link_ is placed by
  // DrawLinkSquare, so the square can be hit only once it has been drawn.
  if (!h && linkShown_ && client.x >= link_.left && client.x <= link_.right && client.y >= link_.top &&
      client.y <= link_.bottom)
    h = 9;
  return h;
}

int GalleyFrameRect::Track(const KVOPoint& client) {
  lastHit_ = HitTest(client);
  if (!lastHit_) return 0;
  // On the link square no drag begins although 1 is returned; GetLastHit tells the caller which of
  // the two happened.
  if (lastHit_ != 9) TarvoSelectRect::BeginResize(lastHit_, client);
  return 1;
}

int GalleyFrameRect::StartAt(const KVOPoint& client, int count, bool requireNonEmpty) {
  (void)count;
  if (requireNonEmpty && IsClientEmpty()) return 0;
  return Track(client);
}

void GalleyFrameRect::Draw(bool outlineOnly) {
  if (!view_) return;
  Draw(view_->HasRight(8), outlineOnly);
  if (!outlineOnly && linkShown_) {
    KVORect r{};
    kvoQuadBBox(&r, &quad_);
    // Follows the frame's Draw, which begins with Hide and would erase a link square drawn
    // earlier.
    DrawLinkSquare(r);
  }
}

void GalleyFrameRect::DrawLinkSquare(const KVORect& galleyRect) {
  if (!view_ || page_ < 0) return;
  KVOPoint a = view_->PageToClient(page_, {galleyRect.left, galleyRect.bottom});
  KVOPoint b = view_->PageToClient(page_, {galleyRect.right, galleyRect.top});
  float right = std::max(a.x, b.x);
  float top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
  // Centred on the right edge, a sixth of the height above the bottom; about eight pixels.
  float cx = right, cy = bottom - (bottom - top) / 6;
  float l = std::trunc(cx - 3.5f - 0.5f), r = std::trunc(cx + 3.5f + 0.5f);
  float t = std::trunc(cy - 3.5f - 0.5f), bo = std::trunc(cy + 3.5f + 0.5f);
  if (l > r) std::swap(l, r);
  if (t > bo) std::swap(t, bo);
  link_ = KVORect{t, l, bo, r};
  TaviXorShape outline;
  outline.kind = TaviXorShape::kPolyline;
  outline.rgb = pen_;
  outline.points = {{l, t}, {r, t}, {r, bo}, {l, bo}, {l, t}};
  TaviXorShape inside;
  inside.rgb = 0xFF0000;
  inside.filled = true;
  inside.points = {{l + 1, t + 1}, {r, t + 1}, {r, bo}, {l + 1, bo}};
  for (const TaviXorShape* s : {&outline, &inside}) {
    // Appended to the shapes already shown, so one Hide removes frame and link square together.
    // Calling this twice for the same rectangle without a Hide between would XOR the square away
    // again.
    drawn_.push_back(*s);
    view_->XorDraw(*s);
  }
  shown_ = true;
}

// ---- the selection-aware box ----

void CTaviSelectRect::Init(TaviToolView* view, IPDoc* doc, const KVOQuad& quad, const KVOPoint* origin,
                           const KVOQuad* preNudge, bool lockLeft, int handleSet, int page, const KVORect& client) {
  SetUp(view, quad, origin, preNudge, lockLeft, handleSet, page, client, 0x50C8DC);
  // Without a document select_ is null; the methods then skip their selection checks, and
  // StartAtSelection can start no move.
  select_ = doc ? ipDocGetSelect(doc) : nullptr;
}

bool CTaviSelectRect::IsEmptyBox() const {
  if (!IsClientEmpty()) return false;
  // Lines on one x (or y) make a box without width (height) that still has handles.
  return !(select_ && ipSelectGetCount(select_) > 0 &&
           (ipSelectIsVerticalLines(select_) || ipSelectIsHorizontalLines(select_)));
}

bool CTaviSelectRect::RefusesTextResize() const {
  if (!select_ || !view_ || !view_->HasRestriction("NoTextResize")) return false;
  IPVis* first = ipSelectGetFirst(select_);
  return ipSelectHasGalleys(select_, 0) || (first && ipVisGetType(first) == IP_VIS_TEXT);
}

// Goes through HitHandle, so it also reports handles that lock-left fixes, unlike HitTest below.
int CTaviSelectRect::HandleAt(const KVOPoint& client) const {
  if (IsEmptyBox() || RefusesTextResize()) return 0;
  return HitHandle(client);
}

int CTaviSelectRect::HitTest(const KVOPoint& client, bool requireNonEmpty) const {
  if (requireNonEmpty && IsEmptyBox()) return 0;
  return HitHandleUnlocked(client);
}

int CTaviSelectRect::StartOnHandle(int handle, const KVOPoint& client, int count) {
  // With lock-left and several items the click is still consumed, so a result of 1 does not prove
  // that a resize is running; GetDragKind does.
  if (!(lockLeft_ && count > 1)) BeginResize(handle, client);
  return 1;
}

int CTaviSelectRect::StartAt(const KVOPoint& client, int count, bool requireNonEmpty) {
  if (requireNonEmpty && IsEmptyBox()) return 0;
  // Handles are tried before the inside, because their squares reach into the quad and a click
  // there should resize.
  int h = HitTest(client, false);
  if (h) return StartOnHandle(h, client, count);
  if (!lockLeft_ && InsideQuad(client)) {
    BeginMove(client);
    return 1;
  }
  return 0;
}

CTaviSelectRect::CTaviSelectRect() : guideFlags_(0) {}

// With no pointer position at hand, the handle's own centre serves as the press point, so the drag
// starts with no travel.
void GalleyFrameRect::StartResize(int handle) { TarvoSelectRect::BeginResize(handle, HandleCentre(handle)); }

int CTaviSelectRect::StartAtSelection(const KVOPoint& client, const KVOPoint& pagePoint, int count) {
  int h = HitTest(client, false);
  if (h) return StartOnHandle(h, client, count);
  // Tests the selected objects themselves, not the quad, so a press in a gap between them starts
  // no move.
  if (!lockLeft_ && select_ && ipSelectHitsSelection(select_, page_, &pagePoint, 3)) {
    BeginMove(client);
    return 1;
  }
  return 0;
}

bool CTaviSelectRect::MayShowHandles() const {
  if (!view_ || !select_) return true;
  // Matches StartOnHandle, which starts no resize for several items under lock-left, so no handles
  // are offered that would do nothing.
  if (lockLeft_ && ipSelectGetCount(select_) > 1) return false;
  if (RefusesTextResize() || view_->InObjectSubMode()) return false;
  return guideFlags_ == 0;
}

void CTaviSelectRect::Draw(bool outlineOnly) {
  if (!view_) return;
  Draw(MayShowHandles(), outlineOnly);
}
