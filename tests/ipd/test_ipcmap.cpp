// Character maps: the predefined set loads whole, programs give lookups with the identity
// fallback, codes are remapped in place, the many-to-one test of ToUnicode maps, reverse lookups
// and the system info of a program.
#include <dirent.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoChainBuff.h"
#include "support/testsupport.h"
#include "global/kvoError.h"
#include "ipd/ipcmap.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ipfilefeed.h"
#include "ipd/iplimits.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipfont.h"
#include "ipd/ipfstream.h"
#include "ipd/ipstring.h"

namespace {

using dmtest::DocTest;

class CMaps : public DocTest {
 protected:
  // A CMap from program text.
  CMap* program(IPDoc* doc, const std::string& text) {
    std::string body = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n" + text +
                       "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
    IPSTRING s{0, static_cast<uint32_t>(body.size()), reinterpret_cast<uint8_t*>(&body[0])};
    IPStream* stream = ipStreamOverString(&s);
    if (!stream) return nullptr;
    CMap* cmap = ipCMapFromStream(doc, stream);
    ipStreamFreeOverString(stream);
    return cmap;
  }
  // Adds the range low..high mapped from value on; 0 or the error.
  static int addRange(CMap* cmap, uint32_t low, uint32_t high, uint32_t value) {
    CMapEntry range{};
    range.kind = IP_CMAP_RANGE;
    range.low = low;
    range.high = high;
    range.u.value = value;
    return ipCMapAddEntry(cmap, &range);
  }
  static std::u16string lookup(const CMap* cmap, uint32_t code) {
    char16_t out[16];
    const int n = ipCMapLookup(cmap, nullptr, out, 16, code);
    return std::u16string(out, n > 0 ? n : 0);
  }
};

// The names of the predefined CMaps of the system's collection folders.
std::vector<std::string> predefinedNames() {
  std::set<std::string> names;
  const std::string root = "/usr/share/poppler/cMap";
  DIR* top = opendir(root.c_str());
  if (!top) return {};
  while (dirent* coll = readdir(top)) {
    if (coll->d_name[0] == '.') continue;
    DIR* d = opendir((root + "/" + coll->d_name).c_str());
    if (!d) continue;
    while (dirent* f = readdir(d))
      if (f->d_name[0] != '.') names.insert(f->d_name);
    closedir(d);
  }
  closedir(top);
  return {names.begin(), names.end()};
}

TEST_F(CMaps, EveryPredefinedCMapLoads) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  const std::vector<std::string> names = predefinedNames();
  ASSERT_GE(names.size(), 200u);  // the bundled set holds 239
  int loaded = 0;
  for (const std::string& name : names) {
    CMap* cmap = ipCMapLoadByName(doc, name.c_str());
    EXPECT_NE(cmap, nullptr) << name;
    if (!cmap) continue;
    int32_t ranges = 0;
    ipCMapCodeSpaceRanges(cmap, &ranges);
    EXPECT_TRUE(ranges > 0 || cmap->parent) << name;
    loaded++;
    ipCMapFree(cmap);
  }
  EXPECT_EQ(loaded, static_cast<int>(names.size()));
  // Loading again hands out the same CMap; unknown names give null.
  CMap* a = ipCMapLoadByName(doc, "UniJIS-UCS2-H");
  CMap* b = ipCMapLoadByName(doc, "UniJIS-UCS2-H");
  EXPECT_EQ(a, b);
  CMap* toUnicode = ipCMapLoadByName(doc, "Adobe-Japan1-UCS2");
  EXPECT_FALSE(ipCMapIsUnicodeOrdering(toUnicode));  // its ordering is Japan1
  ipCMapFree(toUnicode);
  ipCMapFree(a);
  ipCMapFree(b);
  EXPECT_EQ(ipCMapLoadByName(doc, "No-Such-CMap"), nullptr);
  kvoClearError();
}

