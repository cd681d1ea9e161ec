// Image streams: one record, KVOImageStream, for the PNG, TIFF, BMP and JPEG writers and for
// the results of the image file readers. A writer is used in three steps through the record's
// operations: open (size, resolution, two descriptive texts, colour kind), writeLine once per
// row from the top row down (BMP: from the bottom row up, as the file stores them), close. The
// format modules (kvoPNG, kvoTiff, kvoBmp, kvoJPEG) fill the operations and keep their codec
// state in `part`; readers keep theirs in `decoder`. This module holds the factory and the
// small setters shared by every format. A stream belongs to one thread at a time. Failures
// record a code and message for the calling thread (kvoError) and return the code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "global/file.h"

// Codes of this family that the shared code table leaves without a name.
constexpr int KVO_ERR_UNSUPPORTED_IMAGE = 55;  // a recognised image file of an unsupported layout
constexpr int KVO_ERR_TIFF = 67;               // libtiff reported an error
constexpr int KVO_ERR_TIFF_SIZE = 68;          // a TIFF file would pass 4 GB

// Largest decoded image a reader builds in memory: far beyond any page image, and it keeps a
// hostile header from asking for more memory than the machine has.
constexpr uint64_t KVO_IMAGE_MAX_BYTES = 1ull << 31;

// Format codes (the picture style's format bits).
enum KVOImageFormat : uint8_t {
  KVO_IMAGE_JPEG = 1,
  KVO_IMAGE_TIFF = 4,
  KVO_IMAGE_PNG = 16,
  KVO_IMAGE_BMP = 32,
};

// Colour kinds of a writer's rows.
enum KVOImageKind : int {
  KVO_KIND_BILEVEL = 1,   // 1 bit a pixel, most significant bit first
  KVO_KIND_DITHERED = 2,  // the same, from a dithered device
  KVO_KIND_GREY = 3,      // 1 byte
  KVO_KIND_RGB = 4,       // R, G, B
  KVO_KIND_CMYK = 5,      // C, M, Y, K
  KVO_KIND_RGBA = 6,      // R, G, B, A (alpha not premultiplied)
};

struct KVOImageStream;
// open(stream, width, height, resolution in dpi, copyright text or null, comment text or null,
// colour kind) creates the file and writes its header.
using KVOImageOpen = int (*)(KVOImageStream*, int32_t, int32_t, int32_t, const char*, const char*, int);
// writeLine(stream, row): the next row; the row may be changed in place.
using KVOImageWriteLine = int (*)(KVOImageStream*, uint8_t*);
using KVOImageAbort = void (*)(KVOImageStream*);
// close(stream): finishes and closes the file and frees the record; releases only what open
// set up. Gives 0 or the error of finishing the file.
using KVOImageClose = int (*)(KVOImageStream*);

struct KVOImageStream {
  uint8_t format;            // KVOImageFormat
  char path[KVO_PATH_SIZE];  // the file written or read, UTF-8, terminated
  uint8_t* alpha;            // readers: the alpha plane, one byte a pixel (owned)
  int32_t bits;              // readers: bits per component; the TIFF writer: bits per pixel
  int32_t height;
  int32_t width;
  int32_t components;
  int32_t photometric;  // TIFF reader
  int32_t hasAlpha;     // TIFF reader
  int32_t invertBits;   // writers: invert every 1-bit row before it is written (TIFF)
  int32_t quality;      // JPEG quality, 85 by default
  int32_t progressive;  // JPEG progressive output
  KVOImageOpen open;
  KVOImageWriteLine writeLine;
  KVOImageAbort abort;
  KVOImageClose close;
  void* decoder;  // readers: the codec's decompression state (the format's own record)
  void* part;     // writers: the format's own state
};

// The stream of a format code (the code is masked with 0x35; exactly one of 1, 4, 16, 32) for
// path (cut to 511 bytes). Null with error 14 "Unknown output format" for any other code, or
// the creator's error 4.
KVOImageStream* kvoImageStreamCreate(int format, const char* path);
// Makes the TIFF stream complement 1-bit rows before writing them.
void kvoImageStreamSetInvertBilevel(KVOImageStream* stream);
void kvoImageStreamSetQuality(KVOImageStream* stream, int quality);
// The stream's close operation (0 for null).
int kvoImageStreamClose(KVOImageStream* stream);

// Pixels per metre of a resolution in dots per inch: trunc(dpi x 2834 / 72 + 0.5).
int32_t kvoImagePixelsPerMetre(uint32_t dpi);
// A zeroed record with the tag, or null with error 4 and the message.
KVOImageStream* kvoImageStreamAlloc(const char* message);
// A zeroed record with a zeroed format state of partSize bytes in `part`, or null with error 4
// and the message.
KVOImageStream* kvoImageStreamAllocWriter(const char* message, size_t partSize);
// Frees the record and its alpha plane (not the format state).
void kvoImageStreamFreeRecord(KVOImageStream* stream);

// ---- creators (fill the four operations; formats kvoPNG, kvoTiff, kvoBmp, kvoJPEG) ----
KVOImageStream* kvoPNGStreamCreate(void);
KVOImageStream* kvoTIFFStreamCreate(void);
KVOImageStream* kvoBMPStreamCreate(void);
KVOImageStream* kvoJPEGStreamCreate(void);
