// ipdtool type operations of tabs and lists, the --detect passes for tabs and lists, and the
// --dump lines of tab stops, list levels and decorated runs.
//   --underline B, --strike B    decorations of the selected chars on or off
//   --tab L|R|C|D POS [LEADER]   a stop at POS points in every selected paragraph (LEADER: its
//                                leader character)
//   --list TYPE LEVEL            list type (0 none, 2 bullets) and level of the paragraphs
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptldecorate.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptllist.h"
#include "ipd/iptlselect.h"
#include "ipd/iptltab.h"
#include "tests/tools/ipdtool_detect.h"
#include "tests/tools/ipdtool_type.h"

namespace ipdtool {

// Runs the wanted passes over each chain of lines on the page and returns how many chains they
// touched, not how many tabs or lists they found. A null page, or neither tabs nor lists wanted,
// gives 0 before any setting is changed.
int detectTextFeatures(IPPage* page, bool tabs, bool lists, bool underlines) {
  (void)underlines;
  if (!page || (!tabs && !lists)) return 0;
  IPSelect* select = ipDocGetSelect(page->doc);
  // Undo stays suspended and both detection settings stay overridden until the calls after the
  // loop put them back, so a return added in between would leave them altered for later work.
  ipSelectUndoSuspend(select, 1);
  int32_t oldTabs = ipSetDetectTabs(tabs ? 1 : 0);
  int32_t oldLists = ipGetDetectLists();
  ipSetDetectLists(lists ? 1 : 0);
  int changed = 0;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
    // A first line with a predecessor belongs to a chain begun elsewhere. The walk over next from
    // the head reaches it as well, so taking it here would process and count that chain twice.
    if (!g->first || g->first->prev) continue;  // chain heads only
    int32_t before = 0;
    for (tline* l = g->first; l; l = l->next) before += l->count;
    if (tabs) ipTLChainDetectTabs(g->first);
    if (lists) ipTLChainDetectLists(g->first);
    int32_t after = 0;
    bool marked = false;
    for (tline* l = g->first; l; l = l->next) {
      after += l->count;
      marked = marked || l->leaderTab;
    }
    // A chain counts once however much changed in it: 120 chars before and 118 after counts, and
    // so does 120 and 120 when some line has leaderTab set.
    if (after != before || marked) changed++;
  }
  ipSetDetectTabs(oldTabs);
  ipSetDetectLists(oldLists);
  ipSelectUndoSuspend(select, 0);
  kvoClearError();
  return changed;
}

}  // namespace ipdtool

