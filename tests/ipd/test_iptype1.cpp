// CFF and Type 1 programs and the charstring interpreter, over programs built in memory: Type 2
// widths, hint masks, flex, subroutine nesting and stack limits, CFF structure checks
// (charstrings, encodings, charsets, FDSelect) and Type 1 programs in cleartext and PFB form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipglyph.h"
#include "ipd/iprawfont.h"
#include "ipd/ipstdfont.h"
#include "ipd/iptype1.h"
#include "ipd/iptype1cparse.h"
#include "ipd/iptruetype.h"
#include "ipd/ipfont.h"
#include "global/file.h"
#include "global/kvoChainBuff.h"
#include "ipd/fontbuild.h"
#include "support/testsupport.h"

using namespace fontbuild;

namespace {

std::string op(int n) { return u8(n); }
std::string esc(int n) { return u8(12) + u8(n); }
std::string nums(std::initializer_list<int> vs) {
  std::string s;
  for (int v : vs) s += num(v);
  return s;
}

struct Font {
  RawFontStruct* raw = nullptr;
  IPFontPath* rec = ipFontPathCreate(nullptr, nullptr);
  explicit Font(const std::string& bytes) {
    raw = ipRawFontLoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, nullptr);
  }
  ~Font() {
    ipFontPathFree(rec);
    ipRawFontFree(raw);
  }
  // Outline of the glyph; its control box (or all zeros when it has none).
  std::vector<float> box(int gid) {
    EXPECT_EQ(ipFontGlyphOutline(raw, rec, gid), 0);
    float b[4] = {0, 0, 0, 0};
    ipFontPathControlBox(rec, b);
    return {b[0], b[1], b[2], b[3]};
  }
};

class CharStringTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  // Private DICT: defaultWidthX 500, nominalWidthX 600.
  const std::string priv = dictInt(500) + u8(20) + dictInt(600) + u8(21);
};

TEST_F(CharStringTest, Type2Widths) {
  struct Case {
    std::string cs;
    float advance;
  } cases[] = {
      {nums({50, 10, 20}) + op(21) + op(14), 650},  // w dx dy rmoveto
      {nums({10, 20}) + op(21) + op(14), 500},      // no width
      {nums({500, 10, 20}) + op(21) + op(14), 500}, // the default width itself
      {nums({-30, 10}) + op(22) + op(14), 570},     // w dx hmoveto
      {nums({7}) + op(14), 607},                    // w endchar
      {op(14), 500},
  };
  for (const Case& c : cases) {
    Font f(cff({op(14), c.cs}, priv));
    ASSERT_NE(f.raw, nullptr);
    f.box(1);
    EXPECT_FLOAT_EQ(f.rec->advX, c.advance) << testing::PrintToString(c.cs);
  }
}

TEST_F(CharStringTest, HintMasksSkipTheirBytes) {
  // The mask byte 0x0E would end the glyph if it were read as an operator.
  std::string three = nums({0, 10, 20, 10, 40, 10}) + op(18) + nums({0, 10, 20, 10}) + op(23) + op(19) + u8(0x0E) +
                      nums({0, 0}) + op(21) + nums({100, 100}) + op(5) + op(14);
  std::string stems;
  for (int i = 0; i < 18; i++) stems += nums({i * 30, 10});
  std::string eighteen = stems + op(1) + op(19) + u8(0x0E) + u8(0x0E) + u8(0x0E) + nums({0, 0}) + op(21) +
                         nums({100, 100}) + op(5) + op(14);
  for (const std::string& cs : {three, eighteen}) {
    Font f(cff({op(14), cs}, priv));
    ASSERT_NE(f.raw, nullptr);
    EXPECT_EQ(f.box(1), (std::vector<float>{0, 0, 100, 100}));
  }
}

TEST_F(CharStringTest, FlexIsOneLine) {
  std::string cs = nums({0, 0}) + op(21) +
                   nums({10, 20, 10, 20, 10, 20, 10, -20, 10, -20, 10, -20, 50}) + esc(35) + op(14);
  Font f(cff({op(14), cs}, priv));
  ASSERT_NE(f.raw, nullptr);
  EXPECT_EQ(f.box(1), (std::vector<float>{0, 0, 60, 0}));
  EXPECT_TRUE(f.rec->notes & IP_GLYPH_NOTE_FLEX);
}

