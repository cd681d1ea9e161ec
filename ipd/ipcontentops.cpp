// Keyword handlers of page content as the object engine needs them until the page-content
// module replaces them: each keyword has its own handler (so that an operator value shows its
// own keyword), which checks the operands whose errors are part of its contract ("d", "i",
// "Tf") and consumes its operands, so that content read without a page leaves the operand
// stack as a page reader would. The marked-content operators keep the tag stack; "BX" and
// "EX" are in the PostScript module, "cm" in the interpreter.
#include "ipd/ipd.h"
#include "ipd/iperror.h"
#include "ipd/ipopsupport.h"
#include "ipd/ipops.h"
#include "ipd/ipparsecontext.h"

namespace {

// Pops up to n operands (fewer when fewer are there); never fails.
int popUpTo(IPParseContext* ctx, int n) {
  for (int i = 0; i < n && ctx->opsTop >= 0; i++) ctx->opsTop--;
  return 0;
}

// Pops the numbers on top of the stack (colour components).
int popNumbers(IPParseContext* ctx) {
  while (ctx->opsTop >= 0 && ipIsNumber(&ctx->ops[ctx->opsTop])) ctx->opsTop--;
  return 0;
}

#define IP_CONTENT_OP(fn, n) \
  int fn(IPParseContext* ctx) { return popUpTo(ctx, n); }

IP_CONTENT_OP(opMoveTo, 2)
IP_CONTENT_OP(opLineTo, 2)
IP_CONTENT_OP(opCurveTo, 6)
IP_CONTENT_OP(opCurveToV, 4)
IP_CONTENT_OP(opCurveToY, 4)
IP_CONTENT_OP(opClosePath, 0)
IP_CONTENT_OP(opRect, 4)
IP_CONTENT_OP(opStroke, 0)
IP_CONTENT_OP(opCloseStroke, 0)
IP_CONTENT_OP(opFill, 0)
IP_CONTENT_OP(opFillEvenOdd, 0)
IP_CONTENT_OP(opFillStroke, 0)
IP_CONTENT_OP(opFillStrokeEvenOdd, 0)
IP_CONTENT_OP(opCloseFillStroke, 0)
IP_CONTENT_OP(opCloseFillStrokeEvenOdd, 0)
IP_CONTENT_OP(opEndPath, 0)
IP_CONTENT_OP(opShade, 1)
IP_CONTENT_OP(opClip, 0)
IP_CONTENT_OP(opClipEvenOdd, 0)
IP_CONTENT_OP(opGray, 1)
IP_CONTENT_OP(opGrayStroke, 1)
IP_CONTENT_OP(opRGB, 3)
IP_CONTENT_OP(opRGBStroke, 3)
IP_CONTENT_OP(opCMYK, 4)
IP_CONTENT_OP(opCMYKStroke, 4)
IP_CONTENT_OP(opColourSpace, 1)
IP_CONTENT_OP(opColourSpaceStroke, 1)
IP_CONTENT_OP(opSave, 0)
IP_CONTENT_OP(opRestore, 0)
IP_CONTENT_OP(opExtGState, 1)
IP_CONTENT_OP(opLineJoin, 1)
IP_CONTENT_OP(opLineCap, 1)
IP_CONTENT_OP(opMiterLimit, 1)
IP_CONTENT_OP(opLineWidth, 1)
IP_CONTENT_OP(opIntent, 1)
IP_CONTENT_OP(opBeginText, 0)
IP_CONTENT_OP(opEndText, 0)
IP_CONTENT_OP(opCharSpacing, 1)
IP_CONTENT_OP(opTextMove, 2)
IP_CONTENT_OP(opTextMoveLead, 2)
IP_CONTENT_OP(opShowText, 1)
IP_CONTENT_OP(opShowTextArray, 1)
IP_CONTENT_OP(opLeading, 1)
IP_CONTENT_OP(opTextMatrix, 6)
IP_CONTENT_OP(opRenderMode, 1)
IP_CONTENT_OP(opRise, 1)
IP_CONTENT_OP(opWordSpacing, 1)
IP_CONTENT_OP(opHorizScale, 1)
IP_CONTENT_OP(opNextLine, 0)
IP_CONTENT_OP(opNextLineShow, 1)
IP_CONTENT_OP(opNextLineShowSpaced, 3)
IP_CONTENT_OP(opGlyphWidth, 2)
IP_CONTENT_OP(opGlyphWidthBox, 6)
IP_CONTENT_OP(opXObject, 1)
IP_CONTENT_OP(opMarkPoint, 1)
IP_CONTENT_OP(opMarkPointProps, 2)
IP_CONTENT_OP(opBeginImage, 0)

int opColour(IPParseContext* ctx) { return popNumbers(ctx); }
int opColourStroke(IPParseContext* ctx) { return popNumbers(ctx); }

int opColourN(IPParseContext* ctx) {
  if (ctx->opsTop >= 0 && ctx->ops[ctx->opsTop].type == IP_NAME) ctx->opsTop--;
  return popNumbers(ctx);
}

int opColourNStroke(IPParseContext* ctx) { return opColourN(ctx); }

int opDash(IPParseContext* ctx) {
  IPObj* array = ipParseContextPeek(ctx, 1);
  if (!array || array->type != IP_ARRAY) {
    popUpTo(ctx, 2);
    IP_ERR(KVO_ERR_TYPE_CHECK, "dash array type invalid");
    return KVO_ERR_TYPE_CHECK;
  }
  return popUpTo(ctx, 2);
}

int opFlatness(IPParseContext* ctx) {
  IPObj v;
  if (int rc = ipPopInto(ctx, &v)) return rc;
  if (!ipIsNumber(&v)) {
    IP_ERR(KVO_ERR_SYNTAX, "Flatness should be a number");
    return KVO_ERR_SYNTAX;
  }
  float f = v.type == IP_INT ? static_cast<float>(v.u.i) : v.u.r;
  if (f < 0 || f > 100) {
    IP_ERR(KVO_ERR_RANGE, "Flatness ranges from 0 to 100");
    return KVO_ERR_RANGE;
  }
  return 0;
}

int opFont(IPParseContext* ctx) {
  IPObj size, name;
  if (int rc = ipPopInto(ctx, &size)) return rc;
  if (int rc = ipPopInto(ctx, &name)) return rc;
  if (name.type != IP_NAME) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Tf requires a name");
    return KVO_ERR_TYPE_CHECK;
  }
  return 0;
}

