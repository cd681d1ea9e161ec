// ipdtool embedfont: embeds font files into the first page of a document and shows a text with
// each, one line per font, then saves the document, the fonts subset to the page's text unless
// --no-subset keeps them whole.
//   ipdtool embedfont IN OUT [--no-subset] (--font FILE[:FACE] [--simple] --text TEXT)...
// Text fonts become Type 0 fonts (Identity-H) unless --simple keeps them simple. Exit 0; 2 with
// one line on failure.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfstream.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/iprawfont.h"
#include "ipd/iptype1cparse.h"
#include "ipd/ipserialise.h"
#include "tests/tools/ipdtool.h"

namespace {

struct FontArg {
  std::string path;
  int face = 0;
  bool simple = false;
  std::string text;
};

std::vector<uint32_t> utf8(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    uint32_t u = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n && i + k < s.size(); k++) u = u << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(u);
    i += static_cast<size_t>(n);
  }
  return out;
}

// The code of a character in the font: two-byte CIDs (WinAnsi codes below 256, the first that
// stands for the character: the space is 0x20, never the no-break space's 0xA0) for the Type 0
// fonts made by the loader, else the one-byte code whose glyph name stands for the character.
std::string codesOf(IPFont* font, const std::vector<uint32_t>& text) {
  std::string hex = "<";
  char buf[8];
  for (uint32_t u : text) {
    int code = -1;
    if (ipFontIsCID(font)) {
      code = static_cast<int>(u);
      if (u < 256)
        for (int c = 0; c < 256; c++)
          if (ipEncodingUnicode(IP_ENC_WINANSI, static_cast<uint32_t>(c)) == u) {
            code = c;
            break;
          }
      snprintf(buf, sizeof buf, "%04X", code);
    } else {
      for (int c = 0; c < 256 && code < 0; c++) {
        const char* n = ipFontGetGlyphName(font, c);
        if (!n) n = font->rawFont && font->rawFont->program ? font->rawFont->program->encoding[c] : nullptr;
        if (n && ipGlyphNameToUnicode(n) == u) code = c;
      }
      snprintf(buf, sizeof buf, "%02X", code < 0 ? 0 : code);
    }
    hex += buf;
  }
  return hex + ">";
}

int run(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "ipdtool: embedfont: usage: ipdtool embedfont IN OUT [--no-subset] (--font FILE[:FACE] [--simple] --text TEXT)...\n");
    return 2;
  }
  std::vector<FontArg> fonts;
  bool noSubset = false;
  for (int i = 4; i < argc; i++) {
    if (!strcmp(argv[i], "--font") && i + 1 < argc) {
      FontArg f;
      f.path = argv[++i];
      const size_t colon = f.path.rfind(':');
      if (colon != std::string::npos && colon + 1 < f.path.size() && isdigit(static_cast<unsigned char>(f.path[colon + 1]))) {
        f.face = atoi(f.path.c_str() + colon + 1);
        f.path.resize(colon);
      }
      fonts.push_back(f);
    } else if (!strcmp(argv[i], "--no-subset")) {
      noSubset = true;
    } else if (!strcmp(argv[i], "--simple") && !fonts.empty()) {
      fonts.back().simple = true;
    } else if (!strcmp(argv[i], "--text") && i + 1 < argc && !fonts.empty()) {
      fonts.back().text = argv[++i];
    } else {
      fprintf(stderr, "ipdtool: embedfont: unexpected argument %s\n", argv[i]);
      return 2;
    }
  }
  if (!ipdtool::outputFolderExists("embedfont", argv[3])) return 2;
  if (ipdtool::engineStart()) return 2;
  int status = 0;
  IPDoc* doc = ipDocOpen(argv[2]);
  IPPage* page = doc ? ipDocGetPage(doc, 0) : nullptr;
  if (!page) {
    ipdtool::printError(argv[2]);
    if (doc) ipDocFree(doc);
    ipdtool::engineEnd();
    return 2;
  }
  IPDict* pd = page->dict;
  IPObj v;
  IPDict* res = ipdm::probeQuietDict(pd, "Resources");
  if (!res) {
    res = ipDictCreate(doc);
    ipDictPutDict(pd, "Resources", res);
  }
  IPDict* fontRes = ipdm::probeQuietDict(res, "Font");
  if (!fontRes) {
    fontRes = ipDictCreate(doc);
    ipDictPutDict(res, "Font", fontRes);
  }
  std::string content;
  for (size_t i = 0; i < fonts.size() && !status; i++) {
    IPFontLoadRequest req{};
    req.doc = doc;
    req.path = fonts[i].path.c_str();
    req.face = fonts[i].face;
    req.keepSimple = fonts[i].simple;
    req.markOffDisc = 1;
    IPFont* f = ipLoadFontFileFont(&req);
    if (!f) {
      ipdtool::printError(fonts[i].path.c_str());
      status = 2;
      break;
    }
    ipFontGetRawFont(f);
    const std::string name = "TF" + std::to_string(i + 1);
    ipdm::put(fontRes, name.c_str(), ipObjSetRef(ipDictGetRef(f->fontDict), &v));
    content += "BT /" + name + " 24 Tf 50 " + std::to_string(700 - 60 * static_cast<int>(i)) + " Td " +
               codesOf(f, utf8(fonts[i].text)) + " Tj ET\n";
  }
  if (!status) {
    IPStream* s = ipDocStreamFromBytes(doc, content.data(), content.size(), "embedfont");
    IPArray* parts = ipArrayCreate(doc, 0);
    IPObj* old = ipdm::probeRaw(pd, "Contents");
    if (old && old->type == IP_ARRAY) {
      for (int32_t k = 0; k < ipArrayGetCount(old->u.array); k++) ipArrayAppend(parts, ipArrayGet(old->u.array, k));
    } else if (old) {
      ipArrayAppend(parts, old);
    }
    if (!s || !parts || ipArrayAppend(parts, ipObjSetRef(ipDictGetRef(s->dict), &v)) ||
        ipdm::put(pd, "Contents", ipObjSetArray(parts, &v)) || (!noSubset && ipdm::putInt(pd, "EditedPage", 1))) {
      ipdtool::printError(argv[3]);
      status = 2;
    } else if (ipdtool::saveDocument(doc, argv[3], {}, noSubset) != 0) {
      status = 2;
    }
  }
  ipPageRelease(page);
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("embedfont", run,
                "ipdtool embedfont IN OUT [--no-subset] (--font FILE[:FACE] [--simple] --text TEXT)...   embeds fonts and shows texts");
