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

// Fits the text of the line's chain to its galleys by the head galley's fitting settings
// (font sizes, leading, spacing), laying it out again; stop as ipTLReflow. 0 or the error.
struct tline;
int ipTLAutoFit(tline* line, tline* stop);
