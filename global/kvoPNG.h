// PNG image streams on libpng: the writer behind KVOImageStream (grey 1 and 8 bits, RGB, RGB
// with alpha; pHYs from the resolution; "Comment" and "Copyright" text chunks) and the reader
// that image insertion uses (8-bit samples, palettes expanded to RGB, the alpha channel split
// off into a plane of its own). libpng reports failures by a long jump back into the
// operation that was running; that operation cleans up and records the error.
#pragma once
#include <cstdint>
#include <cstdio>

#include "global/kvoImageStream.h"

// Layouts of the rows that an alpha plane is cut from.
constexpr int KVO_PNG_GREY_ALPHA = 4;
constexpr int KVO_PNG_RGB_ALPHA = 6;

// ---- writer operations (also reached through the record) ----
int kvoPNGStreamOpen(KVOImageStream* stream, int32_t width, int32_t height, int32_t resolution,
                     const char* copyright, const char* comment, int kind);
int kvoPNGStreamWriteLine(KVOImageStream* stream, uint8_t* row);
int kvoPNGStreamClose(KVOImageStream* stream);

// ---- reader ----
// Reads the header of the PNG file open in `file` (from its current position). Null without
// an error when the file is not a PNG; null with error 17 when a PNG is damaged before its
// image data. 16-bit samples become value / 257. `alpha` (owned by the stream from then on) is the plane of a second pass: the
// colour samples are then read with the alpha channel stripped. Without a plane, a file with
// alpha (or a palette with a tRNS chunk) is read twice: once to build the plane, then again
// for the colour samples. The stream does not own the FILE.
KVOImageStream* kvoPNGFileDecompress(FILE* file, uint8_t* alpha);
// The alpha plane of a stream whose rows hold alpha in `layout` (KVO_PNG_GREY_ALPHA or
// KVO_PNG_RGB_ALPHA): width x height bytes the caller frees, or null with the error recorded.
uint8_t* createPNGAlphaFile(KVOImageStream* stream, int layout);
// Decodes every row (top first, png_get_rowbytes bytes each) into a new file at path. 0, 3
// without decoder state, 16 when the file cannot be created, 17 for damaged data, 22 for a
// short write.
int kvoPNGWriteDataToFile(KVOImageStream* stream, const char* path);
// Hands every row (top first, stream->components 8-bit samples a pixel; 0-based row number)
// to rowFn as it is decoded, without holding the image: 0, the first nonzero answer of rowFn
// (no later row is decoded), or a decoding error as kvoPNGWriteDataToFile gives.
using KVOPNGRowFn = int (*)(void* context, const uint8_t* row, int32_t y);
int kvoPNGReadRows(KVOImageStream* stream, KVOPNGRowFn rowFn, void* context);
// Frees the reader (and its alpha plane); closes the FILE when closeFile is set.
void kvoPNGDecompressFree(KVOImageStream* stream, int closeFile);
