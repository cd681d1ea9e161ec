// Colour values: kind names, device colours, colour-space parsing (names, ColorSpace
// resources and arrays of every family), the colour operators of content streams, resolution
// to a device colour (tint transforms of every function type, ICC alternates, Lab, Indexed
// tables converted down the base chain), conversions between device kinds, comparison and
// copies. Base colours, tables, the stored space objects and the blocks of components past the
// fourth come from the document's arena and live as long as the document; resolution writes
// its evaluated values into the base records of the chain (each base owns its block, made when
// the space is parsed), and local copies written on the way get room of their own on the
// stack. Colour-space nesting is bounded (kMaxSpaceDepth) so a space that names itself ends
// with an error. One thread per document.
#include "ipd/ipcolor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "global/kvoChainBuff.h"
#include "global/kvoColor.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcontent.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipfunction.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipopsupport.h"
#include "ipd/ippage.h"
#include "ipd/ipplacepage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipstring.h"

namespace {
// One row of the name table below; both strings are literals, so the accessors can hand them out
// without copying.
struct KindNames {
  const char* longName;
  const char* shortName;
};
// Indexed directly by the kind value, so the rows must stay in the numeric order of the IP_COLOUR_
// kinds; a row put in the middle would rename each kind after it. CalCMYK and Shade have a long
// name but "Bad" as the short one.
const KindNames kKinds[] = {
    {"Bad Space", "Bad"},   {"DeviceGray", "Gray"},   {"DeviceRGB", "RGB"},     {"DeviceCMYK", "CMYK"},
    {"CalGray", "CalGray"}, {"CalRGB", "CalRGB"},     {"CalCMYK", "Bad"},       {"Lab", "Lab"},
    {"ICCBased", "ICCBased"}, {"Separation", "Separation"}, {"DeviceN", "DeviceN"}, {"Indexed", "Indexed"},
    {"Pattern", "Pattern"}, {"Shade", "Bad"},
};
// Bound for the lookups by kind: a value at or past it gets a fixed fallback string instead of
// reading beyond the table.
constexpr int kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

// Colour spaces nest a few levels in real files (Indexed over ICCBased over Lab); deeper
// nesting is a space that names itself.
constexpr int kMaxSpaceDepth = 8;
// Highest Indexed hival: tables hold at most 256 entries.
constexpr int kMaxHival = 255;

// Holds a component to 0..1, for example 1.2 becomes 1 and -0.1 becomes 0.
float clamp01(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

// Makes the record a plain colour of the kind. The memset drops whatever it held before (base,
// tint, pattern, component block), so c must not point into the same record, and n may be at most
// 4 because no block for further components is left.
void setDevice(IPColour* colour, uint8_t kind, const float* c, int n) {
  if (!colour) return;
  memset(colour, 0, sizeof(*colour));
  colour->kind = kind;
  colour->count = static_cast<uint8_t>(n);
  for (int i = 0; i < n; i++) colour->c[i] = clamp01(c[i]);
}

// The fallback answer of resolution: gray 0, used where a colour cannot be evaluated.
void setBlack(IPColour* out) {
  const float zero = 0;
  setDevice(out, IP_COLOUR_GRAY, &zero, 1);
}

// A range test that relies on the kinds' numeric order. It takes in the Cal kinds as well as the
// Device ones, but not Lab, which follows them.
bool isDeviceKind(uint8_t kind) { return kind >= IP_COLOUR_GRAY && kind <= IP_COLOUR_CALCMYK; }
// The kinds whose components pass through a tint function to reach the base space.
bool hasTint(uint8_t kind) { return kind == IP_COLOUR_SEPARATION || kind == IP_COLOUR_DEVICEN; }

// The identity tint transform of a space whose transform is a name. Never written.
IPFunction* identityFunction() {
  // Built once, on first use, and shared by all colours that need it, so it belongs to no arena
  // and must not be freed with a space.
  static IPFunction identity = [] {
    IPFunction f{};
    f.type = IP_FUNCTION_IDENTITY;
    return f;
  }();
  return &identity;
}

// Null without a page or without its document; callers either test for that or let their
// allocation step report it.
KVOChain* docArena(IPPage* page) { return page && page->doc ? ipDocGetArena(page->doc) : nullptr; }

// May be null, and then resolution paints tint spaces black, since it evaluates them only with a
// context.
IPParseContext* contextOf(IPPage* page) { return page ? page->parser : nullptr; }

// Reports the error and returns the same code, so that a caller can record it and leave in one
// statement.
int fail(int code, const char* message) {
  IP_ERR(code, message);
  return code;
}

// As fail, with one string argument for the message's format.
int failf(int code, const char* format, const char* arg) {
  IP_ERRF(code, format, arg);
  return code;
}

// A new base colour in the document's arena, or null (4).
IPColour* newBase(IPPage* page) {
  // The record comes back zeroed, so until it is parsed its count is 0 and it has no base, table
  // or tint. Null always goes with a recorded error, which is why callers return kvoErrorCode().
  KVOChain* arena = docArena(page);
  if (!arena) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Bad colourspace");
    return nullptr;
  }
  IPColour* c = static_cast<IPColour*>(kvoChainCalloc(arena, sizeof(IPColour)));
  if (!c) IP_ERR(KVO_ERR_MEMORY, "ipColourFromSpaceObj");
  return c;
}

// Declared ahead because the parsing is mutually recursive: parseSpace calls parseArray, which
// calls parseBase for an inner space, which calls parseSpace one level deeper.
int parseSpace(IPPage* page, const IPObj* space, IPColour* colour, int depth);

// Holds a component count to 0..IP_COLOUR_MAX_COMPONENTS, the size of the local value arrays used
// throughout.
int componentLimit(int n) { return n < 0 ? 0 : (n > IP_COLOUR_MAX_COMPONENTS ? IP_COLOUR_MAX_COMPONENTS : n); }

// A new block in the arena for the colour's components past the fourth, up to the larger of
// n and its count: values for the first n, the colour's current ones after. 0 or 4.
int ownBlock(KVOChain* arena, IPColour* colour, const float* values, int n) {
  // For a colour of 6 components given n = 5, total is 6: the block's first slot takes values[4]
  // and its second keeps the colour's current sixth component.
  int total = componentLimit(n > colour->count ? n : colour->count);
  // Allocated at full room whatever the total is, so that later writes of more components fit
  // without a new block.
  float* block = arena ? static_cast<float*>(kvoChainCalloc(arena, sizeof(float) * IP_COLOUR_MORE_ROOM)) : nullptr;
  if (!block) return fail(KVO_ERR_MEMORY, "colour components");
  // A reference, not a copy: the old components are still read through the colour's present block,
  // so c.more may be replaced only after the loop.
  const IPColourValues& old = colour->c;
  for (int i = IP_COLOUR_INLINE; i < total; i++) block[i - IP_COLOUR_INLINE] = i < n ? values[i] : old[i];
  colour->c.more = block;
  return 0;
}

// Parses an element of a space array into a new base colour of the colour.
int parseBase(IPPage* page, const IPObj* element, IPColour* colour, int depth) {
  // The new record is linked before it is parsed, so a failing inner space leaves a partly filled
  // base on the chain. A null element is passed on and reported by parseSpace.
  IPColour* base = newBase(page);
  if (!base) return kvoErrorCode();
  colour->base = base;
  return parseSpace(page, element, base, depth + 1);
}

// Reads the family name from element 0, then the elements that family needs. Inner spaces become
// the colour's base chain; the colour's own kind and count are already set when an inner space
// fails.
int parseArray(IPPage* page, const IPObj* spaceObj, IPColour* colour, int depth) {
  const IPArray* array = spaceObj->u.array;
  // The space object is kept by the colour: a copy that lives with the document.
  if (KVOChain* arena = docArena(page)) {
    // Only the object record is copied, and the array it points to is shared. ipColourLoadLookup
    // later reads element 3 of that array and levelProfile element 1, so it has to stay reachable
    // after the caller's object is gone.
    IPObj* kept = static_cast<IPObj*>(kvoChainAlloc(arena, sizeof(IPObj)));
    if (!kept) return fail(KVO_ERR_MEMORY, "ipColourFromSpaceObj");
    *kept = *spaceObj;
    colour->space = kept;
  }
  int32_t n = ipArrayGetCount(array);
  IPObj* family = n > 0 ? ipArrayGet(array, 0) : nullptr;
  if (!family || family->type != IP_NAME) return fail(KVO_ERR_SYNTAX, "Name required for colorspace array");
  uint8_t count = 0;
  // The count is 0 for ICCBased, Separation and DeviceN, whose number of components is found in
  // the array by the cases below.
  uint8_t kind = ipColourKindFromName(ipNameGetStr(family->u.name), &count);
  if (kind == IP_COLOUR_BAD) return fail(KVO_ERR_SYNTAX, "Bad colorspace name");
  colour->kind = kind;
  colour->count = count;
  switch (kind) {
    case IP_COLOUR_PATTERN: {
      // A Pattern array without an underlying space gets a black gray base, so code that follows
      // the base finds a record there.
      if (n < 2) {
        IPColour* base = newBase(page);
        if (!base) return kvoErrorCode();
        ipColourSetGray(base, 0);
        colour->base = base;
        return 0;
      }
      // One for now; ipColourSetComponentsN raises it to the base's count when an uncoloured
      // pattern is chosen.
      colour->count = 1;
      return parseBase(page, ipArrayGet(array, 1), colour, depth);
    }
    case IP_COLOUR_INDEXED: {
      IPObj* hival = n > 2 ? ipArrayGet(array, 2) : nullptr;
      if (!hival || hival->type != IP_INT) return fail(KVO_ERR_TYPE_CHECK, "Integer required for /Indexed hival");
      // A table has 0 .. 255 entries after the first; a hival outside is held to that range.
      int32_t high = hival->u.i < 0 ? 0 : (hival->u.i > kMaxHival ? kMaxHival : hival->u.i);
      // The count is one more than the highest index: hival 255 gives 256, which needs the 16-bit
      // field, while -3 gives 1 and 300 gives 256.
      colour->entryCount = static_cast<uint16_t>(high + 1);
      if (int rc = parseBase(page, n > 1 ? ipArrayGet(array, 1) : nullptr, colour, depth)) return rc;
      // Each level below learns the number of entries, because convertLookup takes it from the
      // base it starts at and resolve compares it with that of the level serving the table.
      for (IPColour* b = colour->base; b; b = b->base) b->entryCount = colour->entryCount;
      return 0;
    }
    case IP_COLOUR_SEPARATION:
    case IP_COLOUR_DEVICEN: {
      // Element 1 holds the colourants: one name for Separation, an array of names for DeviceN.
      // Only the Separation branch records a colourant, so the test for "None" below concerns that
      // family.
      IPObj* names = n > 1 ? ipArrayGet(array, 1) : nullptr;
      if (kind == IP_COLOUR_SEPARATION && names && names->type == IP_NAME) {
        colour->count = 1;
        colour->colourant = ipNameGetStr(names->u.name);
      } else if (kind == IP_COLOUR_DEVICEN && names && names->type == IP_ARRAY &&
                 ipArrayGetCount(names->u.array) >= 1 &&
                 ipArrayGetCount(names->u.array) <= IP_COLOUR_MAX_COMPONENTS) {
        // The limits tested above keep this between 1 and IP_COLOUR_MAX_COMPONENTS; each name
        // stands for one input of the tint transform.
        colour->count = static_cast<uint8_t>(ipArrayGetCount(names->u.array));
      } else {
        return fail(KVO_ERR_TYPE_CHECK, "Bad entry in Sep/DevN colourspace");
      }
      // A "None" space gets a black RGB base, and its alternate space and tint are not read. A
      // resolution that asks about painting is told that nothing is painted; another one evaluates
      // without a tint function and so takes this base's values.
      if (colour->colourant && strcmp(colour->colourant, "None") == 0) {
        IPColour* base = newBase(page);
        if (!base) return kvoErrorCode();
        ipColourSetRGB(base, 0, 0, 0);
        colour->base = base;
        return 0;
      }
      // The alternate space is parsed before the tint, and a failure there ends the parse with no
      // tint set.
      if (int rc = parseBase(page, n > 2 ? ipArrayGet(array, 2) : nullptr, colour, depth)) return rc;
      IPObj* tint = n > 3 ? ipArrayGet(array, 3) : nullptr;
      if (tint && (tint->type == IP_STREAM || tint->type == IP_DICT)) {
        colour->tint = ipFunctionFromObj(contextOf(page), tint);
        // The parser may return null with no error recorded; the syntax code makes sure that the
        // caller still sees a failure.
        return colour->tint ? 0 : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_SYNTAX);
      }
      // Any name is taken as the identity transform; its text is not compared.
      if (tint && tint->type == IP_NAME) {
        colour->tint = identityFunction();
        return 0;
      }
      return fail(KVO_ERR_SYNTAX, "separation colour's array is invalid");
    }
    case IP_COLOUR_ICC: {
      // The profile's data is not opened here. Parsing needs only the stream's dictionary, and
      // levelProfile loads the bytes when a managed resolution first asks for them.
      IPObj* profile = n > 1 ? ipArrayGet(array, 1) : nullptr;
      if (!profile || profile->type != IP_STREAM || !profile->u.stream)
        return fail(KVO_ERR_SYNTAX, "Stream required for ICCBased colourspace");
      IPDict* dict = profile->u.stream->dict;
      IPObj* components = ipDictGet(dict, "N", IP_INT);
      if (!components) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MISSING_KEY;
      // Checked before the cast to the 8-bit count and because the count sizes later copies into
      // arrays of IP_COLOUR_MAX_COMPONENTS floats.
      if (components->u.i < 1 || components->u.i > IP_COLOUR_MAX_COMPONENTS)
        return fail(KVO_ERR_TYPE_CHECK, "ICCBased component count out of range");
      colour->count = static_cast<uint8_t>(components->u.i);
      // The entry is fetched raw, so an indirect Alternate arrives as a reference and is loaded by
      // hand below.
      IPDictEntry* alternate = ipDictFindEntry(dict, ipNameFromStr("Alternate"));
      if (alternate) {
        IPObj value = alternate->value;
        if (value.type == IP_REF) {
          IPObj* loaded = ipDocGetObj(page->doc, value.u.ref);
          if (!loaded) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
          value = *loaded;
        }
        // value is a local, which is fine here: an array space is copied into the arena by
        // parseArray, and a name is read only during the call.
        return parseBase(page, &value, colour, depth);
      }
      IPColour* base = newBase(page);
      if (!base) return kvoErrorCode();
      // Without an Alternate the component count picks the base: 3 gives RGB, 4 CMYK and the rest
      // gray. The base keeps the profile's count.
      base->kind = colour->count == 3 ? IP_COLOUR_RGB : colour->count == 4 ? IP_COLOUR_CMYK : IP_COLOUR_GRAY;
      base->count = colour->count;
      colour->base = base;
      return 0;
    }
    default:
      // Device, CalGray, CalRGB and Lab: the family's dictionary is not read.
      return 0;
  }
}

