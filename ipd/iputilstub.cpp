// Temporary stand-ins for core utilities that other branches are adding (see iputilstub.h).
// Pure functions except randomBytes (system random source) and pdfDateNow (the clock).
#include "ipd/iputilstub.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace ipstub {

// These helpers turn characters, numbers, dates, random bytes and text encodings into one another
// without keeping state between calls. Those that write into a caller's buffer rely on the size or
// capacity the caller promises, while the two UTF-8 converters measure first, allocate for the
// worst case and hand the block to the caller. Random names are built on the random byte source
// and pass its error on.
int hexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* formatFloat(char* out, size_t size, const char* format, double x) {
  if (!out || size == 0) return "";
  // NaN is the one value unequal to itself; it is written as zero.
  if (x != x) x = 0;
  int n = snprintf(out, size, format ? format : "%.3f", x);
  if (n < 0) {
    out[0] = 0;
    return out;
  }
  size_t len = strlen(out);
  // Zeros are stripped only after a decimal point and never with an exponent, so "1.500" becomes
  // "1.5" and "2.000" becomes "2", while "100" and "1e+10" keep their zeros.
  if (strchr(out, '.') && !strchr(out, 'e') && !strchr(out, 'E')) {
    while (len > 0 && out[len - 1] == '0') out[--len] = 0;
    if (len > 0 && out[len - 1] == '.') out[--len] = 0;
  }
  if (strcmp(out, "-0") == 0) strcpy(out, "0");
  return out;
}

const char* pdfDateNow(char* out, size_t size) {
  time_t now = time(nullptr);
  struct tm fields;
  localtime_r(&now, &fields);
  if (strftime(out, size, "D:%Y%m%d%H%M%S", &fields) == 0 && size) out[0] = 0;
  return out;
}

int randomBytes(void* buffer, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from where it stopped until n reaches 0.
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      KVO_SET_ERROR(KVO_ERR_SYSTEM, "Random source failed: %s", strerror(errno));
      return KVO_ERR_SYSTEM;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return 0;
}

int randomName(char* buffer, size_t size) {
  static const char kAlphabet[] = "_abcdefghjijklmnopqrstuvwxyABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  for (size_t i = 0; i + 1 < size; i++) {
    uint8_t b;
    int rc = randomBytes(&b, 1);
    if (rc) {
      buffer[0] = 0;
      return rc;
    }
    // sizeof counts the terminator of the alphabet, hence the minus one; a zero byte can never be
    // picked.
    buffer[i] = kAlphabet[b % (sizeof(kAlphabet) - 1)];
    buffer[i + 1] = 0;
  }
  return 0;
}

size_t ctoistrn(char16_t* dest, const char* bytes, size_t n) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
  size_t out = 0;
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    // Pairs are read after the two mark bytes, and an odd last byte is dropped: FE FF 00 41 42
    // gives the single unit 0x0041.
    for (size_t i = 2; i + 1 < n; i += 2) dest[out++] = static_cast<char16_t>((b[i] << 8) | b[i + 1]);
  } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    for (size_t i = 2; i + 1 < n; i += 2) dest[out++] = static_cast<char16_t>((b[i + 1] << 8) | b[i]);
  } else {
    for (size_t i = 0; i < n && b[i]; i++) dest[out++] = b[i];
  }
  dest[out] = 0;
  return out;
}

size_t istrlen(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) n++;
  return n;
}

char* istrToUTF8Alloc(const char16_t* text, const char* tag) {
  if (!text) return nullptr;
  size_t units = istrlen(text);
  size_t size;
  // Three bytes per unit is the worst case, reached by units from 0x800 up; the overflow-checked
  // sum adds one for the terminator.
  if (!kvoSizeMul(units, 3, &size) || !kvoSizeAdd(size, 1, &size)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", tag);
    return nullptr;
  }
  char* out = static_cast<char*>(kvoMalloc(size, tag));
  if (!out) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < units; i++) {
    uint32_t c = text[i];
    // A high surrogate joins with the next unit only when that is a low one: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate falls through to the three-byte
    // form.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    }
    if (c < 0x80) {
      out[o++] = static_cast<char>(c);
    } else if (c < 0x800) {
      out[o++] = static_cast<char>(0xC0 | (c >> 6));
      out[o++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out[o++] = static_cast<char>(0xE0 | (c >> 12));
      out[o++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // A surrogate pair takes two units (6 bytes of room) and writes 4 bytes.
      out[o++] = static_cast<char>(0xF0 | (c >> 18));
      out[o++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[o++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out[o] = 0;
  return out;
}

char16_t* utf8ToIstrAlloc(const char* text, size_t n, const char* tag) {
  if (!text) return nullptr;
  size_t size;
  if (!kvoSizeAdd(n, 1, &size) || !kvoSizeMul(size, sizeof(char16_t), &size)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", tag);
    return nullptr;
  }
  char16_t* out = static_cast<char16_t*>(kvoMalloc(size, tag));
  if (!out) return nullptr;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(text);
  size_t o = 0;
  size_t i = 0;
  while (i < n) {
    uint32_t c = b[i];
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // sequence.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra == 0) {
      out[o++] = static_cast<char16_t>(c);
      i++;
      continue;
    }
    // Only one byte is consumed on a bad or cut-off sequence, so decoding picks up again at the
    // very next byte.
    if (extra < 0 || static_cast<size_t>(extra) >= n - i) {
      out[o++] = 0xFFFD;
      i++;
      continue;
    }
    // This keeps the payload bits of the lead byte, 5, 4 or 3 of them. For E2 82 AC the value goes
    // from 2 to 0x82 to 0x20AC.
    c &= 0x3Fu >> extra;
    bool ok = true;
    for (int k = 1; k <= extra; k++) {
      if ((b[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (b[i + k] & 0x3F);
    }
    if (!ok || c > 0x10FFFF) {
      out[o++] = 0xFFFD;
      i++;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    if (c >= 0x10000) {
      // Two units from one sequence of four bytes: never more units than bytes.
      c -= 0x10000;
      out[o++] = static_cast<char16_t>(0xD800 + (c >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out[o++] = static_cast<char16_t>(c);
    }
  }
  out[o] = 0;
  return out;
}

}  // namespace ipstub