int opImageData(IPParseContext* ctx) {
  ipParseContextClearOperands(ctx);
  return 0;
}

int opBeginMarked(IPParseContext* ctx) {
  IPObj tag;
  if (int rc = ipPopInto(ctx, &tag)) return rc;
  return ipParseContextTagPush(ctx, &tag);
}

int opBeginMarkedProps(IPParseContext* ctx) {
  IPObj props, tag;
  if (int rc = ipPopInto(ctx, &props)) return rc;
  if (int rc = ipPopInto(ctx, &tag)) return rc;
  return ipParseContextTagPush(ctx, &tag);
}

int opEndMarked(IPParseContext* ctx) { return ipParseContextTagPop(ctx) ? 0 : KVO_ERR_STACK_UNDERFLOW; }

struct ContentKeyword {
  const char* text;
  IPOperator handler;
};

const ContentKeyword kContent[] = {
    {"m", opMoveTo}, {"l", opLineTo}, {"c", opCurveTo}, {"v", opCurveToV}, {"y", opCurveToY},
    {"h", opClosePath}, {"re", opRect}, {"S", opStroke}, {"s", opCloseStroke}, {"f", opFill},
    {"F", opFill}, {"f*", opFillEvenOdd}, {"B", opFillStroke}, {"B*", opFillStrokeEvenOdd},
    {"b", opCloseFillStroke}, {"b*", opCloseFillStrokeEvenOdd}, {"n", opEndPath}, {"sh", opShade},
    {"W", opClip}, {"W*", opClipEvenOdd},
    {"g", opGray}, {"G", opGrayStroke}, {"rg", opRGB}, {"RG", opRGBStroke}, {"k", opCMYK},
    {"K", opCMYKStroke}, {"cs", opColourSpace}, {"CS", opColourSpaceStroke}, {"sc", opColour},
    {"SC", opColourStroke}, {"scn", opColourN}, {"SCN", opColourNStroke},
    {"q", opSave}, {"Q", opRestore}, {"gs", opExtGState}, {"d", opDash}, {"i", opFlatness},
    {"j", opLineJoin}, {"J", opLineCap}, {"M", opMiterLimit}, {"w", opLineWidth}, {"ri", opIntent},
    {"BT", opBeginText}, {"ET", opEndText}, {"Tc", opCharSpacing}, {"Td", opTextMove},
    {"TD", opTextMoveLead}, {"Tf", opFont}, {"Tj", opShowText}, {"TJ", opShowTextArray},
    {"TL", opLeading}, {"Tm", opTextMatrix}, {"Tr", opRenderMode}, {"Ts", opRise},
    {"Tw", opWordSpacing}, {"Tz", opHorizScale}, {"T*", opNextLine}, {"'", opNextLineShow},
    {"\"", opNextLineShowSpaced}, {"d0", opGlyphWidth}, {"d1", opGlyphWidthBox},
    {"Do", opXObject}, {"BI", opBeginImage}, {"ID", opImageData},
    {"BDC", opBeginMarkedProps}, {"BMC", opBeginMarked}, {"EMC", opEndMarked},
    {"DP", opMarkPointProps}, {"MP", opMarkPoint},
};

}  // namespace

void ipRegisterContentKeywords(void) {
  for (const ContentKeyword& k : kContent) ipAddKeyword(k.text, k.handler);
}
