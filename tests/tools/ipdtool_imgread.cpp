// ipdtool imgread: opens an image file with the readers in the order image insertion uses
// (JPEG, PNG, TIFF, BMP; the first that accepts the file wins), prints what the reader found
// and writes the decoded samples (--raw) and the alpha plane (--alpha). JPEG data is embedded
// as it is, so a JPEG gives no raw samples. A file that a reader recognises by its signature
// but cannot read is reported with that reader's error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "global/kvoBmp.h"
#include "global/kvoJPEG.h"
#include "global/kvoPNG.h"
#include "global/kvoTiff.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_image.h"

namespace {

// Tries up to four decoders on one file in a fixed order and stops at the first that returns a
// stream, or at the first whose failure shows that the file was meant for it. readImage drives it
// all: each decoder's branch prints the findings, writes the planes asked for, frees the stream
// and ends the engine before it returns. The error state is cleared before each attempt, because
// what a reader leaves there helps to decide whether the next one gets its turn.
int usageImgread() {
  fprintf(stderr, "usage: ipdtool imgread [--raw OUT] [--alpha OUT] FILE\n");
  return 2;
}

void printStream(const KVOImageStream* s, bool alpha) {
  printf("format: %s\nwidth: %d\nheight: %d\nbits: %d\ncomponents: %d\nalpha: %s\n",
         ipdtool::imageFormatName(s->format), s->width, s->height, s->bits, s->components,
         alpha ? "yes" : "no");
}

bool writePlane(const char* path, const uint8_t* plane, size_t size) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(plane, 1, size, f) == size;
  // fclose runs even after a short write, so the file is not left open, and its result counts
  // because buffered bytes may be written only then.
  return fclose(f) == 0 && ok;
}

// The magic's length is passed in because a signature may hold a zero byte, as the little-endian
// TIFF one does; a file shorter than the magic does not match.
bool startsWith(const uint8_t* head, size_t n, const char* magic, size_t m) {
  return n >= m && memcmp(head, magic, m) == 0;
}

int readImage(int argc, char** argv) {
  const char *rawPath = nullptr, *alphaPath = nullptr, *path = nullptr;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--raw") && i + 1 < argc)
      rawPath = argv[++i];
    else if (!strcmp(argv[i], "--alpha") && i + 1 < argc)
      alphaPath = argv[++i];
    else if (!path)
      path = argv[i];
    else
      return usageImgread();
  }
  if (!path) return usageImgread();
  int code = ipdtool::engineStart();
  if (code) return code;
  FILE* file = fopen(path, "rb");
  if (!file) {
    fprintf(stderr, "ipdtool: imgread: cannot open %s\n", path);
    ipdtool::engineEnd();
    return 2;
  }
  uint8_t head[8] = {0};
  size_t headLength = fread(head, 1, sizeof head, file);
  rewind(file);
  int result = 0;
  size_t pixels = 0;

  kvoClearError();
  if (KVOImageStream* s = kvoJPEGDecodeFeedCreate(file)) {
    printStream(s, false);
    kvoJPEGDecodeFeedFree(s);
    fclose(file);
    ipdtool::engineEnd();
    return 0;
  }
  // The JPEG reader has refused the file by now, so one that starts with FF D8 ends here with that
  // reader's error and not a later one's.
  if (startsWith(head, headLength, "\xff\xd8", 2)) {
    result = ipdtool::imageFailure("imgread");
    fclose(file);
    ipdtool::engineEnd();
    return result;
  }

  rewind(file);
  kvoClearError();
  if (KVOImageStream* s = kvoPNGFileDecompress(file, nullptr)) {
    pixels = static_cast<size_t>(s->width) * s->height;
    printStream(s, s->alpha != nullptr);
    if (rawPath && kvoPNGWriteDataToFile(s, rawPath)) result = ipdtool::imageFailure("imgread");
    if (!result && alphaPath && s->alpha && !writePlane(alphaPath, s->alpha, pixels)) {
      fprintf(stderr, "ipdtool: imgread: cannot write %s\n", alphaPath);
      result = 2;
    }
    kvoPNGDecompressFree(s, 1);
    ipdtool::engineEnd();
    return result;
  }
  // No stream and no error means the file is not taken for a PNG and the TIFF reader gets its
  // turn; an error ends the search.
  if (kvoErrorCode()) {
    result = ipdtool::imageFailure("imgread");
    fclose(file);
    ipdtool::engineEnd();
    return result;
  }

  kvoClearError();
  char converted[KVO_PATH_SIZE] = "";
  if (KVOImageStream* s = kvoTIFFFileDecompress(path, converted)) {
    pixels = static_cast<size_t>(s->width) * s->height;
    // --alpha alone also goes through the raw writer, with the samples sent to /dev/null; s->alpha
    // is looked at only afterwards, so keep this order.
    if ((rawPath || alphaPath) && kvoTIFFWriteDataToFile(s, rawPath ? rawPath : "/dev/null"))
      result = ipdtool::imageFailure("imgread");
    uint32_t iccLength = 0;
    kvoTIFFGetICCProfile(s, &iccLength);
    if (!result) {
      printStream(s, s->hasAlpha != 0);
      printf("photometric: %d\nicc: %u\n", s->photometric, iccLength);
    }
    if (!result && alphaPath && s->alpha && !writePlane(alphaPath, s->alpha, pixels)) {
      fprintf(stderr, "ipdtool: imgread: cannot write %s\n", alphaPath);
      result = 2;
    }
    kvoTIFFDecompressFree(s);
    // The name stays empty unless the reader filled it in; the file it names is removed only after
    // the stream is freed.
    if (converted[0]) unlink(converted);
    fclose(file);
    ipdtool::engineEnd();
    return result;
  }
  if (kvoErrorCode() == KVO_ERR_UNSUPPORTED_IMAGE || startsWith(head, headLength, "II*\0", 4) ||
      startsWith(head, headLength, "MM\0*", 4)) {
    result = ipdtool::imageFailure("imgread");
    fclose(file);
    ipdtool::engineEnd();
    return result;
  }

  kvoClearError();
  if (KVOImageStream* s = kvoBMPFileDecompress(file, path)) {
    printStream(s, false);
    if (rawPath && kvoBMPWriteDataToFile(s, rawPath)) result = ipdtool::imageFailure("imgread");
    kvoBMPDecompressFree(s);  // closes the file
    ipdtool::engineEnd();
    return result;
  }
  // Gives imageFailure something to report when the last reader returned nothing and set no error.
  if (!kvoErrorCode()) KVO_SET_ERROR(KVO_ERR_FORMAT, "'%s' is not an image file that can be read", path);
  result = ipdtool::imageFailure("imgread");
  fclose(file);
  ipdtool::engineEnd();
  return result;
}

}  // namespace

IPDTOOL_COMMAND("imgread", readImage, "ipdtool imgread [--raw OUT] [--alpha OUT] FILE");
