// The ecnames hook the object engine calls: a stand-in that the font modules replace (no file
// is read).
#include "ipd/ipservices.h"

int ipReadECNames(void) { return 0; }
