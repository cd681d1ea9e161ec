// TrueType subset programs and the save-time subsetting over real files: the compound glyph's
// components kept and renumbered, the table checksums, the closing cmap segment mapping U+FFFF
// to glyph 0, and a font used on an unedited page replaced there too.
#include <cstring>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontsubset.h"
#include "ipd/ipcmap.h"
#include "ipd/ipfontencoding.h"
#include "ipd/ipsettings.h"
#include "global/kvoInputMap.h"
#include "ipd/ipfstream.h"
#include "ipd/ipserialise.h"
#include "ipd/ipvisual.h"
#include "ipd/ippage.h"
#include "ipd/iprawfont.h"
#include "ipd/iptruetype.h"
#include "ipd/ipttsubset.h"
#include "support/testsupport.h"

namespace {

using dmtest::DocTest;

uint32_t be32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
         static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]);
}
uint16_t be16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) << 8 | static_cast<uint8_t>(s[at + 1]));
}
uint32_t sum(const std::string& s, size_t at, size_t length) {
  uint32_t total = 0;
  for (size_t i = 0; i < length; i += 4)
    for (size_t k = 0; k < 4; k++) total += static_cast<uint32_t>(i + k < length ? static_cast<uint8_t>(s[at + i + k]) : 0) << (24 - 8 * k);
  return total;
}

class TrueTypeSubset : public DocTest {
 protected:
  IPFont* loadFont(IPDoc* d, bool simple) {
    IPFontLoadRequest req{};
    req.doc = d;
    const std::string path = std::string(TARVO_SOURCE_DIR) + "/fuzz/corpus/fonts/truetype-composite.ttf";
    req.path = path.c_str();
    req.keepSimple = simple;
    req.markOffDisc = 1;
    IPFont* f = ipLoadFontFileFont(&req);
    if (f) ipFontGetRawFont(f);
    return f;
  }
};

TEST_F(TrueTypeSubset, CompoundGlyphsChecksumsAndTheClosingSegment) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(d, nullptr);
  IPFont* f = loadFont(d, false);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->rawFont->kind, IP_RAW_CIDTRUETYPE);
  const std::string out = dir.file("sub.ttf");
  const uint16_t values[] = {0xE9, 'A', 0xE9};  // the same value twice gives one glyph
  int32_t largest = 0;
  int wide = 0;
  RawFontStruct* copy = ipTrueTypeFontLoadSubSetRf(f, f->rawFont, values, 3, out.c_str(), &largest, 0, &wide, nullptr);
  ASSERT_NE(copy, nullptr) << kvoErrorMessage();
  // .notdef, eacute's two components (keyed by their old glyph indexes 3 and 5), A, eacute.
  ASSERT_EQ(copy->subsetGlyphCount, 5);
  const int32_t keys[] = {0, 3, 5, 'A', 0xE9};
  const uint32_t components[] = {0, 1, 1, 0, 0};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(copy->subsetGlyphs[i].key, keys[i]) << i;
    EXPECT_EQ(copy->subsetGlyphs[i].isComponent, components[i]) << i;
  }
  const GlyphSubsetData& e = copy->subsetGlyphs[4];
  ASSERT_EQ(e.componentCount, 2);
  const std::string data(reinterpret_cast<char*>(e.data), static_cast<size_t>(e.length));
  EXPECT_EQ(be16(data, static_cast<size_t>(e.components[0].position)), 1);
  EXPECT_EQ(be16(data, static_cast<size_t>(e.components[1].position)), 2);
  ipTrueTypeSubsetFree(copy);

  const std::string file = tarvotest::readFile(out);
  ASSERT_GE(file.size(), 12u);
  const uint16_t tables = be16(file, 4);
  EXPECT_EQ(be16(file, 6), 16 * 8);  // searchRange for 9 to 15 tables
  uint32_t whole = 0;
  size_t cmapAt = 0;
  std::string lastTag;
  for (uint16_t t = 0; t < tables; t++) {
    const size_t rec = 12 + 16 * t;
    const std::string tag = file.substr(rec, 4);
    EXPECT_LT(lastTag, tag);  // records sorted by tag
    lastTag = tag;
    const uint32_t at = be32(file, rec + 8), length = be32(file, rec + 12);
    ASSERT_LE(at + length, file.size());
    uint32_t s = sum(file, at, length);
    if (tag == "head") s -= be32(file, at + 8);  // checkSumAdjustment stays out of head's own sum
    EXPECT_EQ(be32(file, rec + 4), s) << tag;
    if (tag == "cmap") cmapAt = at;
  }
  for (size_t i = 0; i < file.size(); i += 4) whole += sum(file, i, std::min<size_t>(4, file.size() - i));
  EXPECT_EQ(whole, 0xB1B0AFBAu);
  // Three subtables; the first format 4 ends with the 0xFFFF segment whose glyph is 0.
  ASSERT_NE(cmapAt, 0u);
  EXPECT_EQ(be16(file, cmapAt + 2), 3);
  const size_t f4 = cmapAt + be32(file, cmapAt + 8);
  ASSERT_EQ(be16(file, f4), 4);
  const uint16_t segs = be16(file, f4 + 6) / 2;
  const size_t ends = f4 + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs;
  EXPECT_EQ(be16(file, ends + 2 * (segs - 1)), 0xFFFF);
  EXPECT_EQ(static_cast<uint16_t>(0xFFFF + be16(file, deltas + 2 * (segs - 1))), 0);
  // The file reads back as a font whose eacute has a glyph.
  RawFontStruct* back = ipRawFontLoadBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size(), 0, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->tt.numGlyphs, 5);
  EXPECT_EQ(ipTTCmapLookup(&back->tt, 0xE9), 4);
  EXPECT_EQ(ipTTCmapLookup(&back->tt, 0xFFFF), 0);
  ipRawFontFree(back);
}