TEST_F(CMaps, LookupsOfAProgram) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  CMap* cmap = program(doc,
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                       "1 begincodespacerange <00> <FF> endcodespacerange\n"
                       "3 beginbfchar <01> <0041> <02> <FFFD> <03> <0066006C> endbfchar\n"
                       "1 beginbfrange <20> <22> <00410042> endbfrange\n"
                       "1 beginbfrange <30> <32> [<0061> <0062>] endbfrange\n");
  ASSERT_NE(cmap, nullptr);
  EXPECT_TRUE(ipCMapIsUnicodeOrdering(cmap));
  struct {
    uint32_t code;
    std::u16string text;
    bool mapped;
  } cases[] = {
      {0x01, u"A", true},  {0x02, u"\x02", true},  // U+FFFD gives the code itself
      {0x03, u"fl", true}, {0x20, u"AB", true},     {0x22, u"AD", true},
      {0x31, u"b", true},  {0x32, u"\x32", false},  // the array is shorter than the range
      {0x50, u"P", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookup(cmap, c.code), c.text) << c.code;
    EXPECT_EQ(ipCMapIsCodeMapped(cmap, c.code), c.mapped) << c.code;
    char16_t out[4];
    EXPECT_EQ(ipCMapLookupChain(cmap, nullptr, out, 4, c.code) > 0, c.mapped) << c.code;
  }
  int32_t count = 0;
  const CMapRange* r = ipCMapCodeSpaceRanges(cmap, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(r[0].high, 0xFFu);
  IPSTRING code{0, 5, reinterpret_cast<uint8_t*>(const_cast<char*>("\x01\x02\x03\x04\x05"))};
  EXPECT_EQ(ipCMapCodeValue(&code), 0x02030405u);
  ipCMapFree(cmap);
}

TEST_F(CMaps, RemapCutsRangesAndMarksModified) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  CMap* cmap = program(doc, "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                            "1 begincidrange <0010> <0014> 100 endcidrange\n");
  ASSERT_NE(cmap, nullptr);
  ASSERT_EQ(cmap->entryCount, 1);
  EXPECT_EQ(ipCMapRemapCode(cmap, 0x12, 7), 0);
  EXPECT_EQ(cmap->entryCount, 3);  // two ranges and a single entry
  EXPECT_EQ(lookup(cmap, 0x10), u"\x64");
  EXPECT_EQ(lookup(cmap, 0x11), u"\x65");
  EXPECT_EQ(lookup(cmap, 0x12), u"\x07");
  EXPECT_EQ(lookup(cmap, 0x13), u"\x67");
  EXPECT_EQ(lookup(cmap, 0x14), u"\x68");
  // The ends of a range move; a single entry takes the new value; unmapped codes stay so.
  EXPECT_EQ(ipCMapRemapCode(cmap, 0x10, 9), 0);
  EXPECT_EQ(lookup(cmap, 0x10), u"\x09");
  EXPECT_EQ(lookup(cmap, 0x11), u"\x65");
  EXPECT_EQ(ipCMapRemapCode(cmap, 0x12, 8), 0);
  EXPECT_EQ(lookup(cmap, 0x12), u"\x08");
  EXPECT_EQ(ipCMapRemapCode(cmap, 0x40, 8), 0);
  EXPECT_FALSE(ipCMapIsCodeMapped(cmap, 0x40));
  // Adding a character marks it mapped at once.
  EXPECT_EQ(ipCMapAddChar(cmap, 0x40, 0x4E00), 0);
  EXPECT_TRUE(ipCMapIsCodeMapped(cmap, 0x40));
  EXPECT_EQ(lookup(cmap, 0x40), u"\x4E00");
  EXPECT_EQ(ipCMapSetModified(cmap, 1), 0);
  EXPECT_EQ(ipCMapSetModified(cmap, 0), 1);
  EXPECT_EQ(ipCMapIsModified(cmap), 0);
  EXPECT_EQ(ipCMapIsModified(nullptr), 0);
  ipCMapFree(cmap);
}

