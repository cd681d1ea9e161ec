// Machine identifier. Sources in order: (1) the system's machine identifier, refused when
// every hexadecimal digit is 0 or F (a placeholder); it is never given out as it stands but
// as an identifier derived for this program alone (HMAC-SHA256 keyed with it over the
// program's own application id, made a version-4 GUID, as the system's own tools derive
// application-specific identifiers), since the raw machine id must not leave the computer;
// (2) the machine GUID stored for the user; (3) a new random GUID, stored as the machine GUID
// (when another process stored one first, that one is used). Every failure falls through to
// the next source; the result is empty only when all fail. A process-wide mutex serialises
// the calls (the one static of the module, as the design has it).
#include "global/kvoMachineId.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/machineid.h"

namespace {

pthread_mutex_t gMachineIdMutex = PTHREAD_MUTEX_INITIALIZER;

constexpr const char* kSystemIdPath = "/etc/machine-id";

// This program's application id: the key space of its derived machine identifier.
constexpr uint8_t kAppId[16] = {0x2d, 0xaf, 0x8a, 0xdd, 0x39, 0x32, 0x4b, 0x59,
                                0xbb, 0x9d, 0x5f, 0x3f, 0x7c, 0xab, 0xe9, 0x06};

// A firmware or system placeholder: every digit 0 or F.
bool isPlaceholder(const uint8_t id[16]) {
  for (int i = 0; i < 16; i++) {
    int hi = id[i] >> 4, lo = id[i] & 0xF;
    if ((hi != 0 && hi != 0xF) || (lo != 0 && lo != 0xF)) return false;
  }
  return true;
}

int formatGuid(char* out, const uint8_t g[16]) {
  unsigned long d1 = static_cast<unsigned long>(g[0]) << 24 | static_cast<unsigned long>(g[1]) << 16 |
                     static_cast<unsigned long>(g[2]) << 8 | g[3];
  unsigned short d2 = static_cast<unsigned short>(g[4] << 8 | g[5]);
  unsigned short d3 = static_cast<unsigned short>(g[6] << 8 | g[7]);
  return snprintf(out, KVO_MACHINE_ID_SIZE, "%08lX-%04hX-%04hX-%02hhX%02hhX-%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX", d1, d2,
                  d3, g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

bool deriveFromSystem(const char* path, char* out) {
  uint8_t id[16];
  if (platformMachineIdRead(path, id) != 0 || isPlaceholder(id)) return false;
  uint8_t mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  if (!HMAC(EVP_sha256(), id, sizeof id, kAppId, sizeof kAppId, mac, &macLen) || macLen < 16) return false;
  mac[6] = static_cast<uint8_t>((mac[6] & 0x0F) | 0x40);
  mac[8] = static_cast<uint8_t>((mac[8] & 0x3F) | 0x80);
  return formatGuid(out, mac) == 36;
}

int compute(char* buffer, const char* systemIdPath) {
  buffer[0] = 0;
  if (deriveFromSystem(systemIdPath, buffer)) return static_cast<int>(strlen(buffer));
  int n = platformMachineGuidGet(buffer, KVO_MACHINE_ID_SIZE);
  if (n > 0) return n;
  uint8_t g[16];
  char text[KVO_MACHINE_ID_SIZE];
  if (platformMachineGuidNew(g) != 0 || formatGuid(text, g) != 36) return 0;
  int rc = platformMachineGuidSet(text);
  if (rc == 0) {
    memcpy(buffer, text, 37);
    return 36;
  }
  if (rc == 1) return platformMachineGuidGet(buffer, KVO_MACHINE_ID_SIZE);
  buffer[0] = 0;
  return 0;
}

}  // namespace

int kvoMachineIdFrom(char* buffer, const char* systemIdPath) {
  if (!buffer) return 0;
  pthread_mutex_lock(&gMachineIdMutex);
  int n = compute(buffer, systemIdPath);
  pthread_mutex_unlock(&gMachineIdMutex);
  return n;
}

int kvoMachineIdStrFrom(char* dest, const char* systemIdPath) {
  if (!dest) return 0;
  char id[KVO_MACHINE_ID_SIZE];
  kvoMachineIdFrom(id, systemIdPath);
  size_t n = strcspn(id, " ");
  memcpy(dest, id, n);
  dest[n] = 0;
  return static_cast<int>(n);
}

int kvoMachineId(char* buffer) { return kvoMachineIdFrom(buffer, kSystemIdPath); }

int kvoMachineIdStr(char* dest) { return kvoMachineIdStrFrom(dest, kSystemIdPath); }
