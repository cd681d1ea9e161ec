// ipdtool insertimage: puts an image file (JPEG, PNG, TIFF or BMP) on a page and saves.
//   ipdtool insertimage [--password PW] IN OUT IMAGE [--page N] [--rect X0 Y0 X1 Y1
//                       [--fit natural|fill|fit|stretch] [--align H V]] [--replace K|--samples K] [--no-undo]
//   ipdtool insertimage --new IMAGE OUT
// --replace K puts the picture in place of the page's K-th image (drawing order, from 1) on its
// quad; --samples K gives that image the picture (same proportions). --new makes a one-page PDF
// sized to the image. Prints "image W H box X0 Y0 X1 Y1". Exit 0; 2 with one line on stderr
// (OUT is then not written).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipimage.h"
#include "ipd/ipinsertimage.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "tests/tools/ipdtool.h"

namespace {

// Has two paths. With --new, fromImage builds the PDF through a temporary blank document and
// reopens the result only to report it. Otherwise run checks the option values before it starts
// the engine, opens the document, parses one page, finds the anchor image if one is named, and
// then either swaps that image's samples or inserts the picture. Once the document is open,
// failures set a status instead of returning, so that the page, the document and the engine are
// released in that order at one place.
bool number(const char* text, float* out) {
  char* end = nullptr;
  double v = strtod(text, &end);
  // The whole text must be used up: "12.5" passes, while "12pt" and an empty string are refused.
  if (!text[0] || !end || *end) return false;
  *out = static_cast<float>(v);
  return true;
}

void report(const IPVis* image) {
  KVORect b = ipRectNormalised(image->bbox);
  printf("image %d %d box %.2f %.2f %.2f %.2f\n", image->u.image->width, image->u.image->height, b.left, b.bottom,
         b.right, b.top);
}

int fromImage(const char* image, const char* out) {
  if (!ipdtool::outputFolderExists("insertimage", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  char blank[KVO_PATH_SIZE];
  int rc = kvoTmpNameExt(blank, sizeof blank, ".pdf");
  // Each step runs only while rc is still 0, so the first failure skips the rest and its error is
  // the one printed.
  if (!rc) rc = ipDocSaveBlank(blank, 612, 792, 1);
  if (!rc) rc = ipImageFileToPDF(image, blank, out);
  if (blank[0]) kvoUnlink(blank);
  if (rc) ipdtool::printError(image);
  // From here on rc no longer changes: if the finished file cannot be reopened or parsed, the
  // report line is missing but the exit code stays 0.
  IPDoc* doc = rc ? nullptr : ipdtool::openDocument(out, nullptr);
  if (doc) {
    IPPage* page = ipDocGetPage(doc, 0);
    int32_t n = 0;
    IPVis** images = page && ipPageParse(page) == 0 ? ipPageGetImageArray(page, &n, 0) : nullptr;
    if (n > 0) report(images[0]);
    free(images);
    if (page) ipPageRelease(page);
    ipDocFree(doc);
  }
  ipdtool::engineEnd();
  return rc ? 2 : 0;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1}, {"page", 1}, {"rect", 4}, {"fit", 1}, {"align", 2}, {"replace", 1},
                                  {"samples", 1}, {"no-undo", 0}, {"new", 2}},
                                 &line))
    return 2;
  if (const ipdtool::Option* o = line.last("new")) return fromImage(o->values[0], o->values[1]);
  if (line.operands.size() != 3) {
    fprintf(stderr, "ipdtool: insertimage: usage: ipdtool insertimage [--password PW] IN OUT IMAGE [options]\n");
    return 2;
  }
  int32_t pageNumber = atoi(line.value("page", "1"));
  // 0 stands for "not given"; an explicit value below 1 is refused further down, so the two cannot
  // be confused.
  int32_t replace = line.has("replace") ? atoi(line.value("replace")) : 0;
  int32_t samples = line.has("samples") ? atoi(line.value("samples")) : 0;
  IPInsertImageInfo info{};
  if (const ipdtool::Option* r = line.last("rect")) {
    float v[4];
    for (int k = 0; k < 4; k++)
      if (!number(r->values[k], &v[k])) {
        fprintf(stderr, "ipdtool: insertimage: bad value for --rect\n");
        return 2;
      }
    // The corners may come in any order. The values are X0 Y0 X1 Y1 and the rectangle takes larger
    // y, smaller x, smaller y, larger x: 100 500 300 200 becomes {500, 100, 200, 300}.
    info.targetRect = KVORect{std::max(v[1], v[3]), std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2])};
    info.hasTarget = 1;
  }
  std::string fit = line.value("fit", "natural");
  // An unknown word falls to natural here, but the check that follows refuses it before the mode
  // is used.
  info.fitMode = fit == "fill" ? IP_IMAGE_FIT_FILL : fit == "fit" ? IP_IMAGE_FIT_FIT : fit == "stretch" ? IP_IMAGE_FIT_STRETCH
                                                                                                         : IP_IMAGE_FIT_NATURAL;
  if (fit != "natural" && fit != "fill" && fit != "fit" && fit != "stretch") {
    fprintf(stderr, "ipdtool: insertimage: bad value for --fit\n");
    return 2;
  }
  if (const ipdtool::Option* a = line.last("align")) {
    // Only the first letter of each word is passed on.
    info.targetAlignH = a->values[0][0];
    info.targetAlignV = a->values[1][0];
  }
  info.noUndo = line.has("no-undo");
  if (pageNumber < 1 || (line.has("replace") && replace < 1) || (line.has("samples") && samples < 1)) {
    fprintf(stderr, "ipdtool: insertimage: bad page or image number\n");
    return 2;
  }
  const char* in = line.operands[0];
  const char* out = line.operands[1];
  const char* image = line.operands[2];
  if (!ipdtool::outputFolderExists("insertimage", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(in, line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  int status = 0;
  std::vector<IPPage*> pages;
  IPPage* page = pageNumber <= ipDocGetPageCount(doc) ? ipDocGetPage(doc, pageNumber - 1) : nullptr;
  if (!page || ipPageParse(page)) {
    // A page number past the end never reaches the engine, so no error is set yet and printError
    // would have nothing to say.
    if (!kvoErrorCode()) KVO_SET_ERROR(KVO_ERR_RANGE, "No page %d", pageNumber);
    ipdtool::printError(in);
    status = 2;
  }
  IPVis* anchor = nullptr;
  if (!status && (replace || samples)) {
    int32_t n = 0;
    IPVis** images = ipPageGetImageArray(page, &n, 0);
    int32_t k = replace ? replace : samples;
    // K counts from 1: with two images, --replace 2 picks images[1], and 3 leaves the anchor null
    // and ends in the message below.
    if (k <= n) anchor = images[k - 1];
    free(images);
    if (!anchor) {
      fprintf(stderr, "ipdtool: insertimage: page %d has no image %d\n", pageNumber, k);
      status = 2;
    }
  }
  // A page that failed to parse is listed too, so that the loop at the end releases it.
  if (page) pages.push_back(page);
  IPVis* result = nullptr;
  if (!status && samples) {
    if (ipImageReplaceSamples(page, image, anchor, &result)) {
      ipdtool::printError(image);
      status = 2;
    }
  } else if (!status) {
    info.doc = doc;
    info.page = page;
    info.pageNum = pageNumber - 1;
    info.path = image;
    info.anchor = anchor;
    // An anchor overrides any --fit: the picture is stretched.
    if (anchor) {
      info.keepAnchor = 1;
      info.ownGeometry = 1;
      info.fitMode = IP_IMAGE_FIT_STRETCH;
    }
    if (ipPageInsertImage(&info)) {
      ipdtool::printError(image);
      status = 2;
    }
    result = info.result;
  }
  // Must come before the save, which releases the pages. The line is therefore printed even when
  // the save then fails.
  if (!status && result) report(result);
  if (!status) {
    // The save releases the pages, whether it succeeds or not.
    status = ipdtool::saveDocument(doc, out, pages) != 0 ? 2 : 0;
    // Emptied so that the loop below does not release the same pages a second time.
    pages.clear();
  }
  for (IPPage* p : pages) ipPageRelease(p);
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("insertimage", run,
                "ipdtool insertimage [--password PW] IN OUT IMAGE [--page N] [--rect X0 Y0 X1 Y1\n"
                "                    [--fit natural|fill|fit|stretch] [--align H V]] [--replace K|--samples K] [--no-undo]\n"
                "ipdtool insertimage --new IMAGE OUT\n"
                "             an image file put on a page; --new: a PDF sized to the image");
