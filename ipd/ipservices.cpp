// The font and page-content services the object engine calls; ipReadECNames lives with the
// font names (ipd/ipfontclassify.cpp).
#include "ipd/ipservices.h"
