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
