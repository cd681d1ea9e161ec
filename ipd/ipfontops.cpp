// Keyword handlers of Type 1 font programs and CMaps: the dictionary operators ("dict", "def",
// "begin", "end"), "StandardEncoding" with its 256 names, the names "WMode" and
// "CIDSystemInfo", and the CMap operators, which build the CMap of the context (codespace
// ranges, CID and Unicode mappings, usecmap). The font-building handlers consume their operands
// and "eexec" continues the run in the decrypted text, which "closefile" ends; "definefont"
// remembers the font it defined as the context's last defined font.
#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipcmap.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipfilefeed.h"
#include "ipd/iptype1.h"
#include "ipd/ipnametree.h"
#include "ipd/ipopsupport.h"
#include "ipd/ipops.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ipstring.h"

namespace {

// The standard encoding, codes 32 to 126 and 161 to 251 (".notdef" elsewhere).
const char* const kStandardLow[95] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one",
    "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less",
    "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L",
    "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash",
    "bracketright", "asciicircum", "underscore", "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h",
    "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "braceleft", "bar", "braceright", "asciitilde"};

struct HighName {
  int code;
  const char* name;
};

const HighName kStandardHigh[] = {
    {161, "exclamdown"}, {162, "cent"}, {163, "sterling"}, {164, "fraction"}, {165, "yen"},
    {166, "florin"}, {167, "section"}, {168, "currency"}, {169, "quotesingle"}, {170, "quotedblleft"},
    {171, "guillemotleft"}, {172, "guilsinglleft"}, {173, "guilsinglright"}, {174, "fi"}, {175, "fl"},
    {177, "endash"}, {178, "dagger"}, {179, "daggerdbl"}, {180, "periodcentered"}, {182, "paragraph"},
    {183, "bullet"}, {184, "quotesinglbase"}, {185, "quotedblbase"}, {186, "quotedblright"},
    {187, "guillemotright"}, {188, "ellipsis"}, {189, "perthousand"}, {191, "questiondown"},
    {193, "grave"}, {194, "acute"}, {195, "circumflex"}, {196, "tilde"}, {197, "macron"},
    {198, "breve"}, {199, "dotaccent"}, {200, "dieresis"}, {202, "ring"}, {203, "cedilla"},
    {205, "hungarumlaut"}, {206, "ogonek"}, {207, "caron"}, {208, "emdash"}, {225, "AE"},
    {227, "ordfeminine"}, {232, "Lslash"}, {233, "Oslash"}, {234, "OE"}, {235, "ordmasculine"},
    {241, "ae"}, {245, "dotlessi"}, {248, "lslash"}, {249, "oslash"}, {250, "oe"}, {251, "germandbls"},
};

int popOperands(IPParseContext* ctx, int n) {
  for (int i = 0; i < n; i++) {
    IPObj v;
    if (int rc = ipPopInto(ctx, &v)) return rc;
  }
  return 0;
}

int clearThroughMark(IPParseContext* ctx) {
  for (int32_t i = ctx->opsTop; i >= 0; i--) {
    if (ctx->ops[i].type == IP_MARK) {
      ctx->opsTop = i - 1;
      return 0;
    }
  }
  IP_ERR(KVO_ERR_STACK_UNDERFLOW, "Unmatched mark");
  return KVO_ERR_STACK_UNDERFLOW;
}

int32_t findMark(const IPParseContext* ctx) {
  for (int32_t i = ctx->opsTop; i >= 0; i--)
    if (ctx->ops[i].type == IP_MARK) return i;
  return -1;
}

// The CMap a program is defining, or null outside begincmap ... endcmap.
CMap* readingCMap(IPParseContext* ctx) { return ctx->cmapState == 0 ? ipCMapStackTop(ctx) : nullptr; }

// A code: the bytes of a string read big-endian (at most four), or an integer.
bool codeOf(const IPObj* v, uint32_t* out) {
  if (v->type == IP_STRING && v->u.string && v->u.string->length >= 1 && v->u.string->length <= 4) {
    *out = ipCMapCodeValue(v->u.string);
    return true;
  }
  if (v->type == IP_INT && v->u.i >= 0) {
    *out = static_cast<uint32_t>(v->u.i);
    return true;
  }
  return false;
}

// Codes a range mapped to text or an array adds one by one at most.
constexpr uint32_t kMaxTextRange = 256;

int addText(IPParseContext* ctx, CMap* cmap, uint32_t code, const IPSTRING* text) {
  CMapEntry e{};
  e.kind = IP_CMAP_TEXT;
  e.low = e.high = code;
  e.u.text = ipStringCreate(ipDocGetArena(ctx->doc), text->bytes, text->length);
  if (!e.u.text) return KVO_ERR_MEMORY;
  return ipCMapAddEntry(cmap, &e);
}

// Maps lo..hi to a CID or Unicode value (counting up), to text (the last byte counting up; one
// UTF-16 unit is kept as a value), to the texts of an array, or to a glyph name.
int addRange(IPParseContext* ctx, CMap* cmap, uint32_t lo, uint32_t hi, const IPObj* dst) {
  CMapEntry e{};
  e.low = lo;
  e.high = hi;
  if (dst->type == IP_INT) {
    if (dst->u.i < 0) return 0;
    e.kind = lo == hi ? IP_CMAP_SINGLE : IP_CMAP_RANGE;
    e.u.value = static_cast<uint32_t>(dst->u.i);
    return ipCMapAddEntry(cmap, &e);
  }
  if (dst->type == IP_NAME && lo == hi) {
    e.kind = IP_CMAP_NAME;
    e.u.name = dst->u.name;
    return ipCMapAddEntry(cmap, &e);
  }
  if (dst->type == IP_STRING && dst->u.string) {
    const IPSTRING* t = dst->u.string;
    if (t->length == 2 && (t->bytes[0] < 0xD8 || t->bytes[0] > 0xDF)) {
      e.kind = lo == hi ? IP_CMAP_SINGLE : IP_CMAP_RANGE;
      e.u.value = (static_cast<uint32_t>(t->bytes[0]) << 8) | t->bytes[1];
      return ipCMapAddEntry(cmap, &e);
    }
    // A code mapped to no text (the other glyphs of a ligature whose text its last glyph
    // carries) stands for no character: kept, so that it is not taken for an unmapped code.
    if (t->length == 0) return lo == hi ? addText(ctx, cmap, lo, t) : 0;
    if (hi - lo >= kMaxTextRange) hi = lo + kMaxTextRange - 1;
    uint8_t buf[512];
    const uint32_t n = t->length < sizeof(buf) ? t->length : sizeof(buf);
    memcpy(buf, t->bytes, n);
    IPSTRING text{0, n, buf};
    for (uint32_t c = lo;; c++) {
      if (int rc = addText(ctx, cmap, c, &text)) return rc;
      buf[n - 1]++;
      if (c == hi) break;
    }
    return 0;
  }
  if (dst->type == IP_ARRAY && dst->u.array) {
    const int32_t count = ipArrayGetCount(dst->u.array);
    for (int32_t k = 0; k < count && lo + k <= hi && static_cast<uint32_t>(k) < kMaxTextRange; k++) {
      IPObj* v = ipArrayGet(dst->u.array, k);
      if (v && v->type == IP_STRING && v->u.string && v->u.string->length > 0)
        if (int rc = addText(ctx, cmap, lo + k, v->u.string)) return rc;
    }
  }
  return 0;
}

// Ends a begin...end section of a CMap program: the operands above the mark, taken in groups
// of `width`, go to the CMap being defined (a failing group ends the section); the operands and
// the mark are dropped. Outside a CMap the operands are only dropped.
template <typename AddGroup>
int endSection(IPParseContext* ctx, int32_t width, AddGroup add) {
  const int32_t mark = findMark(ctx);
  if (mark < 0) return clearThroughMark(ctx);
  CMap* cmap = readingCMap(ctx);
  for (int32_t i = mark + 1; cmap && i + width - 1 <= ctx->opsTop; i += width)
    if (add(ctx, cmap, &ctx->ops[i])) break;
  kvoClearError();
  ctx->opsTop = mark - 1;
  return 0;
}

int pushName(IPParseContext* ctx, const char* text) {
  IPObj v;
  if (ipObjSetName(text, &v)->type != IP_NAME) return kvoErrorCode();
  return ipParseContextPush(ctx, &v);
}

int pushStop(IPParseContext* ctx) {
  IPObj stop;
  stop.type = IP_STOP;
  stop.u.pos = 0;
  return ipParseContextExecPush(ctx, &stop);
}

}  // namespace

