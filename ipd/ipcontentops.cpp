// The keyword table of page content: each module of the content reader hands over its
// handlers (paths, text, marked content, XObjects, inline images, q and Q, colours, gs and sh);
// the line-style operators live here.
#include "ipd/ipcolor.h"
#include "ipd/ipcontent.h"
#include "ipd/ipgstate.h"
#include "ipd/ipd.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipform.h"
#include "ipd/ipimageload.h"
#include "ipd/ipmarked.h"
#include "ipd/ipopsupport.h"
#include "ipd/ipops.h"
#include "ipd/ippage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ippattern.h"
#include "ipd/ippathops.h"
#include "ipd/iptextops.h"

namespace {

// Pops up to n operands (fewer when fewer are there); never fails.
void popUpTo(IPParseContext* ctx, int n) {
  // opsTop is the index of the top operand, so a value below zero means the stack is empty and the
  // loop ends early.
  for (int i = 0; i < n && ctx->opsTop >= 0; i++) ctx->opsTop--;
}


// Null when the context parses no page. The handlers below pop their operands before they test
// this, so the operand stack stays in step even then.
IPPage* pageOf(IPParseContext* ctx) { return static_cast<IPPage*>(ctx->page); }

// The operand is gone from the stack even when it is not a number, so a caller cleaning up after
// an error must not count it again. On failure *out is left unset.
int popNumber(IPParseContext* ctx, float* out, const char* message) {
  IPObj v;
  if (int rc = ipPopInto(ctx, &v)) return rc;
  if (!ipIsNumber(&v)) {
    IP_ERR(KVO_ERR_TYPE_CHECK, message);
    return KVO_ERR_TYPE_CHECK;
  }
  *out = v.type == IP_INT ? static_cast<float>(v.u.i) : v.u.r;
  return 0;
}

int opLineWidth(IPParseContext* ctx) {
  float w;
  if (int rc = popNumber(ctx, &w, "Number required for 'w'")) return rc;
  // Kept in page units: scaled by the CTM in force (cm scales it further).
  if (IPPage* page = pageOf(ctx)) {
    float sx = 0, sy = 0;
    ipMatrixGetScale(&page->gstate.ctm, &sx, &sy);
    // The smaller of the two scales is used: under scales of 2 and 3, a width of 1.5 is kept as 3.
    page->gstate.lineWidth = w * (sx < sy ? sx : sy);
  }
  return 0;
}

int opLineJoin(IPParseContext* ctx) {
  float v;
  if (int rc = popNumber(ctx, &v, "Number required for 'j'")) return rc;
  // Clamped while still a float, because converting a value outside the range of uint8_t is
  // undefined. Fractions are cut: -1 gives 0, 1.7 gives 1 and 7 gives 2.
  if (IPPage* page = pageOf(ctx)) page->gstate.lineJoin = static_cast<uint8_t>(v < 0 ? 0 : v > 2 ? 2 : v);
  return 0;
}

int opLineCap(IPParseContext* ctx) {
  float v;
  if (int rc = popNumber(ctx, &v, "Number required for 'J'")) return rc;
  if (IPPage* page = pageOf(ctx)) page->gstate.lineCap = static_cast<uint8_t>(v < 0 ? 0 : v > 2 ? 2 : v);
  return 0;
}

int opMiterLimit(IPParseContext* ctx) {
  float v;
  if (int rc = popNumber(ctx, &v, "Number required for 'M'")) return rc;
  // Zero is stored as given; the content writer puts out 10 for a path whose miter limit is 0.
  if (IPPage* page = pageOf(ctx)) page->gstate.miterLimit = v;
  return 0;
}

int opIntent(IPParseContext* ctx) {
  IPObj v;
  if (int rc = ipPopInto(ctx, &v)) return rc;
  // An operand that is not a name raises no error but resets the intent to null, which the content
  // writer treats as the default.
  if (IPPage* page = pageOf(ctx)) page->gstate.intent = v.type == IP_NAME ? v.u.name : nullptr;
  return 0;
}

// The phase lies on top of the array, so the array is checked by peeking one below the top before
// anything is popped. Each way out removes both operands.
int opDash(IPParseContext* ctx) {
  IPObj* array = ipParseContextPeek(ctx, 1);
  if (!array || array->type != IP_ARRAY) {
    popUpTo(ctx, 2);
    IP_ERR(KVO_ERR_TYPE_CHECK, "dash array type invalid");
    return KVO_ERR_TYPE_CHECK;
  }
  // Read out before the pops, after which the peeked operand can no longer be relied on.
  IPArray* dash = array->u.array;
  float phase;
  if (int rc = popNumber(ctx, &phase, "dash phase type invalid")) {
    // popNumber has already taken the phase, even one of the wrong type, so just the array
    // remains.
    popUpTo(ctx, 1);
    return rc;
  }
  popUpTo(ctx, 1);
  if (IPPage* page = pageOf(ctx)) {
    // [] resets to solid lines; an array without gaps leaves the dash as it was.
    if (ipArrayGetCount(dash) == 0) {
      // A null dash stands for a solid line.
      page->gstate.dash = nullptr;
      page->gstate.dashPhase = phase;
    } else if (ipDashArrayHasGaps(dash, phase)) {
      // The state keeps the pointer and makes no copy, so the array has to outlive its use here.
      page->gstate.dash = dash;
      page->gstate.dashPhase = phase;
    }
  }
  return 0;
}

int opFlatness(IPParseContext* ctx) {
  IPObj v;
  if (int rc = ipPopInto(ctx, &v)) return rc;
  if (!ipIsNumber(&v)) {
    IP_ERR(KVO_ERR_SYNTAX, "Flatness should be a number");
    return KVO_ERR_SYNTAX;
  }
  float f = v.type == IP_INT ? static_cast<float>(v.u.i) : v.u.r;
  if (f < 0 || f > 100) {
    IP_ERR(KVO_ERR_RANGE, "Flatness ranges from 0 to 100");
    return KVO_ERR_RANGE;
  }
  // The range check above makes the cast fit; the fraction is dropped, so 0.5 is stored as 0.
  if (IPPage* page = pageOf(ctx)) page->gstate.flatness = static_cast<uint8_t>(f);
  return 0;
}

struct ContentKeyword {
  const char* text;
  IPOperator handler;
};

// A new operator handled outside the path and text modules needs a row here to be registered.
const ContentKeyword kContent[] = {
    {"sh", ipOpShade},
    {"g", ipfSetGrayFill}, {"G", ipfSetGrayStroke}, {"rg", ipfSetRGBColourFill},
    {"RG", ipfSetRGBColourStroke}, {"k", ipfSetCMYKColourFill}, {"K", ipfSetCMYKColourStroke},
    {"cs", ipfSetFillColourspace}, {"CS", ipfSetStrokeColourspace}, {"sc", ipfSetColourFill},
    {"SC", ipfSetColourStroke}, {"scn", ipfSetColourFillPattern}, {"SCN", ipfSetColourStrokePattern},
    {"q", ipfSaveGState}, {"Q", ipfRestoreGState}, {"gs", ipfSetExtGState}, {"d", opDash}, {"i", opFlatness},
    {"j", opLineJoin}, {"J", opLineCap}, {"M", opMiterLimit}, {"w", opLineWidth}, {"ri", opIntent},
    {"Do", ipOpDo}, {"BI", ipfBeginInlineImage}, {"ID", ipfInlineImage},
    {"BDC", ipOpBDC}, {"BMC", ipOpBMC}, {"EMC", ipOpEMC}, {"DP", ipOpDP}, {"MP", ipOpMP},
};

}  // namespace

// Registers three tables in turn: the one above, then those of the path and text modules, which
// report their lengths through n.
void ipRegisterContentKeywords(void) {
  for (const ContentKeyword& k : kContent) ipAddKeyword(k.text, k.handler);
  int n = 0;
  const IPPathKeyword* paths = ipPathKeywords(&n);
  for (int i = 0; i < n; i++) ipAddKeyword(paths[i].text, paths[i].handler);
  const IPContentKeyword* text = ipTextKeywords(&n);
  for (int i = 0; i < n; i++) ipAddKeyword(text[i].text, text[i].handler);
}
