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
int ipOpAbs(IPParseContext* ctx);
int ipOpAdd(IPParseContext* ctx);
int ipOpSub(IPParseContext* ctx);
int ipOpMul(IPParseContext* ctx);
int ipOpDiv(IPParseContext* ctx);
int ipOpIdiv(IPParseContext* ctx);
int ipOpMod(IPParseContext* ctx);
int ipOpNeg(IPParseContext* ctx);
int ipOpSqrt(IPParseContext* ctx);
int ipOpSin(IPParseContext* ctx);
int ipOpCos(IPParseContext* ctx);
int ipOpAtan(IPParseContext* ctx);
int ipOpExp(IPParseContext* ctx);
int ipOpLn(IPParseContext* ctx);
int ipOpLog(IPParseContext* ctx);
int ipOpFloor(IPParseContext* ctx);
int ipOpCeiling(IPParseContext* ctx);
int ipOpRound(IPParseContext* ctx);
int ipOpTruncate(IPParseContext* ctx);
int ipOpCvi(IPParseContext* ctx);
int ipOpCvr(IPParseContext* ctx);
int ipOpAnd(IPParseContext* ctx);
int ipOpOr(IPParseContext* ctx);
int ipOpXor(IPParseContext* ctx);
int ipOpBitshift(IPParseContext* ctx);
int ipOpRoll(IPParseContext* ctx);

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