// Fills the colour from a name or an array. Known family names are tried first, so a ColorSpace
// resource called "RGB" or "G" is never consulted; another name is looked up in the page's
// resources.
int parseSpace(IPPage* page, const IPObj* space, IPColour* colour, int depth) {
  colour->lookup = nullptr;
  colour->resources = nullptr;
  if (!space) return fail(KVO_ERR_NO_SUCH_OBJECT, "Bad colourspace");
  // The outermost space has depth 0 and each base adds one. A resource CS0 defined as Indexed over
  // CS0 comes back here one level deeper each time and fails at depth 9 instead of recursing
  // without end.
  if (depth > kMaxSpaceDepth) return fail(KVO_ERR_LIMIT, "Colour spaces nest too deeply");
  if (space->type == IP_NAME) {
    const char* text = ipNameGetStr(space->u.name);
    uint8_t count = 0;
    uint8_t kind = ipColourKindFromName(text, &count);
    if (kind != IP_COLOUR_BAD) {
      colour->kind = kind;
      colour->count = count;
      return 0;
    }
    IPDict* holder = nullptr;
    IPObj* found = page ? ipPageFindResource(page, "ColorSpace", text, &holder) : nullptr;
    if (!found) return fail(KVO_ERR_NOT_EXIST, "Unable to locate resource for colour space");
    colour->resources = holder;
    // An alias is followed for one step only: a resource holding the name DeviceRGB works, one
    // holding the name of a further resource is an error.
    if (found->type == IP_NAME) {
      kind = ipColourKindFromName(ipNameGetStr(found->u.name), &count);
      if (kind == IP_COLOUR_BAD) return failf(KVO_ERR_SYNTAX, "Invalid CS name '%s'", text);
      colour->kind = kind;
      colour->count = count;
      return 0;
    }
    if (found->type != IP_ARRAY) return failf(KVO_ERR_SYNTAX, "Array required for colorspace '%s'", text);
    IPDict* keep = colour->resources;
    int rc = parseArray(page, found, colour, depth);
    colour->resources = keep;
    return rc;
  }
  if (space->type == IP_ARRAY) return parseArray(page, space, colour, depth);
  return 0;
}

