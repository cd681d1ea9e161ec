// The view's rules that need no window: the mode of the preference "Default Tool", the
// permission test of commands (the document's P value with the frame's work mode), the mode a
// freshly loaded document starts in, auto-scroll and wheel steps, the page-space <-> scroll-area
// arithmetic and the page dialogs' units. GUI-free, so tests need no display.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "global/kvoGeom.h"

struct IPDoc;
struct IPPage;

// PDF permission bits of P.
enum : int32_t {
  TAVI_PERM_PRINT = 0x4,
  TAVI_PERM_MODIFY = 0x8,
  TAVI_PERM_COPY = 0x10,
  TAVI_PERM_ANNOTATE = 0x20,
  TAVI_PERM_FILL_FORMS = 0x100,
  TAVI_PERM_EXTRACT = 0x200,
  TAVI_PERM_ASSEMBLE = 0x400,
};

// Work modes of the frame: 0 viewing, 1 commenting, 2 editing.
enum : int { TAVI_WORK_VIEWING = 0, TAVI_WORK_COMMENTING = 1, TAVI_WORK_EDITING = 2 };

// The mouse mode of the preference "Default Tool": 1 hand (0), 2 object select (12),
// 3 typewriter (11), any other value text edit (10).
int defaultToolMode(int preference);

// The character code typed with Alt and the numeric keypad, one decimal digit at a time. The
// value stops growing once it is past the last code point, so it never wraps into a valid one.
int altCodeAddDigit(int value, int digit);
// Whether a finished Alt code names a character: above 0, at most 0x10FFFF, not a surrogate.
bool altCodeIsCharacter(int value);

// Whether every requested permission bit is granted: false without a document; in editing
// mode a document whose owner rights are proved passes; otherwise P with the work mode's bits
// removed (viewing 0x528, commenting 0x408) must hold them all.
bool checkDocPermission(IPDoc* doc, int workMode, int32_t bits);

// What decides the first mode of a loaded document.
struct InitialModeInputs {
  bool placedByCommandLine = false;  // the command-line action "manual"
  bool mayModify = false;            // permission 0x8
  bool mayExtract = false;           // permission 0x100 (the extraction bit of the rule)
  bool fillsForms = false;           // the frame opens forms for filling and the document has fields
  int givenMode = 0;                 // a mode asked for with the load (0: none)
  int defaultTool = 0;               // the preference "Default Tool"
};
// The mode the document starts in: hand (0) when placed by the command line, when neither
// modify nor extraction is permitted, or when forms are opened for filling; else the given
// mode; else the default tool when modify is permitted; else the typewriter (11).
int chooseInitialMouseMode(const InitialModeInputs& in);

// Keyboard cancel of a slow page: whether the next key press stops the rendering. key: 0 none,
// 27 Escape, 37 Left, 39 Right, any other value another key. Escape stops; while a text box is
// edited or objects are selected nothing else does; Left stops unless the current page is the
// first, Right unless it is the last; other keys never do.
bool keyboardCancelsRendering(int key, bool editingOrSelecting, int currentPage, int pageCount);

// ---- scrolling while a drag holds the mouse near the window's edge ----
// One tick of an auto-scroll timer (every 50 ms) along one axis: the cursor coordinate, the
// client edges in the same coordinates and the timer's tick count. -1 scrolls a line up (or
// left), 1 down (or right), 0 not this tick. Within 10 pixels of an edge or beyond it the
// view scrolls every sixth tick, one tick sooner for every 20 pixels further out, down to every
// tick from 90 pixels beyond the edge.
int autoScrollLines(int pos, int lo, int hi, int tick);
// The edges a client point is within 20 pixels of: 8 left, 2 right, 1 top, 4 bottom.
int edgeFlags(int x, int y, int width, int height);
// The scroll of the edge flags: 35 pixels towards each edge (none for opposite edges).
void edgeFlagsToScroll(int bits, int* dx, int* dy);
// The edge scroll of a drag (the zoom tool's band): at most once every 100 ms (clock in
// milliseconds; *last holds the time of the last one), (dx, dy) of the edges the point is near,
// else (0, 0). True when it scrolls.
bool edgeScrollDuringDrag(int x, int y, int width, int height, long long now, long long* last, int* dx, int* dy);

// ---- mouse wheel ----
// What one wheel event does: the accumulator gains the delta when both have the same sign,
// else it restarts at the delta; a step is 30 x the system's wheel lines. Without Ctrl every
// whole step scrolls one line (scrollLines > 0 down, < 0 up) and leaves the view; with Ctrl
// every whole step zooms (zoomSteps > 0 in, x 1.1 each, < 0 out, x 0.9 each). What is left of a
// step stays in *accumulator for the next turn in the same direction.
struct WheelTurn {
  int scrollLines = 0;
  int zoomSteps = 0;
};
WheelTurn wheelTurn(int* accumulator, int delta, int wheelLines, bool ctrl);

// ---- pages entering and leaving the view ----
// Pages of the old visible list that are not in the new one, and pages of the new list that
// were not in the old one (both in list order).
std::vector<int> pagesLeavingView(const std::vector<int>& oldList, const std::vector<int>& newList);
std::vector<int> pagesEnteringView(const std::vector<int>& oldList, const std::vector<int>& newList);

// ---- page space and scroll area ----
// A rectangle of the displayed page box B (points, y up) in the scroll area, given the page's
// layout rectangle {left, top, right, bottom} in pixels; each edge to the nearest pixel.
void pageRectToLayout(const KVORect& box, const int layout[4], const KVORect& r, int out[4]);
// A scroll-area point on the page back in displayed page box units (extrapolated outside the
// page, not clamped).
KVOPoint layoutPointToPage(const KVORect& box, const int layout[4], int x, int y);

// The page under a scroll-area height y among count stacked pages, span(i) giving page i's top
// and bottom (bottom exclusive, as the layout rectangle's): a point on a page's edge belongs
// to it, a point in the gap between two pages to the nearer one (a tie to the upper), a point
// above the first page to the first, below the last page to the last.
int pageAtPointY(int y, int count, const std::function<void(int page, int* top, int* bottom)>& span);

// ---- centring the view on a rectangle ----
// The scroll that brings a client rectangle {left, top, right, bottom} to the centre of a
// client area w x h: an axis whose centres are less than half the area apart stays (exactly:
// only equal centres stay). False when nothing moves.
bool centreOnRectScroll(const int rect[4], int w, int h, bool exactly, int* dx, int* dy);

// ---- measurement units of the page dialogs ----
// Codes: 0 percent of the displayed page size, 1 inches, 2 centimetres, 3 millimetres,
// 4 points, 5 picas; any other code leaves values unchanged. In place. Percent uses the crop
// box with width and height exchanged on a page turned by 90 or 270 degrees.
// pageUnitsToPoints returns the unit code, for code 0 the page's rotation code.
int pageUnitsToPoints(IPPage* page, int unit, float* x, float* y);
void pointsToPageUnits(IPPage* page, int unit, float* x, float* y);
// A requested new page size (x, y in the unit; code 0 is taken as percent already) as scale
// factors of the unturned page: percent / 100, exchanged on a page turned by 90 or 270 degrees.
void pageScaleFactors(IPPage* page, int unit, float x, float y, double* sx, double* sy);
