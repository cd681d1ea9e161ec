// The font and page-content services that the object engine itself calls: the matrix, colour,
// graphics-state and CMap records (from their own modules), and the per-thread FreeType and
// ecnames hooks that ipdInit and the settings call. The functions marked "stand-in" do the
// least their callers rely on until the font modules replace them.
#pragma once
#include <cstdint>

#include "ipd/ipcmap.h"
#include "ipd/ipcolor.h"
#include "ipd/ipgstate.h"
#include "ipd/ipmatrix.h"


// Stand-in: starts the calling thread's FreeType library and returns its handle (null when
// none was started). The font module replaces it; until then it returns null.
void* ipFreeTypeStart(void);
// Stand-in: ends a library made by ipFreeTypeStart; null is ignored.
void ipFreeTypeEnd(void* library);
// Stand-in: reads "ecnames.txt" from the CMap folder into the ecnames setting. Until the font
// module replaces it, it reads nothing and returns 0.
int ipReadECNames(void);