TEST_F(TrueTypeSubset, ErrorsLeaveNothing) {
  const uint16_t v = 'A';
  EXPECT_EQ(ipTrueTypeFontLoadSubSetRf(nullptr, nullptr, &v, 1, "x", nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), 42);
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  IPFont* f = loadFont(d, false);
  ASSERT_NE(f, nullptr);
  kvoClearError();
  EXPECT_EQ(ipTrueTypeFontLoadSubSetRf(f, f->rawFont, nullptr, 0, "x", nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), 42);
  kvoClearError();
  // An output folder that does not exist: the open fails, nothing is returned.
  EXPECT_EQ(ipTrueTypeFontLoadSubSetRf(f, f->rawFont, &v, 1, dir.file("no/such/x.ttf").c_str(), nullptr, 0, nullptr,
                                       nullptr),
            nullptr);
  EXPECT_NE(kvoErrorCode(), 0);
}

// A font from disk shown on an edited page and on an unedited one is subset from both pages'
// text and replaced on both; the saved file names only the subset font.
TEST_F(TrueTypeSubset, SaveReplacesTheFontOnEveryPageThatUsesIt) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Resources 6 0 R >>";
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                     page, page, "<< /Length 0 >>\nstream\n\nendstream", "<< /Font << >> >>"};
  IPDoc* d = open(dmtest::makePdf(bodies));
  ASSERT_NE(d, nullptr);
  IPFont* f = loadFont(d, false);
  ASSERT_NE(f, nullptr);
  IPObj v;
  IPDict* fonts = ipdm::probeQuietDict(ipdm::probeQuietDict(ipPageGetDict(ipDocGetPage(d, 0)), "Resources"), "Font");
  ASSERT_NE(fonts, nullptr);
  ipdm::put(fonts, "F1", ipObjSetRef(ipDictGetRef(f->fontDict), &v));
  const char* text = "BT /F1 12 Tf 10 10 Td <0041> Tj ET";
  IPStream* s = ipDocStreamFromBytes(d, text, strlen(text), "test");
  ASSERT_NE(s, nullptr);
  for (int p = 0; p < 2; p++) ipdm::put(ipPageGetDict(ipDocGetPage(d, p)), "Contents", ipObjSetRef(ipDictGetRef(s->dict), &v));
  ipdm::putInt(ipPageGetDict(ipDocGetPage(d, 0)), "EditedPage", 1);
  const std::string out = dir.file("out.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  const std::string saved = tarvotest::readFile(out);
  IPDoc* r = openPath(out);
  ASSERT_NE(r, nullptr);
  int kestu = 0;
  for (int p = 0; p < 2; p++) {
    IPPage* pg = ipDocGetPage(r, p);
    int code = 0;
    IPVis* vis = ipPageGetFirstVisObject(pg, &code);
    ASSERT_NE(vis, nullptr) << "page " << p;
    IPFont* nf = vis->u.text.font;
    ASSERT_NE(nf, nullptr);
    const char* base = ipdm::probeName(nf->fontDict, "BaseFont");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(strlen(base) > 7 && base[6] == '+', true) << base;
    kestu += ipdm::probeQuiet(nf->fontDict, "KestuFont") ? 1 : 0;
    ipPageRelease(pg);
  }
  EXPECT_EQ(kestu, 2);
}

}  // namespace

namespace {

// 250 codes of a CID font remapped through the input map: the ToUnicode written has groups of
// 100, 100 and 50 pairs; a ToUnicode changed by editing passes the save's font pass.
TEST_F(TrueTypeSubset, ToUnicodeGroupsAndWriteBack) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(d, nullptr);
  IPFont* f = loadFont(d, false);
  ASSERT_NE(f, nullptr);
  const char* name = ipdm::probeName(f->fontDict, "BaseFont");
  ASSERT_NE(name, nullptr);
  InputMap* map = kvoInputMapCreate();
  for (ichar c = 0x100; c < 0x100 + 250; c++) {
    const ichar text[2] = {static_cast<ichar>(c + 0x300), 0};
    ASSERT_EQ(kvoInputMapSetChar(map, name, c, text, nullptr), 0);
  }
  InputMap* before = ipSetInputMap(map);
  EXPECT_EQ(ipFontUpdateEncoding(d, f), 0) << kvoErrorMessage();
  ipSetInputMap(before);
  kvoInputMapFree(map);
  IPObj* tu = ipdm::probe(f->fontDict, "ToUnicode");
  ASSERT_TRUE(tu && tu->type == IP_STREAM);
  size_t length = 0;
  uint8_t* bytes = loadFontToBuffer(tu->u.stream, &length);
  ASSERT_NE(bytes, nullptr);
  const std::string text(reinterpret_cast<char*>(bytes), length);
  free(bytes);
  auto occurrences = [&](const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(occurrences("\n100 beginbfchar\n"), 2);
  EXPECT_EQ(occurrences("\n50 beginbfchar\n"), 1);
  EXPECT_NE(text.find("<0100> <0400>\n"), std::string::npos);
  EXPECT_NE(text.find("-UCS def\n"), std::string::npos);
  EXPECT_FALSE(ipCMapIsModified(f->toUnicode));
  // An edited map goes through the save's font pass without error.
  ipCMapSetModified(f->toUnicode, 1);
  EXPECT_EQ(ipDocUpdateFontMaps(d), 0) << kvoErrorMessage();
}

}  // namespace
