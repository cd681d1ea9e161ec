// Small font programs built in memory for the font reader tests: an sfnt from named tables,
// big-endian pieces, and a one-font CFF from charstrings and a Private DICT.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fontbuild {

inline std::string u8(int v) { return std::string(1, static_cast<char>(v & 0xFF)); }
inline std::string u16(int v) { return u8(v >> 8) + u8(v); }
inline std::string u32(uint32_t v) { return u16(static_cast<int>(v >> 16)) + u16(static_cast<int>(v & 0xFFFF)); }

// An sfnt with the tables in tag order (offsets 4-aligned).
inline std::string sfnt(const std::map<std::string, std::string>& tables, uint32_t version = 0x00010000) {
  std::string head = u32(version) + u16(static_cast<int>(tables.size())) + u16(0) + u16(0) + u16(0);
  size_t at = 12 + 16 * tables.size();
  std::string dir, body;
  for (const auto& [tag, data] : tables) {
    dir += tag + u32(0) + u32(static_cast<uint32_t>(at + body.size())) + u32(static_cast<uint32_t>(data.size()));
    body += data;
    while (body.size() % 4) body += '\0';
  }
  return head + dir + body;
}

// head with unitsPerEm and indexToLocFormat (52 bytes and the two trailing fields).
inline std::string head(int upem, int longLoca = 0) {
  return u32(0x00010000) + u32(0x00010000) + u32(0) + u32(0x5F0F3CF5) + u16(0) + u16(upem) + std::string(16, '\0') +
         u16(0) + u16(0) + u16(1000) + u16(1000) + u16(0) + u16(3) + u16(2) + u16(longLoca) + u16(0);
}
inline std::string maxp(int glyphs) { return u32(0x00005000) + u16(glyphs); }
inline std::string hhea(int longMetrics) { return std::string(34, '\0') + u16(longMetrics); }

// A cmap of the given subtables: (platform, encoding, subtable bytes).
struct Sub {
  int platform, encoding;
  std::string data;
};
inline std::string cmap(const std::vector<Sub>& subs) {
  std::string out = u16(0) + u16(static_cast<int>(subs.size())), body;
  size_t at = 4 + 8 * subs.size();
  for (const Sub& s : subs) {
    out += u16(s.platform) + u16(s.encoding) + u32(static_cast<uint32_t>(at + body.size()));
    body += s.data;
  }
  return out + body;
}
// Format 0 subtable mapping code c to glyphs[c].
inline std::string format0(const std::vector<int>& glyphs) {
  std::string t = u16(0) + u16(262) + u16(0);
  for (int c = 0; c < 256; c++) t += u8(c < static_cast<int>(glyphs.size()) ? glyphs[c] : 0);
  return t;
}
// Format 4 from segments (start, end, delta) with idRangeOffset 0, plus the 0xFFFF segment.
struct Seg {
  int start, end, delta;
};
inline std::string format4(std::vector<Seg> segs) {
  segs.push_back({0xFFFF, 0xFFFF, 1});
  int n = static_cast<int>(segs.size());
  std::string t = u16(4) + u16(16 + 8 * n) + u16(0) + u16(2 * n) + u16(0) + u16(0) + u16(0);
  for (auto& s : segs) t += u16(s.end);
  t += u16(0);
  for (auto& s : segs) t += u16(s.start);
  for (auto& s : segs) t += u16(s.delta);
  for (int i = 0; i < n; i++) t += u16(0);
  return t;
}

// A simple glyph: contours of (x, y, on) points in absolute font units.
struct Pt {
  int x, y;
  bool on;
};
inline std::string simpleGlyph(const std::vector<std::vector<Pt>>& contours) {
  std::string t = u16(static_cast<int>(contours.size())) + u16(0) + u16(0) + u16(0) + u16(0);
  int end = -1;
  std::vector<Pt> all;
  for (auto& c : contours) {
    end += static_cast<int>(c.size());
    t += u16(end);
    all.insert(all.end(), c.begin(), c.end());
  }
  t += u16(0);  // no instructions
  for (auto& p : all) t += u8(p.on ? 1 : 0);
  int x = 0, y = 0;
  std::string xs, ys;
  for (auto& p : all) xs += u16(p.x - x), x = p.x;
  for (auto& p : all) ys += u16(p.y - y), y = p.y;
  return t + xs + ys;
}

