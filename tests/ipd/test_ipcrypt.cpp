// Hashes and ciphers against the published test vectors (RFC 1321, FIPS 180-4, FIPS 197,
// SP 800-38A, RFC 6229) and against libcrypto on random data.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ipd/ipcrypt.h"

namespace {

// Runs the MD5, SHA-2, AES and RC4 code on fixed inputs and compares the results as lowercase hex
// text, high digit first, so that byte 0x4F reads "4f" and a failure prints a readable digest.
// Helpers turn text or hex into bytes and take one hash from start to final; where no published
// vector exists, libcrypto's digest of the same data is the reference. Hash and cipher objects
// carry state from one call to the next, so the tests take a new object, or set the old one up
// again, before unrelated data.
std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t k = 0; k < n; k++) {
    s += d[p[k] >> 4];
    s += d[p[k] & 15];
  }
  return s;
}

// Takes two digits at a time; the k + 1 bound drops an odd last digit, so "abc" gives the single
// byte 0xAB. Text such as "zz" makes std::stoi throw.
std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t k = 0; k + 1 < s.size(); k += 2) out.push_back(static_cast<uint8_t>(std::stoi(s.substr(k, 2), nullptr, 16)));
  return out;
}

// The pointer borrows the string's buffer. In a call such as bytes("abc") the temporary string
// lives until the whole statement ends, which is long enough for update but not for keeping the
// pointer.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The digest text is a heap buffer that the caller frees. A null result becomes "", so a failure
// shows as a mismatch and not as a crash.
std::string md5Hex(const std::string& text) {
  MD5 md5;
  md5.update(bytes(text), text.size());
  md5.finalize();
  char* h = md5.hex_digest();
  std::string out = h ? h : "";
  free(h);
  return out;
}

std::string evpDigest(const EVP_MD* md, const std::string& data) {
  // 64 bytes hold a SHA-512 digest, the longest asked for here; n receives the real length, so
  // SHA-256 yields 32 bytes of hex.
  uint8_t out[64];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  return hex(out, n);
}

TEST(MD5, Rfc1321Suite) {
  struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // The lengths run from 0 to 80 bytes. Up to 55 bytes fit in one 64-byte block with their
  // padding, so the 62-byte text spills its padding into a second block and the 80-byte one fills
  // a whole block first.
  for (const auto& c : cases) EXPECT_EQ(md5Hex(c.text), c.digest) << c.text;
}

TEST(MD5, RawDigestAndMisuse) {
  MD5 md5;
  testing::internal::CaptureStderr();
  EXPECT_EQ(md5.raw_digest(), nullptr);
  EXPECT_EQ(md5.hex_digest(), nullptr);
  std::string before = testing::internal::GetCapturedStderr();
  EXPECT_EQ(before,
            "MD5::raw_digest:  Can't get digest if you haven't finalized the digest!\n"
            "MD5::hex_digest:  Can't get digest if you haven't finalized the digest!\n");
  // The refused reads above must leave the object usable: it still takes data and is finalized
  // normally.
  md5.update(bytes("abc"), 3);
  md5.finalize();
  testing::internal::CaptureStderr();
  md5.update(bytes("more"), 4);
  md5.finalize();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "MD5::update:  Can't update a finalized digest!\n"
            "MD5::finalize:  Already finalized this digest!\n");
  // The digest is still that of "abc", which shows that the late update and the second finalize
  // changed nothing.
  uint8_t* raw = md5.raw_digest();
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(hex(raw, 16), "900150983cd24fb0d6963f7d28e17f72");
  free(raw);
}

std::string sha256Hex(const std::string& data) {
  SHA256Context c;
  sha256Init(&c);
  // EXPECT is used because ASSERT returns without a value and so does not compile in a function
  // that returns a string.
  EXPECT_EQ(sha256Update(&c, bytes(data), data.size()), 0);
  uint8_t out[32];
  EXPECT_EQ(sha256Final(&c, out), 0);
  return hex(out, 32);
}

std::string sha512Hex(const std::string& data, bool is384) {
  SHA512Context c;
  // SHA-384 shares the context type and the update call with SHA-512; only the initial state and
  // the final call differ, and its digest is 48 bytes.
  is384 ? sha384Init(&c) : sha512Init(&c);
  EXPECT_EQ(sha512Update(&c, bytes(data), data.size()), 0);
  uint8_t out[64];
  if (is384) {
    EXPECT_EQ(sha384Final(&c, out), 0);
    return hex(out, 48);
  }
  EXPECT_EQ(sha512Final(&c, out), 0);
  return hex(out, 64);
}