// Two-byte codes among many entries: the entries in code order, then an overlapping one, which
// answers for its codes as the latest definition; remapping keeps both right.
TEST_F(CMaps, TwoByteCodesAmongManyEntries) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  std::string chars;
  std::vector<std::pair<uint32_t, uint32_t>> model;  // code, value
  for (int k = 0; k < 40; k++) {
    const uint32_t code = 0x0100 + static_cast<uint32_t>((k * 37) % 40) * 8;  // not in code order
    char line[64];
    snprintf(line, sizeof line, "<%04X> <%04X>\n", code, 0x4E00 + k);
    chars += line;
    model.emplace_back(code, 0x4E00 + k);
  }
  CMap* cmap = program(doc, "1 begincodespacerange <0000> <FFFF> endcodespacerange\n40 beginbfchar\n" + chars +
                                "endbfchar\n1 beginbfrange <0300> <0310> <0041> endbfrange\n");
  ASSERT_NE(cmap, nullptr);
  ASSERT_EQ(cmap->entryCount, 41);
  for (const auto& [code, value] : model) {
    EXPECT_EQ(lookup(cmap, code), std::u16string(1, static_cast<char16_t>(value))) << std::hex << code;
    EXPECT_EQ(lookup(cmap, code + 1), std::u16string(1, static_cast<char16_t>(code + 1))) << "unmapped " << std::hex << code + 1;
  }
  EXPECT_EQ(lookup(cmap, 0x0305), u"F");
  // A later range over earlier codes answers for them.
  ASSERT_EQ(addRange(cmap, 0x0108, 0x0120, 0x30), 0);
  for (const auto& [code, value] : model) {
    const uint32_t want = code >= 0x0108 && code <= 0x0120 ? 0x30 + code - 0x0108 : value;
    EXPECT_EQ(lookup(cmap, code), std::u16string(1, static_cast<char16_t>(want))) << std::hex << code;
  }
  EXPECT_EQ(lookup(cmap, 0x0109), u"1");
  EXPECT_EQ(ipCMapRemapCode(cmap, 0x0305, 0x7A), 0);
  EXPECT_EQ(lookup(cmap, 0x0305), u"z");
  EXPECT_EQ(lookup(cmap, 0x0306), u"G");
  ipCMapFree(cmap);
}

TEST_F(CMaps, ManyToOneAndReverseLookups) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  struct {
    const char* body;
    bool manyToOne;
  } cases[] = {
      {"2 beginbfchar <41> <0041> <61> <0041> endbfchar", true},   // two codes give the same letter
      {"2 beginbfchar <41> <0031> <61> <0031> endbfchar", false},  // the same digit does not count
      {"2 beginbfchar <41> <0041> <42> <0042> endbfchar", false},
  };
  for (const auto& c : cases) {
    CMap* cmap = program(doc, std::string("1 begincodespacerange <00> <FF> endcodespacerange\n") + c.body);
    ASSERT_NE(cmap, nullptr);
    IPFont font{};
    EXPECT_EQ(ipCMapHasManyToOne(cmap, &font), c.manyToOne) << c.body;
    EXPECT_EQ(font.manyToOneDetail, 0);
    ipCMapFree(cmap);
  }
  CMap* cmap = program(doc, "1 begincodespacerange <00> <FF> endcodespacerange\n"
                            "3 beginbfchar <05> <0041> <06> <0041> <07> <4E00> endbfchar\n");
  ASSERT_NE(cmap, nullptr);
  IPFont font{};
  ipCMapHasManyToOne(cmap, &font);
  EXPECT_EQ(font.manyToOneDetail, 1);  // a code below 256 maps above 0xFF
  int32_t list[IP_CMAP_REVERSE_SLOTS + 1] = {0x41, 0x4E00, 0x42, -1};
  ipCMapReverseMapArray(cmap, nullptr, list);
  EXPECT_EQ(list[0], 5);
  EXPECT_EQ(list[1], 6);
  EXPECT_EQ(list[2], 7);
  EXPECT_EQ(list[3], -1);
  // The answers are remembered, also the failed search.
  int32_t again[IP_CMAP_REVERSE_SLOTS + 1] = {0x42, -1};
  ipCMapReverseMapArray(cmap, nullptr, again);
  EXPECT_EQ(again[0], -1);
  // A 21st code for one value is dropped.
  for (int32_t code = 0; code < 25; code++) EXPECT_EQ(ipCMapCacheReverse(cmap, 0x30, code), 0);
  int32_t zeros[IP_CMAP_REVERSE_SLOTS + 1] = {0x30, -1};
  ipCMapReverseMapArray(cmap, nullptr, zeros);
  EXPECT_EQ(zeros[IP_CMAP_REVERSE_SLOTS - 1], IP_CMAP_REVERSE_SLOTS - 1);
  EXPECT_EQ(zeros[IP_CMAP_REVERSE_SLOTS], -1);
  ipCMapFree(cmap);
}

