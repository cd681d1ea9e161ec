// The AES-256 security handler (V 5, revisions 5 and 6): password checks through U/UE and
// O/OE with the Perms check, the builders of U, UE, O, OE and Perms for a save (always
// revision 6), the SHA-256 hash of revision 5 and the iterated hash of revision 6, and the
// SASLprep preparation of passwords through ICU. All state is local to each call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ipd/ipcrypt.h"

struct IPDoc;
struct IPDict;
struct IPSecurity;

// Longest prepared password in bytes (UTF-8, terminator not counted).
constexpr int IP_V5_PASSWORD_MAX = 127;

// Checks the user password; on success the file key is in the record and P was validated.
// 0, 61, 34 "No user key in encrypt dict", 12 "User key not correct length", 29 "Invalid user
// password", 34 "No UE key in encrypt dict", 12 "UE key not correct length", or a Perms error.
int ipSecurityCheckUserV5(IPSecurity* security, IPDict* encrypt, const char16_t* password, int32_t length);
// Checks the owner password by way of O and OE (an empty password stands for the record's user
// password). 0 or the errors as above with the owner's keys, 29 "Invalid owner password".
int ipSecurityCheckOwnerV5(IPSecurity* security, IPDict* encrypt, const char16_t* password, int32_t length);
// Puts U, UE and Perms into the Encrypt dictionary and settles the file key (new random bytes
// when the record is marked changed). 0 or the error.
int ipSecurityMakeUserKeysV5(IPDoc* doc, IPSecurity* security, IPDict* encrypt);
// Puts O and OE; needs the U just put. 0 or 34 "No user key in encrypt dict".
int ipSecurityMakeOwnerKeysV5(IPDoc* doc, IPSecurity* security, IPDict* encrypt);
// SHA-256 of the password, the 8-byte salt and (when given) the 48 bytes of U; refined by the
// iterated hash for R above 5.
void ipSecurityHashV5(const uint8_t* password, size_t length, const uint8_t salt[8], const uint8_t* u48,
                      uint8_t out[32], int32_t R);
// The iterated hash of revision 6 over the 32-byte hash in k (in place).
void ipSecurityHashR6(const uint8_t* password, size_t length, const uint8_t* u48, uint8_t k[32]);
// The SASLprep form of a UTF-16 password as UTF-8 of at most 127 bytes, zero-terminated in
// out. 0 or 61 "Could not convert password using RFC 3454".
int ipSecuritySASLprep(const char16_t* password, int32_t length, uint8_t out[128]);
// Decrypts Perms with the file key (ECB, through the cipher given) and checks "adb" and P. 0,
// 34 "No Perms key in encrypt dict", 12 "Perms key not correct length", 36 "Decrypted
// Permissions validation Error", 34 "No P key in encrypt dict", 36 "P key validation error".
int ipSecurityCheckPerms(IPSecurity* security, CRijndael* cipher, IPDict* encrypt);
