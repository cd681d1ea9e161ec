// Programs of a document's fonts: embedded programs read once per stream and shared, glyphs of
// character codes and CIDs (WinAnsi codes through a Unicode cmap, CIDToGIDMap bounds), blank
// glyphs, substitutes for fonts without a program (built-in fonts by name and by descriptor,
// installed fonts through the renaming hook), Type 3 programs, and the page conversion of
// relative glyph outlines.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "dmtest.h"
#include "fontbuild.h"
#include "ipd/ipfreetype.h"
#include "global/icharconv.h"
#include "ipd/ipcidfont.h"
#include "ipd/ipdiscfont.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontfix.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/iprawfont.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/ipttoutline.h"
#include "ipd/ipnametree.h"
#include "ipd/iptype1.h"
#include "ipd/iptype1cparse.h"
#include "ipd/iptype3.h"
#include "ipd/ipvisual.h"
#include "global/kvoChainBuff.h"

namespace {

using dmtest::DocTest;
using doctest::PdfBuilder;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string mapStream(const std::vector<int>& gids) {
  std::string data;
  for (int g : gids) data += static_cast<char>(g >> 8), data += static_cast<char>(g & 0xFF);
  return PdfBuilder::stream("", data);
}

int renameArial(const char* name, char* out, size_t size) {
  if (strncmp(name, "Arial", 5) != 0) return 0;
  snprintf(out, size, "LiberationSans%s", name + 5);
  return 1;
}

class RawFonts : public DocTest {
 protected:
  IPDoc* doc = nullptr;
  void SetUp() override {
    DocTest::SetUp();
    ipSetUnicodeFontFolder((tarvotest::resourcesDir() + "/fonts").c_str());
    const std::string ttf = tarvotest::readFile(kDejaVu);
    doc = open(dmtest::makePdf(dmtest::pagesDoc(
        1, "",
        {PdfBuilder::stream("/Length1 " + std::to_string(ttf.size()), ttf),                       // 4
         "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 4 0 R >>",          // 5
         "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding "
         "/FontDescriptor 5 0 R >>",                                                               // 6
         "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FontDescriptor 5 0 R >>",      // 7
         "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
         "/DescendantFonts [9 0 R] >>",                                                            // 8
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /FontDescriptor 5 0 R "
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /CIDToGIDMap 10 0 R >>",  // 9
         mapStream({0, 36, 37, 0}),                                                                // 10
         "<< /Type /Font /Subtype /Type3 /CharProcs << /a 12 0 R >> /Encoding << /Differences [97 /a] >> "
         "/FirstChar 97 /LastChar 97 /Widths [500] >>",                                            // 11
         PdfBuilder::stream("", "0 0 m 1 1 l f"),                                                  // 12
         "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 12 0 R >> "
         "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 98 /Widths [500 500] >>",  // 13
         "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 12 0 R >> "
         "/Encoding << /Differences [97 /a] >> >>"})));                                           // 14
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    ipFontNameSubstHook(nullptr);
    DocTest::TearDown();
  }
  IPFont* font(uint32_t n) { return ipFontFromDict(doc, dict(doc, n), nullptr); }
};

TEST_F(RawFonts, EmbeddedProgramIsReadOnceAndShared) {
  IPFont* a = font(6);
  IPFont* b = font(7);
  IPFont* cid = font(8);
  ASSERT_TRUE(a && b && cid);
  RawFontStruct* ra = ipFontGetRawFont(a);
  ASSERT_NE(ra, nullptr);
  EXPECT_EQ(ipRawFontGetKind(ra), IP_RAW_TRUETYPE);
  EXPECT_EQ(ipFontGetRawFont(b), ra);  // same stream, same program
  EXPECT_FALSE(ipRawFontIsSubstitute(ra));
  RawFontStruct* rc = ipFontGetRawFont(cid);
  ASSERT_NE(rc, nullptr);
  EXPECT_NE(rc, ra);  // a CID-keyed reading of the stream is kept apart
  EXPECT_EQ(ipRawFontGetKind(rc), IP_RAW_CIDTRUETYPE);
  EXPECT_TRUE(ipFontIsEmbedded(doc, a));
  EXPECT_EQ(ipFontDictGetRawType(dict(doc, 8)), IP_RAW_CIDTRUETYPE);
  ipSetNoFontPrograms(1);
  IPFont* again = ipFontFromDict(doc, dict(doc, 14), nullptr);
  EXPECT_EQ(ipFontGetRawFont(again), nullptr);
  ipSetNoFontPrograms(0);
}

TEST_F(RawFonts, CodesAndCIDsFindTheirGlyphs) {
  IPFont* win = font(6);
  RawFontStruct* raw = ipFontGetRawFont(win);
  ASSERT_NE(raw, nullptr);
  struct {
    uint32_t code, unicode;
  } cases[] = {{0x41, 0x41}, {0x80, 0x20AC}, {0xE9, 0xE9}, {0x96, 0x2013}, {0x9F, 0x178}};
  for (const auto& c : cases) {
    const int32_t want = ipTTCmapLookup(&raw->tt, c.unicode);
    EXPECT_GT(want, 0) << c.unicode;
    EXPECT_EQ(ipFontGlyphIndexForCode(win, raw, c.code), want) << c.code;
  }
  IPFont* cid = font(8);
  RawFontStruct* rc = ipFontGetRawFont(cid);
  ASSERT_NE(rc, nullptr);
  EXPECT_TRUE(ipCIDFontIsIdentity(cid));
  EXPECT_EQ(ipFontGlyphIndexForCode(cid, rc, 1), 36);
  EXPECT_EQ(ipFontGlyphIndexForCode(cid, rc, 2), 37);
  EXPECT_EQ(ipTTGlyphForCID(&rc->tt, cid, 150), 0);  // beyond the map
  // The space draws nothing; a letter does.
  EXPECT_EQ(ipFontGlyphHasOutline(win, 0x20, 0), IP_GLYPH_BLANK);
  EXPECT_EQ(ipFontGlyphHasOutline(win, 0x41, 0), IP_GLYPH_HAS_PATH);
  EXPECT_EQ(ipFontGlyphHasOutline(win, 0x41, 1), IP_GLYPH_HAS_PATH);
  // Two-byte codes are answered once each: a code's place answers only for that code.
  const int beyond = ipFontGlyphHasOutline(cid, 0x101, 0);
  EXPECT_EQ(cid->wideAnswerCodes[1], 0x101);
  EXPECT_EQ(cid->wideAnswers[1], beyond + 1);
  const int other = beyond == IP_GLYPH_HAS_PATH ? IP_GLYPH_BLANK : IP_GLYPH_HAS_PATH;
  cid->wideAnswers[1] = static_cast<uint8_t>(other + 1);  // the remembered answer is the one given
  EXPECT_EQ(ipFontGlyphHasOutline(cid, 0x101, 0), other);
  EXPECT_EQ(ipFontGlyphHasOutline(cid, 0x201, 0), beyond);
  EXPECT_EQ(cid->wideAnswerCodes[1], 0x201);
  ipFontForgetGlyphAnswers(cid);
  EXPECT_EQ(cid->wideAnswers[1], 0);
  // Blank marking settles each code once and remembers it; right-to-left text is left alone.
  alignas(CodeString) unsigned char store[sizeof(CodeString) + 3 * sizeof(CodeChar)] = {};
  auto* codes = reinterpret_cast<CodeString*>(store);
  codes->count = codes->capacity = 3;
  codes->chars[0].code = 0x41, codes->chars[0].unicode = u'A';
  codes->chars[1].code = 0x20, codes->chars[1].unicode = u'x';
  codes->chars[2].code = 0x20, codes->chars[2].unicode = 0x05D0;
  EXPECT_EQ(win->blankCache[0x20], 199);
  EXPECT_EQ(ipFontMarkBlankGlyphs(win, codes), 1);
  EXPECT_EQ(codes->chars[0].unicode, u'A');
  EXPECT_EQ(codes->chars[1].unicode, 0xE001);
  EXPECT_EQ(codes->chars[2].unicode, 0x05D0);
  EXPECT_EQ(win->blankCache[0x20], 1);
  EXPECT_EQ(win->blankCache[0x41], 0);
}

TEST_F(RawFonts, Type3Programs) {
  EXPECT_EQ(ipFontGetRawFont(font(11)), nullptr);  // no FontMatrix
  RawFontStruct* r1 = ipFontGetRawFont(font(13));
  RawFontStruct* r2 = ipFontGetRawFont(font(14));
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(ipRawFontGetKind(r1), IP_RAW_TYPE3);
  EXPECT_NE(ipType3GetCharProcs(r1), nullptr);
  const char* n1 = ipNameGetStr(ipDictGet(r1->programDict, "FontName", IP_NAME)->u.name);
  const char* n2 = ipNameGetStr(ipDictGet(r2->programDict, "FontName", IP_NAME)->u.name);
  int a = -1, b = -1;
  ASSERT_EQ(sscanf(n1, "Type3Font_%d", &a), 1);
  ASSERT_EQ(sscanf(n2, "Type3Font_%d", &b), 1);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(ipType3HasCharProc(font(13), 'a', r1), 0);
  EXPECT_EQ(ipType3HasCharProc(font(13), 'b', r1), 73);  // named, without a procedure
  EXPECT_EQ(ipType3HasCharProc(font(13), 1, r1), 15);    // no glyph name
}

// Fonts without a program get a substitute from the machine: the built-in fonts by name (with
// weight and slant), by descriptor (serif, italic angle), and installed fonts by display name.
TEST_F(RawFonts, SubstitutesByNameAndDescriptor) {
  ipFontNameSubstHook(renameArial);
  const char* folders[1] = {"/usr/share/fonts/truetype/liberation2"};
  ASSERT_EQ(ipSetSystemFontPath(folders, 1), 0);
  ipSetFontCachePath("");
  struct Case {
    const char* body;
    const char* file;     // the end of the program's path
    int keep;             // 2 built-in, 1 installed
    const char* program;  // a built-in program's standard name
  } cases[] = {
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-BoldOblique >>", "/HelveticaBoldOblique.t1", 2,
       "Helvetica-BoldOblique"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "/Helvetica.t1", 2, "Helvetica"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>", "/Courier.t1", 2, "Courier"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>", "/TimesItalic.t1", 2, "Times-Italic"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>", "/Symbol.t1", 2, "Symbol"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>", "/ZapfDingbats.t1", 2, "ZapfDingbats"},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold >>", "/LiberationSans-Bold.ttf", 1, nullptr},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Qwzx /FontDescriptor << /Flags 34 /ItalicAngle 0 >> >>",
       "/TimesRoman.t1", 2, "Times-Roman"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Qwzx /FontDescriptor << /Flags 32 /ItalicAngle -12 >> >>",
       "/HelveticaOblique.t1", 2, "Helvetica-Oblique"},
  };
  PdfBuilder b;
  b.bodies = dmtest::pagesDoc(1);
  for (const Case& c : cases) b.add(c.body);
  IPDoc* d = open(b.build(1), "subs.pdf");
  ASSERT_NE(d, nullptr);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const Case& c = cases[i];
    IPFont* f = ipFontFromDict(d, dict(d, static_cast<uint32_t>(4 + i)), nullptr);
    ASSERT_NE(f, nullptr) << c.body;
    RawFontStruct* raw = ipFontGetRawFont(f);
    ASSERT_NE(raw, nullptr) << c.body;
    EXPECT_TRUE(ipRawFontIsSubstitute(raw)) << c.body;
    EXPECT_EQ(ipRawFontIsBuiltIn(raw), c.keep == 2) << c.body;
    ASSERT_NE(f->fontFilePath, nullptr) << c.body;
    const std::string path = f->fontFilePath;
    EXPECT_TRUE(path.size() >= strlen(c.file) && path.compare(path.size() - strlen(c.file), std::string::npos, c.file) == 0)
        << c.body << " got " << path;
    EXPECT_EQ(f->keepFontFile, c.keep) << c.body;
    EXPECT_FALSE(ipFontIsEmbedded(d, f)) << c.body;
    if (c.program) {
      ASSERT_NE(raw->program, nullptr) << c.body;
      EXPECT_STREQ(raw->program->fontName, c.program) << c.body;
    }
  }
  // Two fonts naming one built-in font share its program.
  IPFont* h1 = ipFontFromDict(d, dict(d, 5), nullptr);
  b.add("<< /Type /Font /Subtype /TrueType /BaseFont /Helvetica >>");
  IPDoc* d2 = open(b.build(1), "subs2.pdf");
  ASSERT_NE(d2, nullptr);
  IPFont* x = ipFontFromDict(d2, dict(d2, 5), nullptr);
  IPFont* y = ipFontFromDict(d2, dict(d2, static_cast<uint32_t>(b.bodies.size())), nullptr);
  EXPECT_EQ(ipFontGetRawFont(x), ipFontGetRawFont(y));
  EXPECT_NE(ipFontGetRawFont(h1), nullptr);
  // Style words alone and very short names find no installed font.
  for (const char* name : {"Bold", "Italic", "BoldItalic", "Black", "Ab"})
    EXPECT_EQ(loadBestGuessFont(d, nullptr, name, false), nullptr) << name;
}

