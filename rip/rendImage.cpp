// Image drawing: image XObjects and inline images, placed through their matrix. Drawing of
// the samples comes with the image readers; until then an image draws nothing.
#include "rip/ripimp.h"

int ripDrawImageObject(RENDER* r, IPVis* image) {
  (void)r;
  (void)image;
  return 0;
}
