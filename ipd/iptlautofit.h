// Autofit settings of a galley: how overflowing text shrinks or text with room stretches, and
// the ranges of the leading, font-size, word- and char-spacing searches of justify-fit. A
// caller-owned record of 26 32-bit fields; ipTLAutoFitInit fills the defaults.
#pragma once
#include <cstdint>

struct IPAutoFit {
  int32_t doShrink, shrinkFonts, shrinkLeading;
  int32_t doStretch, stretchFonts, stretchLeading;
  int32_t fitting;           // stored and read back only
  int32_t onlyFitIfOverSet;  // justify-fit acts only on overset text, and then only tightens
  int32_t alignment;         // vertical alignment letter while fitting ('T', ...)
  int32_t doLeading, doFontSize, doWordSpace, doCharSpace, doParaSpace;
  int32_t reserved;
  float minParaSpace, maxParaSpace;
  float absMinFontSize;      // smallest size a font-size adjustment may give
  float minFontSize, maxFontSize;
  float minLeading, maxLeading;
  int32_t minWordSpace, maxWordSpace;  // thousandths
  int32_t minCharSpace, maxCharSpace;  // thousandths
};

// Fills the default fitting settings (the whole record zeroed first). Null does nothing.
void ipTLAutoFitInit(IPAutoFit* settings);

struct galley;
// Fitting mode of a galley's chain (its head galley: the galley of the chain's first line): 1
// when its VAlign is Full; 3 when it has an ID and its settings set DoShrink or DoStretch; else 0.
int ipTLAutoFitMode(galley* gal);

struct IPDict;
struct tline;

// ---- settings ----
// Defaults, then the galley's dictionary (ipTLAutoFitRead) when it has one.
void ipTLGalleyGetAutoFit(IPAutoFit* settings, galley* gal);
// Each key present with the right type overwrites its field; a dictionary setting neither
// DoShrink nor DoStretch gives missing keys the justify-fit defaults. Clears the error.
void ipTLAutoFitRead(IPAutoFit* settings, IPDict* dict);
// Writes the fields that differ from what the dictionary reads back now. 0 or the error.
int ipTLAutoFitWrite(const IPAutoFit* settings, IPDict* dict);
// Stores the settings on the head galley of the galley's chain after undoing its text scale
// and turning relative leading into fixed; the lines are marked for layout. 0 or the error.
int ipTLGalleyAutoFit(const IPAutoFit* settings, galley* gal);
// The same after a Full VAlign of the chain became Top.
int ipTLGalleyAutoFitTop(const IPAutoFit* settings, galley* gal);

// ---- fitting ----
// Fits the text of the line's chain to its galleys by the head galley's settings (justify-fit
// searches of spacing and leading, or shrink/stretch by 5 % steps of fonts or leading); mode
// and stop pass on to every layout pass. Every search stays inside its range and makes a
// bounded number of tries. 0 or the error.
int ipTLAutoFit(tline* line, int mode, tline* stop);
// With ShrinkFonts and 1 - scale above the threshold (or StretchFonts and scale - 1 above it):
// true and the percentage (rounded).
bool ipTLAutoFitScaledBeyond(galley* gal, int32_t* percent, float threshold);

// ---- text scale ----
// Multiplies the chain's text scale by factor within [min, max] and scales every char; 19
// (nothing recorded, nothing changed) when the current scale lies outside; 0 otherwise.
int scaleGalleyFonts(tline* line, float factor, float min, float max);
// Undoes the chain's text scale (chars back to their unscaled sizes) and stores TS.
void ipTLResetTextScale(tline* line);
// TS of the head galley: removed for 0 or 1, else stored as a real.
void ipTLGalleyWriteTextScale(galley* gal);
// TS of the head galley, 1 when missing or 0.
float ipTLGalleyGetTextScale(galley* gal);

// ---- leading ----
// The leading of every paragraph from the galley's first line to the chain end turned
// relative (Auto) or fixed (Exactly): 1 when any was converted.
int ipTLGalleyLeadingToAuto(galley* gal);
int ipTLGalleyLeadingToExactly(galley* gal);