TEST_F(CharStringTest, LimitsHoldOnHostileCharstrings) {
  std::string many;  // 250 numbers: the first 201 are kept
  for (int i = 0; i < 250; i++) many += num(1);
  std::string stems;  // 300 stem values in one hstem
  for (int i = 0; i < 300; i++) stems += num(2);
  struct Case {
    const char* what;
    std::string cs;
  } cases[] = {
      {"deep stack", many + op(5) + op(14)},
      {"many stems", stems + op(1) + op(19) + std::string(40, '\0') + op(14)},
      {"short operators", num(5) + op(5) + num(1) + esc(3) + nums({1, 2, 3}) + op(8) + esc(28) + esc(18) + op(14)},
      {"self-calling global subroutine", num(-107) + op(29) + op(14)},
      {"subroutine number outside", num(5000) + op(10) + num(-5000) + op(29) + op(14)},
      {"truncated number", u8(28) + u8(1)},
  };
  // Global subroutine 0 calls itself.
  for (const Case& c : cases) {
    Font f(cff({op(14), c.cs}, priv, {op(11)}, {num(-107) + op(29) + op(11)}));
    ASSERT_NE(f.raw, nullptr) << c.what;
    f.box(1);
  }
}

// Builds a CFF whose Top DICT also names structures appended after the program (the extra top
// bytes are made by `top` from the appended data's offset).
std::string cffWithTail(const std::vector<std::string>& cs, const std::string& priv,
                        std::string (*top)(int32_t at), const std::string& tail) {
  std::string probe = cff(cs, priv, {}, {}, top(0));
  return cff(cs, priv, {}, {}, top(static_cast<int32_t>(probe.size()))) + tail;
}

TEST_F(CharStringTest, CffStructureChecks) {
  Font empty(cff({op(14), ""}, priv));
  EXPECT_EQ(empty.raw, nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_PARSE);
  std::string badIndex = cff({op(14)}, priv);
  badIndex[4 + 2] = 7;  // the Name INDEX's offSize
  Font bad(badIndex);
  EXPECT_EQ(bad.raw, nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_READ);

  // Encoding format 1 with a range from code 250 over 20 glyphs stops at 255.
  std::vector<std::string> glyphs(25, op(14));
  Font enc(cffWithTail(glyphs, priv, [](int32_t at) { return dictInt(at) + u8(16); },
                       u8(1) + u8(1) + u8(250) + u8(20)));
  ASSERT_NE(enc.raw, nullptr);
  EXPECT_STREQ(enc.raw->program->encoding[255], enc.raw->program->charStrings[6].name);
  // The ISOAdobe charset names 229 glyphs; a font with more leaves the rest unnamed.
  std::vector<std::string> lots(240, op(14));
  Font iso(cff(lots, priv));
  ASSERT_NE(iso.raw, nullptr);
  EXPECT_STREQ(iso.raw->program->charStrings[34].name, "A");
  EXPECT_EQ(iso.raw->program->charStrings[235].name, nullptr);
  EXPECT_EQ(ipFontGlyphByName(iso.raw, "A"), 34);
}

TEST_F(CharStringTest, CidKeyedFontsSelectTheirFontDict) {
  // ROS, FDArray of one font DICT (its Private the same as the top one), FDSelect format 3 whose
  // sentinel lies far past the three glyphs.
  std::vector<std::string> glyphs = {op(14), nums({0, 0}) + op(21) + nums({10, 10}) + op(5) + op(14), op(14)};
  auto top = [](int32_t at) {
    return dictInt(0) + dictInt(0) + dictInt(0) + esc(30) + dictInt(at) + esc(36) + dictInt(at + 100) + esc(37);
  };
  // The font DICT's Private points at the program's own Private DICT (found in a probe).
  std::string probe = cffWithTail(glyphs, priv, top, "");
  size_t privAt = probe.find(priv);
  std::string fd = dictInt(static_cast<int32_t>(priv.size())) + dictInt(static_cast<int32_t>(privAt)) + u8(18);
  std::string fdArray = cffIndex({fd});
  std::string tail = fdArray + std::string(100 - fdArray.size(), '\0') + u8(3) + u16(1) + u16(0) + u8(0) + u16(60000);
  Font f(cffWithTail(glyphs, priv, top, tail));
  ASSERT_NE(f.raw, nullptr);
  EXPECT_TRUE(f.raw->program->cidKeyed);
  EXPECT_EQ(f.raw->program->fdSelectCount, 3);
  EXPECT_EQ(f.box(1), (std::vector<float>{0, 0, 10, 10}));
  EXPECT_FLOAT_EQ(f.rec->advX, 500);
}

