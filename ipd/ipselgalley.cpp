// Text questions over the selected text boxes.
#include "ipd/ipselgalley.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipfobject.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselquery.h"
#include "ipd/ipvisual.h"

namespace {

// Whole-galley text selections of the galleys selected directly on the page.
struct GalleySelections {
  std::vector<IPTLSelection*> list;
  // Collects one whole-galley text selection per usable galley, in the order the page query
  // returns the objects. An error or a null array leaves the list empty and the error cleared, so
  // callers see a page that cannot be queried as one with nothing selected.
  GalleySelections(IPSelect* select, int32_t pageNumber) {
    IPPage* page = nullptr;
    IPVis** objects = nullptr;
    int32_t n = 0;
    if (ipSelectObjectsOnPage(select, pageNumber, &page, &objects, &n) || !objects) {
      kvoClearError();
      return;
    }
    for (int32_t i = 0; i < n; i++) {
      if (!objects[i] || !ipVisIsGalley(objects[i])) continue;
      galley* g = ipTLGalleyFromGroup(objects[i]);
      // A galley without a first part, or one that yields no selection, is passed over, so index 0
      // in the callers means the first usable galley.
      if (IPTLSelection* s = g && g->first ? ipTLSelectGalley(g->first) : nullptr) list.push_back(s);
    }
    free(objects);
  }
  // The list owns its selections. Each function below keeps this object on its stack, so early
  // returns release them too; a copy of the struct would free them twice.
  ~GalleySelections() {
    for (IPTLSelection* s : list) free(s);
  }
};

}  // namespace

int ipSelectApplyToGalleys(IPSelect* select, int32_t pageNumber, IPTLSelectOp op, const char16_t* label, int32_t tool,
                           void* user) {
  if (!op) return 0;
  GalleySelections g(select, pageNumber);
  if (g.list.empty()) return 0;
  // Opened only once there is a galley to work on, so no empty step is recorded. If opening fails,
  // op still runs, and the end call is skipped because no step was begun.
  bool step = label && ipSelectUndoBeginICharPage(select, label, tool) == 0;
  int rc = 0;
  for (IPTLSelection* s : g.list)
    if ((rc = op(s, user))) break;
  if (step) ipSelectUndoEnd(select);
  return rc;
}

bool ipSelectFontCanShow(IPSelect* select, int32_t pageNumber, IPFont* font) {
  GalleySelections g(select, pageNumber);
  for (IPTLSelection* s : g.list)
    if (!ipTLSelectFontCanShow(s, font)) return false;
  return true;
}

IPFont* ipSelectGetCommonFont(IPSelect* select, int32_t pageNumber) {
  GalleySelections g(select, pageNumber);
  IPFont* common = nullptr;
  for (size_t i = 0; i < g.list.size(); i++) {
    IPFont* f = ipTLSelectGetCommonFont(g.list[i], nullptr);
    // The first galley has nothing to compare with: without the i > 0 test its font would be
    // checked against null and rejected.
    if (!f || (i > 0 && f != common)) return nullptr;
    common = f;
  }
  return common;
}

float ipSelectGetCommonFontSize(IPSelect* select, int32_t pageNumber) {
  GalleySelections g(select, pageNumber);
  float common = -1;
  for (size_t i = 0; i < g.list.size(); i++) {
    float size = -1;
    ipTLSelectGetCommonFont(g.list[i], &size);
    // Later sizes are compared with the first galley's, so small differences cannot add up: 12,
    // 12.0004 and 12.0008 give -1, as the third is 0.0008 from the first.
    if (i == 0) common = size;
    else if (size < 0 || std::fabs(size - common) >= 0.0005f) return -1;
  }
  return common;
}

char* ipSelectGetCommonFontName(IPSelect* select, int32_t pageNumber) {
  GalleySelections g(select, pageNumber);
  char* common = nullptr;
  for (IPTLSelection* s : g.list) {
    char* name = ipTLSelectGetFontName(s, nullptr);
    // On a mismatch both strings are released here; otherwise the first name is kept for the
    // caller and each later duplicate is freed after the comparison.
    if (!name || (common && strcmp(name, common) != 0)) {
      free(name);
      free(common);
      return nullptr;
    }
    if (common) free(name);
    else common = name;
  }
  return common;
}

bool ipSelectHasDecoration(IPSelect* select, int32_t pageNumber, int kind) {
  GalleySelections g(select, pageNumber);
  // Without this test an empty list would skip the loop and answer true.
  if (g.list.empty()) return false;
  for (IPTLSelection* s : g.list)
    if (!ipTLSelectHasDecoration(s, kind)) return false;
  return true;
}

namespace {

// False covers both "off everywhere" and "mixed": bold then plain gives false, as does plain then
// plain.
bool commonState(IPSelect* select, int32_t pageNumber, bool (*state)(IPTLSelection*)) {
  GalleySelections g(select, pageNumber);
  if (g.list.empty()) return false;
  bool first = state(g.list[0]);
  for (size_t i = 1; i < g.list.size(); i++)
    if (state(g.list[i]) != first) return false;
  return first;
}

}  // namespace

bool ipSelectGetCommonBold(IPSelect* select, int32_t pageNumber) {
  return commonState(select, pageNumber, ipTLSelectIsBold);
}

bool ipSelectGetCommonItalic(IPSelect* select, int32_t pageNumber) {
  return commonState(select, pageNumber, ipTLSelectIsItalic);
}

IPObj* ipSelectGetCommonAttrib(IPSelect* select, int32_t pageNumber, const char* key) {
  GalleySelections g(select, pageNumber);
  IPObj* common = nullptr;
  for (size_t i = 0; i < g.list.size(); i++) {
    IPObj* v = ipTLSelectGetParaAttr(g.list[i], key, nullptr);
    // Values are compared with ipObjEqual, not by pointer, so separate but equal objects count as
    // shared.
    if (!v || (i > 0 && !ipObjEqual(v, common))) return nullptr;
    common = v;
  }
  return common;
}

bool ipSelectHasRise(IPSelect* select, int32_t pageNumber) {
  GalleySelections g(select, pageNumber);
  if (g.list.empty()) return false;
  for (IPTLSelection* s : g.list) {
    float rise = 0;
    int32_t super = 0;
    // Only the success of the query counts. The rises are not compared between galleys, so one at
    // 3 and another at 5 still give true.
    if (!ipTLSelectGetRise(s, &rise, &super)) return false;
  }
  return true;
}

istr ipSelectGetText(IPSelect* select, int32_t pageNumber) {
  GalleySelections g(select, pageNumber);
  // The string is made before the selections are freed on return.
  return g.list.empty() ? nullptr : ipTLSelectGetStr(g.list[0]);
}
