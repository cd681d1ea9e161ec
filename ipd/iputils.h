// Number conversions of object values used by the operators and by readers of numeric
// entries: a checked conversion that records a type error, and two lenient ones that give 0
// for anything that is not a number. Stateless; safe in any thread.
#pragma once
#include <cstdint>

#include "ipd/ipfobject.h"

// An integer converted or a real copied into *out: 0. A null value records 3 "Bad real
// object" and returns the current code; another type records 35 "Cannot convert to real".
int ipObjToReal(float* out, const IPObj* value);
// An integer as it is, a real truncated toward zero, anything else 0.
int32_t ipObjToIntValue(const IPObj* value);
// A real as it is, an integer converted, anything else 0.
float ipObjToFloatValue(const IPObj* value);
// True for a non-null pointer.
int ipIsNotNull(const void* pointer);
