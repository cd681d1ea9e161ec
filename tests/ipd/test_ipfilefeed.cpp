// Feeds: the generic operations (push-back, lines, reset, chains), the file feed over regions
// with RC4 and AES decryption on read, and the string feed.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "feedtest.h"
#include "global/kvoError.h"
#include "ipd/ipasci85.h"
#include "ipd/ipfilefeed.h"

using feedtest::Chain;
using feedtest::drain;
using feedtest::drainGetc;
using feedtest::Source;
using tarvotest::TempDir;
using tarvotest::writeFile;

namespace {

int openFiles() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d && readdir(d)) n++;
  if (d) closedir(d);
  return n;
}

TEST(FileFeed, RegionsAndWholeFile) {
  TempDir dir;
  std::string path = dir.file("data.bin");
  writeFile(path, "0123456789abcdef");
  int before = openFiles();
  Chain region(ipFileFeedCreate(path.c_str(), 4, 6));
  ASSERT_NE(region.head, nullptr);
  EXPECT_EQ(openFiles(), before);  // proved openable, then closed
  EXPECT_EQ(ipFeedGetc(region), -1);  // closed until the first reset
  ASSERT_EQ(ipFeedReset(region), 0);
  EXPECT_EQ(ipFeedTell(region), 4);
  EXPECT_EQ(drain(region, 4), "456789");
  EXPECT_EQ(openFiles(), before);  // the region's end closed the file
  ASSERT_EQ(ipFeedReset(region), 0);
  EXPECT_EQ(drainGetc(region), "456789");

  Chain rest(ipFileFeedCreate(path.c_str(), 10, -1));
  EXPECT_EQ(ipFeedGetLength(rest), 6);
  ASSERT_EQ(ipFeedReset(rest), 0);
  EXPECT_EQ(drain(rest), "abcdef");
  EXPECT_FALSE(ipFeedIsTruncated(rest));

  Chain empty(ipFileFeedCreate(path.c_str(), 3, 0));
  EXPECT_EQ(ipFeedReset(empty), 0);
  EXPECT_EQ(ipFeedGetc(empty), -1);
  EXPECT_TRUE(ipFeedEof(empty));

  // A region that runs past the end of the file ends early and says so.
  Chain past(ipFileFeedCreate(path.c_str(), 12, 10));
  ASSERT_EQ(ipFeedReset(past), 0);
  EXPECT_EQ(drain(past), "cdef");
  EXPECT_TRUE(ipFeedIsTruncated(past));

  // Duplicates read the same region independently.
  Chain copy(ipFeedDuplicate(region));
  ASSERT_NE(copy.head, nullptr);
  ASSERT_EQ(ipFeedReset(copy), 0);
  EXPECT_EQ(drain(copy), "456789");
  EXPECT_TRUE(ipFeedSameFile(region, copy));
  EXPECT_FALSE(ipFeedSameFile(region, nullptr));
}

// A document's feed jumps from object to object and reads on through long ones: its buffer
// refills small after a jump and larger while reads continue. Every byte must be the file's,
// whatever mix of jumps, byte reads and block reads (short and longer than the buffer), also
// across the end of the file and for a region over the same descriptor.
TEST(FileFeed, JumpsAndRunsReadTheFileExactly) {
  TempDir dir;
  std::string path = dir.file("data.bin");
  std::string data(200000, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  writeFile(path, data);
  Chain doc(ipFileFeedOpen(path.c_str(), 0, -1));
  ASSERT_NE(doc.head, nullptr);
  ASSERT_EQ(ipFeedReset(doc), 0);
  struct Step {
    int64_t at;
    int bytes;   // read this many
    bool byByte;
  } const steps[] = {{150000, 10, true},  {120, 5000, true},  {5120, 9000, true},    {14120, 40000, false},
                     {199990, 10, true},  {199000, 5000, false}, {64, 3, true},      {67, 70000, true},
                     {100000, 1, false},  {4095, 2, true},    {8191, 65536, false}, {0, 200000, false}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.at);
    if (doc->ended) ASSERT_EQ(ipFeedReset(doc), 0);  // the end of the file ended the region: open again, as loads do
    ASSERT_EQ(ipFeedSeek(doc, st.at, 0), 0);
    std::string got;
    if (st.byByte) {
      for (int i = 0; i < st.bytes; i++) {
        int c = ipFeedGetc(doc);
        if (c < 0) break;
        got.push_back(static_cast<char>(c));
      }
    } else {
      std::string block(static_cast<size_t>(st.bytes), 0);
      int n = ipFeedRead(doc, block.data(), st.bytes);
      got = block.substr(0, n > 0 ? static_cast<size_t>(n) : 0);
    }
    ASSERT_EQ(got, data.substr(static_cast<size_t>(st.at), static_cast<size_t>(st.bytes)));
  }
  Chain region(ipFileFeedCreateOver(doc, 70000, 50000));
  ASSERT_NE(region.head, nullptr);
  ASSERT_EQ(ipFeedReset(region), 0);
  EXPECT_EQ(drainGetc(region), data.substr(70000, 50000));
}

