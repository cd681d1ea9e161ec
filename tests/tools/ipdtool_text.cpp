// ipdtool text: the text of a document's pages as the display list holds it.
//   ipdtool text [--password PW] IN [PAGES]
// Each text object of each page (PAGES as "1-3,7,10-#", all pages by default), in drawing
// order and invisible ones too, as one line of UTF-8 (its characters through the font's
// Unicode mapping, a code that maps to nothing standing for itself); a form feed after each page.
// A text shown while no font was set draws nothing and has no characters: its line stays
// empty and the page's count of such texts is named on stderr. A text whose font resource is
// unusable (missing object, not a dictionary) is shown with the standard fallback font, and the
// page's count of such texts is named on stderr too.
// Exit 0; 3 when a code was unmapped, a text had no font or the fallback font, or a page's
// content was read past an error (each named on stderr); 2 with one line on stderr when the
// file cannot be read or PAGES is not a range of the document (past its last page, backwards).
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
    for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
      if (v->type != IP_VIS_TEXT) continue;
      // Tf with too few operands, or a font name the resources lack: the text has no glyphs.
      IPFont* font = ipTextGetFont(v);
      if (!font) {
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
      utf8 += '\n';
      fwrite(utf8.data(), 1, utf8.size(), stdout);
    }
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

IPDTOOL_COMMAND("text", run, "ipdtool text [--password PW] IN [PAGES]   the text objects of the pages, one per line");
