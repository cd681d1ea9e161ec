// TIFF image streams on libtiff: the writer behind KVOImageStream (bilevel as CCITT Group 4,
// everything else PackBits; several opens of one stream make a multi-page file) and the reader
// that image insertion uses (strips or tiles, contiguous or separate planes, palettes converted
// to RGB in a temporary copy, the alpha channel split off, the ICC profile kept). libtiff's
// errors reach one process-wide handler that records them for the calling thread: 68 when the
// file would pass 4 GB, else 67 with libtiff's message.
#pragma once
#include <cstdint>

#include "global/kvoImageStream.h"

typedef struct tiff TIFF;

// ---- writer ----
int kvoTIFFStreamOpen(KVOImageStream* stream, int32_t width, int32_t height, int32_t resolution,
                      const char* copyright, const char* comment, int kind);
int kvoTIFFStreamWriteLine(KVOImageStream* stream, uint8_t* row);
int kvoTIFFStreamClose(KVOImageStream* stream);
// The libtiff handle of an open writer (null before the first open), so that a caller can set
// further tags after open.
TIFF* kvoTIFFStreamGetTIFF(KVOImageStream* stream);
// Installs the process-wide libtiff error handler (and silences libtiff's warnings).
void kvoTIFFInstallHandlers(void);

// ---- reader ----
// Opens the TIFF at path. Null when libtiff refuses the file (its error recorded as 67), or with
// error 55 for more than 8 bits per sample (with wide, 16-bit grey and RGB files are read, their
// samples written high byte first, as PDF image data wants them). A palette file is converted to RGB into a new
// temporary file whose path goes to tmpPath (KVO_PATH_SIZE bytes; empty otherwise); the caller
// deletes it after freeing the stream.
KVOImageStream* kvoTIFFFileDecompress(const char* path, char* tmpPath, int wide = 0);
// 8 bits per sample and Photometric 1, 2 or 5.
bool kvoTIFFIsDirect(KVOImageStream* stream);
// 8 bits per sample and Photometric 1 with 2 samples, 2 with 4, or 5 with 5.
bool kvoTIFFHasAlpha(KVOImageStream* stream);
// Decodes every sample into a new file at path: rows top first, samples interleaved, the alpha
// channel moved into the stream's alpha plane. 0, 3 without a stream, 4, 16, 22, 55 for a
// layout it cannot interleave, or the read error (a damaged strip or tile fails the whole read).
int kvoTIFFWriteDataToFile(KVOImageStream* stream, const char* path);
// The file's ICC profile (borrowed) and its length, or null.
const uint8_t* kvoTIFFGetICCProfile(KVOImageStream* stream, uint32_t* length);
void kvoTIFFDecompressFree(KVOImageStream* stream);
