// Autofit (see iptlautofit.h): settings read from and written to the head galley's
// dictionary, the justify-fit searches and the shrink/stretch steps, and the text-scale
// bookkeeping. Every search is clamped to its range and capped in tries, so that a chain that
// cannot fit ends the search instead of wandering outside its limits.
#include "ipd/iptlautofit.h"

#include <cmath>
#include <cstring>

#include "global/diag.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/ipvisual.h"

// Fits a chain's text to its galleys, either by spacing and leading searches or by 5 % steps of
// fonts or leading. ipTLAutoFit reads the settings from the head galley's dictionary and picks one
// of the two ways; each tries a value, lays the chain out again and reads the fit state. The font
// scale lives in the head's textScale (0 means unscaled) while fitting runs and is kept between
// runs as the TS key. A reset therefore has to come before fresh scaling, and writing TS after it.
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

// Full is tested first, so a head that is Full and also sets DoShrink reports 1, not 3.
// ipTLAutoFit doesn't consult this mode: it chooses its way by DoShrink and DoStretch alone.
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

namespace {

// About 4.19 million lines; the cap makes a walk end even if the next links run in a circle.
constexpr int32_t kMaxChainSteps = 1 << 22;
// Tries one search may make: its bisection halves a range of at most a few hundred units down
// to 0.001, well inside this cap.
constexpr int kMaxTries = 60;
// Steps of 5 % a shrink or stretch may take (0.95^90 is below 1 %).
constexpr int kMaxScaleSteps = 90;

// True while there is a line and the cap isn't reached. The caller owns the counter and must start
// it at 0; a counter carried into a second walk would shorten that walk.
bool walk(const tline* l, int32_t* steps) { return l && ++*steps < kMaxChainSteps; }

// Settings and scale are kept on the galley of the chain's first line, so the entry points go
// through here to reach the same record from any galley of the chain. A galley whose chain gives
// no such galley stands for itself.
galley* headOf(galley* gal) {
  if (!gal) return nullptr;
  tline* first = ipTLGetFirst(gal->first);
  return first && first->gal ? first->gal : gal;
}

// Pairs a dictionary key with the member it fills. Reading and writing loop over the same tables,
// so a key added there is handled in both directions.
struct KeyInt {
  const char* key;
  int32_t IPAutoFit::*field;
};
struct KeyReal {
  const char* key;
  float IPAutoFit::*field;
};
// Alignment is listed here because it is stored as the letter's code, though the reader also
// accepts a name for it. The fitting key isn't listed: reader and writer treat it separately, as
// it may be read from any number.
const KeyInt kInts[] = {{"DoShrink", &IPAutoFit::doShrink},         {"ShrinkFonts", &IPAutoFit::shrinkFonts},
                        {"ShrinkLeading", &IPAutoFit::shrinkLeading}, {"DoStretch", &IPAutoFit::doStretch},
                        {"StretchFonts", &IPAutoFit::stretchFonts},   {"StretchLeading", &IPAutoFit::stretchLeading},
                        {"OnlyFitIfOverSet", &IPAutoFit::onlyFitIfOverSet}, {"Alignment", &IPAutoFit::alignment},
                        {"DoLeading", &IPAutoFit::doLeading},         {"DoFontSize", &IPAutoFit::doFontSize},
                        {"DoWordSpace", &IPAutoFit::doWordSpace},     {"DoCharSpace", &IPAutoFit::doCharSpace},
                        {"DoParaSpace", &IPAutoFit::doParaSpace},     {"MinWordSpace", &IPAutoFit::minWordSpace},
                        {"MaxWordSpace", &IPAutoFit::maxWordSpace},   {"MinCharSpace", &IPAutoFit::minCharSpace},
                        {"MaxCharSpace", &IPAutoFit::maxCharSpace}};
const KeyReal kReals[] = {{"MinParaSpace", &IPAutoFit::minParaSpace}, {"MaxParaSpace", &IPAutoFit::maxParaSpace},
                          {"MinLeading", &IPAutoFit::minLeading},     {"MaxLeading", &IPAutoFit::maxLeading},
                          {"MinFontSize", &IPAutoFit::minFontSize},   {"MaxFontSize", &IPAutoFit::maxFontSize}};

// One layout pass of the chain: every line marked, then laid out.
int layOut(tline* first, int mode, tline* stop) {
  int32_t steps = 0;
  for (tline* l = first; walk(l, &steps); l = l->next) l->changed = 1;
  return ipTLReflowLines(first, mode, stop);
}

void scaleChars(tline* first, float factor) {
  // A factor this close to 1 leaves sizes, positions and changed marks alone.
  if (std::fabs(factor - 1.0f) < 0.0005f) return;
  int32_t steps = 0;
  for (tline* l = first; walk(l, &steps); l = l->next) {
    for (int32_t i = 0; i < l->count; i++) {
      IPVis* c = l->chars[i];
      // Starts from the size the char has now, so factors multiply up: 12 becomes 11.4 after one
      // 0.95 step and 10.83 after two.
      float size = ipTextGetNominalSize(c) * factor;
      ipTextSetSize(c, size);
      c->u.text.baseSize = size;
    }
    // New sizes change the widths, so the chars are placed again from the first one; an empty line
    // has nothing to place.
    if (l->count > 0) ipTLRepositionChars(l, 0);
    l->size = ipTLGetFontSize(l);
    l->changed = 1;
  }
}

// The bisection of the spacing search over one value; the other stays as given.
int searchSpacing(tline* first, int mode, tline* stop, float* w, float* c, bool word, float lo, float hi) {
  // Only this value moves; the other is still added to each trial. The search starts at 0 when the
  // range spans it, else at the low end: -35 to 0 starts at -35, the tightest setting.
  float* v = word ? w : c;
  *v = lo < 0 && hi > 0 ? 0.0f : lo;
  for (int tries = 0; tries < kMaxTries; tries++) {
    // The trial spacing is on the chars only during the layout and is taken off before the error
    // test. On return the lines carry none of it, and w and c tell the caller what to apply.
    ipTLAddSpacing(first, *w, *c);
    int rc = layOut(first, mode, stop);
    ipTLAddSpacing(first, -*w, -*c);
    if (rc) return rc;
    int state = ipTLGetFitState(first, nullptr);
    if (state == IP_TL_FIT_FITS) return 0;
    // Room raises the low bound, overset text lowers the high one. For -50 to 200: room at 0 makes
    // the next try 100, and overset there makes it 50.
    if (state == IP_TL_FIT_ROOM)
      lo = *v;
    else
      hi = *v;
    float h = (lo + hi) / 2;
    // Stops once the next move would be under 0.1, leaving the value that was last laid out, so
    // the fit state the caller reads belongs to it. If the low end itself is overset, both bounds
    // meet there and the search ends after one try.
    if (std::fabs(*v - h) < 0.1f) return 0;
    *v = h;
  }
  return 0;
}

// The leading or paragraph-space search: tries set the galley value, lay out and read the fit.
int searchAdjust(tline* first, int mode, tline* stop, int (*set)(tline*, float), float lo, float hi) {
  // Shared by all attempts and overwritten by each, which is why the amounts at both ends are
  // copied before the next attempt.
  float amount = 0;
  auto attempt = [&](float v, int* state) -> int {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    if (int rc = set(first, v)) return rc;
    if (int rc = layOut(first, mode, stop)) return rc;
    *state = ipTLGetFitState(first, &amount);
    return 0;
  };
  int state = 0;
  if (int rc = attempt(lo, &state)) return rc;
  // If the smallest value fits there is nothing to search, and if it is still overset no larger
  // value can help; either way the chain stays laid out at lo.
  if (state == IP_TL_FIT_FITS || state == IP_TL_FIT_OVERSET) return 0;
  float best = lo, bestAmount = std::fabs(amount), aLo = amount;
  if (int rc = attempt(hi, &state)) return rc;
  // The largest value still leaves room or fits exactly, so it is kept.
  if (state != IP_TL_FIT_OVERSET) return 0;
  float aHi = amount;
  // Draws a line through the amounts at both ends and starts where it crosses zero. With 20 at 0.8
  // and -50 at 1.5 that is 1.5 - 0.5 = 1.0.
  float v = aHi != aLo ? hi - (hi - lo) / (aHi - aLo) * aHi : (lo + hi) / 2;
  // Amounts of the same sign put the crossing outside the range, and the negated test also catches
  // a NaN; the middle is used instead.
  if (!(v >= lo && v <= hi)) v = (lo + hi) / 2;
  float step = 0.01f;
  int prev = 0;
  for (int tries = 0; tries < kMaxTries; tries++) {
    if (int rc = attempt(v, &state)) return rc;
    if (state == IP_TL_FIT_FITS) return 0;
    // Each change between room and overset halves the step: 0.01, 0.005, 0.0025, 0.00125. The
    // fourth change brings it below 0.001 and ends the search.
    if (prev && state != prev) step /= 2;
    prev = state;
    if (step < 0.001f) break;
    if (state == IP_TL_FIT_ROOM) {
      // Only values that leave room can become best, so the fallback is a layout without overset
      // text.
      if (std::fabs(amount) < bestAmount) best = v, bestAmount = std::fabs(amount);
      v = std::fmin(v + step, hi);
    } else {
      v = std::fmax(v - step, lo);
    }
  }
  // The last attempt may have been overset or looser than best, so the galley value is set back
  // and the chain laid out once more to match it.
  if (v != best) return attempt(best, &state);
  return 0;
}

int setLeadingAdjust(tline* l, float v) { return ipTLSetLeadingAdjust(l, v); }
int setParaAdjust(tline* l, float v) { return ipTLSetParaAdjust(l, v); }

// Takes the settings by value because the limits are narrowed below for this run only. Spacing
// between words is tried first, then between chars, then leading, then paragraph space, each only
// while the text doesn't fit yet.
int justifyFit(tline* first, int mode, tline* stop, IPAutoFit s) {
  galley* head = first->gal;
  (void)ipTLSetLeadingAdjust(first, 0);
  (void)ipTLSetParaAdjust(first, 0);
  // Adjustments left by an earlier fit would distort the first measurement, so leading, paragraph
  // and font adjustments are cleared before any layout.
  ipTLGalleyClearFontAdjust(head);
  if (s.onlyFitIfOverSet) {
    char v = head->valign;
    // The fitting alignment stands in for the galley's own letter during this layout. The old
    // letter returns before the error test, so a failed layout can't leave the substitute behind.
    head->valign = static_cast<char>(s.alignment);
    int rc = layOut(first, mode, stop);
    head->valign = v;
    if (rc) return rc;
    // Text that isn't overset keeps the layout just made, with no search.
    if (ipTLGetFitState(first, nullptr) != IP_TL_FIT_OVERSET) return 0;
    // The upper limits drop to neutral, 0 for spacing and 1.0 for leading, so the searches can
    // only tighten. A minimum above its new maximum makes the matching search be skipped.
    s.maxCharSpace = 0;
    s.maxLeading = 1.0f;
    s.maxWordSpace = 0;
  }
  if (int rc = layOut(first, mode, stop)) return rc;
  float w = 0, c = 0;
  int rc = 0;
  if (s.doWordSpace && s.maxWordSpace >= s.minWordSpace)
    rc = searchSpacing(first, mode, stop, &w, &c, true, static_cast<float>(s.minWordSpace),
                       static_cast<float>(s.maxWordSpace));
  if (!rc && s.doCharSpace && s.maxCharSpace >= s.minCharSpace && ipTLGetFitState(first, nullptr) != IP_TL_FIT_FITS)
    rc = searchSpacing(first, mode, stop, &w, &c, false, static_cast<float>(s.minCharSpace),
                       static_cast<float>(s.maxCharSpace));
  if (rc) return rc;
  bool applied = false;
  if (ipTLGetFitState(first, nullptr) != IP_TL_FIT_FITS && s.doLeading && s.maxLeading >= s.minLeading) {
    // searchAdjust doesn't know about spacing, so what was found is put on the chars around the
    // whole leading search, then removed before the error test.
    ipTLAddSpacing(first, w, c);
    rc = searchAdjust(first, mode, stop, setLeadingAdjust, s.minLeading, s.maxLeading);
    ipTLAddSpacing(first, -w, -c);
    applied = true;
    if (rc) return rc;
  }
  if (ipTLGetFitState(first, nullptr) != IP_TL_FIT_FITS && s.doParaSpace && s.maxParaSpace >= s.minParaSpace) {
    if (!applied) ipTLAddSpacing(first, w, c);
    rc = searchAdjust(first, mode, stop, setParaAdjust, s.minParaSpace, s.maxParaSpace);
    if (!applied) ipTLAddSpacing(first, -w, -c);
    if (rc) return rc;
  }
  // The spacing found stays applied for the final layout.
  ipTLAddSpacing(first, w, c);
  // This layout is the one that shows the spacing; removing it afterwards keeps a later fit from
  // adding to it.
  rc = layOut(first, mode, stop);
  ipTLAddSpacing(first, -w, -c);
  if (rc) return rc;
  if (s.alignment != 'T' && ipTLGetFitState(first, nullptr) == IP_TL_FIT_ROOM) {
    char v = head->valign;
    head->valign = static_cast<char>(s.alignment);
    rc = layOut(first, mode, stop);
    head->valign = v;
  }
  return rc;
}

// Starts from unscaled fonts, the base box and no leading adjustment, then steps until the state
// changes or a limit is met. When both fonts and leading are enabled, the steps go to the fonts. A
// layout error returns at once, before TS is written.
int shrinkStretch(tline* first, int mode, tline* stop, const IPAutoFit& s) {
  galley* head = first->gal;
  ipTLResetTextScale(first);
  head->leadingScale = 0;
  head->group.quad = head->baseQuad;
  // The box was just reset to its base quad, so its bounds have to be recomputed to agree with it.
  kvoQuadBBox(&head->group.bbox, &head->group.quad);
  (void)ipTLSetLeadingAdjust(first, 0);
  if (int rc = layOut(first, mode, stop)) return rc;
  int state = ipTLGetFitState(first, nullptr);
  if (state == IP_TL_FIT_OVERSET && s.doShrink) {
    // Relative leading follows the font sizes, so shrinking the fonts also pulls the lines
    // together.
    if (s.shrinkLeading) (void)ipTLGalleyLeadingToAuto(head);
    for (int k = 0; k < kMaxScaleSteps && ipTLGetFitState(first, nullptr) == IP_TL_FIT_OVERSET; k++) {
      if (s.shrinkFonts) {
        // Nonzero means the scale already stands at its limit. With a 0.7 minimum, six steps reach
        // about 0.735, the seventh is cut to 0.7 and the eighth is refused.
        if (scaleGalleyFonts(first, 0.95f, s.minFontSize, s.maxFontSize) != 0) {
          // The font limit is reached while fixed leading keeps the lines apart: the leading
          // turns relative (against the unscaled sizes, so TS is stored first) and the fonts
          // shrink again from full size, the leading with them. Without fixed leading left,
          // the text stays overset.
          ipTLGalleyWriteTextScale(head);
          // Only a chain that still had fixed leading gets a second round; the conversion leaves
          // none, so the next refusal ends the loop.
          if (!ipTLGalleyLeadingToAuto(head)) break;
          KVO_DIAG("Enabling auto-leading adjustment after font shrink limit reached[%.2f]", s.minFontSize);
          ipTLResetTextScale(first);
        }
      } else if (s.shrinkLeading) {
        // A leadingScale of 0 means none set and counts as 1.0. With a minimum of 0.8, four steps
        // reach about 0.815 and the fifth, 0.774, is refused.
        double ls = (head->leadingScale != 0 ? head->leadingScale : 1.0) * 0.95;
        if (ls < s.minLeading) break;
        head->leadingScale = ls;
        (void)ipTLSetLeadingAdjust(first, static_cast<float>(ls));
      } else {
        break;
      }
      if (int rc = layOut(first, mode, stop)) return rc;
    }
  } else if (state == IP_TL_FIT_ROOM && s.doStretch) {
    for (int k = 0; k < kMaxScaleSteps; k++) {
      // Kept so that a step that overshoots into overset text can be taken back.
      double prevScale = head->textScale, prevLeading = head->leadingScale;
      if (s.stretchFonts) {
        if (head->textScale >= s.maxFontSize && head->textScale != 0) break;
        if (scaleGalleyFonts(first, 1.0f / 0.95f, s.minFontSize, s.maxFontSize) != 0) break;
      } else if (s.stretchLeading) {
        double ls = (head->leadingScale != 0 ? head->leadingScale : 1.0) / 0.95;
        // With a maximum of 1.5, seven steps reach about 1.43; the eighth would give 1.51 and
        // isn't taken.
        if (ls > s.maxLeading) break;
        head->leadingScale = ls;
        (void)ipTLSetLeadingAdjust(first, static_cast<float>(ls));
      } else {
        break;
      }
      if (int rc = layOut(first, mode, stop)) return rc;
      int now = ipTLGetFitState(first, nullptr);
      if (now == IP_TL_FIT_FITS) break;
      if (now == IP_TL_FIT_OVERSET) {
        // One step back.
        ipTLResetTextScale(first);
        head->leadingScale = prevLeading;
        (void)ipTLSetLeadingAdjust(first, static_cast<float>(prevLeading));
        // The reset left the fonts at full size, so the earlier scale is applied in one go. A
        // minimum of 0 switches off the range clamp; an earlier scale of 0 meant unscaled and
        // needs nothing.
        if (prevScale != 0) (void)scaleGalleyFonts(first, static_cast<float>(prevScale), 0, 1e9f);
        if (int rc = layOut(first, mode, stop)) return rc;
        break;
      }
    }
  }
  ipTLGalleyWriteTextScale(head);
  return 0;
}

}  // namespace

