// Font audit: whether the document's fonts can show every character a job needs (the
// characters of a character-set PDF), whether they are embedded, carry a ToUnicode map, map
// several codes to one text, and whether the machine has the font and its style variants; the
// HTML "Flight Check Report" of the findings, and the font fix that embeds the required
// characters of installed fonts through the document's resource pages.
#pragma once
#include <cstdint>
#include <cstdio>

#include "global/kvoGeom.h"

struct IPDict;
struct IPDoc;
struct IPFont;
struct IPResPageSaveOptions;

// True when the font dictionary (or its one descendant) carries an embedded program, or is a
// Type 3 font.
bool ipFontIsEmbeddedDict(IPDoc* doc, IPDict* fontDict);
// False for a null font and the Unicode font, else ipFontIsEmbeddedDict of its dictionary.
bool ipFontIsEmbedded(IPDoc* doc, const IPFont* font);

// Page numbers a requester may attach to a record.
constexpr int32_t IP_FONT_AUDIT_PAGES = 10;
// Text size of names in records.
constexpr int32_t IP_FONT_AUDIT_NAME = 512;

// One reported font name. Lists are owned by the record (ipFontAuditFree).
struct IPFontAudit {
  char name[IP_FONT_AUDIT_NAME];  // font name, or the requested display name
  int32_t fontCount;              // document fonts merged into the record
  int32_t reported;               // 1: the record holds a finding
  uint16_t* missing;              // zero-terminated, ascending
  int32_t missingCount;
  int32_t onDisk;                 // an installed font of the name exists (and shows the missing characters)
  char** unembedded;
  int32_t unembeddedCount;
  int32_t unembeddedCapacity;
  char** noToUnicode;             // 512-byte copies
  int32_t noToUnicodeCount;
  int32_t noToUnicodeCapacity;
  char** manyToOne;               // 512-byte copies
  int32_t manyToOneCount;
  int32_t manyToOneCapacity;
  int32_t ownStyle;               // 0 regular, 1 bold, 2 italic, 3 bold italic
  int32_t hasRegular;             // installed style variants (the own style's flag is not filled)
  int32_t hasBold;
  int32_t hasItalic;
  int32_t hasBoldItalic;
  char fontName[IP_FONT_AUDIT_NAME];  // the font's own name when name holds a display name
  uint16_t* chars;                // required characters, zero-terminated, ascending
  int32_t pages[IP_FONT_AUDIT_PAGES];
  int32_t pageCount;
  int32_t key1;
  int32_t key2;
  char replacement[IP_FONT_AUDIT_NAME];  // the replacement recorded or chosen by the user
};

// What doTransFlightCheck checks: one font name against the required characters.
struct IPFontAuditRequest {
  const char* fontName;
  const char* altName;          // may be null
  const uint8_t* required;      // 65,536 flags, nonzero for a required character
  int32_t requiredCount;
  int32_t* count;               // the caller's record count, read and advanced
  const char* displayName;      // may be null or empty
  const int32_t* pages;         // may be null
  int32_t pageCount;
  int32_t merge;
  int32_t style;
  int32_t altLookup;
  int32_t key1;
  int32_t key2;
};

// n zeroed records (tag "ipFontAuditCreate"); null for n < 1 or without memory (4).
IPFontAudit* ipFontAuditCreate(int32_t n);
// Frees every list and text of the records, then the array. Null is accepted.
void ipFontAuditFree(IPFontAudit* audit, int32_t count);

// Checks one font name and fills or extends the record at *request->count (the array must have
// room for one more record). 0 or an error code.
int doTransFlightCheck(const IPFontAuditRequest* request, IPDoc* doc, IPFontAudit* audit);
// Every font name of the document (or, with a list of fonts, the names of those) against the
// character set of the PDF at path. The records with findings (*count of them), or null when
// there are none or on failure (*error gets the code; 0 when nothing was found).
IPFontAudit* ipDocCheckFontsCharSets(IPDoc* doc, int32_t* count, const char* charSetPath, IPFont* const* fonts,
                                     int32_t fontCount, int32_t style, int* error);

// Per-font checks; each uses the record before *recordCount when its name and keys are name
// and key1/key2, else starts a new record there (and advances the count).
// True when every font (standard fonts skipped) is embedded; other fonts' names go into the
// record's unembedded list (room for count names) and set reported.
bool ipFontArrayIsEmbedded(IPDoc* doc, IPFont* const* fonts, const char* name, int32_t count, IPFontAudit* audit,
                           int32_t* recordCount, int32_t key1, int32_t key2);
// True when the font has a ToUnicode map (or is standard); otherwise its name goes into the
// record's no-ToUnicode list (room for fontCount names).
bool ipFontHasToUnicodeMap(IPFont* font, const char* name, IPFontAudit* audit, int32_t* recordCount,
                           int32_t fontCount, int32_t key1, int32_t key2);
// True when the font's ToUnicode map is many-to-one; its name goes into the many-to-one list.
bool ipFontHasMayToOneMapping(IPFont* font, const char* name, IPFontAudit* audit, int32_t* recordCount,
                              int32_t fontCount, int32_t key1, int32_t key2);

// Whether any record has missing characters.
bool ipFontAuditAnyMissing(const IPFontAudit* audit, int32_t count);
// The next record from *position with missing characters (position moved past it), or null
// with *position 0 when there is none.
IPFontAudit* ipFontAuditNextMissing(IPFontAudit* audit, int32_t count, int32_t* position);

// One found text of a tokenised or fielded search and the distinct display names of its fonts.
struct IPTokenTextInfo {
  char16_t* text;  // owned istr
  char** fonts;    // owned copies, sorted ignoring case
  int32_t fontCount;
};

// The HTML report. Begin opens the file (null with error 5) and writes the head; Write adds the
// findings (token information, second audit and colour-space names may be null); End closes.
// Every name and text is HTML-escaped.
FILE* ipFontReportBegin(const char* path, const char* documentName);
void ipFontReportWrite(const IPFontAudit* audit, int32_t count, FILE* file, const IPTokenTextInfo* tokens,
                       int32_t tokenCount, const IPFontAudit* second, int32_t secondCount, int32_t style,
                       const char* const* colourSpaces, int32_t colourSpaceCount);
void ipFontReportEnd(FILE* file);

// Embeds every required character of the installed fonts of the records to fix (on disk, and
// missing characters or every font of the name unembedded) into the document's resource pages,
// through a copy of its resource pages or of the template. *fixed is set to 1 when done. 0 (with
// *fixed 0 when no record qualifies) or the error of the failing step.
int ipDocPerformFontFixes(IPDoc* doc, IPFontAudit* audit, int32_t count, const char* charSetPath,
                          const char* templatePath, int* fixed, const IPResPageSaveOptions* options);

// True when any of the four values is below -1,000,000 or above 1,000,000 (or not a number).
bool ipRectIsBogus(KVORect rect);
