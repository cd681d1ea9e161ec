// Private helpers of the keyword handlers: popping operands by value (the popped slot is
// reused by the next push, so handlers copy what they pop) and pushing new values.
#pragma once
#include "global/kvoError.h"
#include "ipd/ipfobject.h"
#include "ipd/ipparsecontext.h"

// Pops the top operand into *out: 0, or the stack-underflow code (21, recorded).
inline int ipPopInto(IPParseContext* ctx, IPObj* out) {
  IPObj* top = ipParseContextPop(ctx);
  if (!top) return KVO_ERR_STACK_UNDERFLOW;
  *out = *top;
  return 0;
}

inline int ipPushInt(IPParseContext* ctx, int32_t value) {
  IPObj v;
  return ipParseContextPush(ctx, ipObjSetInt(value, &v));
}

inline int ipPushReal(IPParseContext* ctx, float value) {
  IPObj v;
  return ipParseContextPush(ctx, ipObjSetReal(value, &v));
}

inline int ipPushBool(IPParseContext* ctx, int flag) {
  IPObj v;
  return ipParseContextPush(ctx, ipObjSetBool(flag, &v));
}

inline int ipPushKind(IPParseContext* ctx, uint8_t type) {
  IPObj v;
  v.type = type;
  v.u.pos = 0;
  return ipParseContextPush(ctx, &v);
}

inline bool ipIsNumber(const IPObj* v) { return v->type == IP_INT || v->type == IP_REAL; }

// Whether the document's own reader is inside an object's definition ("N G obj" read, its
// "endobj" not yet): there damaged syntax is mended as far as the value allows rather than
// losing the object.
bool ipParseDefiningObject(const IPParseContext* ctx);