// Keys that are missing or of another type leave the caller's value in place, so the record has to
// be initialised first.
void ipTLAutoFitRead(IPAutoFit* s, IPDict* dict) {
  if (!s) return;
  if (dict) {
    bool any = false;
    for (const KeyInt& k : kInts) {
      IPObj* v = ipdm::probeQuiet(dict, k.key);
      if (v && v->type == IP_INT) s->*(k.field) = v->u.i;
      // A name is accepted for Alignment only and is turned into its letter.
      if (v && v->type == IP_NAME && !strcmp(k.key, "Alignment")) s->alignment = ipTLGalleyVAlignFromName(ipNameGetStr(v->u.name));
    }
    for (const KeyReal& k : kReals) {
      float f = 0;
      if (ipdm::number(ipdm::probeQuiet(dict, k.key), &f)) s->*(k.field) = f;
    }
    float f = 0;
    if (ipdm::number(ipdm::probeQuiet(dict, "fitting"), &f)) s->fitting = static_cast<int32_t>(f);
    if (ipdm::number(ipdm::probeQuiet(dict, "AbsMinFontSize"), &f)) s->absMinFontSize = f;
    any = ipdm::probeQuiet(dict, "DoShrink") || ipdm::probeQuiet(dict, "DoStretch");
    // Applies when the dictionary has neither key, or both settings are off. Keys that are present
    // keep their value: without MaxLeading the limit becomes 2.0 instead of the initial 1.5.
    if (!any || (!s->doShrink && !s->doStretch)) {
      struct {
        const char* key;
        float value;
      } jf[] = {{"MinCharSpace", -35}, {"MaxCharSpace", 85}, {"MinWordSpace", -50}, {"MaxWordSpace", 200},
                {"MinLeading", 0.75f}, {"MaxLeading", 2.0f}, {"MinFontSize", -3.0f}, {"MaxFontSize", 3.0f}};
      for (const auto& d : jf) {
        if (ipdm::probeQuiet(dict, d.key)) continue;
        if (!strcmp(d.key, "MinCharSpace")) s->minCharSpace = static_cast<int32_t>(d.value);
        if (!strcmp(d.key, "MaxCharSpace")) s->maxCharSpace = static_cast<int32_t>(d.value);
        if (!strcmp(d.key, "MinWordSpace")) s->minWordSpace = static_cast<int32_t>(d.value);
        if (!strcmp(d.key, "MaxWordSpace")) s->maxWordSpace = static_cast<int32_t>(d.value);
        if (!strcmp(d.key, "MinLeading")) s->minLeading = d.value;
        if (!strcmp(d.key, "MaxLeading")) s->maxLeading = d.value;
        if (!strcmp(d.key, "MinFontSize")) s->minFontSize = d.value;
        if (!strcmp(d.key, "MaxFontSize")) s->maxFontSize = d.value;
      }
    }
  }
  kvoClearError();
}

