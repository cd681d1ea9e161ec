// The view's mouse-mode rules (see ViewModes.h).
#include "windows/source/tavi/ViewModes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipsecurity.h"
#include "windows/source/tavi/CommandStates.h"
#include "windows/source/tavi/CorvanPreferences.h"

// Callers may pass any stored value: 0, negatives and numbers above 3 all end in text edit through
// the default case.
int defaultToolMode(int preference) {
  switch (preference) {
    case 1: return 0;
    case 2: return 12;
    case 3: return 11;
    default: return 10;
  }
}

int altCodeAddDigit(int value, int digit) {
  // The bound is tested before multiplying, so the value can pass it once: 1114111 followed by 9
  // gives 11141119, which still fits an int. Every later digit is ignored, and altCodeIsCharacter
  // then rejects the result.
  if (digit < 0 || digit > 9 || value > 0x10FFFF) return value;
  return value * 10 + digit;
}

bool altCodeIsCharacter(int value) { return value > 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF); }

bool checkDocPermission(IPDoc* doc, int workMode, int32_t bits) {
  if (!doc) return false;
  // Owner rights are looked up in editing mode only. In viewing or commenting mode an owner is
  // held to the same permission bits as anyone else.
  bool owner = workMode == TAVI_WORK_EDITING && ipDocHasOwnerRights(doc);
  return taviPermissionGranted(bits, workMode, owner, ipDocGetPermissions(doc));
}

bool keyboardCancelsRendering(int key, bool editingOrSelecting, int currentPage, int pageCount) {
  if (key == 27) return true;
  if (editingOrSelecting) return false;
  // Page indexes count from 0, so Left does nothing on page 0 and Right nothing on pageCount - 1.
  // With no pages both tests fail.
  if (key == 37) return currentPage > 0;
  if (key == 39) return currentPage < pageCount - 1;
  return false;
}

int chooseInitialMouseMode(const InitialModeInputs& in) {
  // This test comes before the given mode, so a mode asked for with the load is dropped when the
  // document permits neither modifying nor extracting.
  if (in.placedByCommandLine || (!in.mayModify && !in.mayExtract)) return 0;
  if (in.fillsForms) return 0;
  if (in.givenMode != 0) return in.givenMode;
  if (in.mayModify) return defaultToolMode(in.defaultTool);
  // Reached only with extraction permitted and modification not, because the first test has
  // already handled the case where both are missing.
  return 11;
}

int autoScrollLines(int pos, int lo, int hi, int tick) {
  int direction = 0, d = 0;
  if (pos < lo + 10) {
    direction = -1;
    // Integer division makes the distance count in whole 20 pixel steps, starting 10 pixels inside
    // the edge. A cursor 40 pixels beyond gives d = 50 / 20 = 2, a period of 4, and a scroll on
    // ticks 0, 4, 8 and so on.
    d = (lo - pos + 10) / 20;
  } else if (pos > hi - 10) {
    direction = 1;
    d = (pos - hi + 10) / 20;
  } else {
    return 0;
  }
  // The period must stay at least 1, since it is the divisor of the remainder below.
  int period = d < 6 ? 6 - d : 1;
  return tick % period == 0 ? direction : 0;
}

// Opposite flags can be set together in a small area: with width 30 and x 15, both 15 < 20 and 15
// > 10 hold. edgeFlagsToScroll cancels such a pair.
int edgeFlags(int x, int y, int width, int height) {
  int bits = 0;
  if (x < 20) bits |= 8;
  if (x > width - 20) bits |= 2;
  if (y < 20) bits |= 1;
  if (y > height - 20) bits |= 4;
  return bits;
}

void edgeFlagsToScroll(int bits, int* dx, int* dy) {
  bool left = bits & 8, right = bits & 2, top = bits & 1, bottom = bits & 4;
  *dx = left == right ? 0 : left ? -35 : 35;
  *dy = top == bottom ? 0 : top ? -35 : 35;
}

bool edgeScrollDuringDrag(int x, int y, int width, int height, long long now, long long* last, int* dx, int* dy) {
  *dx = *dy = 0;
  // The time test comes first, so a call that arrives too early reports no scroll wherever the
  // point is.
  if (now - *last < 100) return false;
  int bits = edgeFlags(x, y, width, height);
  if (!bits) return false;
  edgeFlagsToScroll(bits, dx, dy);
  // Opposite edges have cancelled out. The clock is left alone, so the next call that finds a real
  // direction need not wait another 100 ms.
  if (*dx == 0 && *dy == 0) return false;
  *last = now;
  return true;
}

