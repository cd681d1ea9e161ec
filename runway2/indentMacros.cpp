// Paragraph margins and the INDENT, INDENTSIZE and MARGINSIZE macros over the page's current
// paragraph: its lines in order (the chain from its first line to the next paragraph start),
// its flags word and font size (of its first line), its galley, and the page's text area.
#include "runway2/indentMacros.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "global/srep.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/macros.h"
#include "runway2/runway.h"

// Paragraph flags: bit 8 suppresses the left indents.
constexpr uint32_t PARA_NO_LEFT_INDENT = 0x8;
// Document feature word 1: the "Layout" feature.
constexpr uint32_t KVO_FEATURE_LAYOUT = 0x2000;

namespace {

// Works on a copy, so the page's own rectangle stays as it is. The margin arithmetic below
// subtracts edges and relies on this ordering.
KVORect normalised(const KVORect& r) {
  KVORect out = r;
  kvoRectNormalise(&out);
  return out;
}

KVORect lineRect(const PageLine* l) {
  KVORect r;
  kvoQuadBBox(&r, &l->quad);
  return normalised(r);
}

// The lines of the paragraph: its first line and those after it up to the next paragraph start.
template <typename Fn>
void forLines(const PageLine* para, Fn fn) {
  for (const PageLine* l = para; l; l = l->next) {
    // The first line carries the start flag itself, so it is exempt from the test; without that
    // exemption the walk would end before calling fn at all. Null visits nothing.
    if (l != para && (l->flags & LINE_PARA_START)) break;
    fn(l);
  }
}

// The galley whose paragraphs include this one, or null.
const DItemGalley* galleyOf(const PageLine* para) {
  const KVOPage* page = para ? para->page : nullptr;
  if (!page || !page->galleyInfo) return nullptr;
  for (int32_t i = 0; i < page->galleyInfo->galleyCount; i++) {
    const DItemGalley* g = page->galleyInfo->galleys[i];
    // The match is by the address of the paragraph's first line, so passing a later line of the
    // same paragraph finds no galley.
    for (int32_t p = 0; p < g->paraCount; p++)
      if (g->paras[p] == para) return g;
  }
  return nullptr;
}

// Text columns of the page: the highest column number of its galleys (at least 1).
int32_t columnsOf(const KVOPage* page) {
  // Takes the highest column number, not the number of galleys: three galleys numbered 1, 2 and 2
  // give 2. A null page or one without galley data counts as one column, which steers paraMargin
  // to its one-column rules.
  int32_t n = 1;
  if (page && page->galleyInfo)
    for (int32_t i = 0; i < page->galleyInfo->galleyCount; i++)
      if (page->galleyInfo->galleys[i]->columnNumber > n) n = page->galleyInfo->galleys[i]->columnNumber;
  return n;
}

bool hasLayout(const PageLine* para) {
  const KVODoc* doc = para && para->page ? para->page->doc : nullptr;
  return doc && (doc->flags1 & KVO_FEATURE_LAYOUT);
}

// Hands the code back so that a caller can record and return an error in one statement. The
// message goes through "%s", so a percent sign in it is not read as a format.
int fail(int code, const char* message) {
  KVO_SET_ERROR(code, "%s", message);
  return code;
}

// Null unless there is a document, its page index is in range and that page has an entry in
// pageMap. The macros turn null into KVO_ERR_NOT_IN_SCOPE.
PageLine* currentPara(Runway* r) {
  KVODoc* doc = runwayGetCurrentDoc(r);
  int32_t index = kvoDocGetCurrentPage(doc);
  if (!doc || index < 0 || index >= doc->pageCount || !doc->pageMap || !doc->pageMap[index]) return nullptr;
  return doc->pageMap[index]->currentPara;
}

bool numberArg(const ichar* text, double* value) {
  int read = 0;
  *value = srepArgNumber(text, &read);
  // A result of zero is accepted only when the parser says it read something, which tells "0" from
  // text that is no number.
  return read || *value != 0;
}

int writeInt(ichar** cursor, ichar* end, long long value, const char* name) {
  // The longest long long is 20 characters with its sign, so 32 bytes hold it and the terminator.
  char text[32];
  snprintf(text, sizeof text, "%lld", value);
  return srepWriteC(cursor, end, text) ? fail(KVO_ERR_BUFFER_TOO_SMALL, name) : 0;
}

// The values index kNames, so both lists must keep the same order; kParaKinds is the count and
// stays last.
enum ParaKind : int32_t { kIndent, kIndentSize, kMarginSize, kParaKinds };
constexpr const char* kNames[kParaKinds] = {"INDENT", "INDENTSIZE", "MARGINSIZE"};

// One state per registered target. It tells the shared callbacks which macro they serve; the
// Runway is only pointed to.
struct ParaState {
  Runway* runway;
  int32_t kind;
};

int indent(ichar** cursor, ichar* end, int count, ichar** args, const PageLine* para) {
  if (!para) return fail(KVO_ERR_NOT_IN_SCOPE, "INDENT macro");
  if (count > 2) return fail(KVO_ERR_TOO_MANY_ARGS, "INDENT macro");
  double maximum = 0;
  if (count == 2 && !numberArg(args[1], &maximum)) return fail(KVO_ERR_SYNTAX, "Invalid maximum for INDENT macro");
  // A font size of zero or less would make the division below meaningless, so nothing is written.
  if (count == 0 || para->firstSize <= 0) return 0;
  // One copy of the text stands for 0.7 of the font size, rounded to the nearest count: at size 10
  // an indent of 25 points gives 25 / 7 + 0.5 = 4.07, so 4 copies. A hanging first line gives a
  // negative count and the loop writes nothing.
  auto n = static_cast<long>(paraMargin(para, 1) / (0.7 * para->firstSize) + 0.5);
  for (long i = 0; i < n; i++)
    if (srepWrite(cursor, end, args[0])) return fail(KVO_ERR_BUFFER_TOO_SMALL, "INDENT macro");
  return 0;
}

int indentSize(ichar** cursor, ichar* end, int count, ichar** args, const PageLine* para) {
  if (!para) return fail(KVO_ERR_NOT_IN_SCOPE, "INDENTSIZE");
  if (count > 1) return fail(KVO_ERR_TOO_MANY_ARGS, "INDENTSIZE");
  int32_t size = paraIndentSize(para);
  if (count == 0) return writeInt(cursor, end, size, "INDENTSIZE");
  double factor = 0;
  if (!numberArg(args[0], &factor)) return fail(KVO_ERR_SYNTAX, "Invalid multiplier for INDENTSIZE macro");
  // Adding 0.5 before the cast rounds a positive product: size 15 with factor 0.5 gives 7.5 + 0.5,
  // so 8.
  return writeInt(cursor, end, static_cast<long long>(size * factor + 0.5), "INDENTSIZE");
}

int marginSize(ichar** cursor, ichar* end, int count, ichar** args, const PageLine* para) {
  if (!para) return fail(KVO_ERR_NOT_IN_SCOPE, "MARGINSIZE");
  if (count > 2) return fail(KVO_ERR_TOO_MANY_ARGS, "MARGINSIZE");
  if (count == 0) return fail(KVO_ERR_INVALID_ARG, "MARGINSIZE");
  int kind = istricmpc(args[0], "first") == 0 ? 1 : istricmpc(args[0], "left") == 0 ? 2
           : istricmpc(args[0], "right") == 0 ? 3 : 0;
  if (!kind) return fail(KVO_ERR_INVALID_ARG, "MARGINSIZE");
  double factor = 1;
  if (count == 2 && !numberArg(args[1], &factor)) return fail(KVO_ERR_SYNTAX, "Invalid multiplier for MARGINSIZE macro");
  // The margin is rounded to whole points before the factor applies: 10.4 becomes 10, and times
  // 1.5 gives 15, where the unrounded margin would give 16.
  auto points = static_cast<long long>(paraMargin(para, kind) + 0.5);
  // Needed for "first", the one kind paraMargin can return below zero.
  if (points < 0) points = 0;
  // The limit applies before the factor, so the output can exceed it: without the Layout feature a
  // margin of 200 becomes 144, and a factor of 2 writes 288.
  if (points > 144 && !hasLayout(para)) points = 144;
  return writeInt(cursor, end, static_cast<long long>(points * factor + 0.5), "MARGINSIZE");
}

int expandArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  auto* s = static_cast<ParaState*>(data);
  // Runs before the paragraph is looked up; a nonzero code from it is returned unchanged.
  if (int rc = macroCheckPage(s->runway, kNames[s->kind])) return rc;
  const PageLine* para = currentPara(s->runway);
  switch (s->kind) {
    case kIndent: return indent(cursor, end, count, args, para);
    case kIndentSize: return indentSize(cursor, end, count, args, para);
    default: return marginSize(cursor, end, count, args, para);
  }
}