// A Type 1 program: Subrs 0-3 of the flex protocol, glyphs .notdef, A, flex and seac.
std::string type1(bool pfb) {
  auto cs = [](const std::string& plain) { return encrypt(plain, 4330); };
  std::vector<std::string> subrs = {nums({3, 0}) + esc(16) + esc(17) + esc(17) + esc(33) + op(11),
                                    nums({0, 1}) + esc(16) + op(11), nums({0, 2}) + esc(16) + op(11), op(11)};
  std::string flex = nums({0, 500}) + op(13) + nums({0, 0}) + op(21) + nums({1}) + op(10);
  for (int i = 0; i < 7; i++) flex += nums({10, 5}) + op(21) + nums({2}) + op(10);
  flex += nums({50, 300, 40, 0}) + op(10) + op(14);
  std::string glyphA = nums({-20, 600}) + op(13) + nums({10, 20}) + op(21) + nums({10, 3}) + esc(12) + num(0) +
                       op(5) + nums({0, 100}) + op(5) + op(9) + op(14);
  // Aacute: seac asb 5, adx 200, ady 300 of A and acute; acuteless: its accent is missing.
  std::string seac = nums({0, 600}) + op(13) + nums({5, 200, 300, 65, 194}) + esc(6) + op(14);
  std::string acute = nums({5, 300}) + op(13) + nums({0, 0}) + op(21) + nums({100, 0}) + op(5) + nums({-50, 100}) +
                      op(5) + op(9) + op(14);
  std::string acuteless = nums({0, 600}) + op(13) + nums({0, 0, 0, 65, 200}) + esc(6) + op(14);
  std::string priv = "dup /Private 8 dict dup begin\n/lenIV 4 def\n/BlueValues [-15 0 450 460] def\n/Subrs 4 array\n";
  for (size_t i = 0; i < subrs.size(); i++) {
    std::string e = cs(subrs[i]);
    priv += "dup " + std::to_string(i) + " " + std::to_string(e.size()) + " RD " + e + " NP\n";
  }
  priv += "ND\n2 index /CharStrings 6 dict dup begin\n";
  std::vector<std::pair<std::string, std::string>> glyphs = {{"A", glyphA},       {".notdef", nums({0, 250}) + op(13) + op(14)},
                                                             {"flex", flex},      {"Aacute", seac},
                                                             {"acute", acute},    {"Adieresis", acuteless}};
  for (auto& [name, prog] : glyphs) {
    std::string e = cs(prog);
    priv += "/" + name + " " + std::to_string(e.size()) + " RD " + e + " ND\n";
  }
  priv += "end\nend\nmark currentfile closefile\n";
  std::string clear =
      "%!PS-AdobeFont-1.0: Test 001\n/FontName /Test def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
      "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\ndup 196 /Adieresis put\nreadonly def\n"
      "currentfile eexec\n";
  std::string cipher = encrypt(priv, 55665);
  if (!pfb) return clear + cipher;
  auto seg = [](int type, const std::string& data) {
    uint32_t n = static_cast<uint32_t>(data.size());
    return u8(0x80) + u8(type) + u8(static_cast<int>(n & 0xFF)) + u8(static_cast<int>((n >> 8) & 0xFF)) +
           u8(static_cast<int>((n >> 16) & 0xFF)) + u8(static_cast<int>(n >> 24)) + data;
  };
  return seg(1, clear) + seg(2, cipher) + u8(0x80) + u8(3);
}

