// Image downsampling: the images of a page whose resolution passes their class's threshold (or
// that are to be cropped, or turned grey) are written to temporary files, processed with
// MagickWand (cropped to their visible part with a margin, resampled to the target resolution
// with the Lanczos filter, turned grey, re-encoded by the class's format) and put back in place of
// the image object through image insertion in replace mode, on the same quad with the same mask.
// Also: temporary image files for external editing, and image files turned into PNG or PDF.
// Failures are recorded for the calling thread: 56 for MagickWand, 31 when cancelled.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

struct DItemPicture;
struct IPPage;
struct IPVis;
struct KVOBuffer;
struct KVOPage;

// Settings of a downsampling run (resolutions in samples per inch; a threshold of 0 takes every
// image of 50 x 50 samples or more, a target of 0 keeps the resolution).
struct IPDownsampleInfo {
  int32_t perPageProgress;  // each image advances the progress by 100, else by 100 / images
  int32_t colourThreshold, colourTarget, colourFormat;
  int32_t greyThreshold, greyTarget, greyFormat;
  int32_t monoThreshold, monoTarget, monoFormat;
  int32_t toGrey;           // colour images are turned grey
  int32_t crop;             // images are cropped to their visible part
  int32_t withInline;       // inline images are processed too
  int32_t colourQuality;    // JPEG quality of colour and grey images (format 1)
  int32_t greyQuality;
};

// Images left alone by the selection.
struct IPDownsampleStats {
  int32_t skipped;
  int32_t imageMasks;
  int32_t indexed;
  int32_t oneBitCMYK;
};

// A selected image: its class (1 colour, 2 grey, 3 one-bit grey) and effective resolution.
struct IPDownsampleEntry {
  IPVis* image;
  int32_t kind;
  float dpi;
};

// Cancelled runs end with this status, told apart from success by the callers.
constexpr int KVO_DOWNSAMPLE_CANCELLED = 31;

// The images to process (tag "loadImageArrayWithDPI"; caller frees): image masks, Indexed and
// one-bit DeviceCMYK images skipped and counted; the others by their class's threshold test,
// cropping and grey conversion. Null with *countOut 0 when none is selected (*error the code
// of a failure, else 0).
IPDownsampleEntry* loadImageArrayWithDPI(IPPage* page, const IPDownsampleInfo* settings, IPVis** images, int32_t count,
                                         int32_t* countOut, int* error, IPDownsampleStats* stats);
// Processes the entries one by one (progress "Resampling image %d from page %d"); *countOut
// the images replaced, *box grown by their boxes. 0, 31 when cancelled (the images replaced so
// far stay), or the first failure's code.
int kvoDownsampleImageList(KVOPage* page, IPDownsampleEntry* entries, int32_t count, const IPDownsampleInfo* settings,
                           int32_t* countOut, KVORect* box);
// Processes one image file into output (the extension of the class's format is appended; a
// buffer of KVO_PATH_SIZE bytes). *changed is set when a file was written; with cropping the
// image's visible part on the page goes to *visible (*hasVisible set). 0 or 56.
int kvoDownsampleImageFile(IPPage* page, const IPDownsampleEntry* entry, const char* input, char* output,
                           const IPDownsampleInfo* settings, int* changed, KVOQuad* visible, int* hasVisible);
// The given images, or all images of the page, selected and processed; statistics optional.
int kvoDownsampleImages(IPVis** images, int32_t count, const IPDownsampleInfo* settings, int32_t* countOut, KVORect* box,
                        IPDownsampleStats* stats, KVOPage* page);
int kvoDownsamplePageImages(KVOPage* page, const IPDownsampleInfo* settings, int32_t* countOut, KVORect* box,
                            IPDownsampleStats* stats);
// A buffer of IPImageTempFile records, one per image (caller frees the buffer; the files stay
// in the page's list and go with the page): an image with a file in the page's list reuses it.
KVOBuffer* kvoImagesToTempFiles(KVOPage* page, IPVis** images, int32_t count, int32_t* countOut);
// Writes the image to fileName + ".jpg" (a DCT or JPX stream) or + ".png"; the extension is
// appended to fileName (KVO_PATH_SIZE bytes). 0 or the extraction's error.
int kvoImageToTempFile(KVOPage* page, IPVis* image, char* fileName);
// Rewrites the file as PNG (depth at most 8, Zip compression) through a temporary file. 0 or 56.
int kvoImageFileToPNG(const char* path);
// Converts an image file to a new temporary ".pdf" file named in output (KVO_PATH_SIZE bytes).
int kvoImageFileToPDF(const char* input, char* output);
// The first picture of the Runway page whose box lies inside box; null for none.
DItemPicture* kvoPageFindPicture(KVOPage* page, const KVORect* box);
