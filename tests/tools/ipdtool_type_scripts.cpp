// ipdtool type: right-to-left text and shaping (--bidi), bold detection (--detect bold),
// runaround (--wrap B) and their --dump lines (char levels, runaround insets, the page's table
// separators).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unicode/ubidi.h>

#include "global/kvoGeom.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptlbidi.h"
#include "ipd/iptlbold.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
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
    ipSetDetectBold(1);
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

// The embedding levels of a paragraph's text in logical order, one number per character (a
// glyph standing for several characters gives each its own; markers other than tabs count as
// white space): the resolved levels of the bidirectional algorithm at the default paragraph
// level, printed after the paragraph's last line when any is non-zero.
void dumpParaLevels(const tline* last) {
  tline* start = ipTLGetParaStart(last);
  std::u16string text;
  for (const tline* l = start ? start : last; l; l = l->next) {
    for (int32_t k = 0; k < l->count; k++) {
      uint32_t u = ipTLGetUnicode(l, k);
      if (ipTLIsMarkerAt(l, k)) {
        u = ipTLCharCode(l->chars[k]) == IP_TL_MARK_TAB ? u'\t' : u == IP_TL_SPACE_MARK ? u' ' : 0x2028;
        if (l == last && k == l->count - 1 && ipTLEndsWithParaMark(l)) continue;  // the paragraph mark
        text.push_back(static_cast<char16_t>(u));
        continue;
      }
      text += charText(l, k);
    }
    if (l == last) break;
  }
  text.push_back(0);
  UBiDi* b = ipBidiOpenPara(text.c_str());
  if (!b) return;
  int32_t n = static_cast<int32_t>(text.size()) - 1;
  std::string out = "  levels";
  bool any = false;
  for (int32_t k = 0; k < n; k++) {
    int lv = ubidi_getLevelAt(b, k);
    any = any || lv != 0;
    out += " " + std::to_string(lv);
  }
  if (any) printf("%s\n", out.c_str());
  ubidi_close(b);
}

void dumpScripts(const TypeSession& s, galley* box) {
  if (ipGetBidi())
    for (tline* l = box->first; l && l->gal == box; l = l->next)
      if (l->count > 0 && ipTLEndsWithParaMark(l)) dumpParaLevels(l);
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
