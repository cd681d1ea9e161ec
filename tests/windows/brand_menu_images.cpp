// A branding library for the binder's tests: two menu images (the second without a bitmap),
// given back through the free export, and hooks of its own that use ribbons.
#include <cstdlib>

#include "windows/source/tavi/Plumex.h"

namespace {

class RibbonHooks : public OEMMainFrameOD {
 public:
  bool UsesRibbons() override { return true; }
};

RibbonHooks g_hooks;
int g_bitmap = 0;
void** g_bitmaps = nullptr;
int* g_ids = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) int OEMGetMenuImages(int* count, void*** bitmaps, int** ids, int base) {
  g_bitmaps = static_cast<void**>(calloc(2, sizeof(void*)));
  g_ids = static_cast<int*>(calloc(2, sizeof(int)));
  g_bitmaps[0] = &g_bitmap;
  g_ids[0] = base + 1;
  g_bitmaps[1] = nullptr;  // an entry without a bitmap adds no button
  g_ids[1] = base + 2;
  *count = 2;
  *bitmaps = g_bitmaps;
  *ids = g_ids;
  return 2;
}

// 2 when the arrays handed out come back whole, 1 otherwise.
extern "C" __attribute__((visibility("default"))) int OEMFreeMenuImages(int count, void** bitmaps, int* ids) {
  bool same = count == 2 && bitmaps == g_bitmaps && ids == g_ids && bitmaps;
  free(bitmaps);
  free(ids);
  g_bitmaps = nullptr;
  g_ids = nullptr;
  return same ? 2 : 1;
}

extern "C" __attribute__((visibility("default"))) int OEMMainFrameODSet(OEMMainFrameOD** hooks) {
  *hooks = &g_hooks;
  return 2;
}
