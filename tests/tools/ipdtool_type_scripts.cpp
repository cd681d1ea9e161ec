// ipdtool type: right-to-left text and shaping (--bidi), bold detection (--detect bold),
// runaround (--wrap B) and their --dump lines (char levels, runaround insets, the page's table
// separators).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "global/kvoGeom.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptlbidi.h"
#include "ipd/iptlbold.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlrunaround.h"
#include "ipd/iptltable.h"
#include "ipd/ipvisual.h"
#include "tests/tools/ipdtool_type.h"
#include "tests/tools/ipdtool_type_scripts.h"

namespace ipdtool {

int prepareScriptsPage(IPPage* page, bool bidi, bool bold, bool tables) {
  if (!page) return 0;
  if (bold) {
    ipSetBoldDetection(1);
    (void)ipPageDetectBoldText(page);
  }
  if (tables) {
    (void)ipSetDetectTables(1);
    // The page was read before the switch: its table lines are found now, as a parse would.
    ipPageDetectTables(page);
  }
  if (bidi) {
    ipSetBidi(1);
    ipPageBidiPrepare(page);
  }
  return 0;
}

namespace {

int setupScripts(TypeSession& s) {
  return prepareScriptsPage(s.ippage, s.switchValues("bidi") != nullptr, s.detects("bold"), s.detects("tables"));
}

int opWrap(TypeSession& s, const std::vector<const char*>& v) {
  std::string b = v[0];
  if (b != "0" && b != "1") {
    fprintf(stderr, "ipdtool: type: --wrap wants 0 or 1\n");
    return 2;
  }
  IPPage* page = s.ippage;
  if (b == "1") {
    ipPageMarkRunaroundObjects(page);
    // The boxes were laid out once on opening, across any image: the images over a box are
    // obstacles all the same, as asked.
    for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
      if (g->deleted) continue;
      KVORect box;
      ipTLGalleyGetBBox(g, &box);
      for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
        if (v->type == IP_VIS_IMAGE && kvoRectsIntersect(&v->bbox, &box))
          (void)ipVisSetAttrInt(page->doc, v, "Runaround", 1);
    }
    if (int rc = ipPageComputeRunaround(page, 10.0f)) {
      fprintf(stderr, "wrap: error %d\n", rc);
      return 3;
    }
  } else {
    for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) ipTLGalleyFreeProfile(g);
  }
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    if (g->first && !g->first->prev) {
      ipTLGalleyMarkLines(g);
      (void)s.reflow(g->first);
    }
  return 0;
}

void dumpScripts(const TypeSession& s, galley* box) {
  for (tline* l = box->first; l && l->gal == box; l = l->next) {
    bool any = false;
    for (int32_t k = 0; k < l->count && !any; k++) any = l->chars[k]->u.text.level != 0;
    if (!any) continue;
    std::string levels;
    for (int32_t k = 0; k < l->count; k++) levels += l->chars[k]->u.text.level ? '1' : '0';
    printf("  levels %s\n", levels.c_str());
  }
  // The page's table separators, once, after its first text box.
  galley* first = ipTLPageGetGalleys(s.ippage);
  while (first && first->deleted) first = first->next;
  int32_t points = 0;
  float* p = box == first ? ipPageGetTableLines(s.ippage, &points) : nullptr;
  for (int32_t i = 0; p && i + 1 < points; i += 2)
    if (p[2 * i] > -999999.0f && p[2 * i + 2] > -999999.0f)
      printf("  table %.2f %.2f %.2f %.2f\n", p[2 * i], p[2 * i + 1], p[2 * i + 2], p[2 * i + 3]);
  if (!ipTLGalleyHasProfile(box)) return;
  printf("  runaround %d\n", box->runaroundCount);
  auto* e = static_cast<IPRunaroundEntry*>(box->runaround);
  for (int32_t i = 0; i < box->runaroundCount; i++)
    if (e[i].left > 0 || e[i].right > 0) printf("  inset %.3f %.2f %.2f\n", e[i].t, e[i].left, e[i].right);
}

}  // namespace

}  // namespace ipdtool

IPDTOOL_TYPE_SETUP(ipdtool::setupScripts);
IPDTOOL_TYPE_OP("wrap", 1, 1, ipdtool::opWrap, "--wrap B   text runs around the images and boxes over it (1) or not (0)");
IPDTOOL_TYPE_DUMP(ipdtool::dumpScripts);
