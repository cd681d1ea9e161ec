// Hashes and ciphers for the security handler. MD5 is libcrypto's plain digest (MD5_Init and
// friends: no provider or configuration is set up for it, which would cost a few megabytes on
// first use) behind the class interface the handler uses; AES uses libcrypto's ECB block transform, with the CBC chain
// kept in the object so that decrypting block by block and in one call agree. SHA-256/384/512
// and RC4 are small plain-record implementations: their contexts are values the callers keep,
// copy and never free. Invariants: a SHA context's waiting count stays below its block size;
// a CRijndael object is keyed only while both key schedules exist. Failures of the digest
// interface are the messages its callers expect on the standard error stream; nothing here
// records a thread error except a failed allocation. Objects are used by one thread at a time.
#include "ipd/ipcrypt.h"

// libcrypto's plain MD5 calls are deprecated in 3.0 but still exported; they are used on purpose.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstdio>
#include <cstring>

#include "global/kvoMalloc.h"

// ---------------------------------------------------------------------------------------
// MD5

MD5::MD5() : state_{}, digest_{}, finalized_(0), failed_(0) {
  // The MD5 context is built in place inside the object's own bytes, so compilation stops if
  // libcrypto's record is larger than that storage or needs alignment above 8.
  static_assert(sizeof(MD5_CTX) <= sizeof(state_) && alignof(MD5_CTX) <= 8, "MD5 context does not fit");
  if (MD5_Init(reinterpret_cast<MD5_CTX*>(state_)) != 1) failed_ = 1;
}

// The context lives inside the object and MD5_Init allocates nothing for it, so there is nothing
// to free.
MD5::~MD5() = default;

// Adds bytes to the running digest. A libcrypto failure sticks in failed_: later updates do
// nothing and both digest getters return null. A null input or zero length leaves the digest as it
// was.
void MD5::update(const uint8_t* input, size_t length) {
  if (finalized_) {
    fprintf(stderr, "MD5::update:  Can't update a finalized digest!\n");
    return;
  }
  if (failed_ || length == 0 || !input) return;
  if (MD5_Update(reinterpret_cast<MD5_CTX*>(state_), input, length) != 1) failed_ = 1;
}

// Closes the digest. finalized_ is set even when the computation failed, so the getters then
// report the failure by returning null rather than by printing the "haven't finalized" message.
void MD5::finalize() {
  if (finalized_) {
    fprintf(stderr, "MD5::finalize:  Already finalized this digest!\n");
    return;
  }
  if (!failed_ && MD5_Final(digest_, reinterpret_cast<MD5_CTX*>(state_)) != 1) failed_ = 1;
  finalized_ = 1;
}

// Returns a new 16-byte kvoMalloc block at each successful call, which the caller owns. Null means
// not finalized, an earlier libcrypto failure, or no memory.
uint8_t* MD5::raw_digest() {
  if (!finalized_) {
    fprintf(stderr, "MD5::raw_digest:  Can't get digest if you haven't finalized the digest!\n");
    return nullptr;
  }
  if (failed_) return nullptr;
  uint8_t* out = static_cast<uint8_t*>(kvoMalloc(16, "raw_digest"));
  if (out) memcpy(out, digest_, 16);
  return out;
}

char* MD5::hex_digest() {
  if (!finalized_) {
    fprintf(stderr, "MD5::hex_digest:  Can't get digest if you haven't finalized the digest!\n");
    return nullptr;
  }
  if (failed_) return nullptr;
  // Two digits for each of the 16 bytes plus the closing zero make 33.
  char* out = static_cast<char*>(kvoMalloc(33, "raw_digest"));
  if (!out) return nullptr;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; i++) {
    // The high half of the byte comes first: 0xa7 gives 'a' then '7'.
    out[2 * i] = kHex[digest_[i] >> 4];
    out[2 * i + 1] = kHex[digest_[i] & 15];
  }
  out[32] = 0;
  return out;
}

// ---------------------------------------------------------------------------------------
// AES

CRijndael::CRijndael()
    : keyed_(0), keyLength_(0), rounds_(0), enc_(nullptr), dec_(nullptr),
      chain0_{}, chain_{} {}

CRijndael::~CRijndael() { release(); }

