/*
 * Checks the archive writer against zlib's CRC, a directory reader written here and, where
 * installed, the unzip tools. Tests write source files into a temporary folder, pass them through
 * zipCreate, zipAdd and zipClose in that order, then read the finished archive back as a string.
 * readDirectory starts from the end record and returns the entries in directory order, which is
 * expected to match the order of adding, so results are compared with inputs by index. Other tests
 * cover refused arguments, unreadable sources and an output that cannot be written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "global/kvoZip.h"
#include "support/testsupport.h"

using tarvotest::readFile;
using tarvotest::runProgram;
using tarvotest::writeFile;

namespace {

// Reads two bytes, low byte first: 17 0B gives 0x0B17. The casts to uint8_t stop bytes of 0x80 and
// above from sign-extending into the upper bits, and at() throws instead of reading past the end.
uint32_t rd16(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s.at(at)) | static_cast<uint8_t>(s.at(at + 1)) << 8;
}
uint32_t rd32(const std::string& s, size_t at) { return rd16(s, at) | rd16(s, at + 2) << 16; }

// The fields stand in the order of the initialiser in readDirectory, so the two must change
// together. extra and comment hold lengths, not contents.
struct CentralRecord {
  uint32_t madeBy, needed, flags, method, dosTime, crc, csize, usize, extra, comment, external, offset;
  std::string name;
};

// Reads the end record (the archive has no comment) and every central directory record.
std::vector<CentralRecord> readDirectory(const std::string& zip) {
  std::vector<CentralRecord> out;
  EXPECT_GE(zip.size(), 22u);
  size_t end = zip.size() - 22;
  EXPECT_EQ(zip.substr(end, 4), std::string("PK\5\6", 4));
  uint32_t count = rd16(zip, end + 10);
  EXPECT_EQ(rd16(zip, end + 8), count);
  size_t at = rd32(zip, end + 16);
  // Directory offset plus directory size must land on the end record, which shows that no bytes
  // lie between them.
  EXPECT_EQ(at + rd32(zip, end + 12), end);
  for (uint32_t i = 0; i < count; i++) {
    EXPECT_EQ(zip.substr(at, 4), std::string("PK\1\2", 4));
    CentralRecord r{rd16(zip, at + 4),  rd16(zip, at + 6),  rd16(zip, at + 8),  rd16(zip, at + 10),
                    rd32(zip, at + 12), rd32(zip, at + 16), rd32(zip, at + 20), rd32(zip, at + 24),
                    rd16(zip, at + 30), rd16(zip, at + 32), rd32(zip, at + 38), rd32(zip, at + 42),
                    zip.substr(at + 46, rd16(zip, at + 28))};
    out.push_back(r);
    // A record is 46 fixed bytes followed by the name, extra field and comment, so the next one
    // starts after all four.
    at += 46 + r.name.size() + r.extra + r.comment;
  }
  return out;
}

// The same seed gives the same bytes on each run, and random bytes hardly compress.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, 0);
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Repeats numbered paragraphs (0, 919, 838 and so on) until at least n bytes exist, then cuts to
// exactly n. The repetition makes the result compress well.
std::string text(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; i++) s += "<p>Paragraph " + std::to_string(i * 7919 % 1000) + " of the book.</p>\n";
  return s.substr(0, n);
}

}  // namespace

TEST(Zip, Crc32MatchesZlib) {
  std::string data = randomBytes(1000, 1);
  // The lengths cover empty input, both sides of eight bytes, and longer runs with and without a
  // remainder after division by eight.
  for (size_t n : {0, 1, 7, 8, 9, 63, 1000}) {
    uint32_t ours = zipCRC32(0, data.data(), n);
    EXPECT_EQ(ours, crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(n))) << n;
  }
  // Continued over blocks as the writer does.
  uint32_t c = zipCRC32(0, data.data(), 333);
  c = zipCRC32(c, data.data() + 333, 667);
  EXPECT_EQ(c, zipCRC32(0, data.data(), 1000));
  EXPECT_EQ(zipCRC32(0, "123456789", 9), 0xCBF43926u);
}

TEST(Zip, DosTime) {
  // A DOS date packs the year since 1980 from bit 9 up, the month from bit 5 and the day below;
  // the time packs hours, minutes and seconds divided by two. So 2023 gives 43 and 58 seconds give
  // 29, while the single second in 00:01:01 is lost and gives 0.
  struct Case {
    time_t when;
    uint32_t date, time;
  } cases[] = {
      {1704067198, 43u << 9 | 12u << 5 | 31u, 23u << 11 | 59u << 5 | 29u},  // 2023-12-31 23:59:58 UTC
      {315532800, 0u << 9 | 1u << 5 | 1u, 0},                              // 1980-01-01 00:00:00
      {315532799, 0u << 9 | 1u << 5 | 1u, 0},                              // before 1980: the earliest DOS time
      {0, 0u << 9 | 1u << 5 | 1u, 0},
      {951782461, 20u << 9 | 2u << 5 | 29u, 0u << 11 | 1u << 5 | 0u},  // 2000-02-29 00:01:01 UTC
  };
  for (const auto& c : cases) EXPECT_EQ(zipDosTime(c.when), c.date << 16 | c.time) << c.when;
}

// An archive shaped like an EPUB, checked with the reference unzip tools and byte by byte.
TEST(Zip, EpubShapedArchive) {
  tarvotest::TempDir d;
  std::filesystem::create_directories(d.file("src/OEBPS/images"));
  // method is what zipAdd is asked for, wantMethod what the archive must record. They part for the
  // .ZIP and .tgz names: deflate is requested, yet 0 (stored) is expected, while the .JPG is still
  // deflated as 8.
  struct Input {
    std::string entry, file, data;
    int method;
    uint32_t wantMethod;
  } inputs[] = {
      {"mimetype", "src/mimetype", "application/epub+zip", ZIP_STORE, 0},
      {"META-INF/container.xml", "src/container.xml", "<?xml version=\"1.0\"?>\n<container/>\n", ZIP_DEFLATE, 8},
      {"OEBPS\\content.xhtml", "src/OEBPS/content.xhtml", text(300000), ZIP_DEFLATE, 8},
      {"OEBPS/images/photo.JPG", "src/OEBPS/images/photo.JPG", randomBytes(70000, 2), ZIP_DEFLATE, 8},
      {"OEBPS/archive.ZIP", "src/archive.ZIP", text(5000), ZIP_DEFLATE, 0},
      {"OEBPS/notes.tgz", "src/notes.tgz", text(100), ZIP_DEFLATE, 0},
      {"empty-stored", "src/empty1", "", ZIP_STORE, 0},
      {"empty-deflated", "src/empty2", "", ZIP_DEFLATE, 8},
      {"OEBPS/exact.bin", "src/exact.bin", text(65536), ZIP_DEFLATE, 8},
  };
  for (const auto& in : inputs) writeFile(d.file(in.file), in.data);
  // A fixed modification time, read back from the directory.
  struct timeval tv[2] = {{1704067198, 0}, {1704067198, 0}};
  ASSERT_EQ(utimes(d.file("src/mimetype").c_str(), tv), 0);
  chmod(d.file("src/exact.bin").c_str(), 0444);

  std::string zipPath = d.file("book.epub");
  ZipHandle* z = zipCreate(zipPath.c_str());
  ASSERT_NE(z, nullptr);
  for (const auto& in : inputs) ASSERT_EQ(zipAdd(z, in.entry.c_str(), d.file(in.file).c_str(), in.method), 0u) << in.entry;
  // The archive must be closed before it is read, since readDirectory depends on the end record at
  // its tail.
  ASSERT_EQ(zipClose(z), 0u);

  std::string zip = readFile(zipPath);
  // mimetype first, stored, flags 0, its data right after the 38-byte header.
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\3\4", 4));
  // In a local header the flags are at 6, the method at 8 and the extra length at 28. With 30
  // fixed bytes and the 8 of the name, data starts at 38 if there is no extra field.
  EXPECT_EQ(rd16(zip, 6), 0u);
  EXPECT_EQ(rd16(zip, 8), 0u);
  EXPECT_EQ(rd16(zip, 28), 0u);
  EXPECT_EQ(zip.substr(30, 8), "mimetype");
  EXPECT_EQ(zip.substr(38, 20), "application/epub+zip");

  auto dir = readDirectory(zip);
  ASSERT_EQ(dir.size(), std::size(inputs));
  for (size_t i = 0; i < dir.size(); i++) {
    const auto& r = dir[i];
    const auto& in = inputs[i];
    std::string want = in.entry;
    for (auto& c : want) {
      if (c == '\\') c = '/';
    }
    EXPECT_EQ(r.name, want);
    EXPECT_EQ(r.method, in.wantMethod) << want;
    EXPECT_EQ(r.flags, in.wantMethod == 8 ? 2u : 0u) << want;  // no data descriptors
    EXPECT_EQ(r.madeBy, 0x0B17u);
    EXPECT_EQ(r.needed, 20u);
    EXPECT_EQ(r.extra, 0u);
    EXPECT_EQ(r.usize, in.data.size());
    EXPECT_EQ(r.crc, crc32(0, reinterpret_cast<const Bytef*>(in.data.data()), static_cast<uInt>(in.data.size())));
    if (in.wantMethod == 0) {
      EXPECT_EQ(r.csize, r.usize);
    }
    // The rewritten local header agrees with the directory.
    EXPECT_EQ(zip.substr(r.offset, 4), std::string("PK\3\4", 4));
    EXPECT_EQ(rd16(zip, r.offset + 6), r.flags);
    EXPECT_EQ(rd32(zip, r.offset + 14), r.crc);
    EXPECT_EQ(rd32(zip, r.offset + 18), r.csize);
    EXPECT_EQ(rd32(zip, r.offset + 22), r.usize);
    EXPECT_EQ(rd16(zip, r.offset + 28), 0u);
  }
  EXPECT_EQ(dir[0].offset, 0u);
  EXPECT_EQ(dir[0].dosTime, (43u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u));
  EXPECT_EQ(dir[6].crc, 0u);
  EXPECT_EQ(dir[6].csize, 0u);
  EXPECT_EQ(dir[7].csize, 2u);  // the empty raw deflate stream: one final fixed block
  EXPECT_LT(dir[2].csize, dir[2].usize / 4);
  EXPECT_EQ(dir[0].external >> 16 & 0170000, 0100000u);  // a regular file's mode
  EXPECT_EQ(dir[0].external & 1, 0u);
  EXPECT_EQ(dir[8].external & 1, 1u);  // the owner may not write it

  // The byte checks above have already run by here, so a machine without unzip skips just the part
  // that needs the tools.
  if (!tarvotest::haveProgram("unzip")) GTEST_SKIP() << "unzip not installed";
  auto t = runProgram({"unzip", "-t", zipPath});
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;

  auto info = runProgram({"zipinfo", "-v", zipPath});
  ASSERT_EQ(info.status, 0);
  size_t first = info.out.find("Central directory entry #1:");
  ASSERT_NE(first, std::string::npos);
  // Cutting the report at the second heading ties the matches below to the first entry.
  std::string entry1 = info.out.substr(first, info.out.find("Central directory entry #2:") - first);
  EXPECT_NE(entry1.find("mimetype"), std::string::npos) << entry1;
  EXPECT_NE(entry1.find("offset of local header from start of archive:   0"), std::string::npos) << entry1;
  EXPECT_NE(entry1.find("compression method:                             none (stored)"), std::string::npos) << entry1;

  std::string outDir = d.file("out");
  auto x = runProgram({"unzip", "-q", "-o", zipPath, "-d", outDir});
  ASSERT_EQ(x.status, 0) << x.out;
  for (const auto& in : inputs) {
    std::string want = in.entry;
    for (auto& c : want) {
      if (c == '\\') c = '/';
    }
    std::string path = outDir + "/" + want;
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 300000 bytes.
    EXPECT_TRUE(readFile(path) == in.data) << want;
  }
}

TEST(Zip, ArgumentsAndSourceErrors) {
  tarvotest::TempDir d;
  writeFile(d.file("a.txt"), "alpha");
  EXPECT_EQ(zipAdd(nullptr, "a", d.file("a.txt").c_str(), ZIP_STORE), ZIP_ERR_ARGS);
  EXPECT_EQ(zipClose(nullptr), ZIP_ERR_ARGS);
  // A handle whose tag is not ZIP_HANDLE_WRITE must be refused by both calls. It lives on the
  // stack, so zipClose must not free it either.
  ZipHandle other{ZIP_HANDLE_WRITE + 1, nullptr};
  EXPECT_EQ(zipAdd(&other, "a", d.file("a.txt").c_str(), ZIP_STORE), ZIP_ERR_HANDLE);
  EXPECT_EQ(zipClose(&other), ZIP_ERR_HANDLE);
  EXPECT_EQ(zipCreate(d.file("missing/dir/x.zip").c_str()), nullptr);

  std::string zipPath = d.file("x.zip");
  ZipHandle* z = zipCreate(zipPath.c_str());
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(zipAdd(z, "", d.file("a.txt").c_str(), ZIP_STORE), ZIP_ERR_ARGS);
  EXPECT_EQ(zipAdd(z, nullptr, d.file("a.txt").c_str(), ZIP_STORE), ZIP_ERR_ARGS);
  EXPECT_EQ(zipAdd(z, "a", nullptr, ZIP_STORE), ZIP_ERR_ARGS);
  EXPECT_EQ(zipAdd(z, "a", d.file("a.txt").c_str(), 12), ZIP_ERR_ARGS);
  EXPECT_EQ(zipAdd(z, "gone", d.file("nope.txt").c_str(), ZIP_STORE), ZIP_ERR_OPEN);
  // A failed source concerns only its own entry.
  EXPECT_EQ(zipAdd(z, "a.txt", d.file("a.txt").c_str(), ZIP_DEFLATE), 0u);
  // A source that is not a regular file: size unknown, marked in the attributes.
  EXPECT_EQ(zipAdd(z, "null", "/dev/null", ZIP_STORE), 0u);
  // A folder opens but cannot be read: the entry fails, later ones are written normally.
  EXPECT_EQ(zipAdd(z, "folder", d.path.c_str(), ZIP_DEFLATE), ZIP_ERR_WRITE);
  std::string longName(1500, 'n');
  EXPECT_EQ(zipAdd(z, longName.c_str(), d.file("a.txt").c_str(), ZIP_STORE), 0u);
  EXPECT_EQ(zipClose(z), 0u);

  auto dir = readDirectory(readFile(zipPath));
  // Three adds succeeded; the missing file and the folder left no record.
  ASSERT_EQ(dir.size(), 3u);
  EXPECT_EQ(dir[0].name, "a.txt");
  EXPECT_EQ(dir[1].name, "null");
  EXPECT_EQ(dir[1].external, 0x80000000u);
  EXPECT_EQ(dir[1].usize, 0u);
  EXPECT_EQ(dir[2].name, std::string(ZIP_MAX_NAME, 'n'));
  if (tarvotest::haveProgram("unzip")) {
    auto t = runProgram({"unzip", "-t", zipPath});
    EXPECT_EQ(t.status, 0) << t.out;
  }
}

// An output that cannot take the data: the error is kept and every later add is refused,
// and closing reports the failure instead of success.
// A failed archive does not replace its file, and a device is never replaced by one.
TEST(Zip, OutputErrorsAreKept) {
  tarvotest::TempDir d;
  writeFile(d.file("small"), "tiny");
  writeFile(d.file("big"), randomBytes(200000, 3));
  writeFile(d.file("out.zip"), "old archive");
  for (const char* first : {"small", "big"}) {
    // Declared after the source files are written and before zipCreate, so creating, adding and
    // closing run under the limit. It goes out of scope at the end of each turn, before the checks
    // that follow the loop.
    tarvotest::FileSizeLimit full(16);
    ZipHandle* z = zipCreate(d.file("out.zip").c_str());
    ASSERT_NE(z, nullptr);
    uint32_t rc = zipAdd(z, first, d.file(first).c_str(), ZIP_STORE);
    EXPECT_TRUE(rc == ZIP_ERR_WRITE || rc == ZIP_ERR_SEEK) << std::hex << rc;
    // The source is readable here; the earlier failure alone causes the refusal.
    EXPECT_EQ(zipAdd(z, "small", d.file("small").c_str(), ZIP_STORE), ZIP_ERR_FAILED);
    EXPECT_EQ(zipClose(z), ZIP_ERR_WRITE);
  }
  EXPECT_EQ(readFile(d.file("out.zip")), "old archive");
  // The three names are small, big and out.zip, so a leftover temporary file would raise the
  // count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path), std::filesystem::directory_iterator()), 3);
  if (access("/dev/full", F_OK) == 0) {
    EXPECT_EQ(zipCreate("/dev/full"), nullptr);
  }
}