TEST(FileFeed, MissingFileFailsWithOpenError) {
  kvoClearError();
  EXPECT_EQ(ipFileFeedCreate("/nonexistent/x.pdf", 0, -1), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_OPEN);
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("'/nonexistent/x.pdf': No such file or directory", 0), 0u)
      << kvoErrorMessage();
  EXPECT_EQ(ipFeedCreate(IP_FEED_STRING, "/etc/hostname", 0, -1), nullptr);
}

TEST(FileFeed, OffsetsBeyondFourGigabytes) {
  TempDir dir;
  std::string path = dir.file("sparse.bin");
  int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  const int64_t at = (int64_t{5} << 30) + 3;
  ASSERT_EQ(pwrite(fd, "far away", 8, at), 8);
  close(fd);
  Chain f(ipFileFeedCreate(path.c_str(), at, 8));
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_EQ(ipFeedTell(f), at);
  EXPECT_EQ(drain(f), "far away");
  Chain whole(ipFileFeedCreate(path.c_str(), 0, -1));
  EXPECT_EQ(ipFeedGetLength(whole), at + 8);
  ASSERT_EQ(ipFeedReset(whole), 0);
  ASSERT_EQ(ipFeedSeek(whole, -8, 2), 0);
  EXPECT_EQ(drain(whole), "far away");
}

