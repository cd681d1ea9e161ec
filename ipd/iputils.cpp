// Number conversions of object values for operators and numeric entries. Stateless.
#include "ipd/iputils.h"

#include "ipd/iperror.h"

// Object values become plain numbers in two ways. ipObjToReal reports a null or non-numeric value
// through the error state and leaves out untouched, while the two lenient converters give 0
// silently, so their callers cannot tell a bad value from a real zero.
int ipObjToReal(float* out, const IPObj* value) {
  if (!value) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Bad real object");
    return kvoErrorCode();
  }
  if (value->type == IP_INT) {
    *out = static_cast<float>(value->u.i);
    return 0;
  }
  if (value->type == IP_REAL) {
    *out = value->u.r;
    return 0;
  }
  IP_ERR(KVO_ERR_TYPE_CHECK, "Cannot convert to real");
  return KVO_ERR_TYPE_CHECK;
}

int32_t ipObjToIntValue(const IPObj* value) {
  if (!value) return 0;
  if (value->type == IP_INT) return value->u.i;
  if (value->type == IP_REAL) {
    float r = value->u.r;
    if (!(r == r)) return 0;
    // The float literal rounds up to 2147483648, so the final cast sees only values that fit.
    if (r >= 2147483647.0f) return INT32_MAX;
    if (r <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(r);
  }
  return 0;
}

float ipObjToFloatValue(const IPObj* value) {
  if (!value) return 0.0f;
  if (value->type == IP_REAL) return value->u.r;
  if (value->type == IP_INT) return static_cast<float>(value->u.i);
  return 0.0f;
}

int ipIsNotNull(const void* pointer) { return pointer != nullptr; }