void ipTLGalleyGetAutoFit(IPAutoFit* s, galley* gal) {
  ipTLAutoFitInit(s);
  if (gal && gal->dict) ipTLAutoFitRead(s, gal->dict);
}

// Compares with a fresh read, so a field that already reads back the same, even from a default,
// adds no key. An error stops at once and leaves the keys written before it in place.
int ipTLAutoFitWrite(const IPAutoFit* s, IPDict* dict) {
  if (!s || !dict) return 0;
  IPAutoFit cur;
  ipTLAutoFitInit(&cur);
  ipTLAutoFitRead(&cur, dict);
  for (const KeyInt& k : kInts)
    if (s->*(k.field) != cur.*(k.field))
      if (int rc = ipStyleSetInt(dict, k.key, s->*(k.field))) return rc;
  if (s->fitting != cur.fitting)
    if (int rc = ipStyleSetInt(dict, "fitting", s->fitting)) return rc;
  for (const KeyReal& k : kReals)
    if (s->*(k.field) != cur.*(k.field))
      if (int rc = ipStyleSetReal(dict, k.key, s->*(k.field))) return rc;
  return 0;
}

// Only prepares the chain: the fitting itself happens when ipTLAutoFit runs later. If storing the
// settings fails, the scale and leading changes remain but the lines aren't marked.
int ipTLGalleyAutoFit(const IPAutoFit* s, galley* gal) {
  galley* head = headOf(gal);
  if (!head || !s) return 0;
  IPDict* dict = ipTLGalleyGetDict(head);
  if (!dict) return 0;
  tline* first = ipTLGetFirst(head->first);
  ipTLResetTextScale(first);
  (void)ipTLSetLeadingAdjust(first, 0);
  (void)ipTLGalleyLeadingToExactly(head);
  if (int rc = ipTLAutoFitWrite(s, dict)) return rc;
  ipTLGalleyMarkLines(head);
  return 0;
}

