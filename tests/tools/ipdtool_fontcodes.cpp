// ipdtool fontcodes: the character-code queries of every font of the document, for checks
// against qpdf, FreeType and fontTools. Lines, tab-separated:
//   font  NAME OBJ GEN KIND RAWKIND EMBEDDED      one per font dictionary ("- -" when direct)
//   diff  CODE NAME                                the /Differences names (simple fonts)
//   code  CODE UNICODE GLYPH GLYPHNAME             each code 0-255 of an embedded simple font
//                                                  with one Unicode value (hexadecimal) and its
//                                                  FreeType glyph (-1 none)
//   map   UNICODE CODE GLYPH                       the code ipFontMapCharToGlyph gives for that
//                                                  value (-1 none) and that code's glyph
//   check UNICODE RESULT VISIBLE                   ipFontCheckChar for each character of --chars
//   ipdtool fontcodes [--chars UTF8] IN
// Exit 0; 2 when the file cannot be opened.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontfix.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/ipglyph.h"
#include "ipd/iprawfont.h"
#include "tests/tools/ipdtool.h"

namespace {

int run(int argc, char** argv) {
  const char* path = nullptr;
  const char* chars = "Hello, World! 0123 \xE2\x82\xAC\xC3\x9F\xC3\xA9 fi\xEF\xAC\x81\xE2\x80\x94\xE2\x80\x9C";
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--chars") && i + 1 < argc) chars = argv[++i];
    else path = argv[i];
  }
  if (!path) {
    fprintf(stderr, "ipdtool: fontcodes: usage: ipdtool fontcodes [--chars UTF8] IN\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(path, nullptr);
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  int32_t n = 0;
  FontListEntry* list = ipDocCollectFonts(doc, &n);
  std::set<IPDict*> seen;
  for (int32_t i = 0; i < n; i++) {
    IPDict* dict = list[i].fontDict;
    if (!dict || !seen.insert(dict).second) continue;
    IPFont* font = ipFontFromDict(doc, dict, nullptr);
    kvoClearError();
    if (!font) continue;
    const uint32_t ref = ipDictGetRef(dict);
    const bool embedded = ipFontIsEmbeddedDict(doc, dict);
    const bool simple = !ipFontIsCID(font);
    RawFontStruct* raw = embedded ? ipFontGetRawFont(font) : nullptr;
    kvoClearError();
    char name[256];
    ipFontGetName(font, name, sizeof name);
    if (ref) printf("font\t%s\t%u\t%u", name, ipRefObjNum(ref), ipRefGen(ref));
    else printf("font\t%s\t-\t-", name);
    printf("\t%d\t%d\t%s\n", ipFontGetKind(font), ipFontGetRawType(font), embedded ? "yes" : "no");
    if (simple) {
      const char** diffs = ipFontGetDifferences(font);
      for (int c = 0; diffs && c < 256; c++)
        if (diffs[c]) printf("diff\t%d\t%s\n", c, diffs[c]);
      free(diffs);
    }
    if (simple && raw) {
      for (uint32_t c = 0; c < 256; c++) {
        char16_t* u = ipFontGetUnicodeStr(font, c);
        kvoClearError();
        if (!u || !u[0] || u[1] || u[0] < 0x21) {
          free(u);
          continue;
        }
        const uint32_t value = u[0];
        free(u);
        const int32_t glyph = ipFTGlyphIndexForCode(font, c);
        kvoClearError();
        char gname[256];
        ipFontCopyGlyphName(font, c, gname, sizeof gname);
        printf("code\t%u\t%04X\t%d\t%s\n", c, value, glyph, gname);
        const int32_t code = ipFontMapCharToGlyph(font, value, 0);
        kvoClearError();
        int32_t mapped = -1;
        if (code >= 0 && code != 0xE001) mapped = ipFTGlyphIndexForCode(font, static_cast<uint32_t>(code));
        kvoClearError();
        printf("map\t%04X\t%d\t%d\n", value, code, mapped);
      }
    }
    if (embedded) {
      for (const char* p = chars; *p;) {
        int len = 1;
        const uint32_t ch = iUTF8DecodePoint(p, &len);
        p += len > 0 ? len : 1;
        int visible = -1;
        const int rc = ipFontCheckChar(font, ch, nullptr, &visible, 0);
        kvoClearError();
        printf("check\t%04X\t%d\t%d\n", ch, rc, visible);
      }
    }
  }
  ipFontListFree(list, n);
  ipDocFree(doc);
  ipdtool::engineEnd();
  return 0;
}

}  // namespace

IPDTOOL_COMMAND("fontcodes", run, "ipdtool fontcodes [--chars UTF8] IN   character-code queries of every font");
