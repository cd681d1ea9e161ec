// BMP image streams: the writer behind KVOImageStream (1-bit with a black-then-white palette,
// 8-bit grey with a grey palette, 24-bit BGR; rows stored bottom-up in the order given) with
// its header state BMPInfo, and the reader that image insertion uses (uncompressed 1-, 24- and
// 32-bit files, bottom-up or top-down).
#pragma once
#include <cstdint>
#include <cstdio>

#include "global/kvoImageStream.h"

// The BMP writer's header state.
struct BMPInfo {
  uint32_t fileSize;
  uint32_t reserved;
  uint32_t dataOffset;  // 54 + 4 per palette entry
  uint32_t headerSize;  // 40
  int32_t width;
  int32_t height;
  uint16_t samples;  // samples per pixel
  uint16_t bits;     // bits per sample
  uint32_t compression;
  uint32_t dataSize;
  int32_t xPixelsPerMetre;
  int32_t yPixelsPerMetre;
  uint32_t paletteEntries;
  uint32_t importantColours;
  uint8_t* palette;  // owned; blue, green, red, 0 per entry
  uint32_t rowLength;  // bytes of a row without padding
  uint32_t padding;    // 0 to 3 zero bytes after each row
  FILE* file;
};

// ---- writer ----
int kvoBMPStreamOpen(KVOImageStream* stream, int32_t width, int32_t height, int32_t resolution,
                     const char* copyright, const char* comment, int kind);
int kvoBMPStreamWriteLine(KVOImageStream* stream, uint8_t* row);
int kvoBMPStreamClose(KVOImageStream* stream);
// The header state for a picture of width x height pixels of `samples` samples of `bits` bits
// (1-bit grey: two-entry palette; 8-bit grey: 256 greys; 2- and 4-bit grey: a grey palette of
// their size). Null with error 4.
BMPInfo* kvoBMPInfoCreate(int32_t width, int32_t height, uint32_t resolution, int bits, int samples);
void kvoBMPInfoFree(BMPInfo* info);
// Replaces the palette by `entries` RGB triples: 16 entries at 4 bits, 256 at 8 (entries past
// the given ones black); other depths give error 14 "Unsupported BMP colour palette".
int kvoBMPSetPalette(BMPInfo* info, const uint8_t* rgb, int entries);
// Writes the file and information headers and the palette to info->file. 0 or 22.
int kvoBMPWriteHeader(BMPInfo* info);
// Writes one row (RGB turned to BGR in place for 24-bit pixels) and its padding. 0 or 22.
int kvoBMPWriteLine(BMPInfo* info, uint8_t* row);

// ---- reader ----
// Reads the header of the BMP file open in `file` (path is kept for messages). Null without
// an error when the file is not a BMP this reader knows; error 55 for palettes of more than
// 1 bit, compression and other layouts. The stream owns the FILE from then on.
KVOImageStream* kvoBMPFileDecompress(FILE* file, const char* path);
// Writes every row top first into a new file at path (1 bit: packed bits, white-first
// palettes inverted; else R, G, B). 0, 3, 11 for a short file, 16, 22.
int kvoBMPWriteDataToFile(KVOImageStream* stream, const char* path);
// Frees the header, closes the FILE, frees the record.
void kvoBMPDecompressFree(KVOImageStream* stream);
