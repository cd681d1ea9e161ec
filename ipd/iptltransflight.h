// Translation flight check: the fonts a translated file asks for and the characters set in
// each, every font checked by the font audit for characters it lacks. The problem list (font
// audit records) is kept in the translation context; the accessors below serve the import
// driver and the font replacement dialog. Editing thread only.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPFontAudit;
struct IPTranslate;
struct ezxml;

// Checks the context's import file (only the story holding its paragraph id when one is set).
// The list and its count go into the context (null list when there are no problems); list
// (may be null) receives it too. 0 or the error code.
int ipTransFlightCheck(IPTranslate* t, IPFontAudit** list);
IPFontAudit* ipTranslateGetFontProblems(IPTranslate* t, int32_t* count);
// The problem list of the document's last translation import check (kept in the document until
// the next import or its end; null when that check found none). Borrowed.
IPFontAudit* ipDocGetFontProblems(IPDoc* doc, int32_t* count);
// The context's problem list handed to its document, in place of the one kept there.
void ipTranslateKeepFontProblems(IPTranslate* t);
const char* ipFontProblemGetName(IPFontAudit* list, int32_t index);
// Null when empty.
const char* ipFontProblemGetReplacement(IPFontAudit* list, int32_t index);
void ipFontProblemSetReplacement(IPFontAudit* list, int32_t index, const char* name);
// Zero-terminated 16-bit texts; null when there are none.
const uint16_t* ipFontProblemGetCharsNeeded(IPFontAudit* list, int32_t index);
const uint16_t* ipFontProblemGetMissingChars(IPFontAudit* list, int32_t index);
int32_t ipFontProblemGetCoverFlag(IPFontAudit* list, int32_t index);
const int32_t* ipFontProblemGetParaIds(IPFontAudit* list, int32_t index, int32_t* count);
// Some entry lacks characters that no installed font of its name shows.
bool ipFontProblemsUnsolved(IPFontAudit* list, int32_t count);
// The replacement recorded for the font in the document, or null.
const char* ipTranslateFontReplaced(IPDoc* doc, const char* fontName);
// Every entry's font has a recorded replacement (true for no entries).
bool ipFontProblemsAllReplaced(IPDoc* doc, IPTranslate* t);
// Copies each entry's recorded replacement into it; an entry without one gives the current error.
int ipFontProblemsApplyReplacements(IPDoc* doc, IPTranslate* t);
// The first STORY of the root holding a "P" whose "Id" (any case) is the id, or null.
ezxml* ipTranslateFindStory(ezxml* root, int32_t paraId);
