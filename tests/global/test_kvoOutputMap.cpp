/*
 * Checks the table that replaces single UTF-16 characters by strings before text is written out.
 * Maps are filled by hand, from the standard set or from a "CHAR MAP" settings section, and then
 * run over text into an array, a buffer, a nozzle or a string of character records. The helpers
 * wrap the usual path: readCharMap produces settings, run applies a map, and exported writes the
 * result to a file with the map's escape settings. Those escape settings are copied into state of
 * the thread, not kept with the map, so they outlast it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMemNozzle.h"
#include "global/kvoOutputMap.h"
#include "global/nozzle.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "support/testsupport.h"

namespace {

const std::string kHead = "KESTU PREFS\nOWNER:Tester\nVERSION:3\n\n";

// Writes a settings file with one "CHAR MAP" section of the given entry lines and reads it.
prefs* readCharMap(const tarvotest::TempDir& dir, const std::string& entries) {
  // The file name is the same at each call, so a later call overwrites the earlier file. The
  // returned record is the caller's to release with prefsFree; it stays null when reading fails.
  std::string path = dir.file("charmap.cfg");
  tarvotest::writeFile(path, kHead + "[CHAR MAP]\n" + entries + "[-- END --]\n\n");
  prefs* p = nullptr;
  EXPECT_EQ(prefsReadFile(&p, path.c_str(), nullptr, nullptr), 0) << kvoErrorMessage();
  return p;
}

// The room counts UTF-16 units including the terminator. A negative result becomes the text
// "<fail>", so a test can compare success and failure in the same way.
std::u16string run(OutputMap* map, const std::u16string& text, size_t room = 200) {
  std::vector<ichar> out(room);
  int32_t n = kvoOutputMapRun(map, out.data(), out.data() + room, text.c_str());
  if (n < 0) return u"<fail>";
  EXPECT_EQ(static_cast<size_t>(n), std::u16string(out.data()).size());
  return std::u16string(out.data(), static_cast<size_t>(n));
}

// Takes ownership: the text must come from malloc and may not be used afterwards. A null becomes
// "<null>", so that it differs from an empty string.
std::u16string take(istr text) {
  std::u16string out = text ? std::u16string(text) : u"<null>";
  free(text);
  return out;
}

// Writes text with the thread's output state set from the map's escape settings, as an
// exporter does, and returns the bytes in the file.
std::string exported(const tarvotest::TempDir& dir, const OutputMap* map, const std::u16string& text) {
  // This changes the output state of the calling thread and does not put it back.
  EXPECT_EQ(istrSetEscape(map->flags, map->escStart, map->escEnd), 0);
  std::string path = dir.file("out.txt");
  FILE* f = fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  EXPECT_GE(istrfputs(text.c_str(), f), 0);
  fclose(f);
  return tarvotest::readFile(path);
}

}  // namespace

TEST(OutputMap, NewMapAndCodeZero) {
  tarvotest::GlobalScope g;
  OutputMap* map = kvoOutputMapCreate();
  ASSERT_NE(map, nullptr);
  int32_t withReplacement = 0;
  for (int32_t c = 0; c < KVO_OUTPUT_MAP_CODES; c++) withReplacement += map->replacements[c] != nullptr;
  // The single default is the replacement of U+E001 by a space, checked next.
  EXPECT_EQ(withReplacement, 1);
  ichar buf[8];
  EXPECT_EQ(kvoOutputMapGetChar(map, 0xE001, buf, 8), 1);
  EXPECT_EQ(buf[0], u' ');
  EXPECT_EQ(run(map, u"a\uE001b"), u"a b");

  // Code 0 cannot occur in an istr: U+E002 stands for it.
  ASSERT_EQ(kvoOutputMapSetChar(map, 0, u"<nul>"), 0);
  EXPECT_EQ(run(map, u"x\uE002y"), u"x<nul>y");
  // 0 is a real answer here, the code that has this replacement; only -1 means that none was
  // found.
  EXPECT_EQ(kvoOutputMapFindStr(map, u"<nul>"), 0);
  EXPECT_EQ(kvoOutputMapFindStr(map, u"nothing"), -1);

  // GetChar copies at most size - 1 units.
  EXPECT_EQ(kvoOutputMapGetChar(map, 0, buf, 3), 2);
  EXPECT_EQ(std::u16string(buf), u"<n");
  // A code without a replacement gives -1, not an empty text.
  EXPECT_EQ(kvoOutputMapGetChar(map, 'q', buf, 8), -1);

  // SetCharC takes at most 99 bytes, as Latin-1.
  EXPECT_EQ(kvoOutputMapSetCharC(map, 'e', "\xe9"), 0);
  EXPECT_EQ(run(map, u"e"), u"\u00e9");
  EXPECT_EQ(kvoOutputMapSetCharC(map, 'e', std::string(100, 'x').c_str()), KVO_ERR_LIMIT);
  EXPECT_STREQ(kvoErrorMessage(), "CHAR MAP entry too long");
  // The rejected entry of 100 bytes has left the earlier replacement in place.
  EXPECT_EQ(run(map, u"e"), u"\u00e9");
  EXPECT_EQ(kvoOutputMapSetCharC(map, 'e', std::string(99, 'x').c_str()), 0);
  // Null removes the entry, after which the character stands for itself. An empty string would
  // instead delete the character from the output.
  ASSERT_EQ(kvoOutputMapSetChar(map, 'e', nullptr), 0);
  EXPECT_EQ(run(map, u"e"), u"e");

  // Starts at a value other than 0 to show that the count is written even when null is returned.
  int32_t count = 7;
  EXPECT_EQ(kvoOutputMapGetPairs(map, &count), nullptr);
  EXPECT_EQ(count, 0);
  kvoOutputMapFree(map);
  kvoOutputMapFree(nullptr);
}

TEST(OutputMap, RunBoundsAndRemoval) {
  tarvotest::GlobalScope g;
  OutputMap* map = kvoOutputMapCreate();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(kvoOutputMapSetChar(map, 0xFB03, u"ffi"), 0);
  ASSERT_EQ(kvoOutputMapSetChar(map, 0x00AD, u""), 0);  // soft hyphen removed
  // "o\uFB03ce" maps to "office": 6 units, so 7 units of room are needed.
  EXPECT_EQ(run(map, u"o\uFB03\u00ADce", 7), u"office");
  // The six units fit but the terminator does not, and that counts as running out of space.
  EXPECT_EQ(run(map, u"o\uFB03\u00ADce", 6), u"<fail>");
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(kvoErrorMessage(), "Output mapping ran out of space");
  EXPECT_EQ(run(map, u"o\uFB03\u00ADce", 3), u"<fail>");  // runs out inside a replacement
  EXPECT_EQ(run(map, u"", 1), u"");
  EXPECT_EQ(run(nullptr, u"abc", 4), u"abc");  // a null map has no replacements

  // The other sinks get the same text.
  KVOBuffer* buffer = kvoBufferCreateX();
  ASSERT_EQ(kvoOutputMapRunToBuffer(map, buffer, u"o\uFB03\u00ADce"), 0);
  // The buffer counts bytes and each unit takes two: 12 / 2 = 6 units.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(kvoBufferGetData(buffer)),
                           kvoBufferGetLength(buffer) / 2),
            u"office");
  kvoBufferFree(buffer);

  nozzle* n = kvoMemNozzleCreate();
  ASSERT_EQ(kvoOutputMapRunFn(map, n, u"o\uFB03\u00ADce"), 0);
  EXPECT_EQ(n->total, 3);      // "ffi" and "" through put-string
  EXPECT_EQ(n->charCount, 3);  // o, c, e through put-character
  // The nozzle already holds "office", so this run appends to it; with no map the ligature passes
  // unchanged.
  ASSERT_EQ(kvoOutputMapRunFn(nullptr, n, u"\uFB03"), 0);
  int32_t units = 0;
  EXPECT_EQ(take(kvoMemNozzleGetText(n, &units)), u"office\uFB03");
  EXPECT_EQ(kvoNozzleClose(n), 0);

  // Apply keeps at most 11 units of a replacement.
  ASSERT_EQ(kvoOutputMapSetChar(map, 'L', u"0123456789abcdef"), 0);
  EXPECT_EQ(take(kvoOutputMapApply(map, u"<L\uFB03>")), u"<0123456789affi>");
  kvoOutputMapFree(map);
}

// The modes are 0 for unchanged, 1 for upper, 2 for lower and 3 for title case. The ligature
// U+FB01 has no single upper-case character, so it comes through the case change as it is, and its
// replacement "fi" stays small even in mode 1.
TEST(OutputMap, CaseModes) {
  tarvotest::GlobalScope g;
  OutputMap* map = kvoOutputMapCreate();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(kvoOutputMapSetChar(map, 0xFB01, u"fi"), 0);
  struct Case {
    int32_t mode;
    const char16_t* out;
  } cases[] = {
      {0, u"the fine Art"},
      {1, u"THE fiNE ART"},  // the case change comes before the replacement
      {2, u"the fine art"},
      {3, u"The fine Art"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(kvoOutputMapSetCaseMode(map, c.mode), 0);
    EXPECT_EQ(run(map, u"the \uFB01ne Art"), c.out) << "mode " << c.mode;
  }
  EXPECT_EQ(kvoOutputMapSetCaseMode(map, 4), KVO_ERR_INVALID_ARG);
  EXPECT_STREQ(kvoErrorMessage(), "Case mode invalid");
  EXPECT_EQ(kvoOutputMapSetCaseMode(map, -1), KVO_ERR_INVALID_ARG);

  // Title case runs on from one call to the next until the state is reset.
  ASSERT_EQ(kvoOutputMapSetCaseMode(map, 3), 0);
  // The text ends inside a word, so the "LD" of the next call continues it and becomes "ld", while
  // "again" after the space gets its capital. After the reset the same letters begin a word and
  // give "Ld".
  EXPECT_EQ(run(map, u"hello wor"), u"Hello Wor");
  EXPECT_EQ(run(map, u"LD again"), u"ld Again");
  kvoOutputMapResetCase(map);
  EXPECT_EQ(run(map, u"ld again"), u"Ld Again");
  kvoOutputMapFree(map);
}

TEST(OutputMap, StandardSimplification) {
  tarvotest::GlobalScope g;
  // The second row reads ff, fl, ffi, ffl, ft, st, one group for each ligature. The last row shows
  // that a letter without an entry, é, is kept.
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"\uFB01\u2019", u"fi'"},
      {u"\uFB00\uFB02\uFB03\uFB04\uFB05\uFB06", u"fffl" u"ffifflftst"},
      {u"\u0152\u0153\u01E2\u01E3", u"OEoeAEae"},
      {u"\u2018\u02BB\u02BC\u2019", u"''''"},
      {u"\u201C\u275D\u301D\u201D\u275E\u301E\u2033", u"\"\"\"\"\"\"\""},
      {u"a\uE001b\u00e9", u"a b\u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(take(istrSimplify(c.in)), c.out);
  EXPECT_EQ(istrSimplify(nullptr), nullptr);

  // Simplifying text for a search leaves an exporter's encoding converter open.
  ASSERT_EQ(istrSetEncoding("ISO-8859-2"), 0);
  EXPECT_EQ(take(istrSimplify(u"\uFB01")), u"fi");
  // The return value tells whether a converter was open: 1 here, and 0 below where the map's
  // release had already closed it.
  EXPECT_EQ(istrCloseEncoding(), 1);
  // Freeing an exporter's map closes it.
  ASSERT_EQ(istrSetEncoding("ISO-8859-2"), 0);
  kvoOutputMapFree(kvoOutputMapCreateStandard());
  EXPECT_EQ(istrCloseEncoding(), 0);
}

TEST(OutputMap, RunCodesKeepsRecords) {
  tarvotest::GlobalScope g;
  OutputMap* map = kvoOutputMapCreate();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(kvoOutputMapSetChar(map, 0xFB02, u"fl"), 0);
  ASSERT_EQ(kvoOutputMapSetChar(map, 'x', u""), 0);
  CodeString* in = codeStringFromIstr(u"a\uFB02xq", nullptr);
  ASSERT_NE(in, nullptr);
  // Gives each input record its own code and position, so that the output shows which record a
  // character came from.
  for (int32_t i = 0; i < in->count; i++) {
    in->chars[i].code = static_cast<uint16_t>(100 + i);
    in->chars[i].startX = static_cast<float>(i);
  }
  // The lambda captures nothing, as it has to convert to a plain function pointer; the counter
  // therefore arrives through the data argument.
  auto fn = [](ichar code, void* data) -> istr {
    ++*static_cast<int*>(data);
    return code == 'q' ? istrdup(u"Q!") : nullptr;
  };
  CodeString* out = codeStringCreate(10, nullptr);
  int calls = 0;
  ASSERT_EQ(kvoOutputMapRunCodes(map, out, in, fn, &calls), 0);
  // Record 100 gives "a", 101 gives "f" and "l", 102 ("x") vanishes and 103 gives "Q!" from the
  // callback: 1 + 2 + 0 + 2 = 5.
  ASSERT_EQ(out->count, 5);
  EXPECT_EQ(calls, 2);  // 'a' and 'q' have no replacement in the map
  const char16_t expect[] = u"afl" u"Q!";
  const uint16_t codes[] = {100, 101, 101, 103, 103};
  for (int32_t i = 0; i < out->count; i++) {
    EXPECT_EQ(out->chars[i].unicode, expect[i]);
    EXPECT_EQ(out->chars[i].code, codes[i]);
    // A character made by a replacement keeps the position of its source, so "f" and "l" both have
    // startX 1.
    EXPECT_EQ(out->chars[i].startX, static_cast<float>(codes[i] - 100));
  }

  // Without a callback a code without a replacement passes unchanged.
  ASSERT_EQ(kvoOutputMapRunCodes(map, out, in, nullptr, nullptr), 0);
  ichar* text = istrdupcs(out, nullptr);
  // The output was reused and still held five records; it now holds just these four, so a run
  // starts the output afresh and does not append.
  EXPECT_EQ(take(text), u"aflq");

  // An input record that finds the output full fails; the count is left as it was.
  CodeString* small = codeStringCreate(2, nullptr);
  // The return value is a plain 1 here; the reason has to be asked from kvoErrorCode.
  EXPECT_EQ(kvoOutputMapRunCodes(map, small, in, nullptr, nullptr), 1);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(small->count, 0);
  // Character strings are released with plain free, unlike the map.
  free(small);
  free(out);
  free(in);
  kvoOutputMapFree(map);
}

TEST(OutputMap, LoadFromSettingsAndExport) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  // Codes come quoted, in octal with a leading 0, in hexadecimal after x or in decimal after d:
  // 0344 is U+00E4 and d8220 is U+201C. A value ends at its semicolon and the rest of the line is
  // ignored. A name that has no form of a code, such as "Comment", is passed over.
  prefs* p = readCharMap(dir,
                         "Dbl Byte Esc Start =&#;\n"
                         "Dbl Byte Esc End =\\;;\n"
                         "Dbl Byte Format =DEC;\n"
                         "UTF-8 Output =false;\n"
                         "Encoding =windows-1252;\n"
                         "'A' =Alpha;    comment after the value\n"
                         "0344 =ae;\n"
                         "x2019 ='; right single quote\n"
                         "d8220 =\";\n"
                         "xFB01 =fi;\n"
                         "Comment =not a code;\n");
  ASSERT_NE(p, nullptr);
  OutputMap* map = kvoOutputMapCreate();
  ASSERT_EQ(kvoOutputMapLoad(map, p), 0) << kvoErrorMessage();
  EXPECT_STREQ(map->escStart, "&#");
  // The settings text has a backslash before the semicolon, which would otherwise end the value.
  EXPECT_STREQ(map->escEnd, ";");
  EXPECT_EQ(map->flags, KVO_OUTPUT_MAP_DECIMAL);
  EXPECT_STREQ(map->encoding, "windows-1252");
  // Loading clears the table: the U+E001 default is gone too.
  EXPECT_EQ(run(map, u"A \u00e4 \u2019\u201C\uFB01 \uE001 \u20AC"), u"Alpha ae '\"fi \uE001 \u20AC");

  // The exporter writes what 8-bit output cannot hold as decimal escapes.
  std::u16string mapped = run(map, u"\u00e4\u2019 \u20AC\u4E2D");
  // The euro sign 0x20AC is 8364 and 0x4E2D is 20013; each is written between the map's start and
  // end strings.
  EXPECT_EQ(exported(dir, map, mapped), "ae' &#8364;&#20013;");
  kvoOutputMapFree(map);
  prefsFree(p);

  // Hexadecimal escapes and UTF-8 output.
  struct Case {
    const char* format;
    const char* utf8;
    int32_t flags;
    std::string out;
  } cases[] = {
      {"hex", "false", 0, "<20ac>"},
      {"dec", "true", KVO_OUTPUT_MAP_DECIMAL | KVO_OUTPUT_MAP_UTF8, "\xe2\x82\xac"},
      {"whatever", "1", KVO_OUTPUT_MAP_UTF8, "\xe2\x82\xac"},
  };
  for (const Case& c : cases) {
    p = readCharMap(dir, std::string("Dbl Byte Esc Start =<;\nDbl Byte Esc End =>;\nDbl Byte Format =") + c.format +
                             ";\nUTF-8 Output =" + c.utf8 + ";\n");
    map = kvoOutputMapCreate();
    ASSERT_EQ(kvoOutputMapLoad(map, p), 0);
    EXPECT_EQ(map->flags, c.flags) << c.format;
    EXPECT_EQ(exported(dir, map, u"\u20AC"), c.out) << c.format;
    kvoOutputMapFree(map);
    prefsFree(p);
  }
  // The last case's escape settings are still in the thread's output state, although its map is
  // gone, so they are replaced here.
  ASSERT_EQ(istrSetEscape(2, "", ""), 0);
}

TEST(OutputMap, LoadRejectsBadSections) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  // Octal 101 is 65, the code of 'A', so the first row defines one character in two notations.
  // 65536 is one past the largest 16-bit code, 8 and 9 are not octal digits, and a bare prefix has
  // no number. The start string has 20 characters where 19 are allowed.
  struct Case {
    const char* entries;
    int rc;
    const char* message;
  } cases[] = {
      {"'A' =one;\n101 =two;\n", KVO_ERR_PARSE, "Duplicate definition in [CHAR MAP] of char 101 (octal) - \"two\""},
      {"x1G =bad;\n", KVO_ERR_PARSE, "Invalid character code 'x1G' in [CHAR MAP]"},
      {"d65536 =too big;\n", KVO_ERR_PARSE, "Invalid character code 'd65536' in [CHAR MAP]"},
      {"0789 =not octal;\n", KVO_ERR_PARSE, "Invalid character code '0789' in [CHAR MAP]"},
      {"x =no digits;\n", KVO_ERR_PARSE, "Invalid character code 'x' in [CHAR MAP]"},
      {"dx =no digits;\n", KVO_ERR_PARSE, "Invalid character code 'dx' in [CHAR MAP]"},
      {"Dbl Byte Esc Start =12345678901234567890;\n", KVO_ERR_LIMIT,
       "Dbl Byte Esc Start in [CHAR MAP] is longer than 19 characters"},
      {"Dbl Byte Esc End =\\x4e2d;\n", KVO_ERR_INVALID_ARG,
       "Dbl Byte Esc End in [CHAR MAP] holds character 4e2d, which is not a single byte"},
  };
  for (const Case& c : cases) {
    prefs* p = readCharMap(dir, c.entries);
    ASSERT_NE(p, nullptr);
    OutputMap* map = kvoOutputMapCreate();
    EXPECT_EQ(kvoOutputMapLoad(map, p), c.rc) << c.entries;
    EXPECT_STREQ(kvoErrorMessage(), c.message);
    kvoOutputMapFree(map);
    prefsFree(p);
  }

  // Codes from 255 up are not checked: the later entry wins.
  prefs* p = readCharMap(dir, "020031 =first;\nx2019 =second;\n0377 =a;\nxff =b;\n");
  OutputMap* map = kvoOutputMapCreate();
  ASSERT_EQ(kvoOutputMapLoad(map, p), 0);
  // Octal 020031 is 0x2019 and octal 0377 is 0xFF, so both pairs name the same code twice and the
  // second value is used.
  EXPECT_EQ(run(map, u"\u2019\u00ff"), u"secondb");
  prefsFree(p);

  // A settings file without the section leaves the map as it was.
  p = prefsCreate("Tester", 1);
  ASSERT_EQ(prefsSetStr(p, "OTHER", "x41", "A"), 0);
  // A missing section is no error and clears nothing, whereas a section that is present empties
  // the table first.
  EXPECT_EQ(kvoOutputMapLoad(map, p), 0);
  EXPECT_EQ(run(map, u"\u2019"), u"second");
  prefsFree(p);
  kvoOutputMapFree(map);
}

TEST(OutputMap, SaveAndLoadAgain) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  OutputMap* map = kvoOutputMapCreateStandard();
  ASSERT_NE(map, nullptr);
  // Chosen for what is hard to store: two letters that differ only in case, code 0, a value with a
  // backslash, a semicolon and a line break, an empty value, and codes that are themselves quote
  // or separator characters.
  const struct {
    ichar code;
    const char16_t* text;
  } extra[] = {
      {'A', u"upper"}, {'a', u"lower"},      {'7', u"seven"}, {0, u"zero"},  {';', u"semi\\;colon\n2nd line"},
      {'z', u""},      {0x00e9, u"e-acute"}, {0x4E2D, u"zh"}, {'\'', u"q"},
  };
  for (const auto& e : extra) ASSERT_EQ(kvoOutputMapSetChar(map, e.code, e.text), 0);
  strcpy(map->escStart, "\\u");
  // A single byte outside ASCII, the widest kind of character that an escape string may hold.
  strcpy(map->escEnd, "\xa4");
  strcpy(map->encoding, "UTF8");
  map->flags = KVO_OUTPUT_MAP_DECIMAL | KVO_OUTPUT_MAP_UTF8;

  prefs* p = prefsCreate("Tester", 1);
  ASSERT_EQ(kvoOutputMapSave(map, p), 0);
  std::string path = dir.file("saved.cfg");
  ASSERT_EQ(prefsWrite(p, path.c_str()), 0);
  prefsFree(p);
  std::string file = tarvotest::readFile(path);
  EXPECT_NE(file.find("\n'A' =upper;\n"), std::string::npos);
  // Octal 141 is 97, the code of 'a'.
  EXPECT_NE(file.find("\n141 =lower;\n"), std::string::npos);  // "'a'" would replace "'A'"
  EXPECT_NE(file.find("\n'7' =seven;\n"), std::string::npos);
  EXPECT_NE(file.find("\n000 =zero;\n"), std::string::npos);
  EXPECT_NE(file.find("\n351 =e-acute;\n"), std::string::npos);
  EXPECT_NE(file.find("\nDbl Byte Format =dec;\n"), std::string::npos);

  p = nullptr;
  ASSERT_EQ(prefsReadFile(&p, path.c_str(), nullptr, nullptr), 0);
  OutputMap* back = kvoOutputMapCreate();
  ASSERT_EQ(kvoOutputMapLoad(back, p), 0) << kvoErrorMessage();
  for (int32_t c = 0; c < KVO_OUTPUT_MAP_CODES; c++) {
    const ichar* a = map->replacements[c];
    const ichar* b = back->replacements[c];
    // Null and empty must stay apart on the way through the file: 'z' has to come back as an empty
    // text, not as no entry. The assertion also guards the string comparison below from a null.
    ASSERT_EQ(a == nullptr, b == nullptr) << c;
    if (a) {
      EXPECT_EQ(std::u16string(a), std::u16string(b)) << c;
    }
  }
  EXPECT_STREQ(back->escStart, map->escStart);
  EXPECT_STREQ(back->escEnd, map->escEnd);
  EXPECT_STREQ(back->encoding, map->encoding);
  EXPECT_EQ(back->flags, map->flags);
  prefsFree(p);
  kvoOutputMapFree(back);

  // Merge copies the source's replacements over the destination's and keeps the rest.
  OutputMap* dest = kvoOutputMapCreate();
  ASSERT_EQ(kvoOutputMapSetChar(dest, 'A', u"kept?"), 0);
  ASSERT_EQ(kvoOutputMapSetChar(dest, 'B', u"kept"), 0);
  ASSERT_EQ(kvoOutputMapMerge(dest, map), 0);
  // "A" takes the source's text over "kept?", "B" has no entry in the source and keeps its own,
  // and the ligature comes from the source's standard set.
  EXPECT_EQ(run(dest, u"AB\uFB01"), u"upperkeptfi");
  kvoOutputMapFree(dest);
  kvoOutputMapFree(map);
}
