// Replace over a Runway search: each match of a KVOFind (in edited text, runway2/kvoEditFind.h)
// becomes new text in place through the text layout's replace (ipTLReplace) as one undo step
// "Replace Text": the replacement font is chosen and checked for missing characters, the case
// of the found text can be carried over, and the galley is refitted (nothing per match, the
// line on its own, or the whole chain reflowed). The module also replaces inside hyperlink
// targets (URIs and launched files; spaces are written back as %20 in URIs) and fills template
// documents whose text fields hold bracketed placeholders. The request record KVOReplaceInfo
// carries the Runway's options and callbacks around the engine's IPReplaceInfo, whose log
// keeps the replacement records. Errors: 15 "Font '%s' not available", 19 "Replacement of
// single line failed", 35 "try to replace empty hyperlink", 4, and 31 for a cancel or a
// refused question. Editing thread only.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct HyperSrc;
struct IPAutoFit;
struct IPFont;
struct IPReplaceInfo;
struct IPTLSelection;
struct KVODoc;
struct KVOFind;

// Fit modes.
constexpr int32_t KVO_REPLACE_FIT_NONE = 0;
constexpr int32_t KVO_REPLACE_FIT_LINE = 1;
constexpr int32_t KVO_REPLACE_FIT_REFLOW = 2;
// Galley mode: reflow each galley once after its last replacement (with fit mode 0).
constexpr int32_t KVO_REPLACE_GALLEY_ONCE = 2;
// Question kinds.
constexpr int32_t KVO_REPLACE_ASK_MISSING = 1;
constexpr int32_t KVO_REPLACE_ASK_LINE_FIT = 3;
// Edit kind: restyle the matches in place instead of replacing their text.
constexpr int32_t KVO_REPLACE_EDIT_FORMAT = 2;
// Result of a cancel or a refused question.
constexpr int KVO_REPLACE_CANCELLED = 31;

// Text callback: the match, the search's callout name (may be null) and the user pointer; out
// receives a new istr (freed by the replace). 0 or an error code.
typedef int (*KVOReplaceTextFn)(IPTLSelection* sel, const char* calloutName, void* user, istr* out);
// Question callback: kind, the match, the font, the user pointer → the answer.
typedef int (*KVOReplaceQuestionFn)(int32_t kind, IPTLSelection* sel, IPFont* font, void* user);
typedef void (*KVOReplaceProgressFn)(void* user);
// After-replace callback: non-zero stops the operation.
typedef int (*KVOReplaceAfterFn)(IPTLSelection* sel, void* user);

struct KVOReplaceInfo {
  istr text;                // replacement (the caller's), or null when the text callback supplies it
  IPFont* font;             // replacement font; chosen per match and cleared after it
  const char* fontName;     // null: the replaced text's font; "": font must be set; else a name
  uint8_t adaptCase;        // carry the case of the found text over
  uint8_t acceptMissing;    // replace even when the font lacks characters
  int32_t align;            // alignment letter for single-line fitting (0: the line's own)
  int32_t fitMode;          // KVO_REPLACE_FIT_*
  const char* missingFormat;  // printf format with the character code, or null
  IPAutoFit* autoFit;       // used in fit mode 2, may be null
  int32_t galleyMode;       // KVO_REPLACE_GALLEY_ONCE or 0
  int32_t overset;          // 1 once a refitted galley ended overset
  int32_t letterSpacing;    // letter spacing given, and its value (per mille)
  float letterSpace;
  int32_t count;            // replacements made
  uint8_t reflowGalley;     // galley mode 2: reflow before the fit state is read
  int32_t singleLineResult;
  KVOReplaceTextFn textFn;
  KVOReplaceQuestionFn questionFn;
  KVOReplaceProgressFn progressFn;
  KVOReplaceAfterFn afterFn;
  void* user;
  uint16_t missing;         // the missing character the font check found
  int32_t redact;           // redact the matches (blanked, struck through) instead of replacing them
  int32_t skipped;          // matches left unchanged on a question's answer 0
  int32_t editKind;         // KVO_REPLACE_EDIT_FORMAT: the matches keep their text and take the
                            // font of fontName and the size (the format replacements)
  float size;               // new size in points with KVO_REPLACE_EDIT_FORMAT; 0 keeps the size
  IPReplaceInfo* engine;    // owned: the text layout's request and the replacement records
};