// ---- evaluation ----

void normaliseLab(float* c) {
  c[0] /= 100.0f;
  c[1] = (c[1] + 128.0f) / 255.0f;
  c[2] = (c[2] + 128.0f) / 255.0f;
}

// Accepts null, so it can be asked of a level without a base.
bool baseIsLab(const IPColour* c) { return c && c->kind == IP_COLOUR_LAB; }

// The components of a colour of a device kind as RGB, gray or CMYK floats.
void deviceToRGB(const IPColour& c, float rgb[3]) {
  switch (c.kind) {
    case IP_COLOUR_GRAY:
    case IP_COLOUR_CALGRAY:
      rgb[0] = rgb[1] = rgb[2] = c.c[0];
      return;
    case IP_COLOUR_CMYK:
    case IP_COLOUR_CALCMYK:
      kvoCMYKToRGB(rgb, c.c.v);
      return;
    case IP_COLOUR_LAB:
      kvoLabToRGB(&rgb[0], &rgb[1], &rgb[2], c.c[0], c.c[1], c.c[2]);
      return;
    default:
      rgb[0] = c.c[0];
      rgb[1] = c.c[1];
      rgb[2] = c.c[2];
  }
}

// Converts the lookup table of a base that has a further base down the chain: each level's
// entries evaluated into the next level's table, to a device (or Lab) level.
int convertLookup(IPPage* page, IPColour* level) {
  KVOChain* arena = docArena(page);
  IPParseContext* ctx = contextOf(page);
  // Taken once from the starting level; an index means the same entry in each table down the
  // chain.
  uint16_t entries = level->entryCount;
  for (int depth = 0; level && level->base && !isDeviceKind(level->kind) && depth <= kMaxSpaceDepth; depth++) {
    if (!hasTint(level->kind) && level->kind != IP_COLOUR_ICC) break;
    IPColour* next = level->base;
    // A table that is already there was made by an earlier use of the same chain, so the work
    // below it is not repeated.
    if (next->lookup) break;
    if (next->count == 0 || !level->lookup) break;
    // One byte per component. With 256 entries over a CMYK level this is 1024 bytes, and entry 5
    // lies in bytes 20 to 23.
    size_t size = static_cast<size_t>(entries) * next->count;
    uint8_t* table = static_cast<uint8_t*>(kvoChainCalloc(arena, size));
    if (!table) return fail(KVO_ERR_MEMORY, "color look up");
    int lc = level->count;
    for (int e = 0; e < entries; e++) {
      // Bytes become 0..1 components. A level of more than four components needs its own block
      // here, which ipColourFromSpaceObj provides.
      for (int i = 0; i < lc; i++) level->c[i] = level->lookup[static_cast<size_t>(e) * lc + i] / 255.0f;
      float out[IP_COLOUR_MAX_COMPONENTS] = {};
      // An entry that cannot be evaluated costs only itself: out is zeroed for each entry, and the
      // error is cleared so the rest of the table is still made.
      if (ipColourEvalSubColour(ctx, level, out)) kvoClearError();  // the entry stays black
      for (int i = 0; i < next->count; i++)
        table[static_cast<size_t>(e) * next->count + i] = static_cast<uint8_t>(clamp01(out[i]) * 255.0f);
    }
    // Set only once the table is complete, since a level with a table is taken as finished by
    // later calls.
    next->lookup = table;
    level = next;
  }
  return 0;
}

}  // namespace

// Kind 0 gives "Bad Space"; a value past the table gives "UNKNOWN".
const char* ipColourKindName(uint8_t kind) { return kind < kKindCount ? kKinds[kind].longName : "UNKNOWN"; }

// Goes through ipColourKindName, so an out-of-range kind becomes the name UNKNOWN and not null.
IPName* ipColourKindIPName(uint8_t kind) { return ipNameFromStr(ipColourKindName(kind)); }

// The fallback "Bad" is also the short name of some valid kinds, so this string cannot be used to
// test whether a kind is valid.
const char* ipColourKindShortName(uint8_t kind) { return kind < kKindCount ? kKinds[kind].shortName : "Bad"; }

// Like the RGB and CMYK setters below, it resets the whole record and holds the components to
// 0..1; a null colour is ignored.
void ipColourSetGray(IPColour* colour, float gray) { setDevice(colour, IP_COLOUR_GRAY, &gray, 1); }

void ipColourSetRGB(IPColour* colour, float r, float g, float b) {
  const float c[3] = {r, g, b};
  setDevice(colour, IP_COLOUR_RGB, c, 3);
}

void ipColourSetCMYK(IPColour* colour, float c, float m, float y, float k) {
  const float v[4] = {c, m, y, k};
  setDevice(colour, IP_COLOUR_CMYK, v, 4);
}

// Red is in bits 16 to 23, green in 8 to 15 and blue in the lowest byte; higher bits are ignored.
// 0xFF8000 gives 1, about 0.502 and 0.
void ipColourFromRGB24(IPColour* colour, uint32_t value) {
  ipColourSetRGB(colour, ((value >> 16) & 255) / 255.0f, ((value >> 8) & 255) / 255.0f, (value & 255) / 255.0f);
}

// Exact, case-sensitive match on the long names and the short forms G, RGB, CMYK and I. A count of
// 0 with a valid kind means that the space's array decides it. CalCMYK and Shade are not in the
// list, so no name yields them.
uint8_t ipColourKindFromName(const char* name, uint8_t* count) {
  struct Family {
    const char* name;
    uint8_t kind;
    uint8_t count;
  };
  static const Family kFamilies[] = {
      {"DeviceGray", IP_COLOUR_GRAY, 1}, {"G", IP_COLOUR_GRAY, 1},         {"CalGray", IP_COLOUR_CALGRAY, 1},
      {"CalRGB", IP_COLOUR_CALRGB, 3},   {"DeviceRGB", IP_COLOUR_RGB, 3},  {"RGB", IP_COLOUR_RGB, 3},
      {"DeviceCMYK", IP_COLOUR_CMYK, 4}, {"CMYK", IP_COLOUR_CMYK, 4},      {"Pattern", IP_COLOUR_PATTERN, 1},
      {"ICCBased", IP_COLOUR_ICC, 0},    {"Lab", IP_COLOUR_LAB, 3},        {"Indexed", IP_COLOUR_INDEXED, 1},
      {"I", IP_COLOUR_INDEXED, 1},       {"Separation", IP_COLOUR_SEPARATION, 0},
      {"DeviceN", IP_COLOUR_DEVICEN, 0},
  };
  // Cleared first, so a null or unknown name leaves a defined count as well as the bad kind.
  if (count) *count = 0;
  if (!name) return IP_COLOUR_BAD;
  for (const Family& f : kFamilies) {
    if (strcmp(name, f.name) == 0) {
      if (count) *count = f.count;
      return f.kind;
    }
  }
  return IP_COLOUR_BAD;
}

