// ipdtool boxes: the Runway annotation items of a document (links and the engine's boxes), one
// a line, tab-separated: "KIND ACTION PAGES L B R T TARGET" (ACTION "-" for a box; PAGES from 1,
// "#" the last page; the rectangle in the page space of the first page; TARGET the URI or
// launched file of a link, the destination page of a GoTo link, else "-"). With OUT, each
// "--add KIND PAGES L,B,R,T" adds a box (or a link action's item) written into a copy of IN
// saved there, and the list is printed after the additions. Exit 2 with one line, OUT untouched.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/range.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdmutil.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoPage.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_kvodoc.h"

namespace {

const char kUsage[] = "ipdtool boxes [--password PW] IN [OUT [--add KIND PAGES L,B,R,T]...]\n";

int usage() {
  fprintf(stderr, "usage: %s", kUsage);
  return 2;
}

std::string pageText(int32_t index) { return index == KVO_RANGE_LAST ? "#" : std::to_string(index + 1); }

std::string rangeText(const KVORange& range) {
  std::string out;
  for (int part = 0; part < range.count; part++) {
    int32_t first = kvoRangePartFirst(&range, part), last = kvoRangePartLast(&range, part);
    if (!out.empty()) out += ",";
    out += pageText(first);
    if (last != first) out += "-" + pageText(last);
  }
  return out.empty() ? "-" : out;
}

const char* nameOf(IPName* name) {
  const char* text = name ? ipNameGetStr(name) : nullptr;
  return text && *text ? text : "-";
}

// The destination page (from 1) of a GoTo item: its link source's target page, else its own.
int32_t goToPage(KVODoc* doc, const KVOAnnotItem* item) {
  if (const HyperSrc* src = item->annot ? kvoAnnotItemLinkSource(doc, item) : nullptr)
    if (src->targetPage >= 0) return src->targetPage + 1;
  return item->destPage >= 0 ? item->destPage + 1 : 0;
}

void printItems(KVODoc* doc) {
  for (const KVOAnnotItem* item = doc->annotItems; item; item = kvoAnnotItemNext(item)) {
    if (!item->kind) continue;
    std::string target = "-";
    if (item->target && *item->target) target = item->target;
    else if (item->action && std::string(nameOf(item->action)) == "GoTo")
      if (int32_t page = goToPage(doc, item)) target = std::to_string(page);
    printf("%s\t%s\t%s\t%.2f %.2f %.2f %.2f\t%s\n", nameOf(item->kind), nameOf(item->action),
           rangeText(item->pages).c_str(), item->rect.left, item->rect.bottom, item->rect.right, item->rect.top,
           target.c_str());
  }
}

int runBoxes(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"add", 3}}, &line) || line.operands.empty() ||
      line.operands.size() > 2)
    return usage();
  const char* in = line.operands[0];
  const char* out = line.operands.size() > 1 ? line.operands[1] : nullptr;
  if (line.has("add") && !out) {
    fprintf(stderr, "ipdtool: boxes: --add needs OUT\n");
    return 2;
  }
  // Every addition is checked before anything is opened or written.
  struct Addition {
    const char* kind;
    const char* pages;
    float rect[4];
  };
  std::vector<Addition> additions;
  for (const ipdtool::Option& o : line.options) {
    if (std::string(o.name) != "add") continue;
    Addition a{o.values[0], o.values[1], {}};
    if (!ipdtool::parseRect(o.values[2], a.rect) || !(a.rect[2] > a.rect[0]) || !(a.rect[3] > a.rect[1])) {
      fprintf(stderr, "ipdtool: boxes: %s: not a rectangle L,B,R,T\n", o.values[2]);
      return 2;
    }
    additions.push_back(a);
  }
  if (out && !ipdtool::outputFolderExists("boxes", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  int result = 0;
  {
    ipdtool::RunwaySession s;
    if (!s.open(in, line.value("password"))) {
      result = 2;
    } else {
      for (const Addition& a : additions) {
        KVORect engine{a.rect[3], a.rect[0], a.rect[1], a.rect[2]};  // top, left, bottom, right
        KVORect runwayOrder;
        kvoRectCopySwapped(&runwayOrder, &engine);
        kvoClearError();
        KVOAnnotItem* item = kvoAnnotItemFromText(a.kind, a.pages, &runwayOrder);
        if (!item) {
          std::string what = std::string("boxes: ") + a.kind + " " + a.pages;
          ipdtool::printError(what.c_str());
          result = 2;
          break;
        }
        const int32_t first = kvoAnnotItemGetPage(item);
        if (first < 0 || first >= kvoDocGetNumPages(s.doc)) {
          fprintf(stderr, "ipdtool: boxes: pages %s: the document has %d pages\n", a.pages,
                  kvoDocGetNumPages(s.doc));
          kvoAnnotItemFreeOne(item);
          result = 2;
          break;
        }
        if (kvoDocWriteAnnotItem(s.doc, item) != 0) {
          ipdtool::printError("boxes: writing a box");
          if (!item->annot) kvoAnnotItemFreeOne(item);
          result = 2;
          break;
        }
      }
      if (!result) printItems(s.doc);
      if (!result && out) result = ipdtool::saveDocument(kvoDocGetIPDoc(s.doc), out, {});
    }
  }
  ipdtool::engineEnd();
  return result;
}

}  // namespace

IPDTOOL_COMMAND("boxes", runBoxes, kUsage);
