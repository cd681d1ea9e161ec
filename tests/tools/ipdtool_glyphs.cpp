// ipdtool glyphs: the glyphs a document's pages show, one a line, tab-separated: page number,
// font name, program kind (with "s" for a substitute program), character code, glyph index, glyph name ("-" for none), then the
// glyph's box in page space from the engine's own outline and from FreeType's ("-" when the
// glyph has no outline), each as "XMIN YMIN XMAX YMAX" with two decimals, and "flex" when the
// own outline drew a flex as a line.
//   ipdtool glyphs [--password PW] [--page N] IN
// Exit 0; 2 with one line when the file cannot be opened; 3 when a page could not be read.
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipfreetype.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/iprawfont.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptype1.h"
#include "ipd/ipvisual.h"
#include "platform/fontfolders.h"
#include "tests/tools/ipdtool.h"

namespace {

std::string box(const IPVis* path) {
  if (!path) return "-";
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  for (const IPPathNode* n = path->u.path.nodes; n; n = n->next) {
    for (int32_t i = 0; i + 1 < ipPathNodeCount(n); i += 2) {
      const float x = n->v[i], y = n->v[i + 1];
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  }
  if (x0 > x1) return "-";
  char buf[96];
  snprintf(buf, sizeof buf, "%.2f %.2f %.2f %.2f", x0, y0, x1, y1);
  return buf;
}

void showText(int page, const IPVis* text, KVOChain* chain) {
  IPFont* font = text->u.text.font;
  const CodeString* codes = text->u.text.codes;
  if (!font || !codes) return;
  RawFontStruct* raw = ipFontGetRawFont(font);
  const char* base = ipdm::probeName(ipFontGetDict(font), "BaseFont");
  if (!base) base = ipdm::probeName(ipFontGetDict(font), "Name");
  const char* fontName = base ? base : "-";
  void* face = raw ? ipFTGetFontFace(nullptr, font) : nullptr;
  for (int32_t i = 0; i < codes->count; i++) {
    const CodeChar& c = codes->chars[i];
    if (c.code == IP_CODE_OBJECT_MARK || c.code == IP_CODE_EDGE_MARK) continue;
    int32_t gid = raw ? ipFontGlyphIndexForCode(font, raw, c.code) : -1;
    const char* gname = gid >= 0 ? ipFontGlyphName(raw, gid) : nullptr;
    kvoChainReset(chain);
    IPFontPath* rec = ipFontPathCreate(nullptr, chain);
    std::string own = "-";
    uint32_t notes = 0;
    if (rec && raw && ipFontGetGlyphPath(nullptr, text, raw, rec, c.code, ipFontGetEncoding(font))) {
      alignas(CodeString) unsigned char store[sizeof(CodeString) + sizeof(CodeChar)] = {};
      auto* one = reinterpret_cast<CodeString*>(store);
      one->count = one->capacity = 1;
      one->chars[0] = c;
      IPFontPath* recs[1] = {rec};
      IPVis** paths = ipFontPathArrayConvertToAbsolute(text, font, one, recs, 1);
      if (paths) own = box(paths[0]);
      notes = rec->notes;
      free(paths);
    }
    std::string ft = "-";
    if (face) {
      IPGlyphRequest req{};
      req.code = c.code;
      req.x = c.startX;
      req.y = c.startY;
      req.scale = 1;
      IPVis* path = nullptr;
      int st = ipFTGetCharPathByCode(text, face, &req, chain, &path);
      if (st == IP_GLYPH_BLANK || st == IP_GLYPH_MISSING) st = ipFTGetCharPathByName(text, face, &req, chain, &path);
      if (st == 0) ft = box(path);
      kvoClearError();
    }
    ipFontPathFree(rec);
    printf("%d\t%s\t%d%s\t%u\t%d\t%s\t%s\t%s%s\n", page, fontName, ipRawFontGetKind(raw),
           ipRawFontIsSubstitute(raw) ? "s" : "", c.code, gid, gname ? gname : "-", own.c_str(), ft.c_str(),
           (notes & IP_GLYPH_NOTE_FLEX) ? "\tflex" : "");
  }
}

void walk(int page, const IPVis* v, KVOChain* chain) {
  for (; v; v = v->next) {
    if (v->type == IP_VIS_TEXT) showText(page, v, chain);
    else if (v->type == IP_VIS_GROUP) walk(page, v->child, chain);
  }
}

int run(int argc, char** argv) {
  ipdtool::CommandLine cl;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"page", 1}}, &cl)) return 2;
  if (cl.operands.size() != 1) {
    fprintf(stderr, "ipdtool: glyphs: usage: ipdtool glyphs [--password PW] [--page N] IN\n");
    return 2;
  }
  const char* password = cl.value("password");
  const int only = atoi(cl.value("page", "0"));
  if (ipdtool::engineStart()) return 2;
  // Substitutes come from the system's installed fonts (through the cache file).
  ipdtool::useSystemFonts();
  int status = 0;
  IPDoc* doc = ipdtool::openDocument(cl.operands[0], password);
  if (!doc) {
    status = 2;
  } else {
    KVOChain* chain = kvoChainCreate(1 << 16);
    for (int32_t i = 0; i < ipDocGetPageCount(doc); i++) {
      if (only && i + 1 != only) continue;
      kvoClearError();
      IPPage* page = ipDocGetPage(doc, i);
      if (!page || ipPageParse(page) != 0) {
        fprintf(stderr, "ipdtool: glyphs: page %d: %s\n", i + 1, kvoErrorMessage());
        status = 3;
        if (page) ipPageRelease(page);
        continue;
      }
      walk(i + 1, page->first, chain);
      ipPageRelease(page);
    }
    kvoChainFree(chain);
    ipDocFree(doc);
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("glyphs", run,
                "ipdtool glyphs [--password PW] [--page N] IN   the glyphs the pages show, one a line");
