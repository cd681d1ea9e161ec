// Memory nozzle: collects the units written to it in a growing buffer; its total counts
// the units put-string appended. Also the value histogram, a small tally of float values
// that finds the most frequent value within a tolerance (the text-line code uses 0.1).
#pragma once
#include <cstdint>

#include "global/nozzle.h"

// A memory nozzle with an empty buffer (tag "Mem Nozzle"); null when the record or its
// buffer cannot be had. Release with kvoNozzleClose.
nozzle* kvoMemNozzleCreate(void);
// New istr (tag "NozzleGetText", caller frees) of everything written so far; *units (may be
// null) gets its length. Null with error 23 "Not a memory nozzle" for another kind, error 4
// "kvoMemNozzleGetText" when the copy cannot be had.
ichar* kvoMemNozzleGetText(nozzle* n, int32_t* units);
// Empties the nozzle as a new one is (buffer and counts); another kind is left alone.
void kvoMemNozzleReset(nozzle* n);

struct KVOHistogramEntry {
  float value;
  int32_t count;
};

// Held by value; entries is null until the first value is added.
struct KVOHistogram {
  KVOBuffer* entries;  // KVOHistogramEntry records
  float tolerance;
};

KVOHistogram kvoHistogramCreate(float tolerance);
// Counts the value for every entry within the tolerance, then appends it with count 1.
// 0, or 4 when the buffer cannot grow.
int kvoHistogramAdd(KVOHistogram* h, float value);
// The value of the first entry with the highest count when that count is above 1, else 0.
float kvoHistogramMode(const KVOHistogram* h);
// Frees the entries; the histogram is empty afterwards.
void kvoHistogramFree(KVOHistogram* h);