// The form without arguments passes a null args, so each handler must test count before it reads
// args.
int expand(ichar** cursor, ichar* end, void* data) { return expandArgs(cursor, end, 0, nullptr, data); }

}  // namespace

float paraMargin(const PageLine* para, int kind) {
  if (!para) return 0;
  if ((para->flags & PARA_NO_LEFT_INDENT) && (kind == 1 || kind == 2)) return 0;
  // Null for a paragraph of one line, because the next line in the chain then starts another
  // paragraph.
  const PageLine* second = para->next && !(para->next->flags & LINE_PARA_START) ? para->next : nullptr;
  const DItemGalley* galley = galleyOf(para);
  // Without a galley the first line's own box stands in for it.
  KVORect g = galley ? normalised(galley->head.rect) : lineRect(para);
  float result = 0;
  if (kind == 1) {
    // Returned without the clamp at the end: a first line at 72 above a second at 90 gives -18.
    // Callers must handle the negative value.
    result = second ? lineRect(para).left - lineRect(second).left : 0;
    return result;
  }
  const KVOPage* page = para->page;
  bool oneColumn = columnsOf(page) == 1;
  KVORect area = page ? normalised(page->textArea) : g;
  if (kind == 2) {
    // The first line is left out when there is a second, so its indent does not count as margin.
    // With lines at 60, 72 and 74 and a text area starting at 54, the result is 72 - 54 = 18.
    float left = lineRect(second ? second : para).left;
    forLines(second ? second : para, [&left](const PageLine* l) { left = std::fmin(left, lineRect(l).left); });
    result = oneColumn && !hasLayout(para) ? left - area.left : left - g.left;
  } else if (kind == 3) {
    // On one column this measures from the galley's right edge to the text area's. On several
    // columns it is the gap between the longest line and the galley, and only with the Layout
    // feature; otherwise the result stays 0.
    if (oneColumn) {
      result = area.right - g.right;
    } else if (hasLayout(para)) {
      float right = lineRect(para).right;
      forLines(para, [&right](const PageLine* l) { right = std::fmax(right, lineRect(l).right); });
      result = g.right - right;
    }
  }
  return result < 0 ? 0 : result;
}

