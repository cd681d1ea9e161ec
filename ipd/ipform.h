// Form and image XObjects painted by Do during the page parse.
#pragma once
#include "ipd/ipfobject.h"
#include "ipd/ipmatrix.h"

struct IPVis;
struct IPName;
struct IPStream;

// What a form group keeps of its form: the stream, the resource name it was drawn under and
// the CTM at the Do.
struct IPFormRecord {
  IPStream* stream;
  IPName* name;
  IPMatrix ctm;
  uint8_t modified;
};

IPFormRecord* ipFormGetRecord(const IPVis* group);
// Runs the form nested in the parse under a new form group (out, may be null). 20 "Too many
// nested forms" past 50 nested forms, else the interpreter's result.
int ipFormRun(IPParseContext* ctx, IPStream* stream, IPName* name, IPVis** out);
// Do: a form is run, an image becomes an image object, an unknown name or other kind is
// skipped.
int ipOpDo(IPParseContext* ctx);