const char* ipStandardEncodingName(int code) {
  if (code >= 32 && code <= 126) return kStandardLow[code - 32];
  for (const HighName& h : kStandardHigh)
    if (h.code == code) return h.name;
  return ".notdef";
}

int ipOpDefineFont(IPParseContext* ctx) {
  IPObj font, key;
  if (int rc = ipPopInto(ctx, &font)) return rc;
  if (int rc = ipPopInto(ctx, &key)) return rc;
  if (key.type != IP_NAME) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "name expected for 'definefont'");
    return KVO_ERR_TYPE_CHECK;
  }
  if (font.type != IP_DICT || !font.u.dict) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "dict expected for 'definefont'");
    return KVO_ERR_TYPE_CHECK;
  }
  if (ctx->dictTop >= 0)
    if (int rc = ipDictPut(ctx->dictStack[ctx->dictTop], key.u.name, &font)) return rc;
  ctx->lastFontName = key.u.name;
  ctx->lastFontDict = font.u.dict;
  return ipParseContextPush(ctx, &font);
}

// Ends the run: a decrypted section's feed is dropped (the program's own stream stays as it is).
int ipOpCloseFile(IPParseContext* ctx) {
  IPObj file;
  if (int rc = ipPopInto(ctx, &file)) return rc;
  if (file.type != IP_STREAM || !file.u.stream) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Stream expected for 'closefile'");
    return KVO_ERR_TYPE_CHECK;
  }
  IPFeed* feed = ipStreamGetFeed(file.u.stream);
  if (feed && feed->kind == IP_FEED_EEXEC) {
    uint8_t rest[50];
    ipFeedRead(feed, rest, sizeof rest);
    ipStreamSetFeed(file.u.stream, nullptr);
    kvoClearError();
  }
  if (ctx->execTop >= 0) ipParseContextExecPop(ctx);
  return pushStop(ctx);
}