// Parses the whole chain, then gives component blocks to the levels that need them. The second
// step runs even after a failed parse, so the levels already linked can be read; the parse error
// is still the one returned.
int ipColourFromSpaceObj(IPPage* page, const IPObj* space, IPColour* colour) {
  if (!colour) return 0;
  int rc = parseSpace(page, space, colour, 0);
  // Every level of more than four components gets a block of its own for them.
  int depth = 0;
  // One step more than the depth limit, because parseBase links a record before parseSpace refuses
  // it: depths 0 to 9 can exist.
  for (IPColour* c = colour; c && depth <= kMaxSpaceDepth + 1; c = c->base, depth++) {
    if (c->count <= IP_COLOUR_INLINE) continue;
    float values[IP_COLOUR_MAX_COMPONENTS] = {};
    // The values are saved before the block pointer is cleared. ownBlock then builds the new block
    // from them alone, and no two levels share one; otherwise writing to one level during
    // resolution would change another.
    ipColourGetValues(c, values, c->count);
    c->c.more = nullptr;
    if (ownBlock(docArena(page), c, values, c->count)) return rc ? rc : kvoErrorCode();
  }
  return rc;
}

// For raw L*, a*, b* operands that have just been stored; other kinds are left alone.
void ipColourNormaliseLab(IPColour* colour) {
  if (colour && colour->kind == IP_COLOUR_LAB) normaliseLab(colour->c.v);
}

// Fills all n slots, with 0 for components past the colour's count or for a null colour, so
// callers need not clear the array first. n is held to IP_COLOUR_MAX_COMPONENTS.
void ipColourGetValues(const IPColour* colour, float* out, int n) {
  n = componentLimit(n);
  for (int i = 0; i < n; i++) out[i] = colour && i < colour->count ? colour->c[i] : 0.0f;
}

// Stores components without clamping them and without changing the count. Plain struct copies of a
// colour share its block, so further components that differ go to a new block in the arena;
// writing in place would alter the copies too.
int ipColourSetValues(IPColour* colour, KVOChain* arena, const float* values, int n) {
  if (!colour) return 0;
  n = componentLimit(n);
  for (int i = 0; i < n && i < IP_COLOUR_INLINE; i++) colour->c.v[i] = values[i];
  if (n <= IP_COLOUR_INLINE) return 0;
  // A block holding these values already serves: blocks are never written once shared.
  if (colour->c.more && memcmp(colour->c.more, values + IP_COLOUR_INLINE, sizeof(float) * (n - IP_COLOUR_INLINE)) == 0)
    return 0;
  return ownBlock(arena, colour, values, n);
}

// Moves the components past the fourth into room, which must hold IP_COLOUR_MORE_ROOM floats and
// outlive the colour's use of it. The old ones are read through the present pointer, so that is
// switched last.
void ipColourUseBuffer(IPColour* colour, float* room) {
  if (!colour || !room) return;
  const IPColourValues& old = colour->c;
  for (int i = IP_COLOUR_INLINE; i < IP_COLOUR_MAX_COMPONENTS; i++) room[i - IP_COLOUR_INLINE] = old[i];
  colour->c.more = room;
}

int ipColourSetSpace(IPParseContext* ctx, IPColour* colour) {
  IPObj v;
  // The operand is popped before the record is cleared, so an empty stack leaves the current
  // colour as it was.
  if (int rc = ipPopInto(ctx, &v)) return rc;
  // Nothing of the former space survives, and the components of the new one start at 0.
  memset(colour, 0, sizeof(*colour));
  if (v.type != IP_NAME) return fail(KVO_ERR_TYPE_CHECK, "Name required for 'cs'");
  colour->spaceName = v.u.name;
  return ipColourFromSpaceObj(ipContentPage(ctx), &v, colour);
}

int ipColourSetComponents(IPParseContext* ctx, IPColour* colour) {
  // The space decides how many operands are taken; IP_COLOUR_OP_COMPONENTS caps it at the size of
  // the local array.
  int n = colour->count < IP_COLOUR_OP_COMPONENTS ? colour->count : IP_COLOUR_OP_COMPONENTS;
  float values[IP_COLOUR_OP_COMPONENTS];
  ipColourGetValues(colour, values, IP_COLOUR_OP_COMPONENTS);
  // Operands read before a bad one are kept, as the colour held them.
  int rc = getRealArgArray(ctx, values, IP_COLOUR_OP_COMPONENTS, n);
  int set = ipColourSetValues(colour, docArena(ipContentPage(ctx)), values, n);
  // The components are stored before either error is returned, and the operand error takes
  // precedence. Lab values are normalised only when both steps succeeded.
  if (rc || set) return rc ? rc : set;
  ipColourNormaliseLab(colour);
  return 0;
}

// As ipColourSetComponents, but for a Pattern space it first takes the pattern name and finds the
// pattern, which then decides whether any numbers are expected.
int ipColourSetComponentsN(IPParseContext* ctx, IPColour* colour) {
  IPPage* page = ipContentPage(ctx);
  int wanted = colour->count;
  if (colour->kind == IP_COLOUR_PATTERN) {
    IPObj v;
    // The name is the last operand, so it is on top of the stack and has to come off before the
    // numbers can be read.
    if (int rc = ipPopInto(ctx, &v)) return rc;
    if (v.type != IP_NAME) return fail(KVO_ERR_SYNTAX, "Name required for 'scn' pattern");
    colour->patternName = v.u.name;
    colour->resourceKind = 12;
    // Cleared before the lookup, so a failed search does not leave the previous pattern under the
    // new name.
    colour->patternDict = nullptr;
    colour->patternStream = nullptr;
    IPDict* holder = nullptr;
    IPObj* pattern = page ? ipPageFindResource(page, "Pattern", ipNameGetStr(v.u.name), &holder) : nullptr;
    if (!pattern) return fail(KVO_ERR_NOT_EXIST, "Unable to locate resource for pattern");
    if (pattern->type == IP_STREAM && pattern->u.stream) {
      colour->patternStream = pattern->u.stream;
      // A stream pattern exposes its dictionary here too, so the type checks below read
      // patternDict for both forms.
      colour->patternDict = pattern->u.stream->dict;
    } else if (pattern->type == IP_DICT) {
      colour->patternDict = pattern->u.dict;
    } else {
      return fail(KVO_ERR_TYPE_CHECK, "Pattern is not a dictionary or stream");
    }
    colour->resources = holder;
    // A pattern normally takes no numbers. Only PatternType 1 with PaintType 2, a tiling pattern
    // without colours of its own, sets this to the count of the base space.
    wanted = 0;
    IPObj* type = ipDictGet(colour->patternDict, "PatternType", IP_INT);
    if (!type) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MISSING_KEY;
    if (type->u.i == 1) {
      IPObj* paint = ipDictGet(colour->patternDict, "PaintType", IP_INT);
      if (!paint) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MISSING_KEY;
      if (paint->u.i == 2 && colour->base) wanted = colour->base->count;
    }
    // An uncoloured pattern carries its base's components.
    if (wanted > 0) colour->count = static_cast<uint8_t>(wanted);
  }
  if (page) colour->matrix = page->gstate.ctm;
  // Early writers put a stray name after the components.
  if (ipParseContextCount(ctx) == wanted + 1) {
    // With an RGB space and the operands 0.1 0.2 0.3 /X, wanted is 3 and four operands wait, so
    // the name is dropped and the three numbers are read. The count must match exactly, and
    // something other than a name stays on the stack.
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (top && top->type == IP_NAME) ipParseContextPop(ctx);
  }
  // Capped only after the comparison above, which needs the true number of components.
  if (wanted > IP_COLOUR_OP_COMPONENTS) wanted = IP_COLOUR_OP_COMPONENTS;
  float values[IP_COLOUR_OP_COMPONENTS];
  ipColourGetValues(colour, values, IP_COLOUR_OP_COMPONENTS);
  int rc = getRealArgArray(ctx, values, IP_COLOUR_OP_COMPONENTS, wanted);
  int set = ipColourSetValues(colour, docArena(page), values, wanted);
  if (rc || set) return rc ? rc : set;
  ipColourNormaliseLab(colour);
  return 0;
}

