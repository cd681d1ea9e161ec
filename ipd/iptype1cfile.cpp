// CFF font records: the program read once, front to back, into its stored parts. Positions are
// checked against the bytes at every read (IPByteView); counts taken from the program never
// size a write past the glyph count or the 256 codes.
#include "ipd/iptype1cfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipdmutil.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontbytes.h"
#include "ipd/iprawfont.h"
#include "ipd/iptype1cparse.h"

namespace {

#include "ipd/iptype1cdata.inc"

// Operands a DICT may gather before its operator; characters of a real.
constexpr size_t kDictOperands = 201;
// Digits past this many are dropped, but their nibbles are still consumed, so a long real cannot
// overrun the buffer or leave the decoder in the middle of a number.
constexpr int kRealChars = 29;
// The first longer name ends the name list. The position of the next INDEX is unaffected, since it
// comes from the offsets.
constexpr size_t kMaxName = 127;

// The pointer returned goes into the vector, so appending another entry can invalidate it.
const CFFDictValue* findIn(const std::vector<CFFDictValue>& entries, const char* key) {
  for (const CFFDictValue& e : entries)
    if (strcmp(e.key, key) == 0) return &e;
  return nullptr;
}

// The operator's name and value kind (0 int, 1 real, 2 bool, 3 array, 4 delta ints, 5 delta
// reals, 6 Private pair, 7 ROS); null for an operator the format does not define.
struct OpInfo {
  // A string literal. CFFDict::set keeps the pointer as the entry's key, so the text must outlive
  // every dict.
  const char* name;
  // This kind steers decoding and can differ from the one stored: 4 and 5 are stored as plain
  // arrays (3), while 6 and 7 are split into several int entries.
  uint8_t kind;
};
// Two-byte operators (12 x) are numbered 1200 + x, so 12 7 becomes 1207, FontMatrix. Plain 12 has
// no case because it is the escape byte.
OpInfo opInfo(int op) {
  switch (op) {
    case 0: return {"version", 0};
    case 1: return {"Notice", 0};
    case 2: return {"FullName", 0};
    case 3: return {"FamilyName", 0};
    case 4: return {"Weight", 0};
    case 5: return {"FontBBox", 3};
    case 6: return {"BlueValues", 4};
    case 7: return {"OtherBlues", 4};
    case 8: return {"FamilyBlues", 4};
    case 9: return {"FamilyOtherBlues", 4};
    case 10: return {"StdHW", 3};
    case 11: return {"StdVW", 3};
    case 13: return {"UniqueID", 0};
    case 14: return {"XUID", 3};
    case 15: return {"charset", 0};
    case 16: return {"Encoding", 0};
    case 17: return {"CharStrings", 0};
    case 18: return {"Private", 6};
    case 19: return {"Subrs", 0};
    case 20: return {"defaultWidthX", 1};
    case 21: return {"nominalWidthX", 1};
    case 1200: return {"Copyright", 0};
    case 1201: return {"isFixedPitch", 2};
    case 1202: return {"ItalicAngle", 1};
    case 1203: return {"UnderlinePosition", 1};
    case 1204: return {"UnderlineThickness", 1};
    case 1205: return {"PaintType", 0};
    case 1206: return {"CharstringType", 0};
    case 1207: return {"FontMatrix", 3};
    case 1208: return {"StrokeWidth", 1};
    case 1209: return {"BlueScale", 1};
    case 1210: return {"BlueShift", 1};
    case 1211: return {"BlueFuzz", 1};
    case 1212: return {"StemSnapH", 5};
    case 1213: return {"StemSnapV", 5};
    case 1214: return {"ForceBold", 2};
    case 1217: return {"LanguageGroup", 0};
    case 1218: return {"ExpansionFactor", 1};
    case 1219: return {"initialRandomSeed", 0};
    case 1220: return {"SyntheticBase", 0};
    case 1221: return {"PostScript", 0};
    case 1222: return {"BaseFontName", 0};
    case 1223: return {"BaseFontBlend", 3};
    case 1230: return {"ROS", 7};
    case 1231: return {"CIDFontVersion", 1};
    case 1232: return {"CIDFontRevision", 1};
    case 1233: return {"CIDFontType", 0};
    case 1234: return {"CIDCount", 0};
    case 1235: return {"UIDBase", 0};
    case 1236: return {"FDArray", 0};
    case 1237: return {"FDSelect", 0};
    case 1238: return {"FontName", 0};
    default: return {nullptr, 0};
  }
}

// Decodes the DICT bytes [at, at + length) into dict. False for a DICT outside the bytes or
// with more operands than the decoder holds.
bool decodeDict(IPByteView& v, size_t at, size_t length, CFFDict* dict) {
  // With the whole DICT known to lie inside the bytes, the reads below need to compare only
  // against end.
  if (!v.has(at, length)) return false;
  std::vector<double> ops;
  // Grows and is cleared together with ops, so isReal[0] exists whenever ops is not empty.
  std::vector<bool> isReal;
  size_t p = at;
  const size_t end = at + length;
  while (p < end) {
    const uint8_t b0 = v.p[p++];
    // Bytes 22 to 27 and 31 are no operators of the format. They are taken as unknown ones, so
    // opInfo gives no name and the operands before them are dropped.
    if (b0 <= 21 || (b0 >= 22 && b0 <= 27) || b0 == 31) {
      int op = b0;
      if (b0 == 12) {
        // An escape as the last byte ends the DICT normally, and the entries decoded so far stay.
        if (p >= end) break;
        op = 1200 + v.p[p++];
      }
      const OpInfo info = opInfo(op);
      if (info.name) {
        switch (info.kind) {
          case 0:
            // The value is the first operand, and further ones are ignored. An operand written as
            // a real keeps kind 1 even for an int operator.
            if (!ops.empty()) dict->set(info.name, isReal[0] ? 1 : 0, {ops[0]});
            break;
          case 1:
            if (!ops.empty()) dict->set(info.name, 1, {ops[0]});
            break;
          case 2:
            if (!ops.empty()) dict->set(info.name, 2, {ops[0] != 0 ? 1.0 : 0.0});
            break;
          case 3:
            // Stored even without operands. An empty list can therefore replace a default, which
            // is why the loader checks the sizes of FontBBox and FontMatrix after decoding.
            dict->set(info.name, 3, ops);
            break;
          case 4:
          case 5: {
            std::vector<double> acc;
            double sum = 0;
            // Operands are differences, the stored values are running totals: 10 5 20 becomes 10
            // 15 35. Code that writes them out again has to form the differences anew. For kind 4
            // each stored total loses its fraction, but sum keeps it.
            for (double d : ops) {
              sum += d;
              acc.push_back(info.kind == 4 ? static_cast<double>(static_cast<int64_t>(sum)) : sum);
            }
            dict->set(info.name, 3, acc);
            break;
          }
          case 6:
            // The operator carries the size first and the offset second. They become two entries,
            // so callers must look up both.
            if (ops.size() >= 2) {
              dict->set("PrivateSize", 0, {ops[0]});
              dict->set("Private", 0, {ops[1]});
            }
            break;
          case 7:
            if (ops.size() >= 3) {
              // Registry and Ordering are string ids, not text; ipType1cRecordString resolves
              // them.
              dict->set("Registry", 0, {ops[0]});
              dict->set("Ordering", 0, {ops[1]});
              dict->set("Supplement", 0, {ops[2]});
            }
            break;
        }
      }
      // An operator uses up all operands, known or not, so leftovers cannot slip into the next
      // entry.
      ops.clear();
      isReal.clear();
      continue;
    }
    // Tested before the operand is decoded: 201 operands fit, and the next one fails the DICT.
    if (ops.size() >= kDictOperands) return false;
    double value = 0;
    bool real = false;
    if (b0 >= 32 && b0 <= 246) {
      // One byte covers -107 to 107, with byte 139 standing for 0.
      value = b0 - 139;
    } else if (b0 >= 247 && b0 <= 250) {
      if (p >= end) return false;
      // Covers 108 to 1131: bytes 248 10 give 1 * 256 + 10 + 108 = 374.
      value = (b0 - 247) * 256 + v.p[p++] + 108;
    } else if (b0 >= 251 && b0 <= 254) {
      if (p >= end) return false;
      // The negative mirror, -108 to -1131: bytes 252 10 give -256 - 10 - 108 = -374.
      value = -(b0 - 251) * 256 - v.p[p++] - 108;
    } else if (b0 == 28) {
      if (p + 2 > end) return false;
      // The cast to int16_t restores the sign: FF FE is -2, not 65534.
      value = static_cast<int16_t>(v.p[p] << 8 | v.p[p + 1]);
      p += 2;
    } else if (b0 == 29) {
      if (p + 4 > end) return false;
      // The bytes are shifted as unsigned values, because a high byte of 128 or more would
      // overflow a signed int.
      value = static_cast<int32_t>(static_cast<uint32_t>(v.p[p]) << 24 | static_cast<uint32_t>(v.p[p + 1]) << 16 |
                                   static_cast<uint32_t>(v.p[p + 2]) << 8 | v.p[p + 3]);
      p += 4;
    } else if (b0 == 30) {
      // A real is packed as two nibbles a byte, high nibble first, up to the end nibble 15. Bytes
      // 1E E2 A2 5F read as "-2.25": 1E is the operator byte, E the minus sign, A the point and F
      // the end. Without an end nibble the number stops with the DICT.
      char text[kRealChars + 1];
      int n = 0;
      bool done = false;
      while (!done && p < end) {
        const uint8_t byte = v.p[p++];
        for (int half = 0; half < 2 && !done; half++) {
          const int nib = half == 0 ? byte >> 4 : byte & 15;
          const char* piece = "";
          static const char* const kNib[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "E", "E-", "", "-"};
          if (nib == 15) done = true;
          else piece = kNib[nib];
          for (const char* c = piece; *c; c++)
            if (n < kRealChars) text[n++] = *c;
        }
      }
      text[n] = 0;
      value = strtod(text, nullptr);
      real = true;
    } else {
      continue;  // 255 and the reserved bytes
    }
    ops.push_back(value);
    isReal.push_back(real);
  }
  return true;
}

// Offsets count from 1 and there is one more than entries: entry i starts at dataAt + offsets[i]
// and runs to dataAt + offsets[i + 1]. For count 0 the offsets stay empty, so entry() must not be
// called.
struct Index {
  uint32_t count = 0;
  int offSize = 0;
  std::vector<uint32_t> offsets;
  size_t dataAt = 0;  // position before the first data byte
  size_t end = 0;
};

// Reads an INDEX head and its offsets at `at`. 0, 1 for an offSize outside 1 to 4, 2 for an
// INDEX outside the bytes.
int readIndex(IPByteView& v, size_t at, Index* ix) {
  *ix = Index();
  ix->count = v.u16(at);
  if (v.bad) return 2;
  if (ix->count == 0) {
    // An empty INDEX is just its two count bytes, with no offSize and no offsets.
    ix->end = at + 2;
    return 0;
  }
  ix->offSize = v.u8(at + 2);
  if (v.bad) return 2;
  if (ix->offSize < 1 || ix->offSize > 4) return 1;
  // For count 3 and offSize 2 this is 4 * 2 = 8 bytes. The data then begins at `at` + 11 and
  // dataAt is `at` + 10, so that offset 1 lands on the first data byte.
  const size_t offBytes = (static_cast<size_t>(ix->count) + 1) * static_cast<size_t>(ix->offSize);
  if (!v.has(at + 3, offBytes)) return 2;
  ix->offsets.resize(ix->count + 1);
  for (uint32_t i = 0; i <= ix->count; i++)
    ix->offsets[i] = v.uN(at + 3 + static_cast<size_t>(i) * static_cast<size_t>(ix->offSize), ix->offSize);
  ix->dataAt = at + 3 + offBytes - 1;
  // Taken from the last offset without a check against the bytes; whoever reads on from here has
  // to check that position.
  ix->end = ix->dataAt + ix->offsets[ix->count];
  return 0;
}

// Entry i's bytes; false when its offsets run backwards or leave the bytes.
bool entry(IPByteView& v, const Index& ix, uint32_t i, std::string* out) {
  // Needs i < count. An entry of length 0 succeeds with an empty string, and on failure out is
  // left as it was.
  const uint32_t a = ix.offsets[i], b = ix.offsets[i + 1];
  if (a < 1 || b < a || !v.has(ix.dataAt + a, b - a)) return false;
  out->assign(reinterpret_cast<const char*>(v.p + ix.dataAt + a), b - a);
  return true;
}

// Equal neighbours pass, since an empty entry is legal; an offset of 0 does not.
bool offsetsAscend(const Index& ix) {
  for (uint32_t i = 0; i < ix.count; i++)
    if (ix.offsets[i] < 1 || ix.offsets[i + 1] < ix.offsets[i]) return false;
  return true;
}

// Frees the half-built record, so the loader's error exits go through here once the record exists.
// Code 0 means a callee has already set the error, which must not be overwritten.
CFFFontRecord* fail(CFFFontRecord* rec, int code, const char* message) {
  if (code) IP_ERR(code, message);
  delete rec;
  return nullptr;
}

// A table of subroutines at `at`: none for count 0, offsets going backwards or data outside.
// False only for a bad offSize.
bool readSubrs(IPByteView& v, size_t at, CFFIndexData* out) {
  Index ix;
  const int rc = readIndex(v, at, &ix);
  if (rc == 1) return false;
  if (rc || ix.count == 0) return true;
  out->offSize = ix.offSize;
  if (!offsetsAscend(ix)) return true;
  // Items are gathered aside and handed over only when complete. Type 2 charstrings bias
  // subroutine numbers by the table's count, so a shortened table would make calls reach the wrong
  // subroutine.
  std::vector<std::string> items(ix.count);
  for (uint32_t i = 0; i < ix.count; i++)
    if (!entry(v, ix, i, &items[i])) return true;
  out->items = std::move(items);
  return true;
}

// Falls back to def for values outside the int32 range, where the cast would be undefined.
// Fractions are cut off.
int32_t intOf(const CFFDict& d, const char* key, int32_t def) {
  const double x = d.number(key, def);
  if (x < -2147483647.0 || x > 2147483647.0) return def;
  return static_cast<int32_t>(x);
}

// One Private DICT (defaults first) with its local subroutines. False for a bad Subrs offSize.
bool loadPrivate(IPByteView& v, int32_t offset, int32_t size, CFFDict* priv, CFFIndexData* subrs) {
  // The defaults go in before decoding, so entries of the DICT replace them and lookups find a
  // value even when the font has no Private DICT.
  priv->set("BlueScale", 1, {0.039625});
  priv->set("BlueShift", 0, {7});
  priv->set("BlueFuzz", 0, {1});
  priv->set("ForceBold", 2, {0});
  priv->set("LanguageGroup", 0, {0});
  priv->set("ExpansionFactor", 1, {0.06});
  priv->set("initialRandomSeed", 0, {0});
  priv->set("defaultWidthX", 1, {0});
  priv->set("nominalWidthX", 1, {0});
  if (size <= 0 || offset < 0) return true;
  // An undecodable DICT is no error: entries set before the failure stay and there are no local
  // subroutines.
  if (!decodeDict(v, static_cast<size_t>(offset), static_cast<size_t>(size), priv)) return true;
  const CFFDictValue* s = priv->find("Subrs");
  if (!s || s->values.empty()) return true;
  // Subrs counts from the start of the Private DICT, not of the program: Private at 2000 with
  // Subrs 120 puts the table at 2120. Adding as doubles avoids integer overflow before the range
  // test.
  const double at = static_cast<double>(offset) + s->values[0];
  if (at < 0 || at > static_cast<double>(v.n)) return true;
  if (!readSubrs(v, static_cast<size_t>(at), subrs)) {
    IP_ERR(KVO_ERR_READ, "Offsize invalid for subrs");
    return false;
  }
  return true;
}

}  // namespace

