// The FreeType and ecnames hooks the object engine calls: stand-ins that the font modules
// replace (no library is started, no file is read).
#include "ipd/ipservices.h"

void* ipFreeTypeStart(void) { return nullptr; }

void ipFreeTypeEnd(void* library) { (void)library; }

int ipReadECNames(void) { return 0; }