TEST(Feed, PushBackTellAndSeek) {
  Source s("abcdef");
  Chain f(s.feed);
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_EQ(ipFeedGetc(f), 'a');
  EXPECT_EQ(ipFeedTell(f), 1);
  ipFeedUngetc(f, 'a');
  EXPECT_EQ(ipFeedTell(f), 0);
  EXPECT_EQ(ipFeedGetc(f), 'a');
  ipFeedUngetc(f, 'Z');
  ipFeedUngetc(f, 'Y');  // replaces the first
  char buf[3];
  EXPECT_EQ(ipFeedRead(f, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "Ybc");
  // Up to the end, a pushed-back byte keeps the feed from reading as ended.
  EXPECT_EQ(drain(f), "def");
  EXPECT_TRUE(ipFeedEof(f));
  ipFeedUngetc(f, 'f');
  EXPECT_FALSE(ipFeedEof(f));
  EXPECT_EQ(ipFeedRead(f, buf, 3), 1);
  EXPECT_EQ(buf[0], 'f');
  EXPECT_EQ(ipFeedGetc(f), -1);
  // A seek drops the pushed-back byte.
  TempDir dir;
  writeFile(dir.file("s"), "0123");
  Chain file(ipFileFeedCreate(dir.file("s").c_str(), 0, -1));
  ASSERT_EQ(ipFeedReset(file), 0);
  ipFeedUngetc(file, 'x');
  EXPECT_EQ(ipFeedSeek(file, 2, 0), 0);
  EXPECT_EQ(ipFeedGetc(file), '2');
  // Null feeds do nothing.
  EXPECT_EQ(ipFeedGetc(nullptr), -1);
  EXPECT_EQ(ipFeedRead(nullptr, buf, 1), -1);
  EXPECT_EQ(ipFeedEof(nullptr), 1);
  EXPECT_EQ(ipFeedReset(nullptr), 0);
  EXPECT_EQ(ipFeedReadLine(nullptr), nullptr);
}

TEST(Feed, ReadLine) {
  Source s("\r\n\r\n  x y\nlast");
  Chain f(s.feed);
  ASSERT_EQ(ipFeedReset(f), 0);
  ASSERT_NE(ipFeedReadLine(f), nullptr);
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_STREQ(ipFeedReadLine(f), "x y");
  EXPECT_STREQ(ipFeedReadLine(f), "last");
  EXPECT_EQ(ipFeedReadLine(f), nullptr);

  Source blank("\n \r\n\t\n");
  Chain g(blank.feed);
  ASSERT_EQ(ipFeedReset(g), 0);
  EXPECT_STREQ(ipFeedReadLine(g), "");
  EXPECT_EQ(ipFeedReadLine(g), nullptr);

  // Lines longer than 511 bytes come in pieces.
  Source longLine(std::string(600, 'q') + "\n");
  Chain h(longLine.feed);
  ASSERT_EQ(ipFeedReset(h), 0);
  EXPECT_EQ(strlen(ipFeedReadLine(h)), 511u);
  EXPECT_EQ(strlen(ipFeedReadLine(h)), 89u);
}

TEST(Feed, ResetToLeavesTheFeedsBelowAlone) {
  // An inline image's decoder is reset down to the content stream's feed, which stays put.
  Source s("BI ID 4142> EI");
  ASSERT_EQ(ipFeedReset(s.feed), 0);
  char skip[6];
  ASSERT_EQ(ipFeedRead(s.feed, skip, 6), 6);
  IPFeed* hex = ipASCIIHexFeed(s.feed, 0);
  EXPECT_EQ(hex->start, 6);
  ASSERT_EQ(ipFeedResetTo(hex, s.feed), 0);
  EXPECT_EQ(ipFeedTell(s.feed), 6);
  EXPECT_EQ(drain(hex), "AB");
  EXPECT_EQ(ipFeedGetc(s.feed), ' ');
  ipFeedFree(hex);
  ipFeedFree(s.feed);
}

TEST(StringFeed, OwnedStringIsFreedWithTheFeed) {
  static int freed = 0;
  freed = 0;
  IPSTRING str{0, 3, reinterpret_cast<uint8_t*>(const_cast<char*>("xyz"))};
  IPFeed* f = ipStringFeedCreate(&str, [](IPSTRING*) { freed++; });
  EXPECT_EQ(ipFeedGetLength(f), 3);
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_EQ(drain(f), "xyz");
  EXPECT_EQ(ipFeedDuplicate(f), nullptr);  // string feeds cannot be duplicated
  ipFeedFree(f);
  EXPECT_EQ(freed, 1);
}

// --- Decryption on read --------------------------------------------------------------------

struct EncryptedFile {
  TempDir dir;
  std::string path;
  int64_t start;
  int64_t length;
};

// Writes "HEAD" + region + "TAIL" so that reading past the region would show.
EncryptedFile writeRegion(const std::string& region) {
  EncryptedFile e;
  e.path = e.dir.file("enc.bin");
  writeFile(e.path, "HEAD" + region + "TAIL");
  e.start = 4;
  e.length = static_cast<int64_t>(region.size());
  return e;
}

// IV + AES-CBC ciphertext with standard padding, as libcrypto makes it.
std::string aesEncrypt(const std::string& plain, const uint8_t* key, int keyLength, bool pad = true) {
  uint8_t iv[16];
  for (int k = 0; k < 16; k++) iv[k] = static_cast<uint8_t>(0xA0 + k);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, keyLength == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(), nullptr, key, iv);
  EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
  std::string out(plain.size() + 32, 0);
  int n1 = 0, n2 = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<uint8_t*>(out.data()), &n1, reinterpret_cast<const uint8_t*>(plain.data()),
                    static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<uint8_t*>(out.data()) + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  return std::string(reinterpret_cast<char*>(iv), 16) + out;
}

TEST(FileFeed, AesRegionsReadWholeInPiecesAndByByte) {
  uint8_t key[32];
  for (int k = 0; k < 32; k++) key[k] = static_cast<uint8_t>(k * 3 + 1);
  for (int keyLength : {16, 32}) {
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 100u, 4096u}) {
      std::string plain = feedtest::randomBytes(size, static_cast<unsigned>(size) + 1);
      EncryptedFile e = writeRegion(aesEncrypt(plain, key, keyLength));
      Chain f(ipFileFeedCreate(e.path.c_str(), e.start, e.length));
      keyLength == 16 ? ipFileFeedSetAES128(f, key) : ipFileFeedSetAES256(f, key);
      EXPECT_TRUE(ipFileFeedIsDecrypting(f));
      for (int chunk : {4096, 16, 7, 1}) {
        ASSERT_EQ(ipFeedReset(f), 0);
        EXPECT_EQ(drain(f, chunk), plain) << keyLength << " " << size << " " << chunk;
        EXPECT_FALSE(ipFeedIsTruncated(f));
      }
      ASSERT_EQ(ipFeedReset(f), 0);
      EXPECT_EQ(drainGetc(f), plain);
      Chain copy(ipFeedDuplicate(f));
      ASSERT_EQ(ipFeedReset(copy), 0);
      EXPECT_EQ(drain(copy), plain);
    }
  }
}