int32_t paraIndentSize(const PageLine* para) {
  const DItemGalley* galley = galleyOf(para);
  // This test also covers a null paragraph, for which galleyOf finds nothing.
  if (!galley) return 0;
  float left = lineRect(para).left;
  // Unlike the left margin, this includes the first line, so a hanging first line sets the edge.
  forLines(para, [&left](const PageLine* l) { left = std::fmin(left, lineRect(l).left); });
  return static_cast<int32_t>(left - normalised(galley->head.rect).left + 0.5f);
}

namespace {

int matchSingleLine(const ichar* name, void*) { return istrcmpc(name, "ISSNGLLINEPARA") == 0; }

int singleLineArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  auto* r = static_cast<Runway*>(data);
  // The check's own code is replaced by KVO_ERR_NOT_IN_SCOPE, unlike in expandArgs.
  if (macroCheckPage(r, "ISSNGLLINEPARA")) return fail(KVO_ERR_NOT_IN_SCOPE, "ISSNGLLINEPARA");
  const PageLine* para = currentPara(r);
  if (!para) return fail(KVO_ERR_NOT_IN_SCOPE, "ISSNGLLINEPARA");
  if (count > 2) return fail(KVO_ERR_TOO_MANY_ARGS, "ISSNGLLINEPARA");
  if (count == 0) return 0;
  int lines = 0;
  forLines(para, [&lines](const PageLine*) { lines++; });
  bool holds = lines <= 1;
  // The first argument is written for a paragraph of one line, the optional second for a longer
  // one. A lone "*" as the first writes nothing, but as the second it is written as it stands.
  const ichar* text = holds ? args[0] : count > 1 ? args[1] : nullptr;
  if (!text || (holds && istrcmpc(text, "*") == 0)) return 0;
  return srepWrite(cursor, end, text) ? fail(KVO_ERR_BUFFER_TOO_SMALL, "ISSNGLLINEPARA") : 0;
}

int singleLine(ichar** cursor, ichar* end, void* data) { return singleLineArgs(cursor, end, 0, nullptr, data); }

}  // namespace

void macrosRegisterSingleLinePara(Runway* runway) {
  // The target's data is the Runway itself, so there is no state to allocate or free here.
  macroAddRunwayTarget(runway, matchSingleLine, singleLine, singleLineArgs);
}

void paraMacrosRegister(Runway* runway) {
  for (int32_t kind = 0; kind < kParaKinds; kind++) {
    auto* s = static_cast<ParaState*>(calloc(1, sizeof(ParaState)));
    // Running out of memory ends the loop; macros added in earlier rounds stay registered.
    if (!s) return;
    s->runway = runway;
    s->kind = kind;
    // The three targets share these callbacks, and the matcher finds its name through the kind in
    // data.
    SrepTarget* t = srepCreateTarget(
        [](const ichar* name, void* data) {
          return istrcmpc(name, kNames[static_cast<ParaState*>(data)->kind]) == 0 ? 1 : 0;
        },
        expand, expandArgs, s);
    if (!t) {
      // No target took the state over, so it is still this function's to free.
      free(s);
      return;
    }
    t->mapOutput = 0;
    // Passes ownership of the state to the target, so it must not be freed here afterwards.
    t->ownsData = 1;
    macroAddTarget(runway, t);
  }
}
