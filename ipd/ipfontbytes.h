// Bounded big-endian reads of font program bytes, shared by the font program readers. A read
// outside the view answers 0 and sets `bad`, so a reader checks once after a group of reads.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPByteView {
  const uint8_t* p = nullptr;
  size_t n = 0;
  bool bad = false;
  bool has(size_t off, size_t len) const { return off <= n && len <= n - off; }
  uint8_t u8(size_t off) {
    if (!has(off, 1)) return bad = true, 0;
    return p[off];
  }
  uint16_t u16(size_t off) {
    if (!has(off, 2)) return bad = true, 0;
    return static_cast<uint16_t>(p[off] << 8 | p[off + 1]);
  }
  int16_t s16(size_t off) { return static_cast<int16_t>(u16(off)); }
  uint32_t u32(size_t off) {
    if (!has(off, 4)) return bad = true, 0;
    return static_cast<uint32_t>(p[off]) << 24 | static_cast<uint32_t>(p[off + 1]) << 16 |
           static_cast<uint32_t>(p[off + 2]) << 8 | p[off + 3];
  }
  // Big-endian unsigned of 1 to 4 bytes.
  uint32_t uN(size_t off, int size) {
    if (size < 1 || size > 4 || !has(off, static_cast<size_t>(size))) return bad = true, 0;
    uint32_t v = 0;
    for (int i = 0; i < size; i++) v = v << 8 | p[off + static_cast<size_t>(i)];
    return v;
  }
  // The bytes from off, at most len of them (cut at the end); bad when off is outside.
  IPByteView sub(size_t off, size_t len) const {
    IPByteView v;
    if (off > n) return v.bad = true, v;
    v.p = p + off;
    v.n = len < n - off ? len : n - off;
    return v;
  }
};
