// fuzz-lib: tarvo_ipd
// Page content from outside bytes: the input is the content of a one-page document whose
// resources hold a font, a form that draws itself, an image, an axial shading, a layer and an
// ExtGState; each record-separator byte (0x1E) in it starts a further stream of the page's
// Contents array (at most 8), so tokens, strings and image data may run across streams. The page is parsed into its display list, written back as content text,
// and that text is parsed and written once more: what the writer wrote must read again without
// error. The shadings met are also set up and turned into band runs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "global/kvoError.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ippattern.h"
#include "ipd/ipshadebands.h"
#include "ipd/ipvisual.h"

namespace {

constexpr size_t kMaxContent = 64 * 1024;

std::string stream(const std::string& dict, const std::string& data) {
  return dict.substr(0, dict.rfind(">>")) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

constexpr char kStreamBreak = '\x1e';
constexpr int kMaxStreams = 8;

// The document: objects 1.. with a classic cross-reference table; content streams after the
// first are objects 10...
std::string document(const std::string& content) {
  std::vector<std::string> parts(1);
  for (char c : content) {
    if (c == kStreamBreak && static_cast<int>(parts.size()) < kMaxStreams)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  std::string contents = "4 0 R";
  if (parts.size() > 1) {
    contents = "[4 0 R";
    for (size_t i = 1; i < parts.size(); i++) contents += " " + std::to_string(9 + i) + " 0 R";
    contents += "]";
  }
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + contents +
          " /Resources << /Font << /F1 5 0 R >> "
      "/XObject << /Fm 6 0 R /Im 8 0 R >> /Shading << /Sh 7 0 R >> /Properties << /L 9 0 R >> "
      "/ExtGState << /G << /CA 0.5 /ca 0.5 >> >> >> >>",
      stream("<< >>", parts[0]),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" +
          [] {
            std::string w;
            for (int i = 32; i <= 126; i++) w += std::to_string(300 + (i * 7) % 400) + " ";
            return w;
          }() +
          "] >>",
      stream("<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /XObject << /Fm 6 0 R >> >> >>",
             "0 0 m 10 10 l S q 0.5 0 0 0.5 0 0 cm /Fm Do Q"),
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 50] /Function << /FunctionType 2 /Domain [0 1] "
      "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
      stream("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
             std::string("\x00\x40\x80\xff", 4)),
      "<< /Type /OCG /Name (layer) >>",
  };
  for (size_t i = 1; i < parts.size(); i++) bodies.push_back(stream("<< >>", parts[i]));
  return tarvofuzz::pdfFromBodies(bodies);
}

// Sets up every shading fill of the list and draws its bands after it (as the renderer does).
void bands(IPPage* page) {
  int made = 0;
  for (IPVis* v = page->first; v && made < 4; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_PATH || v->paint != IP_PATH_SHADE || !v->fill.patternDict) continue;
    made++;
    IPT2P* t = ipT2PCreate();
    if (!t) return;
    IPColour current = v->fill;
    KVORect area = v->bbox;
    if (ipT2PFromShading(page, v->fill.patternDict, t) == 0) {
      ipT2PSetMatrix(t, &v->u.path.matrix);
      if (t->shadingType == 2 && ipT2PLoadAxial(page, v->fill.patternDict, t) == 0) {
        (void)ipShadeBandsVertical(page, t, v, &current, &area, v, 0);
        (void)ipShadeBandsDiagonal(page, t, v, &current, &area, v, 0);
      }
    }
    free(t);
    kvoClearError();
  }
}

// Opens the document of the content, parses its page and writes the content back. -1 when the
// document or page cannot be had, else the parse's result; *complete tells whether the parse
// read to the end and the writer wrote the list.
int roundTrip(const std::string& content, std::string* written, bool drawBands, bool* complete) {
  *complete = false;
  std::string file = document(content);
  tarvofuzz::MemFile mem("content-fuzz", reinterpret_cast<const uint8_t*>(file.data()), file.size());
  if (!mem.ok()) return -1;
  IPDoc* doc = ipDocOpen(mem.path());
  if (!doc) return -1;
  int rc = -1;
  IPPage* page = ipDocGetPage(doc, 0);
  if (page) {
    rc = ipPageParse(page);
    *complete = rc == 0 && ipPageContentComplete(page);
    kvoClearError();
    written->clear();
    if (*complete && ipPageWriteContent(page, written) != 0) *complete = false;
    if (drawBands) bands(page);
    page->editCount = 0;
    ipPageRelease(page);
  }
  kvoClearError();
  ipDocFree(doc);
  kvoClearError();
  return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarvofuzz::engineReady() || size > kMaxContent) return 0;
  std::string content(reinterpret_cast<const char*>(data), size);
  std::string first, again;
  bool complete = false;
  if (roundTrip(content, &first, true, &complete) != 0 || !complete) return 0;
  // What the writer wrote reads again without error.
  bool completeAgain = false;
  int rc = roundTrip(first, &again, false, &completeAgain);
  if (rc != 0) {
    fprintf(stderr, "written content does not read again (%d):\n%s\n", rc, first.c_str());
    abort();
  }
  return 0;
}