TEST_F(CharStringTest, Type1Programs) {
  for (bool pfb : {false, true}) {
    Font f(type1(pfb));
    ASSERT_NE(f.raw, nullptr) << pfb;
    EXPECT_EQ(f.raw->kind, IP_RAW_TYPE1);
    EXPECT_STREQ(f.raw->program->fontName, "Test");
    EXPECT_STREQ(f.raw->program->encoding[65], "A");
    EXPECT_STREQ(ipFontGlyphName(f.raw, 0), ".notdef");
    // A: side bearing -20, div 10/3, a closed triangle.
    int32_t a = ipFontGlyphByName(f.raw, "A");
    std::vector<float> box = f.box(a);
    EXPECT_FLOAT_EQ(box[0], -10);
    EXPECT_NEAR(box[2], -10 + 10.0f / 3, 1e-4);
    EXPECT_FLOAT_EQ(box[3], 120);
    EXPECT_FLOAT_EQ(f.rec->advX, 600);
    EXPECT_FLOAT_EQ(f.rec->sbX, -20);
    // The flex becomes one line to its end point (300, 40).
    EXPECT_EQ(f.box(ipFontGlyphByName(f.raw, "flex")), (std::vector<float>{0, 0, 300, 40}));
    EXPECT_TRUE(f.rec->notes & IP_GLYPH_NOTE_FLEX);
    // seac: A at the origin, the accent's origin at adx - asb = 195 (its own side bearing 5
    // puts it at 200) and 300 up; the composite keeps its own width and side bearing.
    EXPECT_EQ(f.box(ipFontGlyphByName(f.raw, "Aacute")), (std::vector<float>{-10, 20, 300, 400}));
    EXPECT_TRUE(f.rec->notes & IP_GLYPH_NOTE_SEAC);
    EXPECT_FLOAT_EQ(f.rec->advX, 600);
    EXPECT_FLOAT_EQ(f.rec->sbX, 0);
    // A component the program lacks (dieresis): nothing is drawn.
    f.box(ipFontGlyphByName(f.raw, "Adieresis"));
    EXPECT_EQ(f.rec->head, nullptr);
  }
}

TEST_F(CharStringTest, GlyphsWithoutOutlineTakeTheStandardComposite) {
  // The composite table: Times-Roman's Aacute is A at the origin and acute at (195, 212).
  const int32_t* e = ipStdFontFindComposite("Times-Roman", "Aacute");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::vector<int32_t>(e, e + 7), (std::vector<int32_t>{ipGlyphListIndex("Aacute"), ipGlyphListIndex("A"), 0, 0,
                                                                  ipGlyphListIndex("acute"), 195, 212}));
  EXPECT_EQ(ipStdFontFindComposite("Times-Roman", "A"), nullptr);
  EXPECT_EQ(ipStdFontFindComposite("Symbol", "Aacute"), nullptr);
  // Every font of the table has the 58 accented letters.
  for (const char* font : {"Courier", "Courier-BoldOblique", "Helvetica-Bold", "Times-BoldItalic", "Times-Italic"})
    for (const char* glyph : {"Aacute", "zcaron", "ydieresis", "Scaron"})
      EXPECT_NE(ipStdFontFindComposite(font, glyph), nullptr) << font << " " << glyph;
  struct Case {
    int32_t flags;
    const char* font;
  } fonts[] = {{0, "Helvetica"}, {2, "Times-Roman"}, {3, "Courier"}, {66, "Times-Italic"}, {67, "Courier-Oblique"}, {64, "Helvetica-Oblique"}};
  for (const Case& c : fonts) EXPECT_STREQ(ipFontBuiltinFontName(c.flags), c.font) << c.flags;
  // A Type 1 glyph that draws nothing (its accent is missing) gets the entry of its name; one
  // with an outline does not.
  Font f(type1(false));
  ASSERT_NE(f.raw, nullptr);
  EXPECT_EQ(ipFontGetGlyphPath(nullptr, nullptr, f.raw, f.rec, 196, 0), nullptr);
  EXPECT_EQ(f.rec->composite, ipStdFontFindComposite("Helvetica", "Adieresis"));
  EXPECT_NE(ipFontGetGlyphPath(nullptr, nullptr, f.raw, f.rec, 65, 0), nullptr);
  EXPECT_EQ(f.rec->composite, nullptr);
}

TEST_F(CharStringTest, Type2AccentedGlyphsFromEndchar) {
  // ISOAdobe charset: glyph 34 is A, 125 acute, 171 Aacute (endchar adx ady bchar achar).
  std::vector<std::string> glyphs(172, op(14));
  glyphs[34] = nums({0, 0}) + op(21) + nums({500, 0}) + op(5) + nums({0, 700}) + op(5) + nums({-500, 0}) + op(5) + op(14);
  glyphs[125] = nums({0, 0}) + op(21) + nums({100, 0}) + op(5) + nums({-50, 100}) + op(5) + op(14);
  glyphs[171] = nums({200, 750, 65, 194}) + op(14);
  Font f(cff(glyphs, priv));
  ASSERT_NE(f.raw, nullptr);
  EXPECT_EQ(f.box(171), (std::vector<float>{0, 0, 500, 850}));
  EXPECT_TRUE(f.rec->notes & IP_GLYPH_NOTE_SEAC);
  EXPECT_FLOAT_EQ(f.rec->advX, 500);  // the default width, not a component's
}

