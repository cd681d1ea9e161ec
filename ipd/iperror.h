// Private helpers of the engine modules for recording errors with translated messages, and
// the engine's diagnostic trace, which compiles to nothing.
#pragma once
#include <cstdio>

#include "global/gstr.h"
#include "global/kvoError.h"

// Records code with a fixed message looked up in the message table.
#define IP_ERR(code, message) kvoSetError(__FILE__, __LINE__, (code), "%s", ipGStrTranslate(message))
// Records code with a translated printf format and its arguments.
#define IP_ERRF(code, format, ...) kvoSetError(__FILE__, __LINE__, (code), ipGStrTranslate(format), __VA_ARGS__)
// Diagnostic trace: the arguments are checked by the compiler, nothing is emitted.
#define IP_TRACE(...)                 \
  do {                                \
    if (0) std::printf(__VA_ARGS__);  \
  } while (0)
