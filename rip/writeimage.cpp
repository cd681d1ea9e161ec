// Image output writers: each finished band goes to the writer chosen for the request, which
// opens its file on the first band and writes the band's rows in order: PNG, JPEG and TIFF
// through the image streams (a TIFF may be the caller's stream, which stays open for the next
// page), BMP spooled to a temporary file and written bottom row first at the end (the format
// stores rows upwards), raw device rows straight to the file. Every write is checked; a
// failing writer, or a rendering that fails after the file was opened, closes and removes the
// file it made, so no partial file is left. Rows of the dithered device hold their packed
// bits at the start of each 8-bit row.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoImageStream.h"
#include "global/kvoMalloc.h"
#include "rip/ripimp.h"

namespace {

int code(const RENDER* r) { return r->device & 0xFF; }

// Bits per pixel of the rows handed to the file (the dithered device writes its packed bits).
int fileBits(const RENDER* r) { return r->dither ? 1 : ripBitsPerPixel(r); }

int colourKind(const RENDER* r) {
  switch (fileBits(r)) {
    case 1: return KVO_KIND_BILEVEL;
    case 24: return KVO_KIND_RGB;
    case 32: return code(r) == RIP_DEVICE_RGBA ? KVO_KIND_RGBA : KVO_KIND_CMYK;
    default: return KVO_KIND_GREY;
  }
}

size_t fileRowBytes(const RENDER* r) { return (static_cast<size_t>(fileBits(r)) * r->outputColumns + 7) / 8; }

// Removes what a failed rendering wrote: only a regular file (a device or a pipe named as the
// output is never unlinked).
void removeOutput(const char* path) {
  struct stat st;
  if (path && *path && lstat(path, &st) == 0 && S_ISREG(st.st_mode)) kvoUnlink(path);
}

int writeFailed(const char* what, const char* path) {
  KVO_SET_ERROR(16, "Raw image '%s': %s", path, what);
  return 16;
}


// Closes and deletes the BMP spool file and frees the row buffer.
void releaseSpool(RENDER* r) {
  if (r->spoolFile) {
    fclose(r->spoolFile);
    r->spoolFile = nullptr;
    unlink(r->spoolPath);
  }
  free(r->spoolPath);
  r->spoolPath = nullptr;
  free(r->scanline);
  r->scanline = nullptr;
}

}  // namespace

int ripWriterOpen(RENDER* r) {
  const char* path = r->outputPathRef;
  if (!path) return 0;
  r->scanline = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(r->rowBytes) + 8, "ImageWrite"));
  if (!r->scanline) return 4;
  int format = r->writer.format;
  if (format == RIP_OUTPUT_RAW) {
    r->rawFile = kvoFOpen(path, "wb");
    if (!r->rawFile) {
      KVO_SET_ERROR(16, "Raw image '%s': %s", path, strerror(errno));
      return 16;
    }
    r->fileOpened = 1;
    return 0;
  }
  if (format == RIP_OUTPUT_BMP) {
    // Rows arrive top first; the file wants them bottom first.
    const char* dir = getenv("TMPDIR");
    size_t n = strlen(dir && *dir ? dir : "/tmp") + 32;
    r->spoolPath = static_cast<char*>(kvoMalloc(n, "bmp spool"));
    if (!r->spoolPath) return 4;
    snprintf(r->spoolPath, n, "%s/tarvo-bmp-XXXXXX", dir && *dir ? dir : "/tmp");
    int fd = mkstemp(r->spoolPath);
    if (fd < 0 || !(r->spoolFile = fdopen(fd, "w+b"))) {
      if (fd >= 0) close(fd);
      free(r->spoolPath);
      r->spoolPath = nullptr;
      KVO_SET_ERROR(16, "Cannot make a temporary file: %s", strerror(errno));
      return 16;
    }
  }
  KVOImageStream* stream = nullptr;
  if (format == RIP_OUTPUT_TIFF_STREAM && r->imageStream) {
    stream = r->imageStream;
  } else {
    int streamFormat = format == RIP_OUTPUT_PNG    ? KVO_IMAGE_PNG
                       : format == RIP_OUTPUT_JPEG ? KVO_IMAGE_JPEG
                       : format == RIP_OUTPUT_BMP  ? KVO_IMAGE_BMP
                                                   : KVO_IMAGE_TIFF;
    stream = kvoImageStreamCreate(streamFormat, path);
    if (!stream) return kvoErrorCode() ? kvoErrorCode() : 4;
    r->ownStream = stream;
    r->imageStream = stream;
  }
  if (stream->format == KVO_IMAGE_TIFF) kvoImageStreamSetInvertBilevel(stream);
  if (stream->format == KVO_IMAGE_JPEG) kvoImageStreamSetQuality(stream, r->quality > 0 ? r->quality : 85);
  r->fileOpened = 1;
  char comment[600];
  snprintf(comment, sizeof comment, "%s %s", r->infoText2 ? r->infoText2 : "", r->infoText1 ? r->infoText1 : "");
  int rc = stream->open(stream, r->outputColumns, r->outputRows, r->resolution, nullptr,
                        r->infoText1 || r->infoText2 ? comment : nullptr, colourKind(r));
  if (rc) return rc;
  stream->components = r->components;
  return 0;
}

