// ipdtool type: text-box geometry operations on the box holding the caret (see ipdtool_type.h):
//   --valign T|M|B|F       vertical alignment of the box's chain
//   --grow B               the box grows to hold its text (1) or keeps its size (0)
//   --resize X0 Y0 X1 Y1   the box becomes the rectangle, its text laid out again
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/kvoError.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlgeometry.h"
#include "ipd/iptline.h"
#include "tests/tools/ipdtool_type.h"

namespace ipdtool {
namespace {

// Returning 3 lets a caller report an engine error and end the operation in one statement; a null
// or empty engine message prints as "failed".
int failed(const char* op, int rc) {
  const char* message = kvoErrorMessage();
  fprintf(stderr, "%s: error %d %s\n", op, rc, message && *message ? message : "failed");
  return 3;
}

// With no caret yet, ensureCaret places one in the page's first text box. Both ways of returning
// null have already printed a line, so callers just return 3.
galley* caretBox(TypeSession& s, const char* op) {
  if (!s.ensureCaret(op)) return nullptr;
  if (!s.caretLine->gal) fprintf(stderr, "%s: the caret is in no text box\n", op);
  return s.caretLine->gal;
}

int opVAlign(TypeSession& s, const std::vector<const char*>& v) {
  const char* l = v[0];
  // The length test matters: strchr alone would accept "TM" by its first letter, and an empty text
  // by matching the terminating null.
  if (strlen(l) != 1 || !strchr("TMBF", l[0])) {
    fprintf(stderr, "ipdtool: type: --valign: %s: not T, M, B or F\n", l);
    return 2;
  }
  galley* g = caretBox(s, "valign");
  if (!g) return 3;
  (void)ipTLGalleySetVAlign(g, l[0]);
  if (int rc = s.reflow(g->first)) return failed("valign", rc);
  return 0;
}

int opGrow(TypeSession& s, const std::vector<const char*>& v) {
  if (strcmp(v[0], "0") && strcmp(v[0], "1")) {
    fprintf(stderr, "ipdtool: type: --grow: %s: not 0 or 1\n", v[0]);
    return 2;
  }
  galley* g = caretBox(s, "grow");
  if (!g) return 3;
  if (int rc = ipTLGalleySetCanGrow(g, v[0][0] == '1')) return failed("grow", rc);
  // reflow marks nothing itself, so the lines are flagged here, starting from the chain's first
  // line rather than the caret's.
  for (tline* l = ipTLGetFirst(g->first); l; l = l->next) l->changed = 1;
  if (int rc = s.reflow(g->first)) return failed("grow", rc);
  return 0;
}

int opResize(TypeSession& s, const std::vector<const char*>& v) {
  float r[4];
  for (int k = 0; k < 4; k++) {
    char* end = nullptr;
    r[k] = strtof(v[k], &end);
    // Refuses empty text, trailing characters as in "12pt", and "nan", "inf" or values too large
    // for a float.
    if (!end || end == v[k] || *end || !std::isfinite(r[k])) {
      fprintf(stderr, "ipdtool: type: --resize: %s: not a number\n", v[k]);
      return 2;
    }
  }
  KVORect rect;
  // Opposite corners may come in any order: 300 700 100 500 gives left 100, right 300, bottom 500,
  // top 700.
  rect.left = std::fmin(r[0], r[2]);
  rect.right = std::fmax(r[0], r[2]);
  rect.bottom = std::fmin(r[1], r[3]);
  rect.top = std::fmax(r[1], r[3]);
  // Each side must be longer than 1; exactly 1 is refused, before the box is touched.
  if (!(rect.right - rect.left > 1) || !(rect.top - rect.bottom > 1)) {
    fprintf(stderr, "ipdtool: type: --resize: the rectangle is empty\n");
    return 2;
  }
  galley* g = caretBox(s, "resize");
  if (!g) return 3;
  if (int rc = ipTLGalleyResize(g, &rect)) return failed("resize", rc);
  if (int rc = s.reflow(g->first)) return failed("resize", rc);
  return 0;
}

// Equal minimum and maximum counts let the operations index their values without checking the
// size.
IPDTOOL_TYPE_OP("valign", 1, 1, opVAlign, "--valign T|M|B|F   vertical alignment of the caret's box");
IPDTOOL_TYPE_OP("grow", 1, 1, opGrow, "--grow B   the caret's box grows to its text (1) or not (0)");
IPDTOOL_TYPE_OP("resize", 4, 4, opResize, "--resize X0 Y0 X1 Y1   the caret's box becomes the rectangle");

}  // namespace
}  // namespace ipdtool