// The code cache keeps blocks of 256 codes: codes found unmapped in three blocks are mapped
// once a range over them is added, the codes just outside it stay unmapped, and a new parent
// clears every mark.
TEST_F(CMaps, CodeCacheForgetsAcrossItsBlocks) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  CMap* cmap =
      program(doc, "1 begincodespacerange <0000> <FFFF> endcodespacerange\n1 beginbfchar <0041> <0042> endbfchar\n");
  ASSERT_NE(cmap, nullptr);
  for (uint32_t code : {0x01EFu, 0x01F0u, 0x0250u, 0x0310u, 0x0311u})
    EXPECT_FALSE(ipCMapIsCodeMapped(cmap, code)) << code;
  ASSERT_EQ(addRange(cmap, 0x01F0, 0x0310, 0x4E00), 0);
  const std::pair<uint32_t, bool> after[] = {{0x01EF, false}, {0x01F0, true}, {0x0250, true}, {0x0310, true}, {0x0311, false}};
  for (auto [code, mapped] : after) EXPECT_EQ(ipCMapIsCodeMapped(cmap, code), mapped) << code;
  ipCMapSetParent(cmap, ipCMapCreateIdentity(doc));
  EXPECT_TRUE(ipCMapIsCodeMapped(cmap, 0x01EF));
  EXPECT_TRUE(ipCMapIsCodeMapped(cmap, 0x0311));
  ipCMapFree(cmap);
}

TEST_F(CMaps, ParentsAnswerForTheirCodes) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  CMap* child = program(doc, "/UniJIS-UCS2-H usecmap\n1 begincidchar <3042> 1 endcidchar\n");
  ASSERT_NE(child, nullptr);
  ASSERT_NE(child->parent, nullptr);
  EXPECT_EQ(lookup(child, 0x3042), u"\x01");
  EXPECT_EQ(lookup(child, 0x3044), std::u16string(1, char16_t(845)));  // from the parent
  CMap* other = ipCMapCreateIdentity(doc);
  ipCMapSetParent(child, other);  // the former parent's reference is dropped
  EXPECT_EQ(child->parent, other);
  EXPECT_EQ(lookup(child, 0x3044), u"\x3044");
  ipCMapFree(child);
}

TEST_F(CMaps, StackOfCMapsUnderConstruction) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  KVOChain* arena = kvoChainCreate(4096);
  IPParseContext* ctx = ipParseContextCreate(doc, nullptr, arena);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ipCMapStackTop(ctx), nullptr);
  CMap* levels[IP_CMAPSTACK_SIZE];
  for (CMap*& level : levels) {
    level = ipCMapStackNext(ctx);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(ipCMapStackTop(ctx), level);
  }
  EXPECT_EQ(ipCMapStackNext(ctx), nullptr);  // a sixth level is refused
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_LIMIT);
  kvoClearError();
  EXPECT_EQ(ipCMapStackTop(ctx), levels[IP_CMAPSTACK_SIZE - 1]);
  ipCMapStackReset(ctx);  // frees them all (the sanitizer build checks for leaks)
  EXPECT_EQ(ipCMapStackTop(ctx), nullptr);
  EXPECT_NE(ipCMapStackNext(ctx), nullptr);
  ipParseContextFree(ctx);  // a CMap left under construction goes with the context
  kvoChainFree(arena);
}

TEST_F(CMaps, ProgramsWithSeveralDefinitions) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  // Two definitions in a row: the program's CMap is the last one.
  CMap* cmap = program(doc, "1 begincidchar <41> 7 endcidchar\nendcmap\nbegincmap\n1 begincidchar <42> 9 endcidchar\n");
  ASSERT_NE(cmap, nullptr);
  EXPECT_EQ(lookup(cmap, 0x42), u"\x09");
  ipCMapFree(cmap);
  // Definitions opened inside one another beyond the stack's depth end the program; whatever
  // was read stays usable and nothing leaks.
  std::string nested;
  for (int i = 0; i < 8; i++) nested += "begincmap\n1 begincidchar <43> 5 endcidchar\n";
  cmap = program(doc, nested);
  if (cmap) {
    EXPECT_EQ(lookup(cmap, 0x43), u"\x05");
    ipCMapFree(cmap);
  }
  kvoClearError();
}

TEST_F(CMaps, MarkedSourceFeedDeletesItsFile) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  tarvotest::TempDir dir;
  const std::string path = dir.file("content.bin");
  tarvotest::writeFile(path, "0 0 m 1 1 l S");
  IPStream* stream = ipStreamCreate(doc, nullptr);
  ASSERT_NE(stream, nullptr);
  ipStreamSetFeed(stream, ipFileFeedCreate(path.c_str(), 0, -1));
  ipStreamMarkSourceFeed(stream);
  ipStreamMarkSourceFeed(nullptr);  // no stream: nothing happens
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  ipStreamFreeFeeds(stream);
  ipStreamFree(stream);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
