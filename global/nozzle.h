// nozzle: where generated 16-bit text goes, a file (or the standard output), a growing
// memory buffer, or nowhere. Writers put istr pieces and single units through the nozzle's
// function slots without knowing its kind. The record is owned by whoever created it and
// released with kvoNozzleClose. put-string returns the amount written (bytes for a file
// nozzle, units for the others) or -1 with the error recorded; put-character returns 1 or
// -1. A nozzle is used by one thread at a time.
#pragma once
#include <cstdint>
#include <cstdio>

#include "global/ichar.h"

struct KVOBuffer;
struct nozzle;

enum KvoNozzleKind : int32_t {
  KVO_NOZZLE_FILE = 0,
  KVO_NOZZLE_MEM = 1,
  KVO_NOZZLE_NULL = 2,
};

typedef int (*KvoNozzlePutFn)(nozzle* n, const ichar* text);
typedef int (*KvoNozzlePutCFn)(nozzle* n, ichar c);
typedef int (*KvoNozzleDestroyFn)(nozzle* n);

// Kind-specific data of a file nozzle.
struct KVOFileNozzleData {
  char path[512];  // empty for the standard output
  int32_t fileType;
  char creator[4];  // "KVOI" once a type is set
  FILE* file;
};

struct nozzle {
  int32_t kind;
  int32_t open;        // 1 from creation
  int64_t total;       // what put-string wrote: bytes (file) or units (memory)
  int64_t charCount;   // units written by put-character
  KvoNozzlePutFn put;
  KvoNozzlePutCFn putC;
  KvoNozzleDestroyFn destroy;
  union {
    KVOFileNozzleData file;
    KVOBuffer* buffer;  // memory nozzle
  } data;
};

// Sets up a new nozzle record of the kind with its function slots, open.
void kvoNozzleInit(nozzle* n, int32_t kind, KvoNozzlePutFn put, KvoNozzlePutCFn putC, KvoNozzleDestroyFn destroy);
// put-string of the nozzle; -1 for a null nozzle.
int kvoNozzlePut(nozzle* n, const ichar* text);
// put-string of a narrow (Latin-1) text converted with istrdupc; -1 on failure.
int kvoNozzlePutC(nozzle* n, const char* text);
// Releases the nozzle through its destroy slot. 0, or the code of a failed final flush or
// close (error 22 recorded; the nozzle is released all the same). Null gives 0.
int kvoNozzleClose(nozzle* n);
// A nozzle that writes nothing (tag "Null Nozzle"); null on failure (error 4).
nozzle* kvoNullNozzleCreate(void);
