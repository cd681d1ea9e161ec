// ipdtool subset: subsets the embedded fonts of a document and saves it.
//   ipdtool subset IN OUT [--pages R] [--single N] [--font NAME|all]... [--password PW]
// --pages marks pages R modified and subsets the fonts from disk that they use, as a save does;
// --single N subsets the fonts of page N alone; --font subsets the named embedded fonts
// (TrueType, CIDFontType2, Type1C, CIDFontType0C) with the values of all pages. One line per font:
// "NAME KIND VALUES NEWNAME|widths|kept: REASON". Exit 0; 3 when a font was kept; 2 with one
// line on failure (OUT untouched).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontsubset.h"
#include "ipd/ippage.h"
#include "ipd/iprawfont.h"
#include "ipd/ipserialise.h"
#include "ipd/ipvisual.h"
#include "tests/tools/ipdtool.h"

namespace {

const char* kindName(IPFont* font) {
  RawFontStruct* raw = font->rawFont ? font->rawFont : ipFontGetRawFont(font);
  kvoClearError();
  switch (raw ? raw->kind : 0) {
    case IP_RAW_TRUETYPE: return "TrueType";
    case IP_RAW_CIDTRUETYPE: return "CIDFontType2";
    case IP_RAW_TYPE1C: return "Type1C";
    case IP_RAW_CIDCFF: return "CIDFontType0C";
    case IP_RAW_TYPE1: return "Type1";
    case IP_RAW_TYPE3: return "Type3";
    default: return "none";
  }
}

std::string nameOf(IPFont* font) {
  const char* n = font && font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
  return n ? n : "-";
}

bool wanted(const std::vector<std::string>& names, IPFont* font) {
  const std::string n = nameOf(font);
  for (const auto& w : names) {
    if (w == "all" || w == n) return true;
    const size_t plus = n.find('+');
    if (plus == 6 && n.substr(7) == w) return true;
  }
  return false;
}

// Subsets the entries, one line each; true when one was kept.
int subsetEntries(IPDoc* doc, IPSubsetFontData* e, int32_t count, int convertCodes, bool* kept) {
  for (int32_t k = 0; k < count; k++) {
    IPFont* font = e[k].font;
    const std::string name = nameOf(font);
    const char* kind = kindName(font);
    if (e[k].builtInType1) {
      printf("%s %s %d widths\n", name.c_str(), kind, e[k].valueCount);
      continue;
    }
    if (e[k].skip) {
      printf("%s %s %d kept: a page could not be read\n", name.c_str(), kind, e[k].valueCount);
      *kept = true;
      continue;
    }
    if (int rc = ipSubsetFont(doc, &e[k], convertCodes, 0)) return rc;
    if (font->subsetDone) {
      // The new font took the old one's place on the pages.
      const std::string made = nameOf(e[k].result);
      printf("%s %s %d %s\n", name.c_str(), kind, e[k].valueCount, made.c_str());
    } else {
      printf("%s %s %d kept: %s\n", name.c_str(), kind, e[k].valueCount, ipSubsetFontKeptReason());
      *kept = true;
    }
  }
  return 0;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine cl;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"pages", 1}, {"single", 1}, {"font", 1}, {"password", 1}}, &cl) ||
      cl.operands.size() != 2) {
    fprintf(stderr, "ipdtool: subset: usage: ipdtool subset IN OUT [--pages R] [--single N] [--font NAME|all]...\n");
    return 2;
  }
  const char* out = cl.operands[1];
  if (!ipdtool::outputFolderExists("subset", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(cl.operands[0], cl.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  int status = 0;
  bool kept = false;
  std::vector<IPPage*> held;
  const int32_t pageCount = ipDocGetPageCount(doc);
  std::vector<std::string> fontNames;
  for (const auto& o : cl.options)
    if (!strcmp(o.name, "font")) fontNames.push_back(o.values[0]);
  int rc = 0;
  if (const char* range = cl.value("pages")) {
    std::vector<int32_t> pages;
    if (!ipdtool::pageRangeIndexes("subset", range, pageCount, &pages)) status = 2;
    for (size_t i = 0; !status && i < pages.size(); i++) {
      IPPage* page = ipDocGetPage(doc, pages[i]);
      int code = 0;
      if (!page || (ipPageGetFirstVisObject(page, &code), code)) {
        if (page) ipPageRelease(page);
        ipdtool::printError(range);
        status = 2;
        break;
      }
      ipPageSetModified(page);
      held.push_back(page);
    }
    if (!status) {
      int32_t count = 0;
      IPSubsetFontData* e = ipDocCollectSubsetFonts(doc, &count, nullptr);
      kvoClearError();
      if (e && !(rc = ipDocCollectSubsetValues(doc, count, e, nullptr))) rc = subsetEntries(doc, e, count, 0, &kept);
      ipSubSetFontDataFree(e, count);
    }
  }
  if (!status && !rc && cl.has("single")) {
    const int32_t n = atoi(cl.value("single")) - 1;
    IPPage* page = n >= 0 && n < pageCount ? ipDocGetPage(doc, n) : nullptr;
    if (!page) {
      fprintf(stderr, "ipdtool: subset: page %s: not in the document\n", cl.value("single"));
      status = 2;
    } else {
      int32_t count = 0;
      IPSubsetFontData* e = ipDocCollectSubsetFonts(doc, &count, page);
      kvoClearError();
      if (e && !(rc = ipDocCollectSubsetValues(doc, count, e, page))) rc = subsetEntries(doc, e, count, 1, &kept);
      ipSubSetFontDataFree(e, count);
      held.push_back(page);
    }
  }
  if (!status && !rc && !fontNames.empty()) {
    // Every embedded font of those names, with the values of all pages.
    std::vector<IPFont*> fonts;
    for (int32_t p = 0; p < pageCount; p++) {
      IPPage* page = ipDocGetPage(doc, p);
      int code = 0;
      for (IPVis* v = page ? ipPageGetFirstVisObject(page, &code) : nullptr; v; v = ipVisNextInOrder(v)) {
        IPFont* f = v->type == IP_VIS_TEXT ? v->u.text.font : nullptr;
        if (!f || !f->fontDict || !wanted(fontNames, f) || !ipFontProgramStream(doc, f->fontDict)) continue;
        bool known = false;
        for (IPFont* g : fonts) known = known || g == f;
        if (!known) fonts.push_back(f);
      }
      if (page) held.push_back(page);
    }
    kvoClearError();
    IPSubsetFontData* e = ipSubSetFontDataCreate(pageCount, static_cast<int32_t>(fonts.size()));
    // The document's own fonts are addressed by code: their codes are turned into Unicode values.
    for (size_t k = 0; e && k < fonts.size(); k++) e[k].font = fonts[k];
    if (e && !(rc = ipDocCollectSubsetValues(doc, static_cast<int32_t>(fonts.size()), e, nullptr)))
      for (size_t k = 0; k < fonts.size() && !rc; k++)
        rc = subsetEntries(doc, &e[k], 1, ipdm::probeQuiet(fonts[k]->fontDict, "OffDisc") ? 0 : 1, &kept);
    ipSubSetFontDataFree(e, static_cast<int32_t>(fonts.size()));
  }
  if (!status && rc) {
    ipdtool::printError("subset");
    status = 2;
  }
  if (!status && ipdtool::saveDocument(doc, out, {}, 1) != 0) status = 2;
  for (IPPage* p : held) ipPageRelease(p);
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status ? status : kept ? 3 : 0;
}

}  // namespace

IPDTOOL_COMMAND("subset", run,
                "ipdtool subset IN OUT [--pages R] [--single N] [--font NAME|all]...   subsets embedded fonts");
