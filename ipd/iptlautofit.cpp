// Autofit settings defaults (see iptlautofit.h).
#include "ipd/iptlautofit.h"

#include <cstring>

void ipTLAutoFitInit(IPAutoFit* s) {
  if (!s) return;
  memset(s, 0, sizeof *s);
  s->onlyFitIfOverSet = 1;
  s->alignment = 'T';
  s->doLeading = 1;
  s->doWordSpace = 1;
  s->doCharSpace = 1;
  s->maxParaSpace = 10.0f;
  s->minFontSize = 0.7f;
  s->maxFontSize = 5.0f;
  s->minLeading = 0.8f;
  s->maxLeading = 1.5f;
  s->maxWordSpace = 200;
  s->minCharSpace = -35;
  s->maxCharSpace = 50;
}