int docChangeLevel(int revision, int32_t permissions) {
  if (revision > 2) {
    // Both comparisons need an exact match, so one more bit of the mask sends the value on to the
    // general tests. With revision 3, 0x400 alone gives 2, while 0x420 falls through and gives 4.
    int32_t masked = permissions & 0x528;
    if (masked == 0x400) return 2;
    if (masked == 0x100) return 3;
  }
  // The pair is tested before the single bits, otherwise a value holding both would stop at level
  // 4.
  if ((permissions & 0x28) == 0x28) return 5;
  if (permissions & 0x20) return 4;
  if (permissions & 0x8) return 1;
  return 0;
}

bool docAllowsComments(IPDoc* doc, int workMode) {
  if (!doc || workMode == TAVI_WORK_VIEWING) return false;
  // Owner rights count in commenting mode too here, unlike in checkDocPermission. Past this line
  // the caller is no owner, which is why false is passed on below.
  if (ipDocHasOwnerRights(doc)) return true;
  int revision = 0;
  int kind = ipDocGetEncryption(doc, &revision);
  return taviCommentsAllowed(workMode, false, kind, docChangeLevel(revision, ipDocGetPermissions(doc)));
}

int caretBlinkStep(bool editing, bool blinks, long long now, long long* last) {
  if (!editing) {
    *last = 0;
    // With *last back at 0, the first call after editing starts again toggles the caret at once,
    // provided the clock has reached 250.
    return -1;
  }
  if (!blinks || now - *last < 250) return 0;
  *last = now;
  return 1;
}

int downloadAddress(const std::string& url, const std::string& app, int version, std::string* out) {
  // The limit applies to the URL as given, so the finished address may be longer than 512
  // characters.
  if (url.size() >= 512) return 1;
  *out = url + (url.find('?') != std::string::npos ? "&" : "?") + "app=" + app + "&ver=" + std::to_string(version);
  return 0;
}

namespace {
// The modes in which object commands go through objectRule instead of clipboardRule. The mode
// alone is not enough, as the object tool must exist as well.
bool objectState(const ViewCommandInputs& in) {
  bool selectOrDraw = in.mode == 12 || (in.mode >= 16 && in.mode <= 20) || in.mode == 37;
  return selectOrDraw && in.objectTool;
}
bool selection(const ViewCommandInputs& in) { return in.objectTool && in.selected > 0; }

// Copy, cut and paste outside the object rules.
bool clipboardRule(int id, const ViewCommandInputs& in) {
  bool objects = in.mode == 12 && selection(in) && !in.orderShown;
  switch (id) {
    case 57634: return objects || in.textSelection;
    case 57635: return objects || (in.textSelection && in.textChangeable) || in.fieldSelected || in.annotClipboard;
    case 57637:
      // In the two text modes the editor alone decides about pasting; objects or annotations on
      // the clipboard are not considered.
      if (in.mode == 10 || in.mode == 11) return in.textCanPaste && in.textChangeable;
      if (in.mode != 6 && in.objectTool && in.clipboardObjects && !in.orderShown) return true;
      return in.fieldModeWithSelection || in.annotClipboard;
    default: return false;
  }
}

// The object commands in object state.
bool objectRule(int id, const ViewCommandInputs& in) {
  if (!in.objectTool) return false;
  if (id == 3238) return true;
  if (id == 3249) return in.pageHasFields;
  // The commands above this line work without a selection. Every case below may rely on at least
  // one selected object and on no tag order being shown, so a new command that needs neither
  // belongs above.
  if (!selection(in) || in.orderShown) return false;
  bool free = !in.guides;  // no guide or margin lines selected
  bool more = in.selected > 1;
  switch (id) {
    case 3021: return !in.lockLeft;
    case 3023: return !in.lockLeft && !in.noTextResize;
    case 3028:
    case 3044: return in.mode == 12;
    case 3047: return in.group;
    case 3052: return free && !in.atTop;
    case 3053: return free && !in.atBottom;
    case 3054: return in.canMakeClip;
    case 3055: return in.isClip;
    case 3059:
    case 4130:
    case 4136: return true;
    case 3088: return free && in.hasClip && more;
    case 3046: return free && more;
    case 3114: return in.image;
    case 3123: return in.mode != 6;
    case 3173: return in.inClip;
    case 3181: return in.mode == 12 && in.mayChangePages;
    case 3221: case 3222: case 3223: case 3224: case 3225: case 3226:
      return free && more && !in.lockTopLeft && !in.lockLeft;
    case 57634:
    case 57635: return (in.mode == 12 && free) || in.fieldSelected || in.annotClipboard;
    // Commands without a case of their own end in the clipboard rule, which answers false for ids
    // it does not know.
    default: return clipboardRule(id, in);
  }
}
}  // namespace