// Evaluates the first Separation, DeviceN or ICCBased level at or below the colour into its base's
// components. When there is none it returns 0 and leaves out untouched, so callers zero out
// beforehand. The records themselves are not written.
int ipColourEvalSubColour(IPParseContext* ctx, IPColour* colour, float* out) {
  IPColour* c = colour;
  for (int depth = 0; c && depth <= kMaxSpaceDepth; depth++, c = c->base)
    if (hasTint(c->kind) || c->kind == IP_COLOUR_ICC) break;
  if (!c || (!hasTint(c->kind) && c->kind != IP_COLOUR_ICC)) return 0;
  if (c->kind == IP_COLOUR_ICC) {
    if (baseIsLab(c->base)) {
      // The components of a Lab profile are L*, a*, b*: held normalised like Lab colours.
      out[0] = c->c[0];
      out[1] = c->c[1];
      out[2] = c->c[2];
      normaliseLab(out);
    } else if (c->count == 1 || c->count == 3 || c->count == 4) {
      // The components are passed through unchanged, as the base is taken to have the same
      // channels. For other counts out keeps what the caller put in it.
      ipColourGetValues(c, out, c->count);
    }
    return 0;
  }
  int n = c->count;
  // n is the number of colourants fed in and m the number of base components expected back.
  int m = c->base ? c->base->count : 1;
  if (m > IP_COLOUR_MAX_COMPONENTS) m = IP_COLOUR_MAX_COMPONENTS;
  IPFunction* fn = c->tint;
  // More colourants than the input array holds make the evaluation fail rather than run on part of
  // them.
  bool ok = n <= IP_COLOUR_MAX_TINT_INPUTS;
  if (ok && !fn) {
    ok = c->base != nullptr;
    // Without a function the base's stored values are the answer; this is how a "None" separation
    // yields black.
    if (ok) ipColourGetValues(c->base, out, m);
  } else if (ok && fn->type == IP_FUNCTION_IDENTITY) {
    ipColourGetValues(c, out, m);
  } else if (ok) {
    // Every function type, with every colourant as an input.
    float results[IP_FUNCTION_MAX_OUTPUTS] = {};
    float inputs[IP_COLOUR_MAX_TINT_INPUTS];
    ipColourGetValues(c, inputs, n);
    // Type 4 functions are run only with a context, which is why followChain, passing null, cannot
    // evaluate them.
    ok = (fn->type != 4 || ctx) && ipFunctionEval(ctx, fn, inputs, results, n, IP_FUNCTION_MAX_OUTPUTS) == 0 &&
         ipFunctionOutputCount(fn) >= 1;
    if (ok) {
      int got = ipFunctionOutputCount(fn);
      // Outputs that the function lacks count as 0: three results for a CMYK base leave the fourth
      // component at 0.
      for (int i = 0; i < m; i++) out[i] = i < got ? results[i] : 0;
    }
  }
  if (!ok) {
    IP_ERR(IP_ERR_SUB_COLOUR, "Unable to load sub colour");
    return IP_ERR_SUB_COLOUR;
  }
  // The function gives L*, a*, b* in their natural ranges, while a Lab record holds them as 0..1.
  if (baseIsLab(c->base)) normaliseLab(out);
  return 0;
}

