// PalmDOC databases from small text files: the header, record list and record 0 of an empty
// and a 4,097-byte text, titles of 31 and 32 bytes, the filtering of control bytes and line
// ends across a block boundary, and a text too long for the 16-bit record count, which is
// refused with the text file left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corvan3/palmdoc.h"
#include "global/kvoError.h"
#include "support/testsupport.h"

namespace {

uint32_t be16(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at]) << 8 | static_cast<unsigned char>(s[at + 1]));
}
uint32_t be32(const std::string& s, size_t at) { return be16(s, at) << 16 | be16(s, at + 2); }

class PalmDoc : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;

  // Converts text in a file of the given name and returns the database.
  std::string convert(const std::string& text, const char* title, const std::string& name = "book.txt") {
    std::string path = dir.file(name);
    tarvotest::writeFile(path, text);
    EXPECT_EQ(corvanMakePalmDoc(nullptr, path.c_str(), title), 0) << kvoErrorMessage();
    return tarvotest::readFile(path);
  }
  // The text records joined.
  static std::string body(const std::string& db) {
    uint32_t records = be16(db, 76);
    std::string text;
    for (uint32_t i = 1; i < records; i++) {
      uint32_t start = be32(db, 78 + 8 * i);
      uint32_t end = i + 1 < records ? be32(db, 78 + 8 * (i + 1)) : static_cast<uint32_t>(db.size());
      text += db.substr(start, end - start);
    }
    return text;
  }
};

TEST_F(PalmDoc, EmptyText) {
  std::string db = convert("", "Empty");
  ASSERT_EQ(db.size(), 102u);
  EXPECT_EQ(db.substr(0, 6), std::string("Empty\0", 6));
  EXPECT_EQ(db.substr(60, 8), "TEXtREAd");
  EXPECT_EQ(be32(db, 36), 0x06D144AEu);
  EXPECT_EQ(be16(db, 76), 1u);
  EXPECT_EQ(be32(db, 78), 86u);
  EXPECT_EQ(be32(db, 82), 0x406F8000u);
  EXPECT_EQ(be16(db, 86), 1u);  // no compression
  EXPECT_EQ(be32(db, 90), 0u);
  EXPECT_EQ(be16(db, 94), 0u);
  EXPECT_EQ(be16(db, 96), 4096u);
}

TEST_F(PalmDoc, TwoRecordsAndTitles) {
  std::string text(4097, 'a');
  text[4096] = 'z';
  std::string db = convert(text, "1234567890123456789012345678901");  // 31 bytes
  EXPECT_EQ(db.substr(0, 32), std::string("1234567890123456789012345678901\0", 32));
  ASSERT_EQ(be16(db, 76), 3u);
  EXPECT_EQ(be32(db, 78), 86u + 16u);
  EXPECT_EQ(be32(db, 86), 86u + 16u + 16u);
  EXPECT_EQ(be32(db, 94), 86u + 16u + 16u + 4096u);
  EXPECT_EQ(be32(db, 90) & 0xFFFFFFu, 0x6F8001u);
  EXPECT_EQ(be32(db, 98) & 0xFFFFFFu, 0x6F8002u);
  EXPECT_EQ(be32(db, 102 + 4), 4097u);
  EXPECT_EQ(be16(db, 102 + 8), 2u);
  EXPECT_EQ(body(db), text);

  db = convert("x", "12345678901234567890123456789012");  // 32 bytes
  EXPECT_EQ(db.substr(0, 32), std::string("1234567890123456789012345678...\0", 32));
  // No title: the file's name without its extension.
  db = convert("x", nullptr, "My Book.txt");
  EXPECT_EQ(db.substr(0, 8), std::string("My Book\0", 8));
}

TEST_F(PalmDoc, FiltersControlBytesAndLineEnds) {
  std::string text = std::string("a\r\nb\rc\fd\t\xE9") + std::string("\0\1\x08", 3) + "e";
  EXPECT_EQ(body(convert(text, "t")), "a\nb\nc\nd\t\xE9" "e");
  // A CR ending a block and the LF starting the next give two line feeds; record 0 keeps the
  // unfiltered length.
  std::string split(4095, 'x');
  split += "\r\nend";
  std::string db = convert(split, "t");
  EXPECT_EQ(body(db), std::string(4095, 'x') + "\n\nend");
  EXPECT_EQ(be32(db, 94 + 8 + 4), static_cast<uint32_t>(split.size()));
}

TEST_F(PalmDoc, TooManyRecordsRefusedTextKept) {
  // A sparse text of 65,535 full records needs 65,536 database records.
  std::string path = dir.file("huge.txt");
  tarvotest::writeFile(path, "start");
  ASSERT_EQ(truncate(path.c_str(), 65535LL * 4096), 0);
  EXPECT_EQ(corvanMakePalmDoc(nullptr, path.c_str(), "t"), KVO_ERR_LIMIT);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char head[6] = {};
  EXPECT_EQ(fread(head, 1, 5, f), 5u);
  fclose(f);
  EXPECT_STREQ(head, "start");
  std::string target = dir.file("huge.pdb");
  EXPECT_EQ(palmWriteDatabase("t", dir.file("missing.txt").c_str(), target.c_str()), KVO_ERR_OPEN);
}

}  // namespace