// Symbol TrueType programs (a (3,0) map) in simple and CID fonts; base-encoding and code-range
// tests of the font dictionary.
TEST_F(RawFonts, SymbolTrueTypeProgramsAndCodeRanges) {
  using namespace fontbuild;
  const std::string symbol =
      trueType({"", ""}, {500, 600}, cmap({{3, 0, format4({{0xF041, 0xF041, 1 - 0xF041}})}}));
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(
                      1, "",
                      {PdfBuilder::stream("/Length1 " + std::to_string(symbol.size()), symbol),  // 4
                       "<< /Type /FontDescriptor /FontName /Sym /Flags 4 /FontFile2 4 0 R >>",  // 5
                       "<< /Type /Font /Subtype /TrueType /BaseFont /Sym /FirstChar 32 /LastChar 255 "
                       "/FontDescriptor 5 0 R >>",  // 6
                       "<< /Type /Font /Subtype /Type0 /BaseFont /Sym /Encoding /Identity-H /DescendantFonts [8 0 R] >>",
                       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sym /FontDescriptor 5 0 R "
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>"})),
                  "sym.pdf");
  ASSERT_NE(d, nullptr);
  IPFont* simple = ipFontFromDict(d, dict(d, 6), nullptr);
  IPFont* cid = ipFontFromDict(d, dict(d, 7), nullptr);
  EXPECT_TRUE(ipFTIsSymbolTrueType(simple));
  EXPECT_FALSE(ipFTIsSymbolCIDTrueType(simple));
  EXPECT_TRUE(ipFTIsSymbolCIDTrueType(cid));
  EXPECT_FALSE(ipFTIsSymbolTrueType(cid));
  // DejaVu Sans has no symbol map; font 6 of the fixture uses WinAnsiEncoding.
  EXPECT_FALSE(ipFTIsSymbolTrueType(font(6)));
  EXPECT_TRUE(ipFontBaseIsWinAnsi(font(6)));
  struct Range {
    uint16_t first, last;
    bool covers;
  } ranges[] = {{0, 255, true}, {32, 255, true}, {33, 255, false}, {32, 254, false}};
  for (const Range& r : ranges) {
    IPFont f{};
    f.firstChar = r.first, f.lastChar = r.last, f.encoding = IP_ENC_MACROMAN;
    EXPECT_EQ(ipFontCoversLatin(&f), r.covers) << r.first << "-" << r.last;
    EXPECT_FALSE(ipFontBaseIsWinAnsi(&f));
  }
}

// The CJK fallback is the largest installed single-font file of at least 8 MiB that maps 256
// characters or more: a larger file below the limit that maps fewer gives way to the next.
TEST_F(RawFonts, CJKFallbackTakesTheLargestUsableFile) {
  const char* folders[2] = {"/usr/share/fonts/truetype/hanazono", "/usr/share/fonts/truetype/dejavu"};
  ASSERT_EQ(ipSetSystemFontPath(folders, 2), 0);
  ipSetFontCachePath("");
  const char* name = ipFontGetCJKFallbackName(doc);
  ASSERT_NE(name, nullptr);
  IPFont* f = font(6);
  RawFontStruct* raw = ipFontLoadCJKFallback(doc, f, UINT64_MAX);
  ASSERT_NE(raw, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipFontLoadCJKFallback(doc, nullptr, UINT64_MAX), raw);  // chosen once
  ASSERT_NE(f->fontFilePath, nullptr);
  EXPECT_EQ(f->keepFontFile, 1);
  EXPECT_NE(strstr(f->fontFilePath, "/hanazono/HanaMin"), nullptr) << f->fontFilePath;
  EXPECT_GT(ipTTCmapLookup(&raw->tt, 0x4E00), 0);  // 一
  EXPECT_STREQ(ipFontGetCJKFallbackName(doc), name);
  IPFont* byName = ipFontLoadCJKFallbackByName(doc);
  ASSERT_NE(byName, nullptr) << kvoErrorMessage();
  // Below 8 MiB nothing qualifies.
  IPDoc* other = open(dmtest::makePdf(dmtest::pagesDoc(1)), "other.pdf");
  EXPECT_EQ(ipFontLoadCJKFallback(other, nullptr, 0x800000), nullptr);
}

// A collection of two faces of 700 KB each (a padding table), mapping "A" and "B".
std::string bigCollection() {
  using namespace fontbuild;
  std::string ttc = std::string("ttcf") + u32(0x00010000) + u32(2) + u32(0) + u32(0);
  for (int k = 0; k < 2; k++) {
    const std::string sq = simpleGlyph({{{0, 0, 1}, {100, 0, 1}, {100, 100, 1}}});
    auto [glyf, loca] = glyfLoca({"", sq});
    std::string face = sfnt({{"head", head(1000, 1)}, {"maxp", maxp(2)}, {"cmap", cmap({{3, 1, format4({{'A' + k, 'A' + k, 1 - 'A' - k}})}})},
                             {"loca", loca}, {"glyf", glyf}, {"hhea", hhea(2)}, {"hmtx", u16(500) + u16(0) + u16(600) + u16(0)},
                             {"zpad", std::string(700000, static_cast<char>('a' + k))}});
    const uint32_t at = static_cast<uint32_t>(ttc.size());
    ttc.replace(12 + 4 * k, 4, u32(at));
    const int tables = static_cast<uint8_t>(face[4]) << 8 | static_cast<uint8_t>(face[5]);
    for (int i = 0; i < tables; i++) {
      const size_t e = 12 + 16 * static_cast<size_t>(i) + 8;
      uint32_t off = 0;
      for (int b = 0; b < 4; b++) off = off << 8 | static_cast<uint8_t>(face[e + b]);
      face.replace(e, 4, u32(off + at));
    }
    ttc += face;
  }
  return ttc;
}

// Installed files of 1 MiB and more are kept compressed in the program cache beside the font
// cache file: the second load reads the cache; a damaged, foreign or stale cache file is
// ignored and replaced; small files and a missing cache path bypass it.
TEST_F(RawFonts, ProgramCacheOfLargeInstalledFiles) {
  tarvotest::TempDir tmp;
  const std::string ttc = bigCollection();
  const std::string source = tmp.file("big.ttc"), small = tmp.file("small.ttf");
  tarvotest::writeFile(source, ttc);
  tarvotest::writeFile(small, tarvotest::readFile(kDejaVu));
  ipSetFontCachePath(tmp.file("fontcache").c_str());
  auto load = [&](const std::string& path, int32_t face, int* how, int32_t* inside = nullptr) {
    size_t n = 0;
    int32_t where = -1;
    uint8_t* bytes = ipInstalledFontProgram(path.c_str(), face, &n, inside ? inside : &where, how);
    std::string out = bytes ? std::string(reinterpret_cast<char*>(bytes), n) : std::string();
    free(bytes);
    return out;
  };
  int how = -1;
  int32_t inside = -1;
  const std::string first = load(source, 1, &how, &inside);
  EXPECT_EQ(how, IP_PROGRAM_CACHE_WRITTEN);
  std::string face1;
  ASSERT_EQ(ipExtractCollectionFace(reinterpret_cast<const uint8_t*>(ttc.data()), ttc.size(), 1, &face1), 0);
  EXPECT_EQ(first, face1);  // the face alone
  EXPECT_EQ(inside, 0);
  RawFontStruct* raw = ipRawFontLoadBytes(reinterpret_cast<const uint8_t*>(first.data()), first.size(), 0, nullptr);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(ipTTCmapLookup(&raw->tt, 'B'), 1);
  ipRawFontFree(raw);
  char name[1100];
  const std::string cacheFile = ipFontProgramCacheFile(source.c_str(), 1, name, sizeof name);
  EXPECT_EQ(cacheFile.rfind(tmp.path + "/fontprog-", 0), 0u) << cacheFile;
  const std::string cached = tarvotest::readFile(cacheFile);
  EXPECT_LT(cached.size(), face1.size());
  EXPECT_EQ(load(source, 1, &how), face1);
  EXPECT_EQ(how, IP_PROGRAM_FROM_CACHE);
  // Face 0 has a cache file of its own.
  EXPECT_NE(std::string(ipFontProgramCacheFile(source.c_str(), 0, name, sizeof name)), cacheFile);
  // Damaged, cut or foreign cache files are not used, and the next load replaces them.
  struct Damage {
    const char* label;
    std::string bytes;
  } damages[] = {
      {"changed data byte", cached.substr(0, cached.size() - 10) + "X" + cached.substr(cached.size() - 9)},
      {"cut", cached.substr(0, cached.size() / 2)},
      {"other source size", "TarvoFontProgram 1 12" + cached.substr(cached.find(' ', 19))},
      {"not a cache file", std::string("%!PS-AdobeFont")},
  };
  for (const Damage& d : damages) {
    tarvotest::writeFile(cacheFile, d.bytes);
    EXPECT_EQ(load(source, 1, &how), face1) << d.label;
    EXPECT_EQ(how, IP_PROGRAM_CACHE_WRITTEN) << d.label;
    EXPECT_EQ(tarvotest::readFile(cacheFile), cached) << d.label;
  }
  // A changed source file gets another cache file.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  EXPECT_NE(std::string(ipFontProgramCacheFile(source.c_str(), 1, name, sizeof name)), cacheFile);
  load(source, 1, &how);
  EXPECT_EQ(how, IP_PROGRAM_CACHE_WRITTEN);
  // Small files and a missing cache path read the file.
  EXPECT_EQ(load(small, 0, &how), tarvotest::readFile(kDejaVu));
  EXPECT_EQ(how, IP_PROGRAM_FROM_FILE);
  ipSetFontCachePath("");
  EXPECT_EQ(load(source, 1, &how, &inside), ttc);
  EXPECT_EQ(how, IP_PROGRAM_FROM_FILE);
  EXPECT_EQ(inside, 1);
}

// An installed substitute of a large collection is loaded through the program cache: its raw
// font holds the face alone.
TEST_F(RawFonts, InstalledSubstitutesUseTheProgramCache) {
  tarvotest::TempDir tmp;
  const char* wqy = "/usr/share/fonts/truetype/wqy";
  const char* folders[1] = {wqy};
  ASSERT_EQ(ipSetSystemFontPath(folders, 1), 0);
  ipSetFontCachePath(tmp.file("fontcache").c_str());
  RawFontStruct* raw = loadBestGuessFont(doc, nullptr, "WenQuanYi Micro Hei Mono", true);
  const std::string ttc = std::string(wqy) + "/wqy-microhei.ttc";
  char name[1100];
  int cacheFiles = 0;
  for (int face : {0, 1}) cacheFiles += !tarvotest::readFile(ipFontProgramCacheFile(ttc.c_str(), face, name, sizeof name)).empty();
  ipSetFontCachePath("");
  if (!raw && tarvotest::readFile(ttc).empty()) GTEST_SKIP() << "wqy not installed";
  ASSERT_NE(raw, nullptr) << kvoErrorMessage();
  EXPECT_EQ(raw->face, 0);
  EXPECT_EQ(ipFontFileFormat(raw->data, raw->length), IP_FONTFILE_TRUETYPE);
  EXPECT_GT(ipTTCmapLookup(&raw->tt, 0x4E00), 0);
  EXPECT_EQ(cacheFiles, 1);
}

// Compares a Type 1 font the interpreter made with the engine's own reading of the same bytes:
// names, encoding, matrix, and every glyph's nodes, control box, side bearing and advance.
void expectSameType1(RawFontStruct* run, const uint8_t* bytes, size_t length, const std::string& label) {
  ASSERT_NE(run, nullptr) << label << " " << kvoErrorMessage();
  RawFontStruct* own = ipRawFontLoadBytes(bytes, length, 0, nullptr);
  ASSERT_NE(own, nullptr) << label;
  EXPECT_EQ(run->kind, IP_RAW_TYPE1) << label;
  EXPECT_NE(run->programDict, nullptr) << label;
  EXPECT_STREQ(run->program->fontName, own->program->fontName) << label;
  EXPECT_EQ(ipFontGlyphCount(run), ipFontGlyphCount(own)) << label;
  for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(run->program->fontMatrix[i], own->program->fontMatrix[i]) << label;
  for (int c = 0; c < 256; c++) EXPECT_STREQ(run->program->encoding[c], own->program->encoding[c]) << label << " code " << c;
  EXPECT_EQ(run->program->priv.subrCount, own->program->priv.subrCount) << label;
  IPFontPath* a = ipFontPathCreate(nullptr, nullptr);
  IPFontPath* b = ipFontPathCreate(nullptr, nullptr);
  int differ = 0;
  for (int32_t g = 0; g < ipFontGlyphCount(own); g++) {
    const char* name = ipFontGlyphName(own, g);
    const int32_t rg = ipFontGlyphByName(run, name);
    float ba[4] = {0, 0, 0, 0}, bb[4] = {0, 0, 0, 0};
    const bool same = rg >= 0 && ipFontGlyphOutline(run, a, rg) == 0 && ipFontGlyphOutline(own, b, g) == 0 &&
                      a->nodeCount == b->nodeCount && a->advX == b->advX && a->sbX == b->sbX &&
                      ipFontPathControlBox(a, ba) == ipFontPathControlBox(b, bb) && !memcmp(ba, bb, sizeof ba);
    if (!same && differ++ < 5) ADD_FAILURE() << label << ": glyph " << name << " differs";
  }
  EXPECT_EQ(differ, 0) << label;
  ipFontPathFree(a);
  ipFontPathFree(b);
  ipRawFontFree(own);
}

// Type 1 programs run by the interpreter: installed programs of every style family, a pdfTeX
// program embedded in a corpus file, and a FontFile stream two fonts share (one run, one
// record, found again under its "N G R" key); a FontFile without Length2 falls back to the
// engine's own reader.
TEST_F(RawFonts, Type1ProgramsRunByTheInterpreter) {
  const std::string dir = "/usr/share/fonts/type1/urw-base35/";
  for (const char* file : {"NimbusRoman-Italic.t1", "NimbusSans-Bold.t1", "NimbusMonoPS-Regular.t1",
                           "StandardSymbolsPS.t1", "D050000L.t1", "Z003-MediumItalic.t1", "C059-BdIta.t1"}) {
    const std::string bytes = tarvotest::readFile(dir + file);
    if (bytes.empty()) GTEST_SKIP() << file << " not installed";
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    ASSERT_EQ(ipType1RunProgram(doc, data, bytes.size(), 2000000, file), 0) << file << " " << kvoErrorMessage();
    RawFontStruct* raw = ipType1FontFromProgram(doc, file);
    expectSameType1(raw, data, bytes.size(), file);
    EXPECT_EQ(ipType1FontFromProgram(doc, file), raw) << file;  // made once
  }
  EXPECT_EQ(ipType1FontFromProgram(doc, "9 0 R"), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_TYPE_CHECK);
  EXPECT_NE(std::string(kvoErrorMessage()).find("Expected Dictionary for /'9 0 R'"), std::string::npos);
  kvoClearError();

  // pdfTeX's Computer Modern subset in a corpus file.
  IPDoc* tex = open(tarvotest::readFile(tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"), "tex.pdf");
  ASSERT_NE(tex, nullptr);
  IPFont* cm = ipFontFromDict(tex, dict(tex, 4), nullptr);
  ASSERT_NE(cm, nullptr);
  RawFontStruct* raw = ipFontGetRawFont(cm);
  ASSERT_NE(raw, nullptr);
  expectSameType1(raw, raw->data, raw->length, "IYCZZB+CMR10");

  // An embedded FontFile (Length1 the cleartext, Length2 the eexec section) shared by two fonts.
  const std::string t1 = tarvotest::readFile(dir + "NimbusSans-Regular.t1");
  const size_t clear = t1.find("eexec") + 6, trailer = t1.rfind("cleartomark") - 512 - 1;
  const std::string lengths = "/Length1 " + std::to_string(clear) + " /Length2 " + std::to_string(trailer - clear) +
                              " /Length3 " + std::to_string(t1.size() - trailer);
  const char* font = "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FontDescriptor 5 0 R >>";
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(
                      1, "",
                      {PdfBuilder::stream(lengths, t1),                                                   // 4
                       "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontFile 4 0 R >>",  // 5
                       font, font,                                                                        // 6, 7
                       PdfBuilder::stream("/Length1 " + std::to_string(clear), t1),                       // 8
                       "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontFile 8 0 R >>",  // 9
                       "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FontDescriptor 9 0 R >>"})),
                  "embedded.pdf");
  ASSERT_NE(d, nullptr);
  RawFontStruct* first = ipFontGetRawFont(ipFontFromDict(d, dict(d, 6), nullptr));
  expectSameType1(first, reinterpret_cast<const uint8_t*>(t1.data()), t1.size(), "embedded");
  EXPECT_EQ(ipFontGetRawFont(ipFontFromDict(d, dict(d, 7), nullptr)), first);
  EXPECT_EQ(ipType1FontFromProgram(d, "4 0 R"), first);
  RawFontStruct* noLength2 = ipFontGetRawFont(ipFontFromDict(d, dict(d, 10), nullptr));
  ASSERT_NE(noLength2, nullptr);
  EXPECT_EQ(noLength2->programDict, nullptr);  // read by the engine's own reader
  EXPECT_EQ(ipFontGlyphCount(noLength2), ipFontGlyphCount(first));
}

// Relative glyph steps become page points: the font matrix, then the text matrix, from the glyph's
// origin; each subpath is closed, and a close keeps the pen where the outline left it.
TEST_F(RawFonts, RelativeOutlinesBecomePagePoints) {
  IPFont* f = font(6);
  ASSERT_NE(ipFontGetRawFont(f), nullptr);
  IPFontPath* rec = ipFontPathCreate(nullptr, nullptr);
  const float m1[2] = {500, 0}, l1[2] = {0, 100}, m2[2] = {100, 0}, l2[2] = {0, 50};
  ipCharPathAddNode(rec, IP_PATH_NODE_MOVE, m1, 2);
  ipCharPathAddNode(rec, IP_PATH_NODE_LINE, l1, 2);
  ipCharPathAddNode(rec, IP_PATH_NODE_CLOSE, nullptr, 0);
  ipCharPathAddNode(rec, IP_PATH_NODE_MOVE, m2, 2);
  ipCharPathAddNode(rec, IP_PATH_NODE_LINE, l2, 2);
  IPVis text{};
  text.type = IP_VIS_TEXT;
  text.u.text.font = f;
  text.u.text.matrix = IPMatrix{12, 0, 0, 12, 10, 20};
  ASSERT_NE(ipCharPathEnd(&text, rec), nullptr);
  alignas(CodeString) unsigned char store[sizeof(CodeString) + sizeof(CodeChar)] = {};
  auto* codes = reinterpret_cast<CodeString*>(store);
  codes->count = codes->capacity = 1;
  codes->chars[0].startX = 10;
  codes->chars[0].startY = 20;
  IPFontPath* recs[1] = {rec};
  IPVis** paths = ipFontPathArrayConvertToAbsolute(&text, f, codes, recs, 1);
  ASSERT_NE(paths, nullptr);
  std::string got;
  for (IPPathNode* n = paths[0]->u.path.nodes; n; n = n->next) {
    char buf[64];
    snprintf(buf, sizeof buf, "%d", ipPathNodeKind(n));
    got += buf;
    for (int32_t i = 0; i < ipPathNodeCount(n); i++) snprintf(buf, sizeof buf, " %g", n->v[i]), got += buf;
    got += ";";
  }
  EXPECT_EQ(got, "9 16 20;8 16 21.2;7;9 17.2 21.2;8 17.2 21.8;7;");
  free(paths);
  ipFontPathFree(rec);
}

}  // namespace