// Continues the run in the decrypted text of the rest of the stream: blanks and line ends are
// skipped, and a PFB segment header (0x80 0x02 and the four-byte length) with them; the next
// four bytes seed the key; the stream's Length2 bounds the section.
int ipOpEexec(IPParseContext* ctx) {
  IPObj file;
  if (int rc = ipPopInto(ctx, &file)) return rc;
  if (file.type != IP_STREAM || !file.u.stream) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Stream expected for 'eexec'");
    return KVO_ERR_TYPE_CHECK;
  }
  IPDict* sd = ipStreamGetDict(file.u.stream);
  IPObj* length2 = sd ? ipDictGet(sd, "Length2", IP_INT) : nullptr;
  IPFeed* feed = ipStreamGetFeed(file.u.stream);
  if (!length2 || !feed) {
    if (!kvoErrorCode()) IP_ERR(KVO_ERR_MISSING_KEY, "Length2 missing for 'eexec'");
    return kvoErrorCode();
  }
  int c;
  do c = ipFeedGetc(feed);
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
  if (c == 0x80) {
    const int kind = ipFeedGetc(feed);
    if (kind != 0x02) {
      IP_ERR(KVO_ERR_FORMAT, "Bad segment header for 'eexec'");
      return KVO_ERR_FORMAT;
    }
    for (int i = 0; i < 4; i++) ipFeedGetc(feed);
    c = ipFeedGetc(feed);
  }
  uint8_t seed[4];
  for (int i = 0; i < 4; i++) {
    if (c < 0) {
      IP_ERR(KVO_ERR_READ, "Stream ended in 'eexec'");
      return KVO_ERR_READ;
    }
    seed[i] = static_cast<uint8_t>(c);
    if (i < 3) c = ipFeedGetc(feed);
  }
  const int64_t cipher = length2->u.i > 4 ? length2->u.i - 4 : 0;
  IPFeed* plain = ipEExecFeedCreate(feed, seed, cipher, ctx->arena);
  IPStream* decrypted = plain ? ipStreamCreate(ctx->doc, ctx->arena) : nullptr;
  if (!decrypted) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  decrypted->dict = sd;
  ipStreamSetFeed(decrypted, plain);
  IPObj v;
  return ipParseContextExecPush(ctx, ipObjSetStream(decrypted, &v));
}

int ipOpStandardEncoding(IPParseContext* ctx) {
  IPArray* a = ipArrayCreateInPool(ctx->doc, 256, ctx->arena);
  if (!a) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  for (int code = 0; code < 256; code++) {
    if (ipObjSetName(ipStandardEncodingName(code), &a->items[code])->type != IP_NAME) return kvoErrorCode();
  }
  IPObj v;
  return ipParseContextPush(ctx, ipObjSetArray(a, &v));
}

int ipOpWMode(IPParseContext* ctx) { return pushName(ctx, "WMode"); }

int ipOpCIDSystemInfo(IPParseContext* ctx) { return pushName(ctx, "CIDSystemInfo"); }

int ipOpBeginCMap(IPParseContext* ctx) {
  CMap* cmap = ipCMapStackNext(ctx);
  if (!cmap) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  cmap->dict = ipParseContextDictTop(ctx);
  kvoClearError();
  ctx->cmapState = 0;
  return 0;
}

int ipOpEndCMap(IPParseContext* ctx) {
  if (ctx->cmapState == 0) ctx->cmapState = 1;
  return 0;
}

namespace {

// A section of the CMap being defined begins: its system info is the CIDSystemInfo dictionary
// found through the dictionary stack, top first (kept as it was when there is none).
void noteSystemInfo(IPParseContext* ctx) {
  CMap* cmap = readingCMap(ctx);
  if (!cmap) return;
  const int code = kvoErrorCode();
  for (int32_t i = ctx->dictTop; i >= 0; i--) {
    IPObj* v = ctx->dictStack[i] ? ipDictGet(ctx->dictStack[i], "CIDSystemInfo", IP_DICT) : nullptr;
    if (v && v->u.dict) {
      cmap->systemInfo = v->u.dict;
      break;
    }
  }
  if (!code) kvoClearError();
}

}  // namespace

