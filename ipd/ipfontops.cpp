// Keyword handlers of Type 1 font programs and CMaps as the object engine needs them: the
// dictionary operators ("dict", "def", "begin", "end"), "StandardEncoding" with its 256 names,
// and the names "WMode" and "CIDSystemInfo" are complete. The handlers that build fonts and
// CMaps are stand-ins until the font module replaces them: they consume their operands
// ("begin...range" pops its count and leaves a mark that the matching "end...range" clears
// with the entries above it), and "eexec" and "closefile" end the run instead of decrypting.
#include <cstring>

#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipopsupport.h"
#include "ipd/ipops.h"
#include "ipd/ipparsecontext.h"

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
  return ipParseContextPush(ctx, &font);
}

int ipOpCloseFile(IPParseContext* ctx) {
  IPObj file;
  if (int rc = ipPopInto(ctx, &file)) return rc;
  if (file.type != IP_STREAM) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Stream expected for 'closefile'");
    return KVO_ERR_TYPE_CHECK;
  }
  return pushStop(ctx);
}

int ipOpEexec(IPParseContext* ctx) {
  if (int rc = popOperands(ctx, 1)) return rc;
  return pushStop(ctx);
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
  (void)ctx;
  return 0;
}

int ipOpEndCMap(IPParseContext* ctx) {
  (void)ctx;
  return 0;
}

int ipOpBeginCodeSpace(IPParseContext* ctx) {
  if (int rc = popOperands(ctx, 1)) return rc;
  return ipPushKind(ctx, IP_MARK);
}

int ipOpEndCodeSpace(IPParseContext* ctx) { return clearThroughMark(ctx); }

int ipOpBeginMapping(IPParseContext* ctx) {
  if (int rc = popOperands(ctx, 1)) return rc;
  return ipPushKind(ctx, IP_MARK);
}

int ipOpEndRange(IPParseContext* ctx) { return clearThroughMark(ctx); }

int ipOpEndChar(IPParseContext* ctx) { return clearThroughMark(ctx); }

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
