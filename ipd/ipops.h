// Keyword handlers of the interpreter that are not declared with their records: the
// PostScript subset and calculator (type 4 function) operators, and the handlers of page
// content, Type 1 font programs and CMaps. Each takes the parse context and returns 0 or an
// error code; operands come from the context's operand stack (a missing one records 21).
#pragma once
#include "ipd/ipfobject.h"

// ---- PostScript subset ----
int ipOpNull(IPParseContext* ctx);          // "null", "CMapName"
int ipOpMark(IPParseContext* ctx);          // "mark"
int ipOpClearToMark(IPParseContext* ctx);   // "cleartomark", "endnotdefrange"
int ipOpBX(IPParseContext* ctx);
int ipOpEX(IPParseContext* ctx);
int ipOpDup(IPParseContext* ctx);
int ipOpPop(IPParseContext* ctx);
int ipOpExch(IPParseContext* ctx);
int ipOpIndex(IPParseContext* ctx);
int ipOpCopy(IPParseContext* ctx);
int ipOpCount(IPParseContext* ctx);
int ipOpEq(IPParseContext* ctx);
int ipOpNe(IPParseContext* ctx);
int ipOpGt(IPParseContext* ctx);
int ipOpGe(IPParseContext* ctx);
int ipOpLt(IPParseContext* ctx);
int ipOpLe(IPParseContext* ctx);
int ipOpNot(IPParseContext* ctx);
int ipOpIf(IPParseContext* ctx);
int ipOpIfElse(IPParseContext* ctx);
int ipOpFor(IPParseContext* ctx);
int ipOpExec(IPParseContext* ctx);
int ipOpCvx(IPParseContext* ctx);
int ipOpType(IPParseContext* ctx);
int ipOpNoOp(IPParseContext* ctx);  // "bind", "save", "restore", "noaccess", "executeonly", "readonly", "EI"
int ipOpFindFont(IPParseContext* ctx);
int ipOpCurrentFile(IPParseContext* ctx);

// ---- calculator functions ----
int ipfAbs(IPParseContext* ctx);
int ipfAdd(IPParseContext* ctx);
int ipfSub(IPParseContext* ctx);
int ipfMul(IPParseContext* ctx);
int ipfDiv(IPParseContext* ctx);
int ipfIdiv(IPParseContext* ctx);
int ipfMod(IPParseContext* ctx);
int ipfNeg(IPParseContext* ctx);
int ipfSqrt(IPParseContext* ctx);
int ipfSin(IPParseContext* ctx);
int ipfCos(IPParseContext* ctx);
int ipfAtan(IPParseContext* ctx);
int ipfExp(IPParseContext* ctx);
int ipfLn(IPParseContext* ctx);
int ipfLog(IPParseContext* ctx);
int ipfFloor(IPParseContext* ctx);
int ipfCeiling(IPParseContext* ctx);
int ipfRound(IPParseContext* ctx);
int ipfTruncate(IPParseContext* ctx);
int ipfCvi(IPParseContext* ctx);
int ipfCvr(IPParseContext* ctx);
int ipfAnd(IPParseContext* ctx);
int ipfOr(IPParseContext* ctx);
int ipfXor(IPParseContext* ctx);
int ipfBitshift(IPParseContext* ctx);
int ipfRoll(IPParseContext* ctx);

// ---- Type 1 font programs and CMaps ----
int ipOpDefineFont(IPParseContext* ctx);
int ipOpCloseFile(IPParseContext* ctx);
int ipOpEexec(IPParseContext* ctx);
int ipOpStandardEncoding(IPParseContext* ctx);
int ipOpWMode(IPParseContext* ctx);
int ipOpCIDSystemInfo(IPParseContext* ctx);
int ipOpBeginCMap(IPParseContext* ctx);
int ipOpEndCMap(IPParseContext* ctx);
int ipOpBeginCodeSpace(IPParseContext* ctx);
int ipOpEndCodeSpace(IPParseContext* ctx);
int ipOpBeginMapping(IPParseContext* ctx);  // the four begin-range and begin-char keywords
int ipOpEndRange(IPParseContext* ctx);      // "endcidrange", "endbfrange"
int ipOpEndChar(IPParseContext* ctx);       // "endcidchar", "endbfchar"
int ipOpBeginNotDefRange(IPParseContext* ctx);
int ipOpUseCMap(IPParseContext* ctx);
int ipOpFindResource(IPParseContext* ctx);
int ipOpDefineResource(IPParseContext* ctx);
int ipOpDict(IPParseContext* ctx);
int ipOpDef(IPParseContext* ctx);
int ipOpBegin(IPParseContext* ctx);
int ipOpEnd(IPParseContext* ctx);

// The 256 names of the standard encoding (".notdef" where it has none).
const char* ipStandardEncodingName(int code);

// ---- page content ----
// Every page-content keyword has its own handler; ipRegisterContentKeywords adds them all.
void ipRegisterContentKeywords(void);
