// ipdtool text: the text of a document's pages as the display list holds it.
//   ipdtool text [--password PW] IN [PAGES]
// The text objects of each page (PAGES as "1-3,7,10-#", all pages by default), in drawing
// order and invisible ones too, as lines of UTF-8 (their characters through the font's
// Unicode mapping, a code that maps to nothing standing for itself); a form feed after each page.
// A text that goes on from where the one before ends (the same direction, its baseline within
// half the larger font size, starting no more than half of it back) goes on the same output
// line, after a space when a gap of at least a tenth of the font size parts them; any other
// text starts a new line. Office programs draw a line in many small runs (a letter, a kerned
// pair), TeX lowers and raises letters of its logos and formulas: each comes out as the line
// it is, as pdftotext -raw reads it.
// A text shown while no font was set draws nothing and has no characters: it gets an empty
// line of its own and the page's count of such texts is named on stderr. A text whose font
// resource is unusable (missing object, not a dictionary) is shown with the standard fallback
// font, and the page's count of such texts is named on stderr too.
// Exit 0; 3 when a code was unmapped, a text had no font or the fallback font, or a page's
// content was read past an error (each named on stderr); 2 with one line on stderr when the
// file cannot be read or PAGES is not a range of the document (past its last page, backwards).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/range.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"
#include "tests/tools/ipdtool.h"

