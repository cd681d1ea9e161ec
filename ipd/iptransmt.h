// Machine translation of a page through a web service with the requests and replies of a
// version-3 text translation API: the page's stories exported one paragraph a line, the
// paragraphs sent in batches as HTML text (non-ASCII as character references), the markup the
// service drops restored from the export's tag lines, the reply written as a translation file
// and imported into the page with font substitution and autofit. Also the service's target
// languages and its usage report. The service address and key are the caller's settings: none
// is built in, and the key goes only into the request header. Editing thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/ichar.h"

struct IPPage;

struct MTLanguage {
  char code[11];
  char name[31];
  char nativeName[51];
  char dir[11];
};

struct MTSettings {
  char trackingBase[512];   // tracking service base address (a setting; empty by default)
  int32_t usageId;
  uint8_t connection;       // 1 by default
  char key[512];            // subscription key of the service
  char serviceBase[512];    // host and path prefix of the service, without scheme
  char querySeparator;      // '?' or '&'
  char detectedLanguage[11];
  MTLanguage target;
  uint8_t flipPage;
  char defaultFont[128];
  char templatePath[512];   // "autotransXML.cfg"
  float progress;
  int32_t batchCount;
  char errorText[256];
  char caFile[512];         // anchors the service's certificate is checked against (empty: the system's)
  int32_t requestCount;     // requests sent (translation batches)
  int32_t importedCount;    // paragraphs the last page translation replaced
};

// Clears the settings and sets the default font, the tracking base address and the connection.
void ipMTSettingsInit(MTSettings* s);
// '&' when the base address holds a '?', else '?'.
void ipMTSetQuerySeparator(MTSettings* s);
// 0 (also for a page without galleys) or the error with the error text filled.
int ipMTTranslatePage(MTSettings* s, IPPage* page);
// Translates an exported file into a translated one. 0 or the error.
int ipMTTranslateFile(MTSettings* s, const char* exported, const char* output);
// One batch (UTF-8); *out receives a new UTF-8 text. 0 or the error.
int bingV3TranslateStr(const char* batch, char** out, MTSettings* s);

struct MTRequest {
  MTSettings* settings;
  char errorText[256];
};
// The service's languages sorted by name (klingon left out), or null with count 0.
MTLanguage* ipMTGetLanguages(MTRequest* request, int32_t* count);
// The service's usage message (new UTF-8), or null.
char* ipMTGetUsage(MTRequest* request);

// ---- helpers shared with the tests ----
// The reply of a translation request read: its text into *out (new UTF-8) and the detected
// language into the settings. 0, 11 with the service's message, or 14 "JSON: %s\n".
int ipMTReadTranslateReply(const char* reply, char** out, MTSettings* s);
// The languages of a reply (sorted, klingon left out), or null with count 0.
MTLanguage* ipMTReadLanguagesReply(const char* reply, int32_t* count);
// The batch as the JSON body of a request: [{"Text": ...}] with non-ASCII as "&#x%04x;".
char* ipMTMakeRequestBody(const char* batch);
// The tag list's lines ("source@target") applied to the translated text (new UTF-8).
char* mtRestoreMarkup(const char* text, const char* tags);
// Every source (compared lower-cased) replaced by the target; null for an empty source.
ichar* istrReplaceAll(const ichar* text, const ichar* source, const ichar* target);
// The target language is Chinese, Cantonese or Japanese.
bool ipMTIsCJKV(const MTLanguage* language);
