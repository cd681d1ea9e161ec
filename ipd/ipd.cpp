// Engine entry: placeholder translation unit so the library exists before its modules land.
#include "ipd/ipfobject.h"
