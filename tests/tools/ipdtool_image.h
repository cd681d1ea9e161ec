// Helpers that the image commands of ipdtool share: format names and the one-line failure
// report with the engine's code and message.
#pragma once
#include <cstdio>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoImageStream.h"

namespace ipdtool {

// The format code of a name (png, jpeg or jpg, tiff or tif, bmp), or 0.
inline int imageFormatCode(const char* name) {
  if (!strcmp(name, "png")) return KVO_IMAGE_PNG;
  if (!strcmp(name, "jpeg") || !strcmp(name, "jpg")) return KVO_IMAGE_JPEG;
  if (!strcmp(name, "tiff") || !strcmp(name, "tif")) return KVO_IMAGE_TIFF;
  if (!strcmp(name, "bmp")) return KVO_IMAGE_BMP;
  return 0;
}

inline const char* imageFormatName(int code) {
  switch (code) {
    case KVO_IMAGE_PNG: return "png";
    case KVO_IMAGE_JPEG: return "jpeg";
    case KVO_IMAGE_TIFF: return "tiff";
    case KVO_IMAGE_BMP: return "bmp";
  }
  return "unknown";
}

// "ipdtool: WHAT: error CODE: MESSAGE" for the thread's error; returns 2.
inline int imageFailure(const char* what) {
  int code = kvoErrorCode();
  const char* message = kvoErrorMessage();
  if (code)
    fprintf(stderr, "ipdtool: %s: error %d: %s\n", what, code, message ? message : "");
  else
    fprintf(stderr, "ipdtool: %s: failed\n", what);
  return 2;
}

}  // namespace ipdtool
