// The view's mouse-mode rules (see ViewModes.h).
#include "windows/source/tavi/ViewModes.h"

#include "ipd/ipdoc.h"
#include "ipd/ipsecurity.h"

int defaultToolMode(int preference) {
  switch (preference) {
    case 1: return 0;
    case 2: return 12;
    case 3: return 11;
    default: return 10;
  }
}

bool checkDocPermission(IPDoc* doc, int workMode, int32_t bits) {
  if (!doc) return false;
  if (workMode == TAVI_WORK_EDITING && ipDocHasOwnerRights(doc)) return true;
  int32_t granted = ipDocGetPermissions(doc);
  if (workMode == TAVI_WORK_VIEWING) granted &= ~0x528;
  else if (workMode == TAVI_WORK_COMMENTING) granted &= ~0x408;
  return (granted & bits) == bits;
}

bool keyboardCancelsRendering(int key, bool editingOrSelecting, int currentPage, int pageCount) {
  if (key == 27) return true;
  if (editingOrSelecting) return false;
  if (key == 37) return currentPage > 0;
  if (key == 39) return currentPage < pageCount - 1;
  return false;
}

int chooseInitialMouseMode(const InitialModeInputs& in) {
  if (in.placedByCommandLine || (!in.mayModify && !in.mayExtract)) return 0;
  if (in.fillsForms) return 0;
  if (in.givenMode != 0) return in.givenMode;
  if (in.mayModify) return defaultToolMode(in.defaultTool);
  return 11;
}

int autoScrollLines(int pos, int lo, int hi, int tick) {
  int direction = 0, d = 0;
  if (pos < lo + 10) {
    direction = -1;
    d = (lo - pos + 10) / 20;
  } else if (pos > hi - 10) {
    direction = 1;
    d = (pos - hi + 10) / 20;
  } else {
    return 0;
  }
  int period = d < 6 ? 6 - d : 1;
  return tick % period == 0 ? direction : 0;
}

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
  if (now - *last < 100) return false;
  int bits = edgeFlags(x, y, width, height);
  if (!bits) return false;
  edgeFlagsToScroll(bits, dx, dy);
  if (*dx == 0 && *dy == 0) return false;
  *last = now;
  return true;
}