// Also runs before the first key, when both pointers are null, which EVP_CIPHER_CTX_free accepts.
// Clearing keyed_ turns the block calls into no-ops until a key is set again.
void CRijndael::release() {
  EVP_CIPHER_CTX_free(enc_);
  EVP_CIPHER_CTX_free(dec_);
  enc_ = dec_ = nullptr;
  keyed_ = 0;
}

// Installs a key of 16, 24 or 32 bytes and restarts the chain. The new contexts are complete
// before the old ones are released, so a wrong length, a null key or a libcrypto failure leaves
// the previous key and chain in force.
void CRijndael::setKey(const uint8_t* key, const uint8_t* chain, int keyLength) {
  const EVP_CIPHER* cipher;
  int rounds;
  switch (keyLength) {
    case 16: cipher = EVP_aes_128_ecb(); rounds = 10; break;
    case 24: cipher = EVP_aes_192_ecb(); rounds = 12; break;
    case 32: cipher = EVP_aes_256_ecb(); rounds = 14; break;
    default: return;
  }
  if (!key) return;
  EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
  if (!enc || !dec || EVP_EncryptInit_ex(enc, cipher, nullptr, key, nullptr) != 1 ||
      EVP_DecryptInit_ex(dec, cipher, nullptr, key, nullptr) != 1) {
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    return;
  }
  // With padding on, a decrypting context holds back the last block until a final call, which this
  // class never makes; ecb would then see fewer bytes out than in.
  EVP_CIPHER_CTX_set_padding(enc, 0);
  EVP_CIPHER_CTX_set_padding(dec, 0);
  release();
  enc_ = enc;
  dec_ = dec;
  keyLength_ = keyLength;
  rounds_ = rounds;
  // chain0_ holds the chain's starting value, zeros when none is given; chain_ is the copy that
  // moves on with each CBC block.
  if (chain) memcpy(chain0_, chain, 16);
  else memset(chain0_, 0, 16);
  memcpy(chain_, chain0_, 16);
  keyed_ = 1;
}

// Runs n bytes through whichever context is passed, so one routine serves both directions. n must
// be a multiple of 16; returns 0, or -1 on failure.
int CRijndael::ecb(evp_cipher_ctx_st* ctx, const uint8_t* in, uint8_t* out, size_t n) {
  // libcrypto takes int lengths: large requests go in pieces of whole blocks.
  constexpr size_t kPiece = size_t{1} << 30;
  while (n > 0) {
    size_t piece = n < kPiece ? n : kPiece;
    int got = 0;
    // Whole blocks without padding must come out at the same length. A different count means the
    // context kept bytes back, and later output would be shifted.
    if (EVP_CipherUpdate(ctx, out, &got, in, static_cast<int>(piece)) != 1 ||
        got != static_cast<int>(piece))
      return -1;
    in += piece;
    out += piece;
    n -= piece;
  }
  return 0;
}

void CRijndael::encryptBlock(const uint8_t* in, uint8_t* out) {
  if (keyed_) ecb(enc_, in, out, 16);
}

void CRijndael::decryptBlock(const uint8_t* in, uint8_t* out) {
  if (keyed_) ecb(dec_, in, out, 16);
}

// One CBC encryption step. The XOR goes into a local block, so in and out may be the same buffer.
void CRijndael::encryptNext(const uint8_t* in, uint8_t* out) {
  if (!keyed_) return;
  uint8_t block[16];
  for (int k = 0; k < 16; k++) block[k] = in[k] ^ chain_[k];
  ecb(enc_, block, out, 16);
  // The ciphertext just produced is what the next block is mixed with, in this call or a later
  // one.
  memcpy(chain_, out, 16);
}

void CRijndael::decryptNext(const uint8_t* in, uint8_t* out) {
  if (!keyed_) return;
  uint8_t cipherBlock[16];
  memcpy(cipherBlock, in, 16);  // in may be out
  ecb(dec_, cipherBlock, out, 16);
  for (int k = 0; k < 16; k++) out[k] ^= chain_[k];
  // Taken from the saved copy because, when decrypting in place, the ciphertext in the caller's
  // buffer has already been overwritten.
  memcpy(chain_, cipherBlock, 16);
}