namespace {

void putUtf8(std::string& out, uint32_t c) {
  char bytes[5];
  int n = iUTF8EncodePoint(c, bytes);
  out.append(bytes, static_cast<size_t>(n));
}

// UTF-8 of the records' Unicode values (surrogate pairs joined, lone halves as U+FFFD).
std::string utf8Of(const CodeString* codes) {
  std::string out;
  for (int32_t i = 0; codes && i < codes->count; i++) {
    uint32_t c = codes->chars[i].unicode;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < codes->count && codes->chars[i + 1].unicode >= 0xDC00 &&
        codes->chars[i + 1].unicode < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (codes->chars[i + 1].unicode - 0xDC00);
      i++;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    putUtf8(out, c);
  }
  return out;
}

// Where a text's first glyph starts and its last ends, and its size; false for no glyphs.
struct RunEnds {
  double x0, y0, x1, y1, dx, dy, size;
};

bool runEnds(const IPVis* v, RunEnds* e) {
  const CodeString* codes = v->u.text.codes;
  if (!codes || codes->count <= 0) return false;
  const CodeChar& first = codes->chars[0];
  const CodeChar& last = codes->chars[codes->count - 1];
  *e = {first.startX, first.startY, last.endX, last.endY, v->u.text.matrix.a, v->u.text.matrix.b,
        std::fabs(v->u.text.fontSize)};
  double length = std::hypot(e->dx, e->dy);
  if (!(length > 0)) return false;
  e->dx /= length;
  e->dy /= length;
  return true;
}

// Whether b goes on a's line, and the gap from a's end to b's start along it.
bool goesOnLine(const IPVis* a, const IPVis* b, double* gap) {
  RunEnds ea, eb;
  if (!runEnds(a, &ea) || !runEnds(b, &eb)) return false;
  if (ea.dx * eb.dx + ea.dy * eb.dy < 0.99) return false;  // another direction
  double size = std::max(ea.size, eb.size);
  double across = std::fabs(ea.dx * (eb.y0 - ea.y0) - ea.dy * (eb.x0 - ea.x0));
  *gap = ea.dx * (eb.x0 - ea.x1) + ea.dy * (eb.y0 - ea.y1);
  return across <= 0.5 * size && *gap >= -0.5 * size;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}}, &line)) return 2;
  if (line.operands.empty() || line.operands.size() > 2) {
    fprintf(stderr, "ipdtool: text: usage: ipdtool text [--password PW] IN [PAGES]\n");
    return 2;
  }
  const char* in = line.operands[0];
  KVORange range{};
  bool someRange = line.operands.size() == 2;
  if (someRange && (kvoRangeParse(&range, line.operands[1]) != 0 || range.count == 0)) {
    fprintf(stderr, "ipdtool: text: %s: not a page range\n", line.operands[1]);
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(in, line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  int status = 0;
  int32_t pages = ipDocGetPageCount(doc);
  // A range past the last page or running backwards is an error, before any output.
  std::vector<int32_t> wanted;
  if (someRange && !ipdtool::pageRangeIndexes("text", line.operands[1], pages, &wanted)) {
    ipDocFree(doc);
    ipdtool::engineEnd();
    return 2;
  }
  for (int32_t i = 0; i < pages; i++) {
    if (someRange && !kvoRangeContains(i, pages, &range)) continue;
    kvoClearError();
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) {
      fprintf(stderr, "page %d: %s: %s\n", i + 1, kvoErrorText(kvoErrorCode()), kvoErrorMessage());
      status = 3;
      fputc('\f', stdout);
      continue;
    }
    if (int rc = ipPageParse(page)) {
      fprintf(stderr, "page %d: content read past an error: %s: %s\n", i + 1, kvoErrorText(rc), kvoErrorMessage());
      status = 3;
    }
    const char* why = nullptr;
    if (!ipPageContentComplete(page) && ipPageContentKeptReason(page, &why)) {
      fprintf(stderr, "page %d: content read past an error: %s\n", i + 1, why);
      status = 3;
    }
    int unmappedOnPage = 0, fontlessOnPage = 0, fallbackOnPage = 0;
    const IPVis* before = nullptr;  // the text the output line ends with, null at a line's start
    std::string lineText;
    auto endLine = [&]() {
      if (!before) return;
      lineText += '\n';
      fwrite(lineText.data(), 1, lineText.size(), stdout);
      lineText.clear();
      before = nullptr;
    };
    for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
      if (v->type != IP_VIS_TEXT) continue;
      // Tf with too few operands, or a font name the resources lack: the text has no glyphs.
      IPFont* font = ipTextGetFont(v);
      if (!font) {
        endLine();
        fontlessOnPage++;
        fputc('\n', stdout);
        continue;
      }
      if (font->fallback) fallbackOnPage++;
      int unmapped = 0;
      CodeString* text = ipTextGetUnicode(doc, v, &unmapped);
      if (!text) {
        fprintf(stderr, "page %d: %s: %s\n", i + 1, kvoErrorText(kvoErrorCode()), kvoErrorMessage());
        status = 3;
        continue;
      }
      unmappedOnPage += unmapped;
      std::string utf8 = utf8Of(text);
      free(text);
      if (utf8.empty()) continue;  // an empty string shown neither ends nor makes a line
      double gap = 0;
      if (before && goesOnLine(before, v, &gap)) {
        bool spaced = !lineText.empty() && (lineText.back() == ' ' || utf8.front() == ' ');
        double size = std::max(std::fabs(before->u.text.fontSize), std::fabs(v->u.text.fontSize));
        if (!spaced && gap >= 0.1 * size) lineText += ' ';
      } else {
        endLine();
      }
      lineText += utf8;
      before = v;
    }
    endLine();
    if (unmappedOnPage) {
      fprintf(stderr, "page %d: %d unmapped codes\n", i + 1, unmappedOnPage);
      status = 3;
    }
    if (fontlessOnPage) {
      fprintf(stderr, "page %d: %d texts without a font\n", i + 1, fontlessOnPage);
      status = 3;
    }
    if (fallbackOnPage) {
      fprintf(stderr, "page %d: %d texts shown with a standard font for an unusable font resource\n", i + 1,
              fallbackOnPage);
      status = 3;
    }
    fputc('\f', stdout);
    ipPageRelease(page);
  }
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("text", run,
                "ipdtool text [--password PW] IN [PAGES]   the text of the pages, the runs of a line on one line");