// Full would still win in ipTLAutoFitMode over DoShrink or DoStretch, so it is replaced before the
// settings are stored.
int ipTLGalleyAutoFitTop(const IPAutoFit* s, galley* gal) {
  galley* head = headOf(gal);
  if (head && ipTLGalleyGetVAlign(head) == 'F') (void)ipTLGalleySetVAlign(head, 'T');
  return ipTLGalleyAutoFit(s, gal);
}

// Works on the whole chain whichever line is given, and reads the settings afresh on each call.
// Either DoShrink or DoStretch rules out justify-fit.
int ipTLAutoFit(tline* line, int mode, tline* stop) {
  tline* first = ipTLGetFirst(line);
  if (!first || !first->gal) return 0;
  IPAutoFit s;
  ipTLGalleyGetAutoFit(&s, first->gal);
  if (s.doShrink || s.doStretch) return shrinkStretch(first, mode, stop, s);
  return justifyFit(first, mode, stop, s);
}

bool ipTLAutoFitScaledBeyond(galley* gal, int32_t* percent, float threshold) {
  IPAutoFit s;
  ipTLGalleyGetAutoFit(&s, headOf(gal));
  float scale = ipTLGalleyGetTextScale(gal);
  if (s.shrinkFonts && 1 - scale > threshold) {
    if (percent) *percent = static_cast<int32_t>((1 - scale) * 100 + 0.5f);
    return true;
  }
  if (s.stretchFonts && scale - 1 > threshold) {
    if (percent) *percent = static_cast<int32_t>((scale - 1) * 100 + 0.5f);
    return true;
  }
  return false;
}

