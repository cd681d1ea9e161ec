// IPFunction: a PDF function object (sampled, exponential, stitching, calculator) loaded once
// per document and kept in the function's own dictionary under the in-memory key
// "FunkyCache", and its evaluation. Shadings turn gradient positions into colour components
// with it, colour spaces their tints. Records live in the document's arena and go with it.
// Calculator functions run on the engine's interpreter with a parse context and cache their
// results (single-input ones per 1/256 of the input in [0, 1]). One thread per document.
#pragma once
#include <cstdint>

#include "ipd/ipfobject.h"

struct IPDict;
struct IPArray;
struct IPStream;
struct IPParseContext;

constexpr int IP_FUNCTION_MAX_SUBS = 256;
constexpr int IP_FUNCTION_CACHE_ROWS = 257;
constexpr int IP_FUNCTION_CACHE_WIDTH = 5;
// Largest number of outputs any function may declare (callers size their buffers by it).
constexpr int IP_FUNCTION_MAX_OUTPUTS = 32;
// Largest number of inputs of a sampled or calculator function.
constexpr int IP_FUNCTION_MAX_INPUTS = 16;

struct IPFunction {
  int32_t type;
  IPDict* dictionary;
  IPArray* domain;
  IPArray* range;
  int32_t outputCount;  // Range count / 2; 0 without Range
  int32_t inputCount;   // Domain count / 2
  // Sampled
  uint8_t* samples;
  int64_t sampleBytes;
  int32_t bitsPerSample;
  IPArray* size;
  int32_t* strides;
  int32_t* sizes;
  float* encode;
  float* decode;
  // Exponential
  IPArray* c0;
  IPArray* c1;
  float exponent;
  // Stitching
  int32_t subCount;
  IPFunction* subFunctions[IP_FUNCTION_MAX_SUBS];
  IPArray* bounds;
  IPArray* stitchEncode;
  // Calculator
  IPStream* program;
  float cache[IP_FUNCTION_CACHE_ROWS][IP_FUNCTION_CACHE_WIDTH];
  int32_t lastInputs;   // the single kept evaluation: its input and output counts (0: none)
  int32_t lastOutputs;
  IPObj procedure;      // the parsed program, once parsed
};

// The function of the stream (the dictionary defaults to the stream's): the record cached in
// the dictionary while it lies in the document's arena, else a newly loaded one, cached.
// Null with the error of the failing step: 34 for a missing FunctionType or Domain, 14
// "type0 function bits per sample", 28 "Too many subfuncs - max %d", 3 "type3 fn error:
// unable to get sub fn array value", 19 for a Size the data does not hold.
IPFunction* ipFunctionGet(IPParseContext* ctx, IPStream* stream, IPDict* dict);
// The function of a value of a dictionary entry (stream, dictionary or reference to one).
IPFunction* ipFunctionFromObj(IPParseContext* ctx, const IPObj* value);
// Evaluates: writes the function's own number of outputs (outputCount, for an exponential
// function the C0/C1 length) into outputs, which holds outputCapacity floats. Type 16 copies
// the inputs. 0 or an error code (calculator errors, 19 when the outputs do not fit).
int ipFunctionEval(IPParseContext* ctx, IPFunction* fn, const float* inputs, float* outputs, int32_t inputCount,
                   int32_t outputCapacity);
// Number of outputs an evaluation writes.
int32_t ipFunctionOutputCount(const IPFunction* fn);
