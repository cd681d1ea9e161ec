// The BMP picture exporter. Rows are read bottom up from the feed (BMP stores the bottom row
// first) and written through kvoBMPWriteLine. Samples a BMP has no depth for are widened: 2-bit
// grey and 16-bit samples are written as 8-bit samples (grey with its 256-entry grey palette);
// 4-bit grey gets a 16-entry grey palette.
#include "runway2/exportBMP.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/imageFeed.h"
#include "global/kvoBmp.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/subSample.h"
#include "rip/rip.h"
#include "runway2/colorspace.h"
#include "runway2/exportJPEG.h"

// Writes one picture to a BMP file. Checks on size, colour space and depth all run before the
// output is opened, so a refused picture leaves a file already at that path as it was. They also
// settle the feed flags, the samples per pixel and the written depth, which the header, the
// buffers and the row loop then share. The palette is set in the BMP structures before the header
// is written, and the header goes before any row. After the open, every failure leaves through one
// exit block that frees, closes and calls pictureDropFailedFile.
int generateBMP(PictureInfo* picture, const char* path, ProgBar* progress, uint32_t width, uint32_t height,
                uint32_t resolution, float share, int colourFormat) {
  if (!height || !width) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "generateBMP");
    return KVO_ERR_RANGE;
  }
  if (IPVis* head = pictureThinHead(picture)) return ripThinImages(picture->page, head, path, 32, colourFormat);
  const PicColourSpace& cs = picture->info.colourSpace;
  int bits = picture->info.bits;
  int samples = picture->components;
  uint32_t flags = 0;
  bool palette = false;
  if (cs.kind == PIC_CS_INDEXED && bits == 1) {
    // A 1-bit palette image is written as grey; its palette is not used.
  } else if (cs.kind == PIC_CS_INDEXED) {
    int code = loadColorLookUpTable(picture);
    if (code) return code;
    if (strcmp(picture->paletteBase, "DeviceRGB") != 0 && strcmp(picture->paletteBase, "CalRGB") != 0) {
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot output non-rgb paletted BMP image");
      return KVO_ERR_FORMAT;
    }
    palette = true;
  } else {
    int photometric = colourSpacePhotometric(pictureColourSpaceName(picture), picture->components);
    if (photometric < 0) {
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot output BMP image");
      return KVO_ERR_FORMAT;
    }
    // Only the written sample count drops to 3. The feed and rowLength go on using
    // picture->components, which is still 4, because the picture is read as CMYK.
    if (photometric == PIC_PHOTOMETRIC_CMYK) {
      samples = 3;
      flags |= IMAGE_FEED_CMYK_TO_RGB;
    } else if (photometric == PIC_PHOTOMETRIC_LAB) {
      flags |= IMAGE_FEED_LAB_TO_RGB;
    } else if (photometric == PIC_PHOTOMETRIC_GREY && (picture->info.hasDecode || picture->info.imageMask) &&
               pictureDecodeInverted(picture, true)) {
      flags |= IMAGE_FEED_INVERT;
    }
    if (samples != 1 && samples != 3) {
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot output BMP image of %d components", samples);
      return KVO_ERR_FORMAT;
    }
  }
  if ((flags & (IMAGE_FEED_CMYK_TO_RGB | IMAGE_FEED_LAB_TO_RGB)) && bits != 8) {
    KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot convert %d-bit colour for BMP", bits);
    return KVO_ERR_FORMAT;
  }
  // Depths a BMP has no pixel format for are written as bytes.
  bool widen = bits == 16 || (bits == 2 && !palette);
  // Indexes cannot be scaled as grey samples are, since a changed index would pick another colour,
  // so palette depths other than 4 and 8 are refused.
  if (palette && bits != 4 && bits != 8) {
    KVO_SET_ERROR(KVO_ERR_FORMAT, "Unsupported BMP colour palette");
    return KVO_ERR_FORMAT;
  }
  int writtenBits = widen ? 8 : bits;
  // A vertical flip cancels the bottom-up order: the picture's top row then has to land at the
  // bottom of the BMP, so the feed runs top down.
  if (!picture->flipVertical) flags |= IMAGE_FEED_BOTTOM_UP;

  // Asked before the open because mode wb creates the file, after which the answer would be yes in
  // either case.
  const bool existed = kvoFileExists(path) != 0;
  FILE* file = kvoFOpen(path, "wb");
  if (!file) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Failed to open '%s' - reason: %s", path, strerror(errno));
    return KVO_ERR_OPEN;
  }
  int code = 0;
  ImageFeed* feed = nullptr;
  uint8_t *row = nullptr, *wide = nullptr;
  size_t rowLength = (static_cast<uint64_t>(bits) * picture->components * width + 7) / 8;
  BMPInfo* info = kvoBMPInfoCreate(static_cast<int32_t>(width), static_cast<int32_t>(height), resolution, writtenBits,
                                   samples);
  if (!info) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Failed to create BMP structures");
    code = KVO_ERR_OPEN;
    goto done;
  }
  info->file = file;
  if (palette && (code = kvoBMPSetPalette(info, picture->palette, picture->paletteEntries)) != 0) goto done;
  if ((code = kvoBMPWriteHeader(info)) != 0) goto done;
  row = static_cast<uint8_t*>(kvoMalloc(rowLength + 8 + static_cast<size_t>(width) * 4, "bmp image"));
  // The 8 spare bytes take the padding that unpackSamples widens as well: 5 grey pixels of 2 bits
  // fill 2 bytes, which unpack to 8 samples.
  wide = widen ? static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(width) * samples + 8, "bmp image")) : nullptr;
  if (!row || (widen && !wide)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Not enough memory for image date");
    code = KVO_ERR_MEMORY;
    goto done;
  }
  feed = pictureFeedCreate(picture, flags, width, height, static_cast<uint32_t>(picture->components),
                           static_cast<uint32_t>(bits), palette);
  if (!feed) {
    code = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_READ;
    goto done;
  }
  for (uint32_t y = 0; y < height && !code; y++) {
    if ((code = imageFeedReadLine(feed, row)) != 0) break;
    uint8_t* out = row;
    if (widen) {
      unpackSamples(wide, row, rowLength, bits);
      out = wide;
    }
    if (picture->flipHorizontal) {
      uint32_t pixelBits = static_cast<uint32_t>(writtenBits * samples);
      if (pixelBits == 1)
        mirrorBits(out, width);
      else if (pixelBits % 8 == 0)
        mirrorPixels(out, width, pixelBits / 8);
    }
    code = kvoBMPWriteLine(info, out);
    if (!code) pictureProgressRow(progress, picture, share, height, y);
  }
  pictureProgressEnd(progress);
done:
  imageFeedFree(feed);
  free(row);
  free(wide);
  kvoBMPInfoFree(info);
  // stdio buffers its output, so a full disk may show up only at the close. An error found earlier
  // is kept.
  if (fclose(file) != 0 && !code) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed: %s", path);
    code = KVO_ERR_WRITE;
  }
  return pictureDropFailedFile(path, existed, code);
}