int ipOpBeginCodeSpace(IPParseContext* ctx) {
  noteSystemInfo(ctx);
  if (int rc = popOperands(ctx, 1)) return rc;
  return ipPushKind(ctx, IP_MARK);
}

int ipOpEndCodeSpace(IPParseContext* ctx) {
  return endSection(ctx, 2, [](IPParseContext*, CMap* cmap, const IPObj* ops) {
    uint32_t lo = 0, hi = 0;
    if (!codeOf(&ops[0], &lo) || !codeOf(&ops[1], &hi)) return 0;
    const int bytes = ops[0].type == IP_STRING ? static_cast<int>(ops[0].u.string->length) : 0;
    return ipCMapAddRangeBytes(cmap, lo, hi, bytes);
  });
}

int ipOpBeginMapping(IPParseContext* ctx) {
  noteSystemInfo(ctx);
  if (int rc = popOperands(ctx, 1)) return rc;
  return ipPushKind(ctx, IP_MARK);
}

int ipOpEndRange(IPParseContext* ctx) {
  return endSection(ctx, 3, [](IPParseContext* c, CMap* cmap, const IPObj* ops) {
    uint32_t lo = 0, hi = 0;
    if (!codeOf(&ops[0], &lo) || !codeOf(&ops[1], &hi) || hi < lo) return 0;
    return addRange(c, cmap, lo, hi, &ops[2]);
  });
}

int ipOpEndChar(IPParseContext* ctx) {
  return endSection(ctx, 2, [](IPParseContext* c, CMap* cmap, const IPObj* ops) {
    uint32_t code = 0;
    if (!codeOf(&ops[0], &code)) return 0;
    return addRange(c, cmap, code, code, &ops[1]);
  });
}

int ipOpBeginNotDefRange(IPParseContext* ctx) {
  if (int rc = popOperands(ctx, 1)) return rc;
  return ipPushKind(ctx, IP_MARK);
}

int ipOpUseCMap(IPParseContext* ctx) {
  IPObj name;
  if (int rc = ipPopInto(ctx, &name)) return rc;
  if (name.type != IP_NAME) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Name expected for 'usecmap'");
    return KVO_ERR_TYPE_CHECK;
  }
  CMap* cmap = readingCMap(ctx);
  if (cmap && !cmap->parent) {
    ipCMapSetParent(cmap, ipCMapLoadByName(ctx->doc, ipNameGetStr(name.u.name)));
    kvoClearError();
  }
  return 0;
}

int ipOpFindResource(IPParseContext* ctx) {
  if (int rc = popOperands(ctx, 2)) return rc;
  IPDict* d = ipDictCreateInPool(ctx->doc, ctx->arena);
  if (!d) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  IPObj v;
  return ipParseContextPush(ctx, ipObjSetDict(d, &v));
}

int ipOpDefineResource(IPParseContext* ctx) {
  if (int rc = popOperands(ctx, 3)) return rc;
  return ipPushKind(ctx, IP_NULL);
}

int ipOpDict(IPParseContext* ctx) {
  IPObj n;
  if (int rc = ipPopInto(ctx, &n)) return rc;
  if (n.type != IP_INT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Number required for <dict>");
    return KVO_ERR_TYPE_CHECK;
  }
  IPDict* d = ipDictCreateInPool(ctx->doc, ctx->arena);
  if (!d) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  IPObj v;
  return ipParseContextPush(ctx, ipObjSetDict(d, &v));
}

int ipOpDef(IPParseContext* ctx) {
  IPObj value, key;
  if (int rc = ipPopInto(ctx, &value)) return rc;
  if (int rc = ipPopInto(ctx, &key)) return rc;
  if (key.type != IP_NAME) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Name required for <def>");
    return KVO_ERR_TYPE_CHECK;
  }
  if (ctx->dictTop < 0) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "No current dictionary");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  return ipDictPut(ctx->dictStack[ctx->dictTop], key.u.name, &value);
}

int ipOpBegin(IPParseContext* ctx) {
  IPObj d;
  if (int rc = ipPopInto(ctx, &d)) return rc;
  if (d.type != IP_DICT || !d.u.dict) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Dictionary required for <begin>");
    return KVO_ERR_TYPE_CHECK;
  }
  return ipParseContextDictPush(ctx, d.u.dict);
}

int ipOpEnd(IPParseContext* ctx) {
  if (!ipParseContextDictPop(ctx)) return KVO_ERR_STACK_UNDERFLOW;
  if (ctx->dictTop == 0 && ctx->cmapState >= 0) return pushStop(ctx);
  return 0;
}