namespace {

// A Type 3 glyph procedure runs into a list of its own: names of the font's own Resources are
// found, the page's list is left alone, and procedures that keep showing their own font stop at
// the nesting cap.
TEST_F(RawFonts, Type3ProceduresRunIntoListsOfTheirOwn) {
  PdfBuilder b;
  b.bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
              "/Resources << /Font << /F1 5 0 R >> >> >>",
              PdfBuilder::stream("", "0 0 10 10 re f"),
              "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
              "/CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
              "/FirstChar 97 /LastChar 98 /Widths [1000 1000] /Resources << /XObject << /X1 8 0 R >> "
              "/Font << /F1 5 0 R >> >> >>",
              PdfBuilder::stream("", "1000 0 d0 /X1 Do"),
              PdfBuilder::stream("", "1000 0 d0 BT /F1 1 Tf (b) Tj ET"),
              PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]", "0 0 500 500 re f")};
  IPDoc* d = open(b.build(1), "t3.pdf");
  ASSERT_NE(d, nullptr);
  IPPage* page = ipDocGetPage(d, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(ipPageParse(page), 0);
  IPVis* pageFirst = page->first;
  IPFont* f = ipFontFromDict(d, dict(d, 5), nullptr);
  RawFontStruct* raw = ipFontGetRawFont(f);
  ASSERT_NE(raw, nullptr);
  KVOChain* chain = kvoChainCreate(4096);
  const IPMatrix m{0.012f, 0, 0, 0.012f, 50, 60};
  IPObj* procA = ipDictGet(ipType3GetCharProcs(raw), "a", IP_STREAM);
  IPVis* list = ipType3RunCharProc(page, f, procA, chain, &m, nullptr);
  ASSERT_NE(list, nullptr) << kvoErrorMessage();
  EXPECT_EQ(list->type, IP_VIS_GROUP);  // the form, found in the font's resources
  IPVis* clip = list->child;             // its BBox clip holds its objects
  ASSERT_TRUE(clip && clip->type == IP_VIS_GROUP && clip->groupKind == IP_GROUP_CLIP);
  IPVis* drawn = clip->child ? clip->child->next : nullptr;  // after the clip path
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->type, IP_VIS_PATH);
  KVORect box;
  ipVisGetBBox(drawn, &box);
  EXPECT_NEAR(box.right, 56, 0.01);  // 500 glyph units at 0.012 from x 50
  ipType3DoneCharProc();
  EXPECT_EQ(page->first, pageFirst);
  // b shows b: each drawn glyph opens the next; the cap ends it.
  IPObj* procB = ipDictGet(ipType3GetCharProcs(raw), "b", IP_STREAM);
  int opened = 0;
  while (ipType3RunCharProc(page, f, procB, chain, &m, nullptr)) opened++;
  EXPECT_EQ(opened, IP_TYPE3_MAX_DEPTH);
  EXPECT_EQ(kvoErrorCode(), 28);
  for (int i = 0; i < opened; i++) ipType3DoneCharProc();
  EXPECT_NE(ipType3RunCharProc(page, f, procB, chain, &m, nullptr), nullptr);
  ipType3DoneCharProc();
  kvoChainFree(chain);
  ipPageRelease(page);
}

}  // namespace
