// File nozzle: writes text to a file (or the standard output) through istrfputs, so the
// thread's text-output state decides the bytes (single bytes and escapes, UTF-8, or the
// converter path). Its total counts the bytes written, escapes included.
#pragma once
#include <cstdint>

#include "global/nozzle.h"

// A file nozzle writing to path, created or truncated ("wb"), or to the standard output for
// a null path. Null on failure: error 4 "No Memory for File Nozzle" or error 5 "Failed to
// open file '%s' for output :%s\n". Release with kvoNozzleClose.
nozzle* kvoFileNozzleCreate(const char* path);
// Stores the file type code and the creator code "KVOI"; other kinds are left alone.
void kvoFileNozzleSetType(nozzle* n, int32_t type);