namespace {

using ipdtool::TypeSession;

int fail(const char* op) {
  fprintf(stderr, "%s: error %d %s\n", op, kvoErrorCode(), kvoErrorMessage() ? kvoErrorMessage() : "");
  return 3;
}

int opTab(TypeSession& s, const std::vector<const char*>& v) {
  const char* types = "LRCD";
  // The length test has to come first: strchr also finds the terminating zero, so without it an
  // empty value would pass as a type.
  if (strlen(v[0]) != 1 || !strchr(types, v[0][0])) {
    fprintf(stderr, "ipdtool: type: --tab wants L, R, C or D, not \"%s\"\n", v[0]);
    return 2;
  }
  char* end = nullptr;
  float pos = strtof(v[1], &end);
  // The "pt" of "72pt" leaves end on a char and is refused; empty text parses as 0 and falls to
  // the range test.
  if (!end || *end || pos <= 0) {
    fprintf(stderr, "ipdtool: type: --tab wants a position above 0, not \"%s\"\n", v[1]);
    return 2;
  }
  uint16_t leader = 0;
  if (v.size() > 2) {
    int len = 0;
    uint32_t c = iUTF8DecodePoint(v[2], &len);
    // The decoded char must fill the whole value: "." has len 1 and v[2][1] is the zero, while
    // ".." still has a dot there. Code points above 0xFFFF are refused because the leader is kept
    // in 16 bits.
    if (c == 0 || c > 0xFFFF || v[2][len] != 0) {
      fprintf(stderr, "ipdtool: type: --tab wants one leader character, not \"%s\"\n", v[2]);
      return 2;
    }
    leader = static_cast<uint16_t>(c);
  }
  IPTLSelection* sel = s.selectionOrParagraph("tab");
  if (!sel) return 3;
  IPDict* stop = ipTLSelectAddTab(sel, v[0][0], pos);
  if (!stop) return fail("tab");
  if (leader && ipTLSelectSetTabLeader(sel, stop, leader) != 0) return fail("tab");
  return s.reflow(sel->tline) == 0 ? 0 : fail("tab");
}

struct ListArgs {
  int32_t type, level, done;
};

// Runs through ipTLSelectEnumParaStyles with user pointing at opList's ListArgs. The results add
// up in done, where a total of 0 tells opList that nothing changed.
int setList(tline* line, IPDict* style, void* user) {
  auto* a = static_cast<ListArgs*>(user);
  a->done += ipTLParaSetList(line, style, a->type, a->level);
  return 0;
}

int opList(TypeSession& s, const std::vector<const char*>& v) {
  char* e1 = nullptr;
  char* e2 = nullptr;
  long type = strtol(v[0], &e1, 10);
  long level = strtol(v[1], &e2, 10);
  if (*e1 || *e2 || type < 0 || level < 0 || level > IP_LIST_MAX_LEVEL) {
    fprintf(stderr, "ipdtool: type: --list wants TYPE >= 0 and LEVEL 0..%d\n", IP_LIST_MAX_LEVEL);
    return 2;
  }
  IPTLSelection* sel = s.selectionOrParagraph("list");
  if (!sel) return 3;
  int32_t oldLists = ipGetDetectLists();
  ipSetDetectLists(1);
  ListArgs a{static_cast<int32_t>(type), static_cast<int32_t>(level), 0};
  ipTLSelectEnumParaStyles(sel, setList, &a);
  ipSetDetectLists(oldLists);
  // Both outcomes exit with 3, but a pending engine error is reported as such, and only without
  // one is the request called a no-op.
  if (a.done == 0) {
    if (kvoErrorCode()) return fail("list");
    fprintf(stderr, "list: nothing changed\n");
    return 3;
  }
  return s.reflow(sel->tline) == 0 ? 0 : fail("list");
}

// --underline B / --strike B: the decoration of every selected char on (1) or off (0), the
// other fields as the selection has them in common.
int setDecoration(TypeSession& s, const char* op, int kind, const char* value) {
  if (strcmp(value, "0") != 0 && strcmp(value, "1") != 0) {
    fprintf(stderr, "ipdtool: type: --%s wants 0 or 1, not \"%s\"\n", op, value);
    return 2;
  }
  IPTLSelection* sel = s.selectionOrParagraph(op);
  if (!sel) return 3;
  IPTextDecoration* common = ipTLSelectGetCommonDecoration(sel, kind);
  if (!common) return fail(op);
  common->half[kind].on = value[0] == '1';
  // The new value now holds for the whole selection, so the bit marking it as mixed has to go; the
  // other bits stay, as those fields were not set here.
  common->half[kind].mixedMask = static_cast<uint8_t>(common->half[kind].mixedMask & ~IP_DECORATION_MIXED_ON);
  int rc = ipTLSelectSetDecoration(sel, common, kind);
  free(common);
  if (rc) return fail(op);
  return 0;
}

int opUnderline(TypeSession& s, const std::vector<const char*>& v) {
  return setDecoration(s, "underline", IP_DECORATION_UNDERLINE, v[0]);
}
int opStrike(TypeSession& s, const std::vector<const char*>& v) {
  return setDecoration(s, "strike", IP_DECORATION_STRIKETHROUGH, v[0]);
}

// Gives the same literal for the same state, because dumpDecorations compares these pointers and
// not the text. A name built at run time would break its runs apart.
const char* decorationName(const IPVis* c) {
  if (ipTextHasUnderline(c) && ipTextHasStrike(c)) return "underline strike";
  return ipTextHasUnderline(c) ? "underline" : ipTextHasStrike(c) ? "strike" : nullptr;
}

// Runs of decorated chars of the box: "decoration underline chars 4..9 of line 2".
void dumpDecorations(const TypeSession& s, galley* box) {
  (void)s;
  int32_t n = 0;
  for (tline* l = box ? box->first : nullptr; l && l->gal == box; l = l->next) {
    n++;
    // Each pass takes one run of equal decoration. With chars 4 to 9 of 12 underlined, i=0 finds
    // no name and moves to 4, i=4 stops at j=10 and prints 4..9, and i=10 runs to the end
    // unprinted.
    for (int32_t i = 0; i < l->count;) {
      const char* kind = decorationName(l->chars[i]);
      int32_t j = i + 1;
      while (j < l->count && decorationName(l->chars[j]) == kind) j++;
      if (kind) printf("    decoration %s chars %d..%d of line %d\n", kind, i, j - 1, n);
      i = j;
    }
  }
}

int detectSetup(TypeSession& s) {
  // Leaders and bullets may need a font the page lacks.
  ipdtool::useSystemFonts();
  ipdtool::detectTextFeatures(s.ippage, s.detects("tabs"), s.detects("lists"), s.detects("underlines"));
  return 0;
}

const char* typeName(int letter) {
  switch (letter) {
    case 'R': return "Right";
    case 'C': return "Center";
    case 'D': return "Decimal";
    case 'S': return "Special";
    default: return "Left";
  }
}

void dumpTabsAndLists(const TypeSession& s, galley* box) {
  (void)s;
  int32_t para = 0;
  for (tline* l = box ? box->first : nullptr; l && l->gal == box; l = l->next) {
    // A paragraph is numbered and reported at the line holding its mark, so one of three lines
    // prints once, and one whose mark lies in a later box is left out here.
    if (!ipTLEndsWithParaMark(l)) continue;
    para++;
    IPDict* style = ipTLGetParaStyle(l, nullptr);
    IPArray* tabs = ipTLStyleGetTabs(style);
    for (int32_t i = 0; tabs && i < ipArrayGetCount(tabs); i++) {
      IPObj* o = ipArrayGet(tabs, i);
      IPDict* stop = o && o->type == IP_DICT ? o->u.dict : nullptr;
      uint16_t leader = ipTLTabGetLeader(stop);
      char lead[8] = "";
      // Printable ASCII is shown as itself, other leaders in a form such as U+2026, and 0 leaves
      // the text empty. The longest form takes six chars and a zero, which fits lead.
      if (leader >= 32 && leader < 127) snprintf(lead, sizeof lead, "%c", leader);
      else if (leader) snprintf(lead, sizeof lead, "U+%04X", leader);
      printf("    para %d tab %s %.2f leader \"%s\"%s\n", para, typeName(ipTLTabGetType(stop)), ipTLTabGetPos(stop), lead,
             ipTLTabGetName(stop) ? " Bullet" : "");
    }
    int32_t level = style ? ipStyleGetInt(style, "ListLevel") : 0;
    if (level)
      printf("    para %d ListType %d ListLevel %d StartIndent %.2f\n", para, ipStyleGetInt(style, "ListType"), level,
             ipTLGetParaReal(l, "StartIndent"));
  }
}

IPDTOOL_TYPE_OP("tab", 2, 3, opTab, "--tab L|R|C|D POS [LEADER]   a tab stop in the selected paragraphs");
IPDTOOL_TYPE_OP("list", 2, 2, opList, "--list TYPE LEVEL   list type (0 none, 2 bullets) and level");
IPDTOOL_TYPE_OP("underline", 1, 1, opUnderline, "--underline B   underline the selection (1) or not (0)");
IPDTOOL_TYPE_OP("strike", 1, 1, opStrike, "--strike B   strike the selection through (1) or not (0)");
IPDTOOL_TYPE_SETUP(detectSetup);
IPDTOOL_TYPE_DUMP(dumpTabsAndLists);
IPDTOOL_TYPE_DUMP(dumpDecorations);

}  // namespace
