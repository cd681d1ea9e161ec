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


// Reads "ecnames.txt" of the font data folder (the CMap folder, else the installation's "fonts"
// folder) into the thread's ECNames table: "English: local" lines, a line without ':' ending the
// table. 0, 5 "Open failed on '%s'; reason '%s'" or 4.
int ipReadECNames(void);
