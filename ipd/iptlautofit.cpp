// Autofit settings defaults (see iptlautofit.h).
#include "ipd/iptlautofit.h"

#include <cstring>

#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/ipstyle.h"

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

int ipTLAutoFitMode(galley* gal) {
  if (!gal) return 0;
  tline* first = ipTLGetFirst(gal->first);
  galley* head = first && first->gal ? first->gal : gal;
  IPDict* dict = head->dict;  // a galley without a dictionary has no settings
  const char* valign = ipStyleGetName(dict, "VAlign");
  if (valign && !strcmp(valign, "Full")) return 1;
  if (head->id != 0 && (ipStyleGetInt(dict, "DoShrink") || ipStyleGetInt(dict, "DoStretch"))) return 3;
  return 0;
}

int ipTLAutoFit(tline* line, tline* stop) {
  (void)line;
  (void)stop;
  return 0;
}