// glyf and loca (long) from glyph data; an empty string is an empty glyph.
inline std::pair<std::string, std::string> glyfLoca(const std::vector<std::string>& glyphs) {
  std::string glyf, loca;
  for (auto& g : glyphs) {
    loca += u32(static_cast<uint32_t>(glyf.size()));
    glyf += g;
    while (glyf.size() % 4) glyf += '\0';
  }
  loca += u32(static_cast<uint32_t>(glyf.size()));
  return {glyf, loca};
}

// A TrueType font of the glyphs with advances, 1000 units per em unless given.
inline std::string trueType(const std::vector<std::string>& glyphs, const std::vector<int>& advances,
                            const std::string& cmapTable, int upem = 1000) {
  auto [glyf, loca] = glyfLoca(glyphs);
  std::string hmtx;
  for (int a : advances) hmtx += u16(a) + u16(0);
  return sfnt({{"head", head(upem, 1)}, {"maxp", maxp(static_cast<int>(glyphs.size()))}, {"cmap", cmapTable},
               {"loca", loca}, {"glyf", glyf}, {"hhea", hhea(static_cast<int>(advances.size()))}, {"hmtx", hmtx}});
}

// A DICT integer operand (5-byte form, so sizes never change).
inline std::string dictInt(int32_t v) { return u8(29) + u32(static_cast<uint32_t>(v)); }
// An INDEX of the items (offSize 4).
inline std::string cffIndex(const std::vector<std::string>& items) {
  if (items.empty()) return u16(0);
  std::string t = u16(static_cast<int>(items.size())) + u8(4), data;
  uint32_t off = 1;
  t += u32(off);
  for (auto& i : items) {
    data += i;
    off += static_cast<uint32_t>(i.size());
    t += u32(off);
  }
  return t + data;
}
// A one-font name-keyed CFF: charstrings (glyph 0 first), Private DICT operators (without
// Subrs), local and global subroutines, extra Top DICT bytes.
inline std::string cff(const std::vector<std::string>& charStrings, const std::string& privateOps = "",
                       const std::vector<std::string>& subrs = {}, const std::vector<std::string>& gsubrs = {},
                       const std::string& topExtra = "") {
  std::string header = u8(1) + u8(0) + u8(4) + u8(4);
  std::string names = cffIndex({"Test"});
  std::string strings = cffIndex({});
  std::string gidx = cffIndex(gsubrs);
  // Top DICT size is fixed: CharStrings (6) + Private (11) + extra.
  size_t topLen = 6 + 11 + topExtra.size();
  std::string topProbe = cffIndex({std::string(topLen, 'x')});
  size_t csAt = header.size() + names.size() + topProbe.size() + strings.size() + gidx.size();
  std::string cs = cffIndex(charStrings);
  size_t privAt = csAt + cs.size();
  std::string priv = privateOps;
  if (!subrs.empty()) priv += dictInt(static_cast<int32_t>(priv.size() + 6)) + u8(19);
  std::string top = dictInt(static_cast<int32_t>(csAt)) + u8(17) + dictInt(static_cast<int32_t>(priv.size())) +
                    dictInt(static_cast<int32_t>(privAt)) + u8(18) + topExtra;
  return header + names + cffIndex({top}) + strings + gidx + cs + priv + (subrs.empty() ? "" : cffIndex(subrs));
}

// Charstring number (Type 1 and Type 2: the 28 form for Type 2 small integers is avoided).
inline std::string num(int v) {
  if (v >= -107 && v <= 107) return u8(v + 139);
  if (v >= 108 && v <= 1131) return u8((v - 108) / 256 + 247) + u8((v - 108) % 256);
  if (v <= -108 && v >= -1131) return u8((-v - 108) / 256 + 251) + u8((-v - 108) % 256);
  return u8(255) + u32(static_cast<uint32_t>(v));
}

// Type 1 encryption (eexec key 55665, charstring key 4330) behind four zero bytes.
inline std::string encrypt(const std::string& plain, uint16_t r) {
  std::string in = std::string(4, '\0') + plain, out;
  for (unsigned char p : in) {
    unsigned char c = static_cast<unsigned char>(p ^ (r >> 8));
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace fontbuild