bool viewCommandState(int id, const ViewCommandInputs& in, std::string* undoLabel) {
  // Clearing first means that every early return leaves an empty label, so a caller never sees one
  // from an earlier query.
  if (undoLabel) undoLabel->clear();
  if (id == 3149) return true;
  bool objects = objectState(in) && selection(in) && !in.guides;
  // The copy commands are answered before the work mode test further down, so they stay available
  // while viewing or commenting.
  if (in.mayCopy) {
    switch (id) {
      case 3059:
        if (objects) return !in.orderShown;
        if (in.textSelection) return true;
        return in.mode == 9 && in.chainSelected;
      case 3421: return in.mode == 12 && selection(in) && in.image;
      case 4760: return in.mode == 12 && selection(in) && in.attributes;
      default: break;
    }
  }
  if (id == 3203) return in.textBox || in.mode == 12;
  // A gate for everything below: the remaining commands need editing mode and permission to modify
  // or extract. A command meant for viewing has to be handled above it.
  if (in.workMode < 2 || !(in.mayModify || in.mayExtract)) return false;
  switch (id) {
    case 3029: return in.objectTool && in.lockedOnPage;
    case 3043:
    case 3045:
    case 3064: return true;
    case 3050: return in.textEdit && in.textSelection;
    case 3056:
    case 4713: return in.mode != 6;
    case 3127:
    case 4708: return in.textEdit && in.textBox;
    case 3145:
    case 3168: return in.pageCount >= 2 && in.mode != 6;
    case 3146:
    case 3240: return !in.linkEditorShown;
    case 57643:
      if (in.mode == 6 || !in.objectTool || in.undoSteps <= 0 || in.orderShown) return false;
      if (undoLabel) *undoLabel = in.undoLabel;
      return true;
    default: break;
  }
  if (id >= 10000 && id <= 10999) return in.textEdit && in.textSelection;
  // In object state this answer is final; the text and clipboard rules below are not tried when
  // objectRule says no.
  if (objectState(in)) return objectRule(id, in);
  if (id == 3059) return in.mode == 9 && in.chainSelected;
  return clipboardRule(id, in);
}

bool viewCanCopy(const ViewCommandInputs& in) {
  if (!in.document || !in.mayCopy) return false;
  // Free objects settle the answer alone: while a tag order is shown, a text or field selection
  // does not enable copying.
  if (objectState(in) && selection(in) && !in.guides) return !in.orderShown;
  return in.textSelection || (in.mode == 9 && in.chainSelected) || in.fieldSelected || in.annotClipboard;
}

bool viewCanModifySelectedObjects(const ViewCommandInputs& in) {
  return in.mayModify && objectState(in) && selection(in);
}

bool viewCanBringForward(const ViewCommandInputs& in) {
  return in.mayModify && objectState(in) && selection(in) && !in.atTop && !in.guides;
}

bool viewCanSendBackward(const ViewCommandInputs& in) {
  return in.mayModify && objectState(in) && selection(in) && !in.atBottom && !in.guides;
}

bool viewCanDistribute(const ViewCommandInputs& in) {
  // At least three objects are needed, since two have only one gap between them and nothing to
  // even out.
  return in.mayModify && objectState(in) && in.selected > 2 && !in.lockTopLeft && !in.lockLeft && !in.guides;
}

bool viewCanAlign(const ViewCommandInputs& in) {
  // Permission to extract is enough here, while the other object questions above insist on modify.
  return (in.mayModify || in.mayExtract) && objectState(in) && selection(in) && !in.orderShown && !in.lockTopLeft &&
         !in.lockLeft && !in.guides;
}