TEST(FileFeed, AesVectorOnlyAndBrokenTails) {
  uint8_t key[16] = {7, 7, 7};
  // The vector alone delivers nothing.
  EncryptedFile onlyIv = writeRegion(std::string(16, 'v'));
  Chain a(ipFileFeedCreate(onlyIv.path.c_str(), onlyIv.start, onlyIv.length));
  ipFileFeedSetAES128(a, key);
  ASSERT_EQ(ipFeedReset(a), 0);
  EXPECT_EQ(ipFeedGetc(a), -1);
  EXPECT_FALSE(ipFeedIsTruncated(a));

  // Data not a multiple of 16: the whole blocks are delivered, the tail is dropped, nothing
  // beyond the region is read, and the feed says it was cut.
  std::string plain = feedtest::randomBytes(48, 3);
  std::string enc = aesEncrypt(plain, key, 16, false);  // IV + 48 bytes, no padding block
  EncryptedFile odd = writeRegion(enc + "xyz");
  for (int chunk : {4096, 5, 1}) {
    Chain b(ipFileFeedCreate(odd.path.c_str(), odd.start, odd.length));
    ipFileFeedSetAES128(b, key);
    ASSERT_EQ(ipFeedReset(b), 0);
    std::string got = drain(b, chunk);
    // The last whole block ends the region, so its last byte is read as padding.
    ASSERT_LE(got.size(), 48u);
    EXPECT_EQ(got, plain.substr(0, got.size()));
    EXPECT_GE(got.size(), 32u);
    EXPECT_TRUE(ipFeedIsTruncated(b)) << chunk;
  }
  // A region shorter than the vector.
  EncryptedFile tiny = writeRegion("short");
  Chain c(ipFileFeedCreate(tiny.path.c_str(), tiny.start, tiny.length));
  ipFileFeedSetAES128(c, key);
  ASSERT_EQ(ipFeedReset(c), 0);
  EXPECT_EQ(ipFeedGetc(c), -1);
  // A region running past the end of the file.
  EncryptedFile cut = writeRegion(aesEncrypt(plain, key, 16));
  Chain d(ipFileFeedCreate(cut.path.c_str(), cut.start, cut.length + 40));
  ipFileFeedSetAES128(d, key);
  ASSERT_EQ(ipFeedReset(d), 0);
  std::string got = drain(d, 3);
  EXPECT_EQ(got.substr(0, 48), plain);
  EXPECT_TRUE(ipFeedIsTruncated(d));
}

TEST(FileFeed, AesLastBlockAllPadding) {
  uint8_t key[16] = {1, 2, 3, 4};
  std::string plain(32, 'p');  // a multiple of 16: the last block is sixteen 16s
  EncryptedFile e = writeRegion(aesEncrypt(plain, key, 16));
  ASSERT_EQ(e.length, 16 + 48);
  Chain f(ipFileFeedCreate(e.path.c_str(), e.start, e.length));
  ipFileFeedSetAES128(f, key);
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_EQ(drain(f), plain);
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_EQ(drainGetc(f), plain);
}

TEST(FileFeed, Rc4RegionReadsTheSameAfterReset) {
  const uint8_t key[5] = {1, 2, 3, 4, 5};
  std::string plain = "The quick brown fox jumps over the lazy dog";
  std::string enc = plain;
  RC4State s;
  rc4Init(&s, key, 5);
  rc4Crypt(&s, reinterpret_cast<uint8_t*>(enc.data()), enc.size());
  EncryptedFile e = writeRegion(enc);
  RC4State start;
  rc4Init(&start, key, 5);
  Chain f(ipFileFeedCreate(e.path.c_str(), e.start, e.length));
  ipFileFeedSetRC4(f, &start);
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_EQ(drain(f, 5), plain);
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_EQ(drainGetc(f), plain);
  Chain copy(ipFeedDuplicate(f));
  ASSERT_EQ(ipFeedReset(copy), 0);
  EXPECT_EQ(drain(copy), plain);
  ipFileFeedNoDecrypt(f);
  EXPECT_FALSE(ipFileFeedIsDecrypting(f));
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_EQ(drain(f), enc);
}

TEST(FileFeed, TemporaryFileIsDeletedAtFree) {
  TempDir dir;
  std::string path = dir.file("tmp.bin");
  writeFile(path, "x");
  IPFeed* f = ipFileFeedCreate(path.c_str(), 0, -1);
  ipFileFeedSetTemporary(f, 1);
  IPFeed* copy = ipFeedDuplicate(f);  // the duplicate does not own the file
  ipFeedFree(copy);
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  ipFeedFree(f);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
