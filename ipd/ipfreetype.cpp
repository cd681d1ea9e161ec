// FreeType library per engine thread. The handle lives in the thread's IPGlobal and documents
// keep the handle of the thread that opened them.
#include "ipd/ipfreetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "ipd/ipd.h"
#include "ipd/iperror.h"

bool ipFTVersionAccepted(int major, int minor) { return major > 2 || (major == 2 && minor >= 8); }

void* ipFTInit(void) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0 || !lib) {
    IP_ERR(KVO_ERR_CREATE, "Freetype library not 2.8 or greater");
    return nullptr;
  }
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(lib, &major, &minor, &patch);
  if (!ipFTVersionAccepted(major, minor)) {
    FT_Done_FreeType(lib);
    IP_ERR(KVO_ERR_CREATE, "Freetype library not 2.8 or greater");
    return nullptr;
  }
  return lib;
}

void ipFTDone(void* library) {
  if (library) FT_Done_FreeType(static_cast<FT_Library>(library));
}

void* ipGetFreeTypeLibrary(void) {
  IPGlobal* g = ipGetGlobal();
  return g ? g->freeType : nullptr;
}
