// fuzz-lib: tarvo_rip
// Rendering of outside bytes: the PDF is opened (through a memory file's /proc path) and the
// first pages are drawn by the renderer into raw rows, on a device and at a small resolution
// and band budget chosen by the leading byte, so that the page parse, paths, clips, images and
// the band loop all see damaged input; text comes from the glyph cache, annotations are drawn
// for screen or print. Input: one byte of options, then the PDF file.
#include <cstdint>
#include <cstdio>

#include "fuzzsupport.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "rip/rip.h"

namespace {

// Pages drawn per input and their largest size: a fuzzer run must stay fast.
constexpr int32_t kMaxPages = 3;
constexpr int kMaxSide = 400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarvofuzz::engineReady() || size < 2) return 0;
  static const uint8_t devices[] = {RIP_DEVICE_RGB, RIP_DEVICE_GREY, RIP_DEVICE_DITHER, RIP_DEVICE_CMYK,
                                    RIP_DEVICE_BIT, RIP_DEVICE_RGBA};
  uint8_t options = data[0];
  tarvofuzz::MemFile mem("render-fuzz", data + 1, size - 1);
  if (!mem.ok()) return 0;
  IPDoc* doc = ipDocOpen(mem.path());
  if (doc) {
    for (int32_t i = 0; i < ipDocGetPageCount(doc) && i < kMaxPages; i++) {
      IPPage* page = ipDocGetPage(doc, i);
      if (!page) continue;
      int w = 0, h = 0;
      KVORect area;
      ripPageOutputSize(page, 18.0f + (options & 7) * 4, 0, &w, &h, &area);
      if (w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide) {
        RipJob job{};
        job.doc = doc;
        job.page = page;
        snprintf(job.outputPath, sizeof job.outputPath, "/dev/null");
        job.outputFormat = RIP_OUTPUT_RAW;
        job.colourDevice = devices[(options >> 3) % sizeof devices];
        job.area = &area;
        job.width = static_cast<float>(w);
        job.height = static_cast<float>(h);
        job.bandBudget = options & 0x80 ? 1 : 64;
        job.antiAlias = 1;
        job.glyphBitmapLimit = 60;
        job.printing = (options >> 6) & 1;
        (void)ripRender(&job);
      }
      kvoClearError();
      ipPageRelease(page);
    }
    ipDocFree(doc);
  }
  kvoClearError();
  return 0;
}
