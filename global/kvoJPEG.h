// JPEG image streams on libjpeg-turbo: the writer behind KVOImageStream (grey, RGB, CMYK
// converted to RGB; quality 85 unless set; density in dots per inch; the two texts as COM
// markers) and the header reader that image insertion uses (the JPEG data itself is embedded
// unchanged, so nothing is decoded). libjpeg-turbo's fatal errors go through kvoJPEGErrorExit,
// which records error 32 with the library's message, destroys the codec object and jumps
// back to the operation that was running.
#pragma once
#include <cstdint>
#include <cstdio>

#include "global/kvoImageStream.h"

// ---- writer ----
int kvoJPEGStreamOpen(KVOImageStream* stream, int32_t width, int32_t height, int32_t resolution,
                      const char* copyright, const char* comment, int kind);
int kvoJPEGStreamWriteLine(KVOImageStream* stream, uint8_t* row);
void kvoJPEGStreamAbort(KVOImageStream* stream);
int kvoJPEGStreamClose(KVOImageStream* stream);

// ---- reader ----
// Reads the header of the JPEG open in `file` (from its current position): width, height,
// components, 8 bits. Null with error 32 and the library's message when it is not a JPEG the
// library accepts. The stream does not own the FILE.
KVOImageStream* kvoJPEGDecodeFeedCreate(FILE* file);
// Destroys the decompressor and frees the state and the record.
void kvoJPEGDecodeFeedFree(KVOImageStream* stream);