WheelTurn wheelTurn(int* accumulator, int delta, int wheelLines, bool ctrl) {
  WheelTurn turn;
  int& acc = *accumulator;
  // A turn in the other direction drops the saved remainder, so the view reacts at once instead of
  // first working it off.
  acc = (delta < 0) == (acc < 0) ? acc + delta : delta;
  // The lower bound of 1 keeps the step from becoming zero or negative when the system setting is,
  // as it divides on the next line.
  int step = 30 * std::max(1, wheelLines);
  int n = std::abs(acc) / step;
  if (n == 0) return turn;
  // Forward (positive) is up, or zoom in.
  if (ctrl) turn.zoomSteps = acc < 0 ? -n : n;
  else turn.scrollLines = acc < 0 ? n : -n;
  // Moves the accumulator towards zero by the steps used. With 3 wheel lines a step is 90: a delta
  // of 120 scrolls one line and leaves 30, a second leaves 60, and a third reaches 180, scrolls
  // two lines and leaves 0.
  acc += (acc < 0 ? 1 : -1) * n * step;
  return turn;
}

std::vector<int> pagesMissingFrom(const std::vector<int>& list, const std::vector<int>& other) {
  std::vector<int> out;
  // Order and duplicates of the list are kept: a page listed twice and absent from the other list
  // is returned twice.
  for (int page : list)
    if (std::find(other.begin(), other.end(), page) == other.end()) out.push_back(page);
  return out;
}

void pageRectToLayout(const KVORect& box, const int layout[4], const KVORect& r, int out[4]) {
  float w = box.right - box.left, h = box.top - box.bottom;
  float lw = static_cast<float>(layout[2] - layout[0]), lh = static_cast<float>(layout[3] - layout[1]);
  // A box without width or height would divide by zero, so the rectangle takes the page's whole
  // layout area instead.
  if (w == 0 || h == 0) {
    std::copy(layout, layout + 4, out);
    return;
  }
  out[0] = static_cast<int>((r.left - box.left) / w * lw + 0.5f + layout[0]);
  out[2] = static_cast<int>((r.right - box.left) / w * lw + 0.5f + layout[0]);
  // The page's y axis points up and the layout's down, hence the 1 minus. For a box 100 points
  // high and a layout from 20 to 220, a top of 75 gives 0.25 * 200 + 20 = 70. The added 0.5 makes
  // the cast round instead of cutting off.
  out[1] = static_cast<int>((1 - (r.top - box.bottom) / h) * lh + 0.5f + layout[1]);
  out[3] = static_cast<int>((1 - (r.bottom - box.bottom) / h) * lh + 0.5f + layout[1]);
}

KVOPoint layoutPointToPage(const KVORect& box, const int layout[4], int x, int y) {
  float lw = static_cast<float>(layout[2] - layout[0]), lh = static_cast<float>(layout[3] - layout[1]);
  // An empty layout area cannot be divided by; the page's top left corner stands for every point
  // then.
  if (lw <= 0 || lh <= 0) return KVOPoint{box.left, box.top};
  KVOPoint p;
  p.x = (x - layout[0]) / lw * (box.right - box.left) + box.left;
  p.y = (1 - (y - layout[1]) / lh) * (box.top - box.bottom) + box.bottom;
  return p;
}

// The spans must come in order from top to bottom, because the search stops at the first page that
// starts below y.
int pageAtPointY(int y, int count, const std::function<void(int page, int* top, int* bottom)>& span) {
  if (count <= 0) return -1;
  int previousBottom = 0;
  for (int i = 0; i < count; i++) {
    int top = 0, bottom = 0;
    span(i, &top, &bottom);
    if (y >= top && y <= bottom) return i;
    if (y < top) {
      if (i == 0) return 0;  // the margin above the first page
      // With a gap from 100 to 110, y 106 is 4 from the lower page and 6 from the upper, so the
      // lower wins. At 105 both are 5 away, and the strict comparison picks the upper.
      return top - y < y - previousBottom ? i : i - 1;
    }
    previousBottom = bottom;
  }
  return count - 1;
}

bool centreOnRectScroll(const int rect[4], int w, int h, bool exactly, int* dx, int* dy) {
  // Positive offsets mean the rectangle's centre lies right of or below the area's. A rectangle
  // from 600 to 700 in a width of 400 gives 650 - 200 = 450, which is at least 200 and scrolls;
  // one from 100 to 200 gives -50 and stays.
  int ox = (rect[0] + rect[2]) / 2 - w / 2, oy = (rect[1] + rect[3]) / 2 - h / 2;
  *dx = exactly || std::abs(ox) >= w / 2 ? ox : 0;
  *dy = exactly || std::abs(oy) >= h / 2 ? oy : 0;
  return *dx != 0 || *dy != 0;
}

