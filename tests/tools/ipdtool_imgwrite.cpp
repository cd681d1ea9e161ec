// ipdtool imgwrite: writes the rows of a raw file (top row first, no header) through one image
// stream. Bilevel rows use 1 for white in every format (the TIFF stream is told to invert, as
// its files say 0 is white); BMP rows are handed over bottom row first, as the stream stores
// them, so every format shows the same picture. --pages N opens the one stream N times (a
// multi-page TIFF; the other formats refuse a second open).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/kvoImageStream.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_image.h"

namespace {

int usageImgwrite() {
  fprintf(stderr,
          "usage: ipdtool imgwrite [--format png|jpeg|tiff|bmp] [--kind 1-6] [--dpi N] [--quality Q]\n"
          "                        [--pages N] [--text COMMENT COPYRIGHT] WxH RAW OUT\n");
  return 2;
}

size_t rowBytes(int kind, size_t width) {
  switch (kind) {
    case KVO_KIND_BILEVEL:
    case KVO_KIND_DITHERED: return (width + 7) / 8;
    case KVO_KIND_GREY: return width;
    case KVO_KIND_RGB: return width * 3;
    default: return width * 4;
  }
}

int writeImage(int argc, char** argv) {
  int format = KVO_IMAGE_PNG, kind = KVO_KIND_RGB, dpi = 72, quality = -1, pages = 1;
  const char *comment = nullptr, *copyright = nullptr;
  std::vector<const char*> rest;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--format" && more) {
      format = ipdtool::imageFormatCode(argv[++i]);
      if (!format) return usageImgwrite();
    } else if (a == "--kind" && more) {
      kind = atoi(argv[++i]);
    } else if (a == "--dpi" && more) {
      dpi = atoi(argv[++i]);
    } else if (a == "--quality" && more) {
      quality = atoi(argv[++i]);
    } else if (a == "--pages" && more) {
      pages = atoi(argv[++i]);
    } else if (a == "--text" && i + 2 < argc) {
      comment = argv[++i];
      copyright = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  unsigned width = 0, height = 0;
  if (rest.size() != 3 || sscanf(rest[0], "%ux%u", &width, &height) != 2 || !width || !height ||
      kind < 1 || kind > 6 || pages < 1 || dpi < 1)
    return usageImgwrite();
  if (!ipdtool::outputFolderExists("imgwrite", rest[2])) return 2;
  int code = ipdtool::engineStart();
  if (code) return code;
  // Rows are read from the raw file one at a time: the image is never held whole.
  FILE* in = fopen(rest[1], "rb");
  size_t stride = rowBytes(kind, width);
  off_t size = -1;
  if (in && fseeko(in, 0, SEEK_END) == 0) size = ftello(in);
  if (!in || size < 0) {
    fprintf(stderr, "ipdtool: imgwrite: cannot read %s\n", rest[1]);
    if (in) fclose(in);
    ipdtool::engineEnd();
    return 2;
  }
  if (static_cast<uint64_t>(size) < static_cast<uint64_t>(stride) * height) {
    fprintf(stderr, "ipdtool: imgwrite: %s holds %lld bytes, %zu needed\n", rest[1], static_cast<long long>(size),
            stride * height);
    fclose(in);
    ipdtool::engineEnd();
    return 2;
  }
  int result = 0;
  KVOImageStream* stream = kvoImageStreamCreate(format, rest[2]);
  if (!stream) {
    result = ipdtool::imageFailure("imgwrite");
  } else {
    if (quality >= 0) kvoImageStreamSetQuality(stream, quality);
    kvoImageStreamSetInvertBilevel(stream);
    std::vector<uint8_t> row(stride + 8);
    for (int page = 0; page < pages && !result; page++) {
      if (stream->open(stream, static_cast<int32_t>(width), static_cast<int32_t>(height), dpi, copyright,
                       comment, kind)) {
        result = ipdtool::imageFailure("imgwrite");
        break;
      }
      for (unsigned y = 0; y < height; y++) {
        unsigned source = format == KVO_IMAGE_BMP ? height - 1 - y : y;
        if (fseeko(in, static_cast<off_t>(source) * static_cast<off_t>(stride), SEEK_SET) != 0 ||
            fread(row.data(), 1, stride, in) != stride) {
          fprintf(stderr, "ipdtool: imgwrite: cannot read row %u of %s\n", source, rest[1]);
          result = 2;
          break;
        }
        if (stream->writeLine(stream, row.data())) {
          result = ipdtool::imageFailure("imgwrite");
          break;
        }
      }
    }
    if (kvoImageStreamClose(stream) && !result) result = ipdtool::imageFailure("imgwrite");
  }
  fclose(in);
  ipdtool::engineEnd();
  return result;
}

}  // namespace

IPDTOOL_COMMAND("imgwrite", writeImage,
                "ipdtool imgwrite [--format png|jpeg|tiff|bmp] [--kind 1-6] [--dpi N] [--quality Q] [--pages N]\n"
                "                 [--text COMMENT COPYRIGHT] WxH RAW OUT");