// A cleared request with its engine record. Null with 4.
KVOReplaceInfo* kvoReplaceInfoCreate(void);
void kvoReplaceInfoFree(KVOReplaceInfo* info);

// Replaces every match of the search (switched to edited text); with redact set each match is
// redacted instead (ipTLSelectRedact: blanked and struck through in the thread's redaction
// colour and label) and the search text recorded for the save's string filter. 0, 31 when the
// search was cancelled, or the first error code (replacements made before it stay).
int kvoReplaceAll(KVOFind* find, KVOReplaceInfo* info);
// kvoReplaceAll with the engine's overset remedy off for the call and the fitting flag raised.
int kvoReplaceAllNoOverset(KVOFind* find, KVOReplaceInfo* info);
// kvoReplaceMatch; on 0 the changed lines are marked.
int kvoReplaceOne(KVOFind* find, KVOReplaceInfo* info, IPTLSelection* sel);
// Replaces one match (redacts it when the info's redact is set): 0 (also when a question's
// answer 0 skipped it) or an error or answer code.
int kvoReplaceMatch(KVOFind* find, KVOReplaceInfo* info, IPTLSelection* sel);
// When the last match cut a char of several units (a ligature), the replacement becomes the
// char's unmatched leading units, the replacement and its unmatched trailing units; saved
// receives the text it replaced (to be put back by the caller), null when nothing changed.
// 0 or 4.
int kvoReplaceAlterText(KVOFind* find, KVOReplaceInfo* info, istr* saved);
// The replacement with the case of the selection's text carried over (new istr, or null).
istr kvoReplaceMatchCase(IPTLSelection* sel, KVOReplaceInfo* info);
// Every occurrence of the unit replaced by the format printed with its code (new istr, tag
// "expandMissingChar"; null with 4).
istr kvoReplaceExpandMissing(const ichar* text, uint16_t missing, const char* format);
// Marks the lines of every text replacement record as changed.
void kvoReplaceMarkChanged(KVOReplaceInfo* info);

// The next hyperlink source (from the search's page and link position) whose target contains
// the pattern, recorded in the info; null when none is left or on a cancel.
HyperSrc* kvoFindNextLink(KVOFind* find, KVOReplaceInfo* info);
// Replaces the pattern in the target of every link in the search's range; count and total
// (may be null) grow by the links changed. 0 or the error code.
int kvoReplaceAllLinks(KVOFind* find, KVOReplaceInfo* info, int32_t* count, int32_t* total);
// Replaces in one link source's target; 35 "try to replace empty hyperlink" for null.
int kvoReplaceLink(KVOFind* find, KVOReplaceInfo* info, HyperSrc* src);

// Template filling: the callback a template fill asks (kind 0: text for a callout name; kind 1:
// a picture file for an image name) with the name and its user data; a new UTF-8 string
// (free()) or null for no answer.
typedef char* (*KVOTemplateFn)(int32_t kind, const char* name, void* user);
struct KVOTemplateContext {
  KVOTemplateFn fn;
  void* user;
  KVOReplaceInfo* info;  // the fill's request while its placeholders are replaced
};
// Opens the template, replaces every "[...]" placeholder of page 1's text fields by the
// callback's text for the field's callout name (reflowed), offers page 1's images, and saves
// the result to a temporary file whose name goes into path (size bytes), registered with the
// caller's document (deleted with it). 0 or the error code.
int kvoFillTemplate(KVODoc* doc, const char* templatePath, char* path, int32_t size, KVOTemplateContext* context);
// Text callback of template filling: 31 without callout name or selection; the callout's field
// attributes set the info's fit mode, alignment, letter spacing and case.
int kvoCalloutReplaceText(IPTLSelection* sel, const char* calloutName, void* context, istr* out);
// Offers the page's images by name (kind 1): a file answer replaces the image by its picture
// and ends; an empty answer deletes the image and the scan starts over. 0 or the error code.
int kvoFillImagePlaceholders(KVODoc* doc, int32_t page, KVOTemplateContext* context);