TEST_F(CharStringTest, DecryptionAndItsLenIV) {
  std::string plain = "hello";
  std::string enc = encrypt(plain, 4330);
  size_t n;
  uint8_t* out = ipCharStringDecrypt(reinterpret_cast<const uint8_t*>(enc.data()), enc.size(), 4, &n);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), plain);
  free(out);
  out = ipCharStringDecrypt(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), -1, &n);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), plain);
  free(out);
  EXPECT_EQ(ipCharStringDecrypt(reinterpret_cast<const uint8_t*>(enc.data()), 3, 4, &n), nullptr);
}

TEST_F(CharStringTest, InstalledProgramsOfEveryKind) {
  struct Case {
    const char* path;
    const char* glyph;
    float box[4];
    float advance;
  } cases[] = {
      // FreeType's figures for these glyphs (unscaled, unhinted).
      {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "A", {17, 0, 653, 729}, 667},
      {"/usr/share/fonts/type1/urw-base35/NimbusRoman-Italic.t1", "A", {-51, 0, 564, 668}, 611},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "A", {7.813f, 0, 675.781f, 729.004f}, 684.082f},
  };
  for (const Case& c : cases) {
    std::string bytes = tarvotest::readFile(c.path);
    if (bytes.empty()) GTEST_SKIP() << c.path << " not installed";
    Font f(bytes);
    ASSERT_NE(f.raw, nullptr) << c.path;
    std::vector<float> box = f.box(ipFontGlyphByName(f.raw, c.glyph));
    for (int i = 0; i < 4; i++) EXPECT_NEAR(box[i] * ipFontUnitScale(f.raw), c.box[i], 0.001) << c.path;
    EXPECT_NEAR(f.rec->advX * ipFontUnitScale(f.raw), c.advance, 0.001) << c.path;
  }
}


