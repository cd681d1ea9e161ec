// Least forms of two selection operations of the text layout that translation export needs
// and that the selection modules do not provide yet: the text of a selection and the marking
// of its paragraphs as translation segments. The selection modules' own versions replace
// these.
#pragma once
#include "global/ichar.h"

struct IPTLSelection;

// A new istr of the Unicode text of every selected char in order (a ligature gives several
// units), soft hyphens left out, nothing added at line ends; null when an end cannot be found.
istr ipTLSelectGetStr(IPTLSelection* selection);
// Every paragraph of the selection whose chars share no text field gets a new field named
// "TRANSEG" whose "Description" is the paragraph's text (soft hyphens left out, control
// characters other than CR and LF as spaces). 0, or the error of making a field.
int ipTLSelectMarkSegments(IPTLSelection* selection);
