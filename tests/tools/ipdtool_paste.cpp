// ipdtool paste: copies every object of one page and pastes the copies onto another, then saves.
//   ipdtool paste [--password PW] IN OUT --from N --to M [--file] [--text-boxes] [--centre X0 Y0 X1 Y1]
// With --file the copies go through the clipboard file (written by the copy, then pasted from
// the file as another window would). Without --centre the copies keep their place relative to the crop box; with it they are
// centred in the rectangle cut by the crop box. With --text-boxes the source page's text is
// first analysed into text boxes, which are then copied as objects. Prints "pasted: K box X0 Y0 X1 Y1" (K objects
// selected after the paste). Exit 0; 3 when the pasted objects lie wholly outside the crop box
// (saved all the same); 2 with one line on stderr (OUT is then not written), also when the
// clipboard file is unsafe (a link planted under its name: what it points at is left alone).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipclipboard.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipvisual.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_type.h"

namespace {

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"from", 1}, {"to", 1}, {"file", 0}, {"text-boxes", 0}, {"centre", 4}}, &line))
    return 2;
  int32_t from = atoi(line.value("from", "0")), to = atoi(line.value("to", "0"));
  if (line.operands.size() != 2 || from < 1 || to < 1) {
    fprintf(stderr, "ipdtool: paste: usage: ipdtool paste [--password PW] IN OUT --from N --to M [--file] [--text-boxes] [--centre X0 Y0 X1 Y1]\n");
    return 2;
  }
  KVORect target{};
  bool centre = false;
  if (const ipdtool::Option* c = line.last("centre")) {
    float v[4];
    for (int k = 0; k < 4; k++) {
      char* end = nullptr;
      v[k] = strtof(c->values[k], &end);
      if (!end || *end) {
        fprintf(stderr, "ipdtool: paste: bad value for --centre\n");
        return 2;
      }
    }
    target = KVORect{std::max(v[1], v[3]), std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2])};
    centre = true;
  }
  const char* out = line.operands[1];
  if (!ipdtool::outputFolderExists("paste", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(line.operands[0], line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  ipdtool::TextBoxes boxes;
  if (line.has("text-boxes") && !boxes.open(doc, "paste")) {
    ipDocFree(doc);
    ipdtool::engineEnd();
    return 2;
  }
  std::vector<IPPage*> pages;
  int status = 0;
  int32_t count = ipDocGetPageCount(doc);
  IPPage* source = from <= count ? ipDocGetPage(doc, from - 1) : nullptr;
  if (source) pages.push_back(source);
  IPPage* dest = to <= count ? (to == from ? source : ipDocGetPage(doc, to - 1)) : nullptr;
  if (dest && dest != source) pages.push_back(dest);
  if (!source || !dest || ipPageParse(source) || ipPageParse(dest)) {
    if (!kvoErrorCode()) KVO_SET_ERROR(KVO_ERR_RANGE, "No page %d", !source ? from : to);
    ipdtool::printError(line.operands[0]);
    status = 2;
  }
  if (!status && line.has("text-boxes") && boxes.make(from - 1, source)) {
    ipdtool::printError("text boxes");
    status = 2;
  }
  IPSelect* select = ipDocGetSelect(doc);
  bool viaFile = line.has("file");
  char clipFile[KVO_PATH_SIZE] = "";
  if (!status) {
    ipSelectClear(select);
    for (IPVis* v = source->first; v; v = v->next)
      if (ipVisIsSelectable(v) && !ipVisIsHidden(source, v)) (void)ipSelectAdd(select, source, v, 1);
    if (ipSelectCopy(select, from - 1, viaFile ? clipFile : nullptr, 0)) {
      ipdtool::printError("copy");
      status = 2;
    }
  }
  if (!status) {
    int mode = centre ? 1 : 2;
    KVORect box{};
    // A clipboard file is placed as a page (its boxes on the crop box) and its objects then
    // centred as the copies are.
    int rc = ipSelectPaste(select, to - 1, viaFile ? clipFile : nullptr, centre && !viaFile ? &target : nullptr, &box,
                           nullptr, &mode, nullptr);
    if ((rc == 0 || rc == 70) && viaFile && centre) {
      KVORect from = box;
      rc = ipSelectCentrePasted(select, dest, &from, &target, &box);
    }
    if (rc && rc != 70) {
      ipdtool::printError("paste");
      status = 2;
    } else {
      KVORect b = ipRectNormalised(box);
      printf("pasted: %d box %.2f %.2f %.2f %.2f\n", ipSelectGetCount(select), b.left, b.bottom, b.right, b.top);
      if (rc == 70) {
        fprintf(stderr, "paste: the pasted objects lie outside the crop box\n");
        status = 3;
      }
    }
  }
  if (status != 2) {
    int saved = ipdtool::saveDocument(doc, out, pages);
    pages.clear();
    if (saved) status = 2;
  }
  boxes.close();
  for (IPPage* p : pages) {
    p->editCount = 0;
    ipPageRelease(p);
  }
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("paste", run,
                "ipdtool paste [--password PW] IN OUT --from N --to M [--file] [--text-boxes] [--centre X0 Y0 X1 Y1]\n"
                "              every object of page N copied and pasted onto page M (--file: through the\n"
                "              clipboard file; --text-boxes: the page's text analysed into text boxes first)");