// Reads element 3 of the Indexed array into a table on the base, then converts it down the chain
// where the base is not a device space. The table stays with the base record, so later calls
// return at once.
int ipColourLoadLookup(IPPage* page, IPColour* colour) {
  if (!colour || !colour->space || colour->space->type != IP_ARRAY || !page || !page->doc || !colour->base ||
      colour->base->count == 0)
    return fail(KVO_ERR_TYPE_CHECK, "Unable to load indexed colour space\n");
  IPColour* base = colour->base;
  if (base->lookup) return 0;
  // Entries times base components in bytes, for example 768 for 256 RGB entries.
  size_t size = static_cast<size_t>(colour->entryCount) * base->count;
  // Zero-filled: a short table leaves the entries it lacks black.
  uint8_t* table = static_cast<uint8_t*>(kvoChainCalloc(docArena(page), size ? size : 1));
  if (!table) return fail(KVO_ERR_MEMORY, "color look up");
  IPObj* data = ipArrayGet(colour->space->u.array, 3);
  if (data && data->type == IP_STRING && data->u.string) {
    // Bytes beyond the table's size are ignored, and a shorter string fills only the start.
    size_t n = data->u.string->length < size ? data->u.string->length : size;
    memcpy(table, data->u.string->bytes, n);
  } else if (data && data->type == IP_STREAM && data->u.stream) {
    IPStream* s = data->u.stream;
    if (ipStreamReset(s) == 0) {
      size_t got = 0;
      // A read may deliver less than was asked for, so it repeats until the table is full or the
      // stream ends or fails. Whatever arrived is kept.
      while (got < size) {
        int n = ipStreamRead(s, table + got, static_cast<int>(size - got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
    }
    ipStreamCloseFeeds(s);
    // A damaged stream is not an error for the caller: the entries not read stay zero.
    kvoClearError();
  } else {
    return fail(KVO_ERR_TYPE_CHECK, "Bad colour lookup table");
  }
  // Attached before the conversion, because convertLookup reads its source bytes through the
  // level's lookup.
  base->lookup = table;
  if ((hasTint(base->kind) || base->kind == IP_COLOUR_ICC) && base->base && !base->base->lookup) {
    if (int rc = convertLookup(page, base)) return rc;
  }
  if (base->kind == IP_COLOUR_LAB && base->count == 3) {
    // Converted in place, and the kind then changes to RGB so that resolution does not treat the
    // bytes as Lab again. The change is made to the base record and so holds for later uses of the
    // space.
    if (int rc = convertLabtoRGB(table, table, size)) return rc;
    base->kind = IP_COLOUR_RGB;
  }
  return 0;
}

// The level whose table can be used directly: the first one at or below the base that has a table
// and a kind from gray to Lab. For Indexed over Separation over CMYK that is the CMYK level, with
// the table convertLookup made. Null when loading fails or no level qualifies.
IPColour* ipColourIndexedBase(IPPage* page, IPColour* colour) {
  if (!colour || !colour->base) return nullptr;
  if (!colour->base->lookup && ipColourLoadLookup(page, colour)) return nullptr;
  int depth = 0;
  for (IPColour* b = colour->base; b && depth <= kMaxSpaceDepth; b = b->base, depth++)
    if (b->kind >= IP_COLOUR_GRAY && b->kind <= IP_COLOUR_LAB && b->lookup) return b;
  return nullptr;
}

namespace {

// The transforms of a document's ICC profile streams (null: the profile cannot be used).
struct DocProfiles {
  // Guards byStream, including while a profile is being loaded, so that one stream is not
  // converted twice.
  std::mutex lock;
  // Keyed by the stream's address; the value is the transform and the number of components it
  // expects.
  std::unordered_map<const IPStream*, std::pair<const void*, int>> byStream;
};

// The profile of an ICCBased level through its document's record; null when it has none that
// converts components of the level's count.
const void* levelProfile(IPPage* page, const IPColour& level) {
  IPDoc* doc = page ? page->doc : nullptr;
  if (!doc || !level.space || level.space->type != IP_ARRAY) return nullptr;
  IPObj* element = ipArrayGet(level.space->u.array, 1);
  if (!element || element->type != IP_STREAM || !element->u.stream) {
    // A missing profile is no failure here: the caller goes on with the alternate space, so no
    // error may stay behind.
    kvoClearError();
    return nullptr;
  }
  IPStream* stream = element->u.stream;
  // Made on first use and released by ipColourFreeProfiles.
  if (!doc->colourProfiles) doc->colourProfiles = new DocProfiles;
  auto* record = static_cast<DocProfiles*>(doc->colourProfiles);
  std::lock_guard<std::mutex> hold(record->lock);
  auto found = record->byStream.find(stream);
  if (found == record->byStream.end()) {
    int64_t length = 0;
    uint8_t* bytes = loadStreamToBuffer(stream, &length);
    int components = 0;
    // An unreadable or unusable profile yields null, which is recorded like a success; the stream
    // is then not loaded again for each colour painted.
    const void* transform = bytes && length > 0 ? kvoColorProfileTransform(bytes, static_cast<size_t>(length), &components) : nullptr;
    free(bytes);
    kvoClearError();
    found = record->byStream.emplace(stream, std::make_pair(transform, components)).first;
  }
  // The transform reads as many values as its profile has channels, so it is refused when the
  // level's count differs.
  return found->second.first && found->second.second == level.count ? found->second.first : nullptr;
}

// Declared here for the two public entry points, which differ only in the last argument.
int resolve(IPPage* page, const IPColour* in, IPColour* out, int* painted, bool managed);

// Writes n values into a record of the chain, which owns its block (made with the space).
void writeOwn(IPColour* level, const float* values, int n) {
  for (int i = 0; i < n && i < IP_COLOUR_MAX_COMPONENTS; i++) {
    // Without a block there is no place for components past the fourth, so writing stops there.
    if (i >= IP_COLOUR_INLINE && !level->c.more) break;
    level->c[i] = values[i];
  }
}

// The conversions' result when it is a level left as it is: one written in the caller's room
// gives its values to the chain's record it copies (as resolution does), so out points at no
// stack.
void keepWhole(IPColour* out, const IPColour& cur, IPColour* from, const float* room) {
  *out = cur;
  // True when followChain put the components past the fourth in the caller's local array. They are
  // moved to the block of the record the result copies, and out is pointed at it, because room is
  // gone once the conversion returns.
  if (from && cur.c.more == room) {
    float values[IP_COLOUR_MAX_COMPONENTS];
    ipColourGetValues(&cur, values, cur.count);
    writeOwn(from, values, cur.count);
    out->c.more = from->c.more;
  }
}

}  // namespace

// A second call does nothing, since the pointer is cleared. The cast gives delete the real type,
// so the map is destroyed with the record.
void ipColourFreeProfiles(IPDoc* doc) {
  if (!doc || !doc->colourProfiles) return;
  delete static_cast<DocProfiles*>(doc->colourProfiles);
  doc->colourProfiles = nullptr;
}

// Converts ICCBased colours through their alternate space and does not consult the profiles.
int ipColourResolve(IPPage* page, const IPColour* in, IPColour* out, int* painted) {
  return resolve(page, in, out, painted, false);
}

// Uses an ICC profile where a fitting one can be loaded, and otherwise gives the same result as
// ipColourResolve.
int ipColourResolveManaged(IPPage* page, const IPColour* in, IPColour* out, int* painted) {
  return resolve(page, in, out, painted, true);
}

namespace {

// Walks down the chain, each pass turning cur into a colour of its base, until a device kind can
// be written to out. Each path returns 0: a colour that cannot be evaluated becomes black and its
// error is cleared, so painting goes on.
int resolve(IPPage* page, const IPColour* in, IPColour* out, int* painted, bool managed) {
  if (painted) *painted = 1;
  if (!in || !out) return 0;
  IPParseContext* ctx = contextOf(page);
  // A working copy: in itself is not written, though the base records it points to are.
  IPColour cur = *in;
  for (int depth = 0; depth <= kMaxSpaceDepth + 1; depth++) {
    switch (cur.kind) {
      case IP_COLOUR_PATTERN:
      case IP_COLOUR_SHADE:
        setBlack(out);
        return 0;
      case IP_COLOUR_SEPARATION:
      case IP_COLOUR_DEVICEN: {
        // Here out is not written, so a caller that passes painted must look at it before using
        // out. A caller that passes null gets the black base instead.
        if (painted && cur.colourant && strcmp(cur.colourant, "None") == 0) {
          *painted = 0;
          return 0;
        }
        if (!cur.base || !ctx) {
          setBlack(out);
          return 0;
        }
        float values[IP_COLOUR_MAX_COMPONENTS] = {};
        if (ipColourEvalSubColour(ctx, &cur, values)) {
          kvoClearError();
          setBlack(out);
          return 0;
        }
        IPColour* base = cur.base;
        // The base record takes the evaluated values before it is copied, so cur continues as a
        // complete colour with its own space, table and block. The record keeps them until the
        // next resolution through it.
        writeOwn(base, values, base->count);
        cur = *base;
        continue;
      }
      case IP_COLOUR_ICC: {
        if (managed) {
          // A null profile falls through to the alternate space below.
          if (const void* profile = levelProfile(page, cur)) {
            float rgb[3];
            float values[IP_COLOUR_MAX_COMPONENTS];
            ipColourGetValues(&cur, values, cur.count);
            kvoColorProfileToRGB(profile, values, rgb);
            ipColourSetRGB(out, rgb[0], rgb[1], rgb[2]);
            return 0;
          }
        }
        // With no base the component count names the device kind; a count other than 1, 3 or 4
        // leaves the colour ICCBased.
        if (!cur.base) {
          IPColour copy = cur;
          if (cur.count == 1) copy.kind = IP_COLOUR_GRAY;
          if (cur.count == 3) copy.kind = IP_COLOUR_RGB;
          if (cur.count == 4) copy.kind = IP_COLOUR_CMYK;
          *out = copy;
          return 0;
        }
        IPColour* base = cur.base;
        // The smaller count, so neither the source is read nor the base written past its
        // components.
        int n = cur.count < base->count ? cur.count : base->count;
        float values[IP_COLOUR_MAX_COMPONENTS];
        ipColourGetValues(&cur, values, n);
        writeOwn(base, values, n);
        // An ICC level over Lab holds raw L*, a*, b*; the base was given them just now, so this is
        // their one normalisation.
        if (base->kind == IP_COLOUR_LAB) normaliseLab(base->c.v);
        cur = *base;
        continue;
      }
      case IP_COLOUR_LAB: {
        float r, g, b;
        // Expects normalised components, as each path into a Lab record leaves them.
        kvoLabToRGB(&r, &g, &b, cur.c[0], cur.c[1], cur.c[2]);
        ipColourSetRGB(out, r, g, b);
        return 0;
      }
      case IP_COLOUR_INDEXED: {
        // Over an ICC-based space with a profile: the entry in that space, converted by it.
        IPColour* icc = managed && cur.base && cur.base->kind == IP_COLOUR_ICC ? cur.base : nullptr;
        if (icc && !icc->lookup && ipColourLoadLookup(page, &cur)) kvoClearError();
        if (icc && icc->lookup && icc->count <= IP_COLOUR_MAX_COMPONENTS && levelProfile(page, *icc)) {
          int entries = icc->entryCount && icc->entryCount < cur.entryCount ? icc->entryCount : cur.entryCount;
          float v = cur.c[0];
          // NaN, negative values and an empty table give index 0, and values past the end give the
          // last entry. With 16 entries 20 becomes 15 and 3.7 becomes 3.
          int index = std::isnan(v) || v < 0 || entries < 1 ? 0 : (v >= entries ? entries - 1 : static_cast<int>(v));
          // (A profile the document reads has 1, 3 or 4 channels: the entry fits the record.)
          IPColour level = *icc;
          for (int i = 0; i < icc->count; i++)
            level.c[i] = icc->lookup[static_cast<size_t>(index) * icc->count + i] / 255.0f;
          // The next pass meets an ICCBased colour and converts it with the profile just found.
          cur = level;
          continue;
        }
        IPColour* serving = ipColourIndexedBase(page, &cur);
        if (!serving) {
          kvoClearError();
          setBlack(out);
          return 0;
        }
        // The smaller of the two counts bounds the index, so it stays inside the serving level's
        // table; a serving count of 0 means none was recorded.
        int entries = cur.entryCount < serving->entryCount || !serving->entryCount ? cur.entryCount
                                                                                   : serving->entryCount;
        float v = cur.c[0];
        // The same rule as above: fractions are cut off and out-of-range values held to the first
        // or last entry.
        int index = std::isnan(v) || v < 0 ? 0 : (v >= entries ? entries - 1 : static_cast<int>(v));
        if (index < 0) index = 0;
        for (int i = 0; i < serving->count && i < IP_COLOUR_MAX_COMPONENTS; i++)
          serving->c[i] = serving->lookup[static_cast<size_t>(index) * serving->count + i] / 255.0f;
        // The serving level is a device kind or Lab, so the next pass ends the walk.
        cur = *serving;
        continue;
      }
      default:
        // Kind 0 and values past Shade give a zeroed record. The device and Cal kinds are passed
        // on unchanged, so out need not be RGB.
        if (cur.kind < IP_COLOUR_GRAY || cur.kind > IP_COLOUR_SHADE) {
          memset(out, 0, sizeof(*out));
          return 0;
        }
        *out = cur;
        return 0;
    }
  }
  // Reached only when the chain is longer than the passes allowed.
  setBlack(out);
  return 0;
}

}  // namespace

int ipColourGetRGB(IPPage* page, const IPColour* colour, float rgb[3]) {
  IPColour resolved;
  // Passing null for painted matters: a "None" separation then resolves to black, where otherwise
  // it would leave resolved unwritten.
  int rc = ipColourResolve(page, colour, &resolved, nullptr);
  if (rc) return rc;
  deviceToRGB(resolved, rgb);
  return 0;
}

int ipColourGetRGB24(IPPage* page, const IPColour* colour, uint32_t* out) {
  float rgb[3] = {0, 0, 0};
  int rc = ipColourGetRGB(page, colour, rgb);
  if (rc) return rc;
  uint32_t packed = 0;
  // Shifts in red first, so it ends in the highest byte. Components are rounded, not cut off: 1,
  // 0.5, 0 gives 0xFF8000, because 127.5 rounds to 128.
  for (float v : rgb) packed = packed << 8 | static_cast<uint32_t>(std::lround(clamp01(v) * 255.0f));
  if (out) *out = packed;
  return 0;
}

namespace {

// The colour with ICCBased, Separation and DeviceN replaced by their base (tint transforms
// of every type but the calculator evaluated here, else the base's last values).
// A level of more than four components written on the way keeps them in room (the caller's,
// IP_COLOUR_MORE_ROOM floats), so the base records are left as they are.
// from: the record the result copies (in itself when nothing was followed).
IPColour followChain(const IPColour* in, float* room, IPColour** from) {
  // Unlike resolve, this works on local copies and leaves the base records unwritten; that is why
  // the result may need the caller's room.
  IPColour cur = *in;
  *from = nullptr;
  for (int depth = 0; depth <= kMaxSpaceDepth && cur.base && (hasTint(cur.kind) || cur.kind == IP_COLOUR_ICC);
       depth++) {
    // cur may itself have its further components in room, so they are copied here before room is
    // reused for the next level.
    float values[IP_COLOUR_MAX_COMPONENTS] = {};
    int n = 0;
    if (cur.kind == IP_COLOUR_ICC) {
      // n stays 0 when a tint cannot be evaluated, and the loop below then leaves the base's
      // stored values in place.
      n = cur.count < cur.base->count ? cur.count : cur.base->count;
      ipColourGetValues(&cur, values, n);
    } else if (ipColourEvalSubColour(nullptr, &cur, values) == 0) {
      n = cur.base->count;
    } else {
      kvoClearError();
    }
    *from = cur.base;
    IPColour next = *cur.base;
    // The struct copy still points at the base's block; switching to room first keeps the writes
    // below out of that record.
    if (n > IP_COLOUR_INLINE) ipColourUseBuffer(&next, room);
    for (int i = 0; i < n && i < IP_COLOUR_MAX_COMPONENTS; i++) next.c[i] = values[i];
    if (cur.kind == IP_COLOUR_ICC && next.kind == IP_COLOUR_LAB) normaliseLab(next.c.v);
    cur = next;
  }
  return cur;
}

}  // namespace

// Follows the chain, then weighs the result to gray; Lab goes through RGB first. Colours that are
// already gray, and kinds with no conversion such as Pattern and Indexed, are copied whole. out
// may be the same record as in, because the work is done on a copy.
void ipColourToGray(IPColour* out, const IPColour* in) {
  if (!out || !in) return;
  float room[IP_COLOUR_MORE_ROOM];
  IPColour* from = nullptr;
  IPColour cur = followChain(in, room, &from);
  float rgb[3];
  switch (cur.kind) {
    case IP_COLOUR_RGB:
    case IP_COLOUR_CALRGB:
      ipColourSetGray(out, kvoColorGrey(3, cur.c.v));
      return;
    case IP_COLOUR_CMYK:
    case IP_COLOUR_CALCMYK:
      ipColourSetGray(out, kvoColorGrey(4, cur.c.v));
      return;
    case IP_COLOUR_LAB:
      deviceToRGB(cur, rgb);
      ipColourSetGray(out, kvoColorGrey(3, rgb));
      return;
    default:
      keepWhole(out, cur, from, room);
  }
}

// As ipColourToGray, with RGB as the target: RGB, CalRGB and the kinds without a conversion are
// copied whole.
void ipColourToRGB(IPColour* out, const IPColour* in) {
  if (!out || !in) return;
  float room[IP_COLOUR_MORE_ROOM];
  IPColour* from = nullptr;
  IPColour cur = followChain(in, room, &from);
  float rgb[3];
  switch (cur.kind) {
    case IP_COLOUR_GRAY:
    case IP_COLOUR_CALGRAY:
    case IP_COLOUR_CMYK:
    case IP_COLOUR_CALCMYK:
    case IP_COLOUR_LAB:
      deviceToRGB(cur, rgb);
      ipColourSetRGB(out, rgb[0], rgb[1], rgb[2]);
      return;
    default:
      keepWhole(out, cur, from, room);
  }
}

void ipColourToCMYK(IPColour* out, const IPColour* in) {
  if (!out || !in) return;
  float room[IP_COLOUR_MORE_ROOM];
  IPColour* from = nullptr;
  IPColour cur = followChain(in, room, &from);
  float rgb[3], cmyk[4];
  switch (cur.kind) {
    case IP_COLOUR_GRAY:
    case IP_COLOUR_CALGRAY:
      // Gray becomes black ink only: 0.25 gives K 0.75 and no cyan, magenta or yellow.
      ipColourSetCMYK(out, 0, 0, 0, 1 - cur.c[0]);
      return;
    case IP_COLOUR_RGB:
    case IP_COLOUR_CALRGB:
    case IP_COLOUR_LAB:
      deviceToRGB(cur, rgb);
      kvoRGBToCMYK(cmyk, rgb);
      ipColourSetCMYK(out, cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
      return;
    default:
      // Pattern colours, like Indexed, Shade and the CMYK kinds, are left as they are.
      keepWhole(out, cur, from, room);
  }
}

// Returns 0 for equal and 1 for different. Base spaces are not compared.
int ipColourCompare(const IPColour* a, const IPColour* b) {
  if (a == b) return 0;
  if (!a || !b) return 1;
  if (a->kind != b->kind || a->count != b->count) return 1;
  // Two unused colours of the same kind and count are equal whatever their components are.
  if (a->inUse == IP_COLOUR_NOT_USED && b->inUse == IP_COLOUR_NOT_USED) return 0;
  // These kinds are equal only to the very same record, which was settled on the first line; their
  // components alone do not identify the colour.
  if (a->kind == IP_COLOUR_INDEXED || a->kind == IP_COLOUR_PATTERN || a->kind == IP_COLOUR_SHADE) return 1;
  if (hasTint(a->kind)) {
    // Catches the case where just one has a colourant, so strcmp below never gets a null.
    if (!a->colourant != !b->colourant) return 1;
    if (a->colourant && strcmp(a->colourant, b->colourant) != 0) return 1;
  }
  int n = a->count < IP_COLOUR_MAX_COMPONENTS ? a->count : IP_COLOUR_MAX_COMPONENTS;
  for (int i = 0; i < n; i++)
    if (!(std::fabs(static_cast<double>(a->c[i]) - static_cast<double>(b->c[i])) < 0.0005)) return 1;
  return 0;
}

void ipColourLighten(IPColour* colour) {
  if (!colour || colour->kind != IP_COLOUR_RGB) return;
  // Moves each channel 80 percent of the way to white: 0 becomes 0.8 and 0.5 becomes 0.9. Values
  // in 0..1 stay there.
  for (int i = 0; i < 3; i++) colour->c[i] += (1 - colour->c[i]) * 0.8f;
}

// Judges the stored components without resolving them, with a tolerance of 0.01. Lab is judged by
// its normalised lightness alone. Null and the kinds not listed, such as Separation and Indexed,
// give 0.
int ipColourIsBlack(const IPColour* colour) {
  if (!colour) return 0;
  const IPColourValues& c = colour->c;
  switch (colour->kind) {
    case IP_COLOUR_GRAY:
    case IP_COLOUR_CALGRAY:
    case IP_COLOUR_LAB:
      return c[0] < 0.01f;
    case IP_COLOUR_RGB:
    case IP_COLOUR_CALRGB:
      return c[0] < 0.01f && c[1] < 0.01f && c[2] < 0.01f;
    case IP_COLOUR_CMYK:
    case IP_COLOUR_CALCMYK:
      // Full black ink, or full cyan, magenta and yellow (rich black).
      return c[3] > 0.99f || (c[0] > 0.99f && c[1] > 0.99f && c[2] > 0.99f);
    case IP_COLOUR_ICC:
      for (int i = 0; i < colour->count && i < IP_COLOUR_MAX_COMPONENTS; i++)
        if (c[i] > 0.01f) return 0;
      return 1;
    default:
      return 0;
  }
}

// A range test on the kinds' order, from Lab to Shade: the kinds that are not plain device or Cal
// colours.
int ipColourIsComplex(const IPColour* colour) {
  return colour && colour->kind >= IP_COLOUR_LAB && colour->kind <= IP_COLOUR_SHADE;
}

// Copies the colour and its bases into heap records that ipColourFree releases. Tables, tint
// functions and space objects are still shared with the source, so the copy must not be used after
// the document's arena is gone.
IPColour* ipColourCopy(const IPColour* colour) {
  if (!colour) return nullptr;
  IPColour* head = nullptr;
  IPColour** link = &head;
  int depth = 0;
  for (const IPColour* c = colour; c && depth <= kMaxSpaceDepth; c = c->base, depth++) {
    // Components past the fourth go in the same allocation, after the record.
    size_t room = c->count > IP_COLOUR_INLINE ? sizeof(float) * IP_COLOUR_MORE_ROOM : 0;
    // One allocation for the record and its further components means that a single free releases
    // both.
    IPColour* copy = static_cast<IPColour*>(kvoMalloc(sizeof(IPColour) + room, "ipColourCopy"));
    if (!copy) {
      ipColourFree(head);
      return nullptr;
    }
    *copy = *c;
    // Cut from the source's chain at once: if a later level cannot be allocated, ipColourFree
    // stops here and does not run on into arena records.
    copy->base = nullptr;
    if (room)
      ipColourUseBuffer(copy, reinterpret_cast<float*>(copy + 1));
    else
      copy->c.more = nullptr;
    *link = copy;
    // The next level's copy is stored through this pointer, which keeps the chain in its original
    // order.
    link = &copy->base;
  }
  return head;
}

// Only for chains made by ipColourCopy, since records from the arena are not heap blocks. The base
// pointer is read before its record is freed. Null does nothing.
void ipColourFree(IPColour* colour) {
  while (colour) {
    IPColour* next = colour->base;
    free(colour);
    colour = next;
  }
}

// ---- operators ----

namespace {

// The state whose fill and stroke colours the operators change; null when the content has no page.
IPGState* stateOf(IPParseContext* ctx) {
  IPPage* page = ipContentPage(ctx);
  return page ? &page->gstate : nullptr;
}

// Without a page the operators only take their operands.
int dropOperands(IPParseContext* ctx, int n) {
  // Stops early when fewer than n operands are there, which is not reported.
  for (int i = 0; i < n && ipParseContextCount(ctx) > 0; i++) ipParseContextPop(ctx);
  return 0;
}

// Sets a gray, RGB or CMYK colour by n being 1, 3 or 4. The operands are read into a local array
// first, so a bad one leaves the current colour unchanged.
int deviceOp(IPParseContext* ctx, bool stroke, int n) {
  IPGState* gs = stateOf(ctx);
  if (!gs) return dropOperands(ctx, n);
  float v[4] = {0, 0, 0, 0};
  int rc = getRealArgArray(ctx, v, 4, n);
  if (rc) {
    // The gray operators report a missing operand under this code; the RGB and CMYK ones return
    // the underflow code itself.
    if (n == 1 && rc == KVO_ERR_STACK_UNDERFLOW) return fail(KVO_ERR_NO_SUCH_OBJECT, "Bad real object");
    return rc;
  }
  IPColour* c = stroke ? &gs->stroke : &gs->fill;
  if (n == 1) ipColourSetGray(c, v[0]);
  if (n == 3) ipColourSetRGB(c, v[0], v[1], v[2]);
  if (n == 4) ipColourSetCMYK(c, v[0], v[1], v[2], v[3]);
  return 0;
}

// The single operand is the space's name, so that is what is dropped when there is no page.
int spaceOp(IPParseContext* ctx, bool stroke) {
  IPGState* gs = stateOf(ctx);
  if (!gs) return dropOperands(ctx, 1);
  return ipColourSetSpace(ctx, stroke ? &gs->stroke : &gs->fill);
}

// Numbers (and a name for scn) left for an operator that has no page to act on.
int dropColourOperands(IPParseContext* ctx) {
  // Without a page there is no colour to tell how many components belong to the operator, so a
  // name on top and then the whole run of numbers below it are taken.
  IPObj* top = ipParseContextPeek(ctx, 0);
  if (top && top->type == IP_NAME) ipParseContextPop(ctx);
  while ((top = ipParseContextPeek(ctx, 0)) != nullptr && ipIsNumber(top)) ipParseContextPop(ctx);
  // Errors recorded while looking at the stack are not the operator's failure.
  kvoClearError();
  return 0;
}

// pattern picks the form that also accepts a pattern name; both forms act on the fill or the
// stroke colour of the page's state.
int componentsOp(IPParseContext* ctx, bool stroke, bool pattern) {
  IPGState* gs = stateOf(ctx);
  if (!gs) return dropColourOperands(ctx);
  IPColour* c = stroke ? &gs->stroke : &gs->fill;
  return pattern ? ipColourSetComponentsN(ctx, c) : ipColourSetComponents(ctx, c);
}

}  // namespace

// The operator entry points from here on hold no logic: each fixes fill or stroke and the number
// of operands. The device operators replace the space together with the components.
int ipfSetGrayFill(IPParseContext* ctx) { return deviceOp(ctx, false, 1); }
int ipfSetGrayStroke(IPParseContext* ctx) { return deviceOp(ctx, true, 1); }
int ipfSetRGBColourFill(IPParseContext* ctx) { return deviceOp(ctx, false, 3); }
int ipfSetRGBColourStroke(IPParseContext* ctx) { return deviceOp(ctx, true, 3); }
int ipfSetCMYKColourFill(IPParseContext* ctx) { return deviceOp(ctx, false, 4); }
int ipfSetCMYKColourStroke(IPParseContext* ctx) { return deviceOp(ctx, true, 4); }
// Selects the space only; its components come from a later component operator, which depends on
// the count set here.
int ipfSetFillColourspace(IPParseContext* ctx) { return spaceOp(ctx, false); }
int ipfSetStrokeColourspace(IPParseContext* ctx) { return spaceOp(ctx, true); }
// The plain component operators do not look for a pattern name; the two Pattern variants below do.
int ipfSetColourFill(IPParseContext* ctx) { return componentsOp(ctx, false, false); }
int ipfSetColourStroke(IPParseContext* ctx) { return componentsOp(ctx, true, false); }
int ipfSetColourFillPattern(IPParseContext* ctx) { return componentsOp(ctx, false, true); }
int ipfSetColourStrokePattern(IPParseContext* ctx) { return componentsOp(ctx, true, true); }