int scaleGalleyFonts(tline* line, float factor, float min, float max) {
  tline* first = ipTLGetFirst(line);
  galley* head = first ? first->gal : nullptr;
  if (!head || factor == 0) return 0;
  double x = head->textScale;
  double scale = factor;
  if (x != 0) {
    if (x < min || x > max) return KVO_ERR_RANGE;  // refused quietly
    scale = x * factor;
  }
  // The step stops at the range's ends: a scale never leaves [min, max].
  double base = x != 0 ? x : 1.0;
  // A step that would pass a limit is shortened to land on it: from 0.735 with a minimum of 0.7,
  // the factor becomes about 0.952 instead of 0.95. A minimum of 0 or less turns this off.
  if (min > 0 && max >= min && (scale < min || scale > max)) {
    scale = scale < min ? min : max;
    factor = static_cast<float>(scale / base);
    if (std::fabs(factor - 1.0f) < 1e-6f) return KVO_ERR_RANGE;  // already at the end: nothing to do
  }
  scaleChars(first, factor);
  head->textScale = scale;
  return 0;
}

// Works from one of two sources: the stored TS when no scale is running, or the running textScale.
// Both end with textScale 0 and TS removed.
void ipTLResetTextScale(tline* line) {
  tline* first = ipTLGetFirst(line);
  galley* head = first ? first->gal : nullptr;
  if (!head) return;
  int32_t steps = 0;
  if (head->textScale == 0) {
    float ts = ipTLGalleyGetTextScale(head);
    // Undoes a scale left from an earlier run: with TS 0.9, a char of 10.8 goes back to 12. The
    // loop below then notes the unscaled size on each char for later resets.
    if (std::fabs(ts - 1) > 0.0005f) scaleChars(first, 1.0f / ts);
    for (tline* l = first; walk(l, &steps); l = l->next)
      for (int32_t i = 0; i < l->count; i++) l->chars[i]->u.text.nominalSize = ipTextGetNominalSize(l->chars[i]);
  } else {
    for (tline* l = first; walk(l, &steps); l = l->next) {
      for (int32_t i = 0; i < l->count; i++) {
        IPVis* c = l->chars[i];
        // The noted size brings back the exact original without rounding from repeated factors;
        // dividing by the running scale serves chars that have none noted.
        float unscaled = c->u.text.nominalSize > 0 ? c->u.text.nominalSize
                                                   : ipTextGetNominalSize(c) / static_cast<float>(head->textScale);
        ipTextSetSize(c, unscaled);
        c->u.text.baseSize = unscaled;
      }
      if (l->count > 0) ipTLRepositionChars(l, 0);
      l->size = ipTLGetFontSize(l);
      l->changed = 1;
    }
  }
  head->textScale = 0;
  ipTLGalleyWriteTextScale(head);
}