const CFFDictValue* CFFDict::find(const char* key) const { return findIn(entries, key); }

// An entry with an empty value list counts as missing and gives def.
double CFFDict::number(const char* key, double def) const {
  const CFFDictValue* e = find(key);
  return e && !e->values.empty() ? e->values[0] : def;
}

// Replacing in place keeps each key unique, so an operator given twice ends with its last value.
// The key pointer is stored, not its text, so pass a literal or something that lives as long.
void CFFDict::set(const char* key, uint8_t kind, std::vector<double> values) {
  for (CFFDictValue& e : entries)
    if (strcmp(e.key, key) == 0) {
      e.kind = kind;
      e.values = std::move(values);
      return;
    }
  entries.push_back(CFFDictValue{key, kind, std::move(values)});
}

// The record holds copies, so data may be freed after the return; the caller releases the record
// with ipType1cFreeFontFile. wantedName picks one font of the program, while type1Kind affects
// just the scale and the marks on the single font DICT. Null data is treated as length 0.
CFFFontRecord* ipType1cLoadFontBytes(const uint8_t* data, size_t length, const char* wantedName, bool type1Kind) {
  CFFFontRecord* rec = new (std::nothrow) CFFFontRecord();
  if (!rec) return IP_ERR(KVO_ERR_MEMORY, "ipType1cLoadFontFile"), nullptr;
  IPByteView v;
  v.p = data;
  v.n = data ? length : 0;
  // 1. Header.
  rec->headerOffSize = v.u8(3);
  // The Name INDEX starts where the header says it ends, so longer headers are stepped over.
  const size_t hdrSize = v.u8(2);
  if (v.bad) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
  // 2. Name INDEX.
  Index ix;
  if (readIndex(v, hdrSize, &ix) || ix.count == 0) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
  rec->nameOffSize = ix.offSize;
  for (uint32_t i = 0; i < ix.count; i++) {
    std::string name;
    if (!entry(v, ix, i, &name)) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
    if (name.size() > kMaxName) break;
    rec->names.push_back(name.c_str());  // C strings: cut at a zero byte
  }
  // Keeps names[fontIndex] valid even if the first name was too long to be taken.
  if (rec->names.empty()) rec->names.push_back("");
  rec->fontIndex = 0;
  if (wantedName) {
    // An exact match wins wherever it stands. Otherwise the first name that is equal after
    // kvoSkipSubsetPrefix on both sides is taken, and failing that, font 0.
    int32_t exact = -1, prefixed = -1;
    for (size_t i = 0; i < rec->names.size(); i++) {
      if (exact < 0 && rec->names[i] == wantedName) exact = static_cast<int32_t>(i);
      if (prefixed < 0 && strcmp(kvoSkipSubsetPrefix(rec->names[i].c_str()), kvoSkipSubsetPrefix(wantedName)) == 0)
        prefixed = static_cast<int32_t>(i);
    }
    rec->fontIndex = exact >= 0 ? exact : prefixed >= 0 ? prefixed : 0;
  }
  // 3. Top DICT INDEX.
  size_t at = ix.end;
  // readIndex resets ix, so the end of the previous INDEX has to be saved in `at` first.
  if (readIndex(v, at, &ix) || ix.count == 0) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
  rec->topOffSize = ix.offSize;
  // These defaults also guarantee that the lookups of FontBBox and FontMatrix further down do not
  // return null.
  rec->top.set("isFixedPitch", 2, {0});
  rec->top.set("ItalicAngle", 1, {0});
  rec->top.set("UnderlinePosition", 1, {-100});
  rec->top.set("UnderlineThickness", 1, {50});
  rec->top.set("PaintType", 0, {0});
  rec->top.set("CharstringType", 0, {2});
  rec->top.set("FontMatrix", 3, {0.001, 0, 0, 0.001, 0, 0});
  rec->top.set("FontBBox", 3, {0, 0, 0, 0});
  rec->top.set("StrokeWidth", 1, {0});
  {
    // The Top DICTs run parallel to the names; if there are fewer of them than names, the first
    // one stands in.
    const uint32_t pick = static_cast<uint32_t>(rec->fontIndex) < ix.count ? static_cast<uint32_t>(rec->fontIndex) : 0;
    std::string bytes;
    if (!entry(v, ix, pick, &bytes)) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
    // A view of its own over the copied DICT, with positions starting at 0.
    IPByteView dv;
    dv.p = reinterpret_cast<const uint8_t*>(bytes.data());
    dv.n = bytes.size();
    if (!decodeDict(dv, 0, bytes.size(), &rec->top)) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
  }
  // A FontBBox or FontMatrix given with too few values falls back to the defaults.
  if (rec->top.find("FontBBox")->values.size() < 4) rec->top.set("FontBBox", 3, {0, 0, 0, 0});
  if (rec->top.find("FontMatrix")->values.size() < 6) rec->top.set("FontMatrix", 3, {0.001, 0, 0, 0.001, 0, 0});
  at = ix.end;
  // 4. String INDEX (a bad offSize: no strings).
  int rc = readIndex(v, at, &ix);
  if (rc == 2) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
  if (rc == 0 && ix.count > 0) {
    rec->stringOffSize = ix.offSize;
    for (uint32_t i = 0; i < ix.count; i++) {
      std::string s;
      // A bad string becomes an empty one instead of being skipped: string i answers to id 391 +
      // i, and a gap would shift all later ids.
      if (!entry(v, ix, i, &s)) s.clear();
      rec->strings.push_back(s.c_str());
    }
  }
  if (rc == 1) ix.end = at + 3;  // nothing more can be known of its size
  at = ix.end;
  // 5. Global Subr INDEX.
  if (!readSubrs(v, at, &rec->gsubrs)) rec->gsubrs = CFFIndexData();
  // 6. CharStrings.
  const int32_t csAt = intOf(rec->top, "CharStrings", -1);
  if (csAt <= 0) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
  rc = readIndex(v, static_cast<size_t>(csAt), &ix);
  if (rc == 1) return fail(rec, KVO_ERR_READ, "Offsize invalid for charstrings");
  if (rc || ix.count == 0) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
  rec->charStrings.offSize = ix.offSize;
  rec->glyphCount = static_cast<int32_t>(ix.count);
  rec->charStrings.items.resize(ix.count);
  for (uint32_t i = 0; i < ix.count; i++) {
    // Stricter than for subroutines: a glyph whose charstring is empty or outside the bytes fails
    // the whole font, so in a finished record each glyph has bytes.
    if (ix.offsets[i + 1] < ix.offsets[i]) return fail(rec, KVO_ERR_RANGE, "OffsetArray values inconsistent");
    if (ix.offsets[i + 1] == ix.offsets[i] || !entry(v, ix, i, &rec->charStrings.items[i]))
      return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
  }
  const size_t glyphs = ix.count;
  // 7. charset, bounded by the glyph count.
  rec->charset.assign(glyphs, 0);
  const int32_t cs = intOf(rec->top, "charset", 0);
  // Values 0 to 2 name predefined charsets and are not positions. The bounds 166, 87 and 229 keep
  // the lookups within those charsets; glyphs beyond them get 0.
  if (cs <= 2) {
    for (size_t g = 0; g < glyphs; g++) {
      if (cs == 1) rec->charset[g] = g < 166 ? kExpertCharset[g] : 0;
      else if (cs == 2) rec->charset[g] = g < 87 ? kExpertSubsetCharset[g] : 0;
      else rec->charset[g] = g < 229 ? static_cast<int32_t>(g) : 0;
    }
  } else {
    size_t p = static_cast<size_t>(cs);
    const uint8_t format = v.u8(p++);
    if (v.bad || format > 2) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
    // Glyph 0 is not stored in a charset; it keeps the 0 assigned above.
    size_t g = 1;
    while (g < glyphs) {
      if (format == 0) {
        rec->charset[g++] = v.u16(p);
        p += 2;
      } else {
        const int32_t first = v.u16(p);
        // nLeft does not count the first glyph: first 34 with nLeft 2 fills three glyphs with 34,
        // 35 and 36. Each range thus advances g by at least one, and the loop ends.
        const int32_t nLeft = format == 1 ? v.u8(p + 2) : v.u16(p + 2);
        p += format == 1 ? 3 : 4;
        for (int32_t k = 0; k <= nLeft && g < glyphs; k++) rec->charset[g++] = first + k;
      }
      if (v.bad) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
    }
  }
  // 8. Encoding (name-keyed), bounded by the 256 codes and the glyph count.
  const int32_t enc = intOf(rec->top, "Encoding", 0);
  // 0 and 1 name the predefined encodings, so just the kind is recorded and the code table is left
  // unfilled.
  if (enc <= 0) rec->encodingKind = 0;
  else if (enc == 1) rec->encodingKind = 1;
  else {
    rec->encodingKind = 2;
    size_t p = static_cast<size_t>(enc);
    const uint8_t format = v.u8(p++);
    const int n = v.u8(p++);
    if (v.bad) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
    // Glyph 0 has no code in the program; codes are dealt out from glyph 1 in glyph order.
    int32_t g = 1;
    if (format & 1) {
      for (int r = 0; r < n; r++) {
        const int first = v.u8(p), nLeft = v.u8(p + 1);
        p += 2;
        if (v.bad) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
        // A range hands consecutive codes to consecutive glyphs: first 65 with nLeft 2 maps 65, 66
        // and 67 to the next three. Codes past 255 are dropped without using up a glyph.
        for (int k = 0; k <= nLeft && first + k < 256 && g < static_cast<int32_t>(glyphs); k++)
          rec->encoding[first + k] = g++;
      }
    } else {
      for (int k = 0; k < n && g < static_cast<int32_t>(glyphs); k++, g++) {
        const uint8_t code = v.u8(p++);
        if (v.bad) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
        // If a code is listed twice, the later glyph wins.
        rec->encoding[code] = g;
      }
    }
  }
  // 9. FDSelect (format 0 or 3; other formats leave none).
  const int32_t fds = intOf(rec->top, "FDSelect", 0);
  if (fds > 0) {
    KVOChain* chain = kvoChainCreate(4096);
    if (!chain) return fail(rec, KVO_ERR_MEMORY, "ipType1cLoadFontFile");
    // Reading through a copy keeps a failure in this optional table from marking v as bad for the
    // steps after it.
    IPByteView fv = v;
    uint8_t* sel = ipType1cReadFDSelect(fv, static_cast<size_t>(fds), static_cast<int32_t>(glyphs), chain);
    // Copied into the record before the chain handed to the reader is freed.
    if (sel) rec->fdSelect.assign(sel, sel + glyphs);
    kvoChainFree(chain);
    // A font without a usable FDSelect still loads, so an error left by the reader must not reach
    // the caller.
    kvoClearError();
  }
  // 10. Font DICTs and their Private DICTs.
  const int32_t fdArray = intOf(rec->top, "FDArray", 0);
  if (fdArray > 0) {
    rc = readIndex(v, static_cast<size_t>(fdArray), &ix);
    if (rc == 1) return fail(rec, KVO_ERR_READ, "Offsize invalid for Font dict Index");
    if (rc || ix.count == 0) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
    // The three arrays share one index, the font DICT number that fdSelect holds for each glyph,
    // and must stay the same length.
    rec->fontDicts.resize(ix.count);
    rec->privates.resize(ix.count);
    rec->localSubrs.resize(ix.count);
    for (uint32_t i = 0; i < ix.count; i++) {
      std::string bytes;
      if (!entry(v, ix, i, &bytes)) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
      IPByteView dv;
      dv.p = reinterpret_cast<const uint8_t*>(bytes.data());
      dv.n = bytes.size();
      if (!decodeDict(dv, 0, bytes.size(), &rec->fontDicts[i].dict)) return fail(rec, KVO_ERR_PARSE, "Cannot parse font file");
      const CFFDict& fd = rec->fontDicts[i].dict;
      // Without both entries the size is 0, and loadPrivate then leaves the defaults.
      const int32_t size = fd.has("Private") && fd.has("PrivateSize") ? intOf(fd, "PrivateSize", 0) : 0;
      if (!loadPrivate(v, intOf(fd, "Private", 0), size, &rec->privates[i], &rec->localSubrs[i])) return fail(rec, 0, nullptr);
    }
    // FDSelect values past the font DICTs name none: font DICT 0.
    for (uint8_t& s : rec->fdSelect)
      if (s >= ix.count) s = 0;
  } else {
    // A program without FDArray gets one font DICT at index 0, with the Private DICT named by the
    // Top DICT. Code that works by font DICT then needs no separate case.
    rec->fontDicts.resize(1);
    rec->privates.resize(1);
    rec->localSubrs.resize(1);
    if (type1Kind) {
      rec->fontDicts[0].fromProgram = 1;
      rec->fontDicts[0].used = 1;
    }
    const int32_t size = rec->top.has("Private") ? intOf(rec->top, "PrivateSize", 0) : 0;
    if (!loadPrivate(v, intOf(rec->top, "Private", 0), size, &rec->privates[0], &rec->localSubrs[0])) return fail(rec, 0, nullptr);
  }
  // 11. Scale.
  rec->scale = 1.0f;
  const CFFDictValue* fm = rec->top.find("FontMatrix");
  // Relates the font's units to the usual 1000 per em: a FontMatrix of 0.001 gives 1, and 1/2048
  // gives 2.048. The size check after decoding ensures values[0] exists, and a 0 there keeps the
  // scale at 1.
  if (type1Kind && fm && fm->values[0] != 0) rec->scale = static_cast<float>(0.001 / fm->values[0]);
  return rec;
}

