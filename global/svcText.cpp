// 16-bit text helpers for the modules that hand text to outside libraries in UTF-8. Every
// conversion measures first and then fills a block of exactly that size, so writes never pass
// the end; decoding never reads past the given length.
#include "global/svcText.h"

#include <cstdint>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// A size that does not fit is reported as the allocation failure it would have been.
std::nullptr_t tooBig(const char* tag) {
  KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", tag);
  return nullptr;
}

}  // namespace

size_t svcIstrLen(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) n++;
  return n;
}

bool svcIstrEqual(const char16_t* a, const char16_t* b) {
  if (!a || !b) return a == b;
  for (; *a && *a == *b; a++, b++) {}
  return *a == *b;
}

char16_t* svcIstrDup(const char16_t* text, const char* tag) {
  if (!text) return nullptr;
  size_t units = svcIstrLen(text) + 1, bytes;
  if (!kvoSizeMul(units, sizeof(char16_t), &bytes)) return tooBig(tag);
  char16_t* copy = static_cast<char16_t*>(kvoMalloc(bytes, tag));
  if (copy) memcpy(copy, text, bytes);
  return copy;
}

char* svcIstrToUtf8(const char16_t* text, const char* tag) {
  if (!text) return nullptr;
  // At most 3 bytes a unit (a pair: 4 bytes for 2 units), plus the terminator.
  size_t units = svcIstrLen(text), size;
  if (!kvoSizeMul(units, 3, &size) || !kvoSizeAdd(size, 1, &size))
    return tooBig(tag);
  char* out = static_cast<char*>(kvoMalloc(size, tag));
  if (!out) return nullptr;
  unsigned char* p = reinterpret_cast<unsigned char*>(out);
  for (size_t i = 0; i < units; i++) {
    uint32_t c = text[i];
    if (isHigh(text[i]) && isLow(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      i++;
      *p++ = static_cast<unsigned char>(0xF0 | c >> 18);
      *p++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
      *p++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
      *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x80) {
      *p++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      *p++ = static_cast<unsigned char>(0xC0 | c >> 6);
      *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      *p++ = static_cast<unsigned char>(0xE0 | c >> 12);
      *p++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
      *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  *p = 0;
  return out;
}

char16_t* svcUtf8ToIstr(const char* text, size_t length, const char* tag) {
  if (!text) return nullptr;
  // Never more units than bytes (a 4-byte sequence gives two), plus the terminator.
  size_t bytes;
  if (!kvoSizeAdd(length, 1, &bytes) || !kvoSizeMul(bytes, sizeof(char16_t), &bytes))
    return tooBig(tag);
  char16_t* out = static_cast<char16_t*>(kvoMalloc(bytes, tag));
  if (!out) return nullptr;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t n = 0;
  for (size_t i = 0; i < length;) {
    unsigned char b = s[i];
    size_t need = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
    bool whole = b >= 0x80 && need > 0 && length - i > need;
    for (size_t k = 1; whole && k <= need; k++) whole = isContinuation(s[i + k]);
    if (!whole) {
      out[n++] = b;
      i++;
      continue;
    }
    uint32_t c = need == 1 ? b & 0x1F : need == 2 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k <= need; k++) c = c << 6 | (s[i + k] & 0x3F);
    i += need + 1;
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(c);
    }
  }
  out[n] = 0;
  return out;
}