namespace {
// The page's crop box size, exchanged on a page turned by 90 or 270 degrees.
void displayedSize(IPPage* page, float* w, float* h) {
  KVORect crop;
  ipPageGetCropBox(page, &crop);
  *w = std::abs(crop.right - crop.left);
  *h = std::abs(crop.top - crop.bottom);
  // Rotation codes 1 and 3 are the quarter turns, where the page is shown lying on its side.
  int rotation = ipPageGetRotation(page);
  if (rotation == 1 || rotation == 3) std::swap(*w, *h);
}
}  // namespace

int pageUnitsToPoints(IPPage* page, int unit, float* x, float* y) {
  if (unit == 0) {
    if (!page) return 0;
    float w, h;
    displayedSize(page, &w, &h);
    *x = *x / 100 * w;
    *y = *y / 100 * h;
    return ipPageGetRotation(page);
  }
  // Code 4 is left out because the values are points already. The range test also protects the
  // table index below.
  if (unit >= 1 && unit <= 5 && unit != 4) {
    float per = static_cast<float>(kUnits[unit - 1].pointsPerUnit);
    *x *= per;
    *y *= per;
  }
  return unit;
}

void pointsToPageUnits(IPPage* page, int unit, float* x, float* y) {
  if (unit == 0) {
    if (!page) return;
    float w, h;
    displayedSize(page, &w, &h);
    // A page side of zero leaves its value as it was, which avoids a division by zero.
    if (w > 0) *x = *x / w * 100;
    if (h > 0) *y = *y / h * 100;
    return;
  }
  if (unit >= 1 && unit <= 5 && unit != 4) {
    float per = static_cast<float>(kUnits[unit - 1].pointsPerUnit);
    *x /= per;
    *y /= per;
  }
}

void pageScaleFactors(IPPage* page, int unit, float x, float y, double* sx, double* sy) {
  if (unit != 0) {
    // Other units go through points to percent of the displayed page. x and y are copies, so the
    // caller's values do not change.
    pageUnitsToPoints(page, unit, &x, &y);
    pointsToPageUnits(page, 0, &x, &y);
  }
  *sx = x / 100.0;
  *sy = y / 100.0;
  int rotation = page ? ipPageGetRotation(page) : 0;
  // The percentages belong to the page as displayed, the factors to the unturned one. A 612 x 792
  // page turned by 90 degrees shows as 792 x 612; asking for 396 x 612 points gives 50 and 100
  // percent, so sx becomes 1 and sy 0.5.
  if (rotation == 1 || rotation == 3) std::swap(*sx, *sy);
}

// ---- names of extracted files ----

int taviImageFilterIndex(const std::string& stored) {
  if (stored.size() == 1 && stored[0] >= '1' && stored[0] <= '4') return stored[0] - '0';
  return 5;
}

std::string taviImageFileName(const std::string& chosen, int index, int count, int filterIndex) {
  std::string name = count > 1 ? chosen + " " + std::to_string(index) : chosen;
  static const char* const kSuffixes[] = {".png", ".jpg", ".tif", ".bmp"};
  // Row 5, which taviImageFilterIndex returns for an unknown format, gets the PNG suffix here, as
  // does any other row out of range.
  const std::string suffix = kSuffixes[filterIndex >= 1 && filterIndex <= 4 ? filterIndex - 1 : 0];
  // A name that already ends in the suffix keeps it; another extension of a picture format
  // gives way to it.
  size_t dot = name.find_last_of('.'), slash = name.find_last_of('/');
  // A dot before the last slash belongs to a folder name and is no extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (ext == suffix || (ext == ".jpeg" && suffix == ".jpg")) return name;
    // Only known picture extensions are cut off: for PNG, "scan.tiff" becomes "scan.png", but
    // "scan.v2" becomes "scan.v2.png".
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff" || ext == ".bmp")
      name.erase(dot);
  }
  return name + suffix;
}

std::string taviSelectionPdfName(const std::string& chosen) {
  std::string lower = chosen;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // The length test must come first, since size() - 4 would wrap around for a shorter name. Only
  // the copy is in lower case, so "A.PDF" is returned as typed.
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".pdf") == 0) return chosen;
  return chosen + ".pdf";
}
