// The view's rules that need no window: the mode of the preference "Default Tool", the
// permission test of commands (the document's P value with the frame's work mode), the mode a
// freshly loaded document starts in, auto-scroll and wheel steps, the page-space <-> scroll-area
// arithmetic and the page dialogs' units. GUI-free, so tests need no display.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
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

// The change level of a document's permissions P (security handler revision R): above
// revision 2, P masked with 0x528 equal to 0x400 gives 2 and equal to 0x100 gives 3; otherwise
// 0x28 both set gives 5, 0x20 gives 4, 0x8 gives 1, neither 0.
int docChangeLevel(int revision, int32_t permissions);
// Whether comments may be added to the document in the work mode: never without a document or
// in viewing mode; always with owner rights; otherwise by the document's change level.
bool docAllowsComments(IPDoc* doc, int workMode);

// The caret blink of the idle processing at time now (milliseconds): -1 when no text is edited
// (the caret is marked hidden; *last restarts at 0), 1 when the caret is to be toggled (at
// least 250 ms since *last, which takes now), 0 otherwise (also while blinking is off).
int caretBlinkStep(bool editing, bool blinks, long long now, long long* last);

// The address of a download with the program's identity appended ("&" when the URL has a
// query already, else "?", then "app=APP&ver=VERSION"). 0, or 1 ("URL too long") for a URL of
// 512 characters or more (*out then untouched).
int downloadAddress(const std::string& url, const std::string& app, int version, std::string* out);

// ---- the view's command state ----
// What the view's answer for a command depends on (the view fills it from its tools).
struct ViewCommandInputs {
  bool document = false;        // an engine document is active
  int mode = 0;                 // the mouse mode
  int workMode = 2;             // the frame's: 0 viewing, 1 commenting, 2 editing
  bool mayModify = false;       // permission 0x8
  bool mayCopy = false;         // permission 0x10 or 0x100 (the copy bits of the commands)
  bool mayExtract = false;      // permission 0x100
  bool objectTool = false;      // the object tool exists
  int selected = 0;             // objects it has selected
  bool guides = false;          // guide or margin lines are among them
  bool orderShown = false;      // a tag-ordering display is shown (objects are not free)
  bool atTop = false, atBottom = false;  // the selection's stacking place
  bool group = false;           // the selection holds a group
  bool canMakeClip = false;     // it can become a clipping mask
  bool isClip = false;          // it is a clipping mask
  bool hasClip = false;         // it holds a clipping mask
  bool inClip = false;          // it is part of a clipping mask
  bool image = false;           // it is an image
  bool attributes = false;      // it accepts attributes
  bool lockedOnPage = false;    // the current page has locked objects
  bool pageHasFields = false;   // the current page has form fields
  bool clipboardObjects = false;  // page objects are on the clipboard
  int undoSteps = 0;            // undo steps of the object tool's selection (filled for Undo only)
  std::string undoLabel;        // the next step's label (may be empty)
  bool textEdit = false;        // text-edit state
  bool textBox = false;         // a text box is edited
  bool textSelection = false;   // the editor has a selection that can be copied
  bool textChangeable = false;  // the edited text may be changed
  bool textCanPaste = false;    // the editor can paste
  bool chainSelected = false;   // mode 9 is linking text boxes
  bool fieldSelected = false;   // a form field is selected
  bool fieldModeWithSelection = false;  // a form-field tool with a field selected
  bool annotClipboard = false;  // the annotation manager is the clipboard target
  bool lockTopLeft = false, lockLeft = false, noTextResize = false;  // user restrictions
  bool mayChangePages = true;   // the user restrictions allow page changes
  int pageCount = 0;
  bool linkEditorShown = false;  // the frame's link editor is shown
};
// Whether the command is enabled; for Undo (57643) *undoLabel (when given) becomes the next
// step's label, empty for a plain "&Undo".
bool viewCommandState(int id, const ViewCommandInputs& in, std::string* undoLabel);
// The narrower questions of the update handlers.
bool viewCanCopy(const ViewCommandInputs& in);
bool viewCanModifySelectedObjects(const ViewCommandInputs& in);
bool viewCanBringForward(const ViewCommandInputs& in);
bool viewCanSendBackward(const ViewCommandInputs& in);
bool viewCanDistribute(const ViewCommandInputs& in);
bool viewCanAlign(const ViewCommandInputs& in);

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
// The pages of a list that are not in another (in list order): the view's pages leaving it
// (old list against the new) and entering it (new against the old).
std::vector<int> pagesMissingFrom(const std::vector<int>& list, const std::vector<int>& other);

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

// ---- names of extracted files ----
// The filter row (1 PNG, 2 JPEG, 3 TIFF, 4 BMP) a stored "Image Format" selects: "1" to "4"
// that row, anything else 5 (no row: the dialog's first).
int taviImageFilterIndex(const std::string& stored);
// The file of image index (from 0) of count written with the filter row: the chosen name (one
// image) or "NAME INDEX" (several), its picture extension replaced by the row's suffix, or the
// suffix added (a name ending in it keeps it; ".jpeg" stays for JPEG).
std::string taviImageFileName(const std::string& chosen, int index, int count, int filterIndex);
// The chosen name of an extracted selection: ".pdf" added unless it ends so (any letter case).
std::string taviSelectionPdfName(const std::string& chosen);
