// Hashes and ciphers of the security handler: the MD5 digest (class MD5), the AES block
// cipher with its ECB and CBC modes (class CRijndael), SHA-256/384/512 and RC4. MD5 and AES
// run on OpenSSL's libcrypto (MD5 on its plain digest calls, which need no provider set-up;
// AES on its cipher interface, which uses the processor's AES instructions); the SHA-2 contexts and the RC4 state are plain records that
// callers keep by value and copy (the file feed copies whole RC4 states). None of them keeps
// any state outside its object, so each object belongs to the thread that uses it.
#pragma once
#include <cstddef>
#include <cstdint>

struct evp_cipher_ctx_st;

// MD5 digest of a byte sequence. update after finalize, a second finalize and reading the
// digest before finalize write a message to the standard error stream and change nothing.
class MD5 {
 public:
  MD5();
  ~MD5();
  MD5(const MD5&) = delete;
  MD5& operator=(const MD5&) = delete;

  void update(const uint8_t* input, size_t length);
  void finalize();
  // A new 16-byte buffer with the digest (tag "raw_digest"; the caller frees it with free()),
  // or null before finalize or when the digest could not be computed.
  uint8_t* raw_digest();
  // A new 33-byte buffer (tag "raw_digest") with the digest as 32 lowercase hexadecimal
  // digits and a terminating zero, or null as for raw_digest.
  char* hex_digest();

 private:
  alignas(8) unsigned char state_[128];  // libcrypto's MD5 context (its size is checked)
  uint8_t digest_[16];
  uint8_t finalized_;
  uint8_t failed_;
};

// AES (FIPS 197) with 16, 24 or 32-byte keys on 16-byte blocks, in ECB or CBC. An object that
// is not keyed does nothing. The chain block starts as the vector given to setKey and is
// carried on by every CBC call, so a stream may be processed in pieces.
class CRijndael {
 public:
  enum { ECB = 0, CBC = 1 };
  static constexpr int kBlockSize = 16;

  CRijndael();
  virtual ~CRijndael();
  CRijndael(const CRijndael&) = delete;
  CRijndael& operator=(const CRijndael&) = delete;

  // Keys the object: keyLength 16, 24 or 32 (10, 12 or 14 rounds); chain is the 16-byte
  // initial chain block (null: zeros). A null key or another length leaves the object as it
  // was.
  void setKey(const uint8_t* key, const uint8_t* chain, int keyLength);
  int isKeyed() const { return keyed_; }

  // One block in ECB; in and out may be the same buffer.
  void encryptBlock(const uint8_t* in, uint8_t* out);
  void decryptBlock(const uint8_t* in, uint8_t* out);
  // n bytes in mode CBC (1) or, for any other mode, ECB. Nothing happens for n = 0 or n not a
  // multiple of 16. in and out may be the same buffer (not otherwise overlapping).
  void encrypt(const uint8_t* in, uint8_t* out, size_t n, int mode);
  void decrypt(const uint8_t* in, uint8_t* out, size_t n, int mode);
  // One CBC step continuing the current chain.
  void encryptNext(const uint8_t* in, uint8_t* out);
  void decryptNext(const uint8_t* in, uint8_t* out);

 private:
  int ecb(evp_cipher_ctx_st* ctx, const uint8_t* in, uint8_t* out, size_t n);
  void release();

  uint8_t keyed_;
  int keyLength_;
  int rounds_;
  evp_cipher_ctx_st* enc_;  // the encryption and decryption key schedules
  evp_cipher_ctx_st* dec_;
  uint8_t chain0_[16];
  uint8_t chain_[16];
};

// SHA-256 (FIPS 180-4). The bit count is two 32-bit words, high word first.
struct SHA256Context {
  uint32_t count[2];
  uint32_t hash[8];
  uint32_t waiting;  // bytes in block, below 64
  uint8_t block[64];
};

// SHA-384 and SHA-512 (messages below 2^64 bits).
struct SHA512Context {
  uint32_t count[2];
  uint64_t hash[8];
  uint32_t waiting;  // bytes in block, below 128
  uint8_t block[128];
};

// Each returns 0 on success. Updates return 1 when the context's waiting count is impossible
// (not below the block size) and 2 when the message would pass 2^64 bits; finals return 1 for
// an impossible waiting count.
int sha256Init(SHA256Context* context);
int sha256Update(SHA256Context* context, const uint8_t* bytes, size_t length);
int sha256Final(SHA256Context* context, uint8_t out[32]);
int sha384Init(SHA512Context* context);
int sha512Init(SHA512Context* context);
int sha512Update(SHA512Context* context, const uint8_t* bytes, size_t length);
int sha512Final(SHA512Context* context, uint8_t out[64]);
int sha384Final(SHA512Context* context, uint8_t out[48]);
// The compression functions: one 64- or 128-byte block into the hash words.
void sha256Block(SHA256Context* context, const uint8_t* block);
void sha512Block(SHA512Context* context, const uint8_t* block);

// RC4 stream cipher state: the permutation and the two indexes. Copied by value.
struct RC4State {
  uint32_t s[256];
  uint32_t i;
  uint32_t j;
};

// The key schedule for a key of 1 to 256 bytes (other lengths leave the state as it was).
void rc4Init(RC4State* state, const uint8_t* key, int keyLength);
// XORs length bytes in place with the keystream, carrying i and j on in the state.
void rc4Crypt(RC4State* state, uint8_t* bytes, size_t length);