// BaseFont chooses the font within the program. A missing name or stream gives null without an
// error being set here.
CFFFontRecord* ipType1cLoadFontFile(IPDoc* doc, IPStream* stream, IPFont* font) {
  (void)doc;
  const char* base = font && font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
  if (!base || !stream) return nullptr;
  size_t length = 0;
  uint8_t* bytes = loadFontToBuffer(stream, &length);
  if (!bytes) return nullptr;
  CFFFontRecord* rec = ipType1cLoadFontBytes(bytes, length, base, ipType1cIsType1Kind(font));
  // Safe at this point because the record keeps no pointers into the buffer.
  free(bytes);
  return rec;
}

void ipType1cFreeFontFile(CFFFontRecord* record) { delete record; }

bool ipType1cIsType1Kind(const IPFont* font) {
  return font && font->rawFont && (font->rawFont->kind == IP_RAW_TYPE1 || font->rawFont->kind == IP_RAW_TYPE1C);
}

// Ids 0 to 390 are the standard strings and work without a record; 391 is the program's first own
// string. Those pointers belong to the record and end with it. Negative ids and ids past the last
// string give null.
const char* ipType1cRecordString(const CFFFontRecord* record, int32_t sid) {
  if (sid < 0) return nullptr;
  if (sid < 391) return ipType1cStdString(sid);
  if (!record || static_cast<size_t>(sid - 391) >= record->strings.size()) return nullptr;
  return record->strings[static_cast<size_t>(sid - 391)].c_str();
}