void ipTLGalleyWriteTextScale(galley* gal) {
  galley* head = headOf(gal);
  if (!head) return;
  double s = head->textScale;
  IPDict* dict = ipTLGalleyGetDict(head);
  if (!dict) return;
  // A missing TS reads as 1, so an unscaled chain needs no key. The error is cleared because
  // removing a key that isn't there is no failure here.
  if (s == 0 || std::fabs(s - 1) < 1e-6) {
    if (IPName* key = ipNameFromStr("TS")) (void)ipDictRemove(dict, key);
    kvoClearError();
    return;
  }
  (void)ipStyleSetReal(dict, "TS", static_cast<float>(s));
}

float ipTLGalleyGetTextScale(galley* gal) {
  galley* head = headOf(gal);
  float f = 0;
  if (head && head->dict && ipdm::number(ipdm::probeQuiet(head->dict, "TS"), &f) && f != 0) return f;
  return 1.0f;
}

// Runs past the galley's own lines to the end of the chain. Only lines ending in a paragraph mark
// are converted, so a paragraph of several lines is handled once.
int ipTLGalleyLeadingToAuto(galley* gal) {
  int any = 0;
  int32_t steps = 0;
  for (tline* l = gal ? gal->first : nullptr; walk(l, &steps); l = l->next)
    if (ipTLEndsWithParaMark(l)) any |= ipTLLeadingToAuto(l);
  return any;
}

int ipTLGalleyLeadingToExactly(galley* gal) {
  int any = 0;
  int32_t steps = 0;
  for (tline* l = gal ? gal->first : nullptr; walk(l, &steps); l = l->next)
    if (ipTLEndsWithParaMark(l)) any |= ipTLLeadingToExactly(l);
  return any;
}