// A length that is zero or not a multiple of 16 leaves out untouched. Any mode other than CBC is
// treated as ECB, which neither reads nor moves the chain.
void CRijndael::encrypt(const uint8_t* in, uint8_t* out, size_t n, int mode) {
  if (!keyed_ || n == 0 || n % 16 != 0) return;
  if (mode != CBC) {
    ecb(enc_, in, out, n);
    return;
  }
  // The chain carries over between calls: 32 bytes in one call give the same result as two calls
  // of 16. Only setKey takes it back to the start.
  for (size_t at = 0; at < n; at += 16) encryptNext(in + at, out + at);
}

void CRijndael::decrypt(const uint8_t* in, uint8_t* out, size_t n, int mode) {
  if (!keyed_ || n == 0 || n % 16 != 0) return;
  if (mode != CBC) {
    ecb(dec_, in, out, n);
    return;
  }
  for (size_t at = 0; at < n; at += 16) decryptNext(in + at, out + at);
}

// ---------------------------------------------------------------------------------------
// SHA-2: constants of FIPS 180-4 (fractional parts of the square and cube roots of the first
// primes).

namespace {

constexpr uint32_t kK256[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

// One constant for each of the 80 rounds. The upper halves of the first 64 equal the kK256
// entries.
constexpr uint64_t kK512[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

constexpr uint32_t kH256[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
};
constexpr uint64_t kH512[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};
// SHA-384 runs the SHA-512 rounds from these different starting words, so its result is not simply
// the start of a SHA-512 digest.
constexpr uint64_t kH384[8] = {
    0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
    0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull,
};

// n must stay between 1 and 31, since a shift by 32 is undefined in C++; the callers pass
// constants from 2 to 25.
inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Reads big-endian whatever the host's order: bytes 12 34 56 78 give 0x12345678. Going byte by
// byte also means p needs no alignment.
inline uint32_t load32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline uint64_t load64(const uint8_t* p) { return uint64_t{load32(p)} << 32 | load32(p + 4); }
inline void store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void store64(uint8_t* p, uint64_t v) {
  store32(p, static_cast<uint32_t>(v >> 32));
  store32(p + 4, static_cast<uint32_t>(v));
}

// The high word comes first: 2^29 bytes are 2^32 bits, stored as {1, 0}.
inline uint64_t bitCount(const uint32_t count[2]) { return uint64_t{count[0]} << 32 | count[1]; }
inline void setBitCount(uint32_t count[2], uint64_t bits) {
  count[0] = static_cast<uint32_t>(bits >> 32);
  count[1] = static_cast<uint32_t>(bits);
}

// Adds length bytes to a message bit count; false when the total would pass 2^64 - 1 bits.
bool addBits(uint32_t count[2], size_t length) {
  uint64_t bits = bitCount(count);
  uint64_t add;
  // Both the bytes-to-bits product and the sum are checked, and the stored count is written only
  // after both pass, so a refused length leaves it unchanged.
  if (__builtin_mul_overflow(static_cast<uint64_t>(length), uint64_t{8}, &add) ||
      __builtin_add_overflow(bits, add, &bits))
    return false;
  setBitCount(count, bits);
  return true;
}

// Shared update of both SHA-2 sizes: fill the waiting block, hash whole blocks straight from
// the caller's bytes, keep the rest.
template <typename Context, size_t kBlock, void (*kCompress)(Context*, const uint8_t*)>
int shaUpdate(Context* c, const uint8_t* bytes, size_t length) {
  // A waiting count this large breaks the invariant, and kBlock - waiting below could wrap to a
  // huge copy length; the call is refused with 1.
  if (c->waiting >= kBlock) return 1;
  if (length == 0) return 0;
  // Counted before any byte is taken in, so a message that is too long returns 2 with the context
  // unchanged.
  if (!addBits(c->count, length)) return 2;
  if (c->waiting > 0) {
    // With 64-byte blocks, 50 bytes waiting and 100 arriving: 14 complete the block, one whole
    // block of the remaining 86 is hashed directly, and 22 are kept.
    size_t take = kBlock - c->waiting;
    if (take > length) take = length;
    memcpy(c->block + c->waiting, bytes, take);
    c->waiting += static_cast<uint32_t>(take);
    bytes += take;
    length -= take;
    // The input ran out before the block was full. Going on would hash a block whose tail is not
    // message data.
    if (c->waiting < kBlock) return 0;
    kCompress(c, c->block);
    c->waiting = 0;
  }
  while (length >= kBlock) {
    kCompress(c, bytes);
    bytes += kBlock;
    length -= kBlock;
  }
  // Fewer than kBlock bytes remain here, which keeps the waiting count below the block size.
  memcpy(c->block, bytes, length);
  c->waiting = static_cast<uint32_t>(length);
  return 0;
}

// Padding: 0x80, zeros, and the bit count in the last 8 bytes of a block. SHA-512's length
// field is 16 bytes; its high half is zero here.
template <typename Context, size_t kBlock, size_t kLengthField, void (*kCompress)(Context*, const uint8_t*)>
int shaPad(Context* c) {
  if (c->waiting >= kBlock) return 1;
  // Read before the padding goes in, because the length field covers the message bytes only.
  uint64_t bits = bitCount(c->count);
  c->block[c->waiting++] = 0x80;
  // No room is left for the length field, so this block is closed with zeros and another one
  // carries the length. For SHA-256 the limit is 56: 55 waiting bytes become 56 with the marker
  // and fit, while 56 become 57 and need the extra block.
  if (c->waiting > kBlock - kLengthField) {
    memset(c->block + c->waiting, 0, kBlock - c->waiting);
    kCompress(c, c->block);
    c->waiting = 0;
  }
  // Zeros run up to the last 8 bytes, which for SHA-512 also clears the upper half of its 16-byte
  // length field.
  memset(c->block + c->waiting, 0, kBlock - 8 - c->waiting);
  store64(c->block + kBlock - 8, bits);
  kCompress(c, c->block);
  // The hash words now include the padding, so the context needs a new Init before it can take
  // another message.
  c->waiting = 0;
  return 0;
}

}  // namespace

// Mixes one 64-byte block into c->hash, leaving the waiting and bit counts to the callers. The
// block may be c->block itself, since it is only read.
void sha256Block(SHA256Context* c, const uint8_t* block) {
  uint32_t w[64];
  for (int t = 0; t < 16; t++) w[t] = load32(block + 4 * t);
  // The 16 message words are stretched to 64, each new one made from four earlier ones. Sums wrap
  // modulo 2^32, as the algorithm requires.
  for (int t = 16; t < 64; t++) {
    uint32_t s0 = rotr32(w[t - 15], 7) ^ rotr32(w[t - 15], 18) ^ (w[t - 15] >> 3);
    uint32_t s1 = rotr32(w[t - 2], 17) ^ rotr32(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint32_t a = c->hash[0], b = c->hash[1], cc = c->hash[2], d = c->hash[3];
  uint32_t e = c->hash[4], f = c->hash[5], g = c->hash[6], h = c->hash[7];
  for (int t = 0; t < 64; t++) {
    uint32_t t1 = h + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + ((e & f) ^ (~e & g)) + kK256[t] + w[t];
    uint32_t t2 = (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) ^ (a & cc) ^ (b & cc));
    // The values move down one place starting from h. In the opposite order an overwritten value
    // would be copied along.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = cc;
    cc = b;
    b = a;
    a = t1 + t2;
  }
  // The result is added to the previous hash words rather than replacing them, which chains this
  // block to those before it.
  c->hash[0] += a;
  c->hash[1] += b;
  c->hash[2] += cc;
  c->hash[3] += d;
  c->hash[4] += e;
  c->hash[5] += f;
  c->hash[6] += g;
  c->hash[7] += h;
}

// Same structure as sha256Block with 64-bit words, 128-byte blocks, 80 rounds and its own rotation
// amounts.
void sha512Block(SHA512Context* c, const uint8_t* block) {
  uint64_t w[80];
  for (int t = 0; t < 16; t++) w[t] = load64(block + 8 * t);
  for (int t = 16; t < 80; t++) {
    uint64_t s0 = rotr64(w[t - 15], 1) ^ rotr64(w[t - 15], 8) ^ (w[t - 15] >> 7);
    uint64_t s1 = rotr64(w[t - 2], 19) ^ rotr64(w[t - 2], 61) ^ (w[t - 2] >> 6);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint64_t a = c->hash[0], b = c->hash[1], cc = c->hash[2], d = c->hash[3];
  uint64_t e = c->hash[4], f = c->hash[5], g = c->hash[6], h = c->hash[7];
  for (int t = 0; t < 80; t++) {
    uint64_t t1 = h + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) + ((e & f) ^ (~e & g)) + kK512[t] + w[t];
    uint64_t t2 = (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) ^ (a & cc) ^ (b & cc));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = cc;
    cc = b;
    b = a;
    a = t1 + t2;
  }
  c->hash[0] += a;
  c->hash[1] += b;
  c->hash[2] += cc;
  c->hash[3] += d;
  c->hash[4] += e;
  c->hash[5] += f;
  c->hash[6] += g;
  c->hash[7] += h;
}

// Needed before the first update: it zeroes the waiting and bit counts, which shaUpdate and shaPad
// rely on, and loads the starting words.
int sha256Init(SHA256Context* c) {
  memset(c, 0, sizeof *c);
  memcpy(c->hash, kH256, sizeof kH256);
  return 0;
}

int sha256Update(SHA256Context* c, const uint8_t* bytes, size_t length) {
  return shaUpdate<SHA256Context, 64, sha256Block>(c, bytes, length);
}

// Returns 1 without writing to out when the waiting count is out of range.
int sha256Final(SHA256Context* c, uint8_t out[32]) {
  if (shaPad<SHA256Context, 64, 8, sha256Block>(c) != 0) return 1;
  for (int k = 0; k < 8; k++) store32(out + 4 * k, c->hash[k]);
  return 0;
}

// Shares the SHA-512 context, so the message goes in through sha512Update and must be closed with
// sha384Final to get the 48-byte result.
int sha384Init(SHA512Context* c) {
  memset(c, 0, sizeof *c);
  memcpy(c->hash, kH384, sizeof kH384);
  return 0;
}

int sha512Init(SHA512Context* c) {
  memset(c, 0, sizeof *c);
  memcpy(c->hash, kH512, sizeof kH512);
  return 0;
}

int sha512Update(SHA512Context* c, const uint8_t* bytes, size_t length) {
  return shaUpdate<SHA512Context, 128, sha512Block>(c, bytes, length);
}

int sha512Final(SHA512Context* c, uint8_t out[64]) {
  if (shaPad<SHA512Context, 128, 16, sha512Block>(c) != 0) return 1;
  for (int k = 0; k < 8; k++) store64(out + 8 * k, c->hash[k]);
  return 0;
}

int sha384Final(SHA512Context* c, uint8_t out[48]) {
  // sha512Final writes 64 bytes, more than the caller's 48-byte buffer holds, so the full result
  // lands here and its first 48 bytes are copied.
  uint8_t full[64];
  if (sha512Final(c, full) != 0) return 1;
  memcpy(out, full, 48);
  return 0;
}

// ---------------------------------------------------------------------------------------
// RC4

void rc4Init(RC4State* state, const uint8_t* key, int keyLength) {
  // Unusable arguments leave the state as it was, including any earlier key.
  if (!state || !key || keyLength < 1 || keyLength > 256) return;
  for (uint32_t k = 0; k < 256; k++) state->s[k] = k;
  uint32_t j = 0;
  for (uint32_t k = 0; k < 256; k++) {
    // The key repeats over the 256 steps: with 5 key bytes, step 7 uses key[2]. Entries are only
    // swapped, so the table keeps each value from 0 to 255 exactly once.
    j = (j + state->s[k] + key[k % static_cast<uint32_t>(keyLength)]) & 255;
    uint32_t t = state->s[k];
    state->s[k] = state->s[j];
    state->s[j] = t;
  }
  state->i = 0;
  state->j = 0;
}

// XORs the key stream into the buffer in place, so the same call encrypts and decrypts; decryption
// must start from a state freshly set up with the same key.
void rc4Crypt(RC4State* state, uint8_t* bytes, size_t length) {
  if (!state || !bytes) return;
  // The mask keeps both indices inside the 256-entry table whatever the state record holds.
  uint32_t i = state->i & 255, j = state->j & 255;
  for (size_t n = 0; n < length; n++) {
    i = (i + 1) & 255;
    j = (j + state->s[i]) & 255;
    uint32_t t = state->s[i];
    state->s[i] = state->s[j];
    state->s[j] = t;
    // The key byte is looked up after the swap, using the sum of the two exchanged entries.
    bytes[n] ^= static_cast<uint8_t>(state->s[(state->s[i] + state->s[j]) & 255]);
  }
  // Saving the position lets data be passed in pieces: two calls of 10 bytes give the same output
  // as one of 20.
  state->i = i;
  state->j = j;
}
