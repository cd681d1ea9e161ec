// ipdtool edit: selection edits on every page of a document, then a save.
//   ipdtool edit [--password PW] IN OUT OPS...
// OPS run in order on page 1, then on page 2 and so on:
//   --select-all         every top-level object but guides
//   --translate DX DY    selects as --select-all and moves the selection (one undo step)
//   --rotate DEG         turns the selection counter-clockwise about the crop box's centre
//   --recolour RRGGBB    fills the selection with the DeviceRGB colour (one undo step)
//   --group              puts the selection into one new group at the front (one undo step)
//   --undo               undoes that page's last step
// Prints "page N OP: undo steps S" after each op. Exit 0; 3 when an op changed nothing, no
// undo was left, a page's content could not be read or no page was read (named on stderr;
// the file is saved as it was read there); 2 with one line on
// stderr when the file cannot be read or saved (OUT is then not written).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipselectedit.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "tests/tools/ipdtool.h"

namespace {

bool parseFloat(const char* text, float* out) {
  char* end = nullptr;
  double v = strtod(text, &end);
  if (!end || *end || !std::isfinite(v)) return false;
  *out = static_cast<float>(v);
  return true;
}

// Selects every selectable, shown top-level object of the page but guides; the number selected.
int selectAll(IPSelect* select, IPPage* page) {
  ipSelectClear(select);
  int n = 0;
  for (IPVis* v = page->first; v; v = v->next) {
    if (!ipVisIsSelectable(v) || ipVisIsHidden(page, v) || ipPathGetGuideFlags(v)) continue;
    if (ipSelectAdd(select, page, v, 1) == 0) n++;
  }
  return n;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1}, {"select-all", 0}, {"translate", 2}, {"rotate", 1},
                                  {"recolour", 1}, {"group", 0}, {"undo", 0}},
                                 &line))
    return 2;
  if (line.operands.size() != 2) {
    fprintf(stderr, "ipdtool: edit: usage: ipdtool edit [--password PW] IN OUT OPS...\n");
    return 2;
  }
  struct Op {
    const char* name;
    float a = 0, b = 0;
    uint32_t rgb = 0;
  };
  std::vector<Op> ops;
  for (const ipdtool::Option& o : line.options) {
    if (!strcmp(o.name, "password")) continue;
    Op op{o.name};
    bool ok = true;
    if (!strcmp(o.name, "translate")) ok = parseFloat(o.values[0], &op.a) && parseFloat(o.values[1], &op.b);
    if (!strcmp(o.name, "rotate")) ok = parseFloat(o.values[0], &op.a);
    if (!strcmp(o.name, "recolour")) {
      char* end = nullptr;
      unsigned long v = strtoul(o.values[0], &end, 16);
      ok = strlen(o.values[0]) == 6 && end && !*end;
      op.rgb = static_cast<uint32_t>(v);
    }
    if (!ok) {
      fprintf(stderr, "ipdtool: edit: bad value for --%s\n", o.name);
      return 2;
    }
    ops.push_back(op);
  }
  const char* in = line.operands[0];
  const char* out = line.operands[1];
  if (!ipdtool::outputFolderExists("edit", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(in, line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  IPSelect* select = ipDocGetSelect(doc);
  int status = 0;
  kvoClearError();
  if (int32_t count = ipDocGetPageCount(doc); count <= 0) {
    // No page read (an unreadable or looping page tree): nothing is edited and the file is
    // saved as it was read.
    if (count < 0)
      fprintf(stderr, "pages: %s: %s\n", kvoErrorText(kvoErrorCode()), kvoErrorMessage());
    else
      fprintf(stderr, "pages: none\n");
    status = 3;
  }
  std::vector<IPPage*> pages;
  for (int32_t i = 0; i < ipDocGetPageCount(doc) && select; i++) {
    kvoClearError();
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) {
      fprintf(stderr, "page %d: %s: %s\n", i + 1, kvoErrorText(kvoErrorCode()), kvoErrorMessage());
      status = 3;
      continue;
    }
    pages.push_back(page);
    int rc = ipPageParse(page);
    if (rc || !ipPageContentComplete(page)) {
      int code = rc ? rc : kvoErrorCode();
      fprintf(stderr, "page %d: content kept, not edited: %s: %s\n", i + 1, kvoErrorText(code), kvoErrorMessage());
      status = 3;
      continue;
    }
    int32_t stepsBefore = ipSelectUndoCount(select);
    for (const Op& op : ops) {
      kvoClearError();
      bool changed = true;
      int32_t before = ipSelectUndoCount(select);
      if (!strcmp(op.name, "select-all")) {
        changed = selectAll(select, page) > 0;
      } else if (!strcmp(op.name, "translate")) {
        changed = selectAll(select, page) > 0 && ipSelectMove(select, op.a, op.b, i) == 0 &&
                  ipSelectUndoCount(select) > before;
      } else if (!strcmp(op.name, "rotate")) {
        KVOPoint centre{(page->cropBox.left + page->cropBox.right) / 2, (page->cropBox.bottom + page->cropBox.top) / 2};
        changed = ipSelectGetCount(select) > 0 && ipSelectRotate(select, &centre, op.a * M_PI / 180.0, i) == 0 &&
                  ipSelectUndoCount(select) > before;
      } else if (!strcmp(op.name, "recolour")) {
        IPColour colour;
        ipColourFromRGB24(&colour, op.rgb);
        changed = ipSelectGetCount(select) > 0 && ipSelectUndoBegin(select, "colour") == 0;
        if (changed) {
          changed = ipSelectSetPaintColour(select, &colour, i, 1, 0) == 0;
          int end = ipSelectUndoEnd(select);
          changed = changed && end == 0;
        }
      } else if (!strcmp(op.name, "group")) {
        changed = ipSelectGetCount(select) > 0 && ipSelectGroup(select, i, nullptr) == 0 &&
                  ipSelectUndoCount(select) > before;
      } else if (!strcmp(op.name, "undo")) {
        changed = ipSelectUndoCount(select) > stepsBefore;
        if (changed) {
          IPUndoInfo* info = ipSelectUndo(select);
          changed = info != nullptr;
          ipUndoInfoFree(info);
        }
      }
      printf("page %d %s: undo steps %d\n", i + 1, op.name, ipSelectUndoCount(select));
      if (!changed) {
        fprintf(stderr, "page %d: --%s changed nothing%s%s\n", i + 1, op.name, kvoErrorCode() ? ": " : "",
                kvoErrorCode() ? kvoErrorMessage() : "");
        status = 3;
      }
    }
    ipSelectClear(select);
  }
  if (ipdtool::saveDocument(doc, out, pages) != 0) status = 2;
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("edit", run,
                "ipdtool edit [--password PW] IN OUT [--select-all] [--translate DX DY] [--rotate DEG]\n"
                "             [--recolour RRGGBB] [--group] [--undo]...   selection edits on every page, then a save");
