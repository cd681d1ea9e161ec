// Font audit of found text: the text between two tokens (or of text fields) found over all pages
// of a Runway document, each found text with the display names of its fonts, and the font audit
// of those fonts (ipd/ipfontfix.h).
#pragma once
#include <cstdint>

#include "ipd/ipfontfix.h"

struct KVODoc;
struct KVOFind;

// The result of kvoDocCheckTokFieldFonts (allocation tag "kvoDocCheckTokFieldFonts").
struct IPTokenCheckResult {
  IPTokenTextInfo* textInfo;  // tag "kvoDocCheckTokFieldFonts textInfo array"
  int32_t textInfoCount;
  IPFontAudit* audit;
  int32_t auditCount;
};

// Finds "START*END" (both tokens given; else "$%^&") with wildcards over every page, records
// each found text with its fonts, and audits those fonts against the character set
// (ipDocCheckFontsCharSets). With the fielded flag the found texts are the document's text
// fields instead (each field's text and fonts; the fields are left marked visited). The result
// (free with ipTokenCheckResultFree; its arrays are null when nothing was found or no font has
// findings), or null with *error set.
IPTokenCheckResult* kvoDocCheckTokFieldFonts(KVODoc* doc, const char* startToken, const char* endToken,
                                            int32_t fielded, const char* charSetPath, int32_t style, int* error);
// Frees the audit, every token text record and its name copies, then the result.
void ipTokenCheckResultFree(IPTokenCheckResult* result);
// Fills the record's fonts with the distinct display names of the fonts of the characters of
// the search's current match, sorted ignoring case (tag "ipTokenTextInfoAddFonts"). 0 or 4.
int ipTokenTextInfoAddFonts(const KVOFind* selection, IPTokenTextInfo* info);