// Installed programs of every kind: how each is loaded, the charstrings of its codes, where a
// code's glyph name stands in the program's own Encoding, and the CFF table of OpenType files.
TEST_F(CharStringTest, ProgramQueriesOverInstalledFiles) {
  struct Case {
    const char* path;
    uint8_t kind;
    bool charStrings;  // the program has charstrings of its own
    bool cffTable;     // an OpenType file with CFF outlines
  } cases[] = {
      {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", IP_RAW_TYPE1C, true, true},
      {"/usr/share/fonts/type1/urw-base35/NimbusRoman-Italic.t1", IP_RAW_TYPE1, true, false},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", IP_RAW_TRUETYPE, false, false},
  };
  for (const Case& c : cases) {
    size_t n = 0;
    uint8_t* bytes = ipTTLoadFileToMemory(c.path, nullptr, &n);
    if (!bytes) GTEST_SKIP() << c.path << " not installed";
    RawFontStruct* raw = ipRawFontTakeBytes(bytes, n, 0, nullptr);
    ASSERT_NE(raw, nullptr) << c.path;
    EXPECT_EQ(raw->kind, c.kind) << c.path;
    // Code 65 of a font with standard names is "A"; quoteright and f_l go by their aliases.
    IPFont font{};
    font.glyphNames[65] = "A";
    font.glyphNames[66] = "quoteright";
    font.glyphNames[67] = ".notdef";
    font.glyphNames[68] = "NoSuchGlyph";
    size_t len = 0;
    uint8_t* cs = ipFontGlyphCharString(&font, 65, raw, &len);
    EXPECT_EQ(cs != nullptr && len > 0, c.charStrings) << c.path;
    if (cs && raw->kind == IP_RAW_TYPE1C) {
      // A CFF charstring is used as stored: the copy runs to the glyph of the outline.
      IPFontPath* rec = ipFontPathCreate(nullptr, nullptr);
      ASSERT_EQ(ipCharStringRun(rec, raw->program, &raw->program->priv, IP_RAW_TYPE1C, cs, len), 0);
      EXPECT_EQ(rec->advX, 667);
      ipFontPathFree(rec);
    }
    free(cs);
    FontProgram* prog = raw->program;
    if (c.charStrings) {
      EXPECT_EQ(ipFontEncodingIsEmpty(prog), 0) << c.path;
      EXPECT_EQ(ipFontCodeOfGlyph(&font, prog, 65), 65) << c.path;
      EXPECT_EQ(ipFontCodeOfGlyph(&font, prog, 66), 39) << c.path;  // quoteright in StandardEncoding
      EXPECT_EQ(ipFontCodeOfGlyph(&font, prog, 67), -1) << c.path;
      EXPECT_EQ(ipFontCodeOfGlyph(&font, prog, 68), 0) << c.path;
      EXPECT_EQ(ipFontCodeOfGlyph(&font, prog, 300), -1) << c.path;
    } else {
      EXPECT_EQ(ipFontEncodingIsEmpty(prog), 1) << c.path;
      EXPECT_EQ(ipFontCodeOfGlyph(&font, prog, 65), -1) << c.path;
    }
    EXPECT_EQ(ipFontCodeOfNamePointer(&font, font.glyphNames[66]), 66);
    const char other[] = "quoteright";
    EXPECT_EQ(ipFontCodeOfNamePointer(&font, other), 0);  // the same text elsewhere
    const TTTableEntry* cff = ipOpenTypeGetCFFTable(raw->data, raw->length, raw->tt.tables, raw->tt.tableCount);
    EXPECT_EQ(cff != nullptr, c.cffTable) << c.path;
    char out[4096];
    const int rc = ipOpenTypeExtractCFF(c.path, out, sizeof out);
    if (c.cffTable) {
      ASSERT_EQ(rc, 0);
      const std::string table = tarvotest::readFile(out);
      EXPECT_EQ(table, std::string(reinterpret_cast<char*>(raw->data) + cff->offset, cff->length));
      EXPECT_EQ(table.substr(0, 2), std::string("\x01\x00", 2));  // a CFF header
      kvoUnlink(out);
    } else {
      EXPECT_EQ(rc, KVO_ERR_PARSE) << c.path;
      EXPECT_EQ(out[0], 0);
      kvoClearError();
    }
    ipRawFontFree(raw);
  }
}

TEST_F(CharStringTest, FDSelectFormatsAndSubroutineBounds) {
  // Format 3: glyphs 0-1 font DICT 1, 2-4 font DICT 0; sentinel 5. Format 0: one byte each.
  const std::string f3 = std::string("\x03\x00\x02\x00\x00\x01\x00\x02\x00\x00\x05", 11);
  const std::string f0 = std::string("\x00\x02\x01\x00", 4);
  const std::string f9 = std::string("\x09\x00", 2);
  KVOChain* chain = kvoChainCreate(1024);
  struct {
    const std::string* bytes;
    std::vector<int> want;
  } cases[] = {{&f3, {1, 1, 0, 0, 0}}, {&f0, {2, 1, 0}}, {&f9, {}}};
  for (const auto& c : cases) {
    IPByteView v{reinterpret_cast<const uint8_t*>(c.bytes->data()), c.bytes->size()};
    const int32_t glyphs = c.want.empty() ? 3 : static_cast<int32_t>(c.want.size());
    uint8_t* fds = ipType1cReadFDSelect(v, 0, glyphs, chain);
    if (c.want.empty()) {
      EXPECT_EQ(fds, nullptr);
      continue;
    }
    ASSERT_NE(fds, nullptr);
    for (size_t g = 0; g < c.want.size(); g++) EXPECT_EQ(fds[g], c.want[g]) << g;
  }
  kvoChainFree(chain);
  const uint8_t a[2] = {11, 14};
  FontSubr subrs[2] = {{a, 2}, {nullptr, 0}};
  uint32_t len = 0;
  EXPECT_EQ(ipType1cLoadSubr(subrs, 2, 0, &len), a);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(ipType1cLoadSubr(subrs, 2, 1, &len), nullptr);  // a subroutine that could not be located
  EXPECT_EQ(ipType1cLoadSubr(subrs, 2, 2, &len), nullptr);
  EXPECT_EQ(ipType1cLoadSubr(subrs, 2, -1, &len), nullptr);
  size_t n = 0;
  uint8_t* copy = ipCharStringCopy(a, 2, &n);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(copy[1], 14);
  free(copy);
}

}  // namespace
