// Translation import: a translated translation file (XML, or the plain-text form converted to
// XML through the plain-text template's markers and the font table) read back paragraph by
// paragraph into the text fields whose identifiers it carries. A paragraph whose markup equals
// what the export writes now is left alone; a changed one is replaced through the rich-text
// replacement, its lists found again and its galley fitted when asked. The driver runs the
// font check first and substitutes fonts that lack characters of the translation. Editing
// thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/ichar.h"

struct IPDoc;
struct IPFontAudit;
struct IPTranslate;
struct IPAutoFit;
struct KVOEditHooks;
struct ezxml;

// A font problem the driver could not solve: (the problem's entry of the list, font name, the
// user's replacement or null, characters needed, data).
typedef void (*TransFontProblemFn)(IPFontAudit* list, const char* fontName, const char* replacement,
                                   const uint16_t* needed, void* data);

// A paragraph whose text runs past the foot of its chain's last box after the import (and its
// fitting): (page number from 1, paragraph id, data).
typedef void (*TransOversetFn)(int32_t page, int32_t paraId, void* data);

struct TransImportRequest {
  IPDoc* doc;
  char targetLang[11];
  int32_t firstPage, lastPage;  // paragraphs are searched from the first page on
  char defaultFont[512];
  char templatePath[512];       // the XML template
  KVOEditHooks* hooks;          // page callbacks (may be null)
  IPAutoFit* autoFit;           // null: no fitting
  uint8_t resetScale;
  uint8_t resetSpacing;
  uint8_t ignoreFontProblems;   // also the rich replacement's option
  uint8_t replaceMissingFonts;
  uint8_t detectTables, runaround, bidi;
  uint8_t similarFonts;
  int32_t paraTotal;
  void* fontCallbackData;
  TransFontProblemFn fontCallback;
  char textTemplatePath[512];   // the plain-text template (empty: plain-text files are refused)
  uint8_t oneParagraph;         // import only the story holding paraId
  int32_t paraId;
  int32_t importedCount;        // out: paragraphs replaced
  TransOversetFn oversetCallback;  // told of each imported paragraph left overset (may be null)
  void* oversetData;
};

// Imports the context's file through its page and edit hooks (without either: 0, nothing
// done). 0 or the error code; paragraphs replaced before a failure stay replaced.
int ipTranslateImport(IPTranslate* t);
// The driver: flight check, font substitution, import. 0 or the error (46 when fonts lack
// characters and were not substituted).
int ipTranslateImportChecked(TransImportRequest* request, const char* path);
// The file's bytes (100 bytes of room after them, zero-terminated) with every control character
// except tab removed; null with error 5 (the path) when it cannot be read.
char* loadTranslationXMLFile(const char* path, size_t* length);
// The file parsed: the plain-text form is converted to XML first. text receives the bytes the
// tree points into (free after ezxml_free). Null with the error set.
ezxml* ipTranslateLoadFile(IPTranslate* t, char** text);
// Reads the font table after "1FONTS2" into the context's lookup list and cuts the text there.
// 0, or 15 without a table.
int ipTranslateReadFontTable(IPTranslate* t, char* text);
// The running text of a plain-text file (from "1D00D1" on) as XML in UTF-8 (new string), or
// null (cancelled, or the error set).
char* ipTranslatePlainToXML(IPTranslate* t, const ichar* text);
// Two paragraph elements differ (names exact, attributes ignoring case, text ignoring spaces,
// children one by one).
bool ipTranslateNodesDiffer(ezxml* a, ezxml* b);
// The same question for a paragraph read from the plain-text form, which carries only text and
// fonts: they differ when their text (spaces ignored) or the font each piece of it is set in
// differs; sizes, styles, colours and attributes are not in that form and are not compared.
bool ipTranslatePlainParasDiffer(ezxml* a, ezxml* b);