// Writes the band's rows; opens the file on the first band.
int ripWriteBand(RENDER* r) {
  if (!r->outputPathRef) return 0;  // the screen path writes nothing
  if (!r->fileOpened) {
    int rc = ripWriterOpen(r);
    if (rc) return rc;
  }
  size_t bytes = fileRowBytes(r);
  for (int row = 0; row < r->bandRows; row++) {
    const uint8_t* src = r->bandBuffer + static_cast<size_t>(row) * static_cast<size_t>(r->rowBytes);
    if (r->rawFile) {
      if (fwrite(src, 1, bytes, r->rawFile) != bytes) return writeFailed(strerror(errno), r->outputPathRef);
      continue;
    }
    if (r->spoolFile) {
      if (fwrite(src, 1, bytes, r->spoolFile) != bytes)
        return writeFailed(strerror(errno), r->spoolPath ? r->spoolPath : r->outputPathRef);
      continue;
    }
    memcpy(r->scanline, src, bytes);
    int rc = r->imageStream->writeLine(r->imageStream, r->scanline);
    if (rc) return rc;
  }
  return 0;
}

// Closes the file after the last band: 0 or the error of finishing it (the file is then
// removed).
int ripWriterFinish(RENDER* r) {
  int rc = 0;
  if (r->rawFile) {
    FILE* f = r->rawFile;
    r->rawFile = nullptr;
    if (fflush(f) != 0 || ferror(f)) rc = writeFailed(strerror(errno), r->outputPathRef);
    if (fclose(f) != 0 && !rc) rc = writeFailed(strerror(errno), r->outputPathRef);
  }
  if (r->spoolFile && r->imageStream) {
    size_t bytes = fileRowBytes(r);
    for (int row = r->outputRows - 1; row >= 0 && !rc; row--) {
      if (fseeko(r->spoolFile, static_cast<off_t>(row) * static_cast<off_t>(bytes), SEEK_SET) != 0 ||
          fread(r->scanline, 1, bytes, r->spoolFile) != bytes) {
        rc = writeFailed("cannot read the spooled rows back", r->spoolPath);
        break;
      }
      rc = r->imageStream->writeLine(r->imageStream, r->scanline);
    }
  }
  if (r->ownStream) {
    KVOImageStream* s = r->ownStream;
    r->ownStream = nullptr;
    r->imageStream = nullptr;
    int closeRc = kvoImageStreamClose(s);
    if (!rc) rc = closeRc;
  }
  releaseSpool(r);
  // On a failure the rendering aborts the writer, which removes the file.
  return rc;
}

// A rendering that failed: closes what the writer opened and removes its file.
void ripWriterAbort(RENDER* r) {
  int saved = kvoErrorCode();
  std::string message = kvoErrorMessage() ? kvoErrorMessage() : "";
  if (r->rawFile) {
    fclose(r->rawFile);
    r->rawFile = nullptr;
  }
  if (r->ownStream) {
    kvoImageStreamClose(r->ownStream);
    r->ownStream = nullptr;
    r->imageStream = nullptr;
  }
  releaseSpool(r);
  if (r->fileOpened && r->outputPathRef && r->writer.format != RIP_OUTPUT_TIFF_STREAM) removeOutput(r->outputPathRef);
  r->fileOpened = 0;
  if (saved) kvoSetError(__FILE__, __LINE__, saved, "%s", message.c_str());
}