TEST(SHA2, Fips180Examples) {
  // 56 bytes, one more than fits in a SHA-256 block with padding; two512 has 112 bytes, one more
  // than the 111 that fit in a SHA-512 block. Both therefore need a second block.
  const std::string two256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string two512 =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(two256), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha512Hex("abc", false),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  EXPECT_EQ(sha512Hex(two512, false),
            "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
            "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
  EXPECT_EQ(sha512Hex("abc", true),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
  EXPECT_EQ(sha512Hex(two512, true),
            "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039");
  // A million bytes are exactly 15625 blocks of 64, so the last block holds padding alone.
  EXPECT_EQ(sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(SHA2, PiecesAgreeWithLibcrypto) {
  // A fixed seed gives the same data and the same cuts in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Every length up to three SHA-512 blocks: each padding case of both block sizes.
  for (size_t length = 0; length <= 3 * 128; length++) {
    std::string data(length, 0);
    for (auto& ch : data) ch = static_cast<char>(rng());
    SHA256Context c256;
    SHA512Context c384, c512;
    sha256Init(&c256);
    sha384Init(&c384);
    sha512Init(&c512);
    size_t at = 0;
    while (at < data.size()) {
      // Pieces are 0 to 149 bytes long: empty ones, ones that leave a block part full, and ones
      // longer than a block of either size. An empty piece leaves "at" where it is and the loop
      // draws again.
      size_t piece = std::min<size_t>(data.size() - at, rng() % 150);
      sha256Update(&c256, bytes(data) + at, piece);
      sha512Update(&c384, bytes(data) + at, piece);
      sha512Update(&c512, bytes(data) + at, piece);
      at += piece;
    }
    uint8_t o256[32], o384[48], o512[64];
    sha256Final(&c256, o256);
    sha384Final(&c384, o384);
    sha512Final(&c512, o512);
    EXPECT_EQ(hex(o256, 32), evpDigest(EVP_sha256(), data)) << data.size();
    EXPECT_EQ(hex(o384, 48), evpDigest(EVP_sha384(), data)) << data.size();
    EXPECT_EQ(hex(o512, 64), evpDigest(EVP_sha512(), data)) << data.size();
  }
}

TEST(SHA2, ImpossibleStatesAreRefused) {
  SHA256Context c;
  sha256Init(&c);
  // A SHA-256 block has 64 bytes, so 64 waiting bytes would be a full block left unprocessed;
  // update and final both answer 1.
  c.waiting = 64;
  uint8_t out[64];
  EXPECT_EQ(sha256Update(&c, bytes("x"), 1), 1);
  EXPECT_EQ(sha256Final(&c, out), 1);
  sha256Init(&c);
  // With both count words at their maximum one more byte would overflow the length. The code is 2
  // here, distinct from the 1 for a bad waiting count.
  c.count[0] = c.count[1] = 0xFFFFFFFFu;
  EXPECT_EQ(sha256Update(&c, bytes("x"), 1), 2);
  SHA512Context d;
  sha512Init(&d);
  d.waiting = 200;
  EXPECT_EQ(sha512Update(&d, bytes("x"), 1), 1);
  EXPECT_EQ(sha512Final(&d, out), 1);
}

TEST(AES, Fips197Blocks) {
  const auto plain = unhex("00112233445566778899aabbccddeeff");
  struct {
    int keyLength;
    const char* cipher;
  } cases[] = {{16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
               {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
               {32, "8ea2b7ca516745bfeafc49904b496089"}};
  for (const auto& c : cases) {
    uint8_t key[32];
    // The key bytes are 00, 01, 02 and so on; each case uses the first keyLength of them.
    for (int k = 0; k < 32; k++) key[k] = static_cast<uint8_t>(k);
    CRijndael aes;
    aes.setKey(key, nullptr, c.keyLength);
    ASSERT_TRUE(aes.isKeyed());
    uint8_t out[16], back[16];
    aes.encryptBlock(plain.data(), out);
    EXPECT_EQ(hex(out, 16), c.cipher) << c.keyLength;
    // One setKey must serve both directions, since the same object now decrypts its own output.
    aes.decryptBlock(out, back);
    EXPECT_EQ(hex(back, 16), hex(plain.data(), 16));
    // ECB through encrypt with a mode other than CBC.
    uint8_t ecb[16];
    aes.encrypt(plain.data(), ecb, 16, 2);
    EXPECT_EQ(hex(ecb, 16), c.cipher);
  }
}

TEST(AES, CbcSp80038aAndChaining) {
  const auto key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
  const auto iv = unhex("000102030405060708090a0b0c0d0e0f");
  const auto plain = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  CRijndael enc;
  enc.setKey(key.data(), iv.data(), 16);
  std::vector<uint8_t> cipher(32);
  enc.encrypt(plain.data(), cipher.data(), 32, CRijndael::CBC);
  EXPECT_EQ(hex(cipher.data(), 32), "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");

  // Block by block in place gives what one call gives.
  CRijndael dec;
  dec.setKey(key.data(), iv.data(), 16);
  std::vector<uint8_t> inPlace = cipher;
  // CBC needs the previous ciphertext block for the second call, but decrypting in place has just
  // overwritten it, so the object must have kept its own copy.
  dec.decryptNext(inPlace.data(), inPlace.data());
  dec.decryptNext(inPlace.data() + 16, inPlace.data() + 16);
  EXPECT_EQ(inPlace, plain);
  // A new object starts from the IV again, while dec has already moved on by two blocks.
  CRijndael whole;
  whole.setKey(key.data(), iv.data(), 16);
  std::vector<uint8_t> out(32);
  whole.decrypt(cipher.data(), out.data(), 32, CRijndael::CBC);
  EXPECT_EQ(out, plain);
}

TEST(AES, RefusedRequestsDoNothing) {
  uint8_t key[16] = {1};
  uint8_t in[32] = {9}, out[32];
  // The fill pattern makes a write visible: the first output byte must still be 0xAB after each
  // refused request.
  memset(out, 0xAB, sizeof out);
  CRijndael unkeyed;
  unkeyed.encrypt(in, out, 16, CRijndael::ECB);
  EXPECT_EQ(out[0], 0xAB);
  CRijndael aes;
  aes.setKey(key, nullptr, 20);  // not a key length
  EXPECT_FALSE(aes.isKeyed());
  // A valid key is set first, so that the next two refusals come from the lengths: 15 is not a
  // multiple of the 16-byte block, and 0 is empty.
  aes.setKey(key, nullptr, 16);
  aes.encrypt(in, out, 15, CRijndael::CBC);
  aes.encrypt(in, out, 0, CRijndael::CBC);
  EXPECT_EQ(out[0], 0xAB);
}

TEST(RC4, PublishedVectorsAndPieces) {
  const auto key = unhex("0102030405");
  RC4State s;
  rc4Init(&s, key.data(), 5);
  // RC4 XORs its keystream into the buffer, so a buffer of zeros comes back as the keystream
  // itself.
  uint8_t stream[16] = {0};
  rc4Crypt(&s, stream, 16);
  EXPECT_EQ(hex(stream, 16), "b2396305f03dc027ccc3524a0a1118a8");  // RFC 6229, offset 0

  std::string text = "Plaintext";
  std::vector<uint8_t> buf(text.begin(), text.end());
  rc4Init(&s, bytes("Key"), 3);
  rc4Crypt(&s, buf.data(), buf.size());
  EXPECT_EQ(hex(buf.data(), buf.size()), "bbf316e8d940af0ad3");

  // In pieces, and back with a fresh state.
  std::vector<uint8_t> data(1000);
  for (size_t k = 0; k < data.size(); k++) data[k] = static_cast<uint8_t>(k * 7);
  std::vector<uint8_t> a = data, b = data;
  RC4State whole, pieces;
  rc4Init(&whole, key.data(), 5);
  rc4Init(&pieces, key.data(), 5);
  rc4Crypt(&whole, a.data(), a.size());
  rc4Crypt(&pieces, b.data(), 333);
  // The second piece must continue at keystream byte 333; starting over would make b differ from
  // a.
  rc4Crypt(&pieces, b.data() + 333, 667);
  EXPECT_EQ(a, b);
  // Decrypting is the same XOR from the start of the keystream, and "whole" is already 1000 bytes
  // along, so a fresh state is needed.
  RC4State again;
  rc4Init(&again, key.data(), 5);
  rc4Crypt(&again, a.data(), a.size());
  EXPECT_EQ(a, data);
}

}  // namespace
