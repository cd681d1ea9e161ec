// Output styles of the content exporter: the style of each format (plain text, the HTML kinds
// and their layout variants, RTF, spreadsheet text), the output maps and escapes of the
// chosen encoding, the page separators, header and footer includes, the texts around articles
// and the picture style. Failures are recorded for the calling thread.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct ExportSettings;
struct KVOStyle;
struct OutputMap;

// A row of an output-map table: the code and its byte-text replacement (Latin-1).
struct CorvanMapRow {
  ichar code;
  const char* text;
};
// The tables of the output maps.
enum CorvanMapTable : int32_t {
  CORVAN_MAP_PLAIN = 0,
  CORVAN_MAP_ENCODED_TEXT,
  CORVAN_MAP_RTF,
  CORVAN_MAP_HTML,
  CORVAN_MAP_ENCODED_HTML,
  CORVAN_MAP_SPREADSHEET,
};

// The style of the settings' format with its output map (*outputMap); null with both freed and
// the error set (24 "Invalid output format request." for a code above 11).
KVOStyle* corvanCreateStyle(ExportSettings* settings, OutputMap** outputMap);
// Converter and escapes of the settings' encoding. 0 or the converter's error.
int corvanSetEncoding(ExportSettings* settings);
// A new map of the table's rows, then codes 0 to 31 as one space. Null with error 4.
OutputMap* corvanOutputMapFromTable(int32_t table, const ExportSettings* settings);
int corvanOutputMapAddTable(OutputMap* map, int32_t table, const ExportSettings* settings);
void corvanSetPageMarkup(ExportSettings* settings, KVOStyle* style);
// "\n[INCLUDE '%s']" (before) or "[INCLUDE '%s']\n"; new text, null with error 4.
char* corvanIncludeText(const char* file, int before);
// A copy in one shared buffer, valid until the next call.
const char* corvanNewlines(const char* text);
char* mapCRNew(const char* text);
char* corvanNewString(int32_t length);
// The charset line of the HTML heads ("" without an encoding); shared buffer.
const char* corvanCharsetMeta(const ExportSettings* settings);
// The BODY tag of the background settings; shared buffer.
const char* corvanBodyTag(const ExportSettings* settings);

// ---- the builders
KVOStyle* corvanStylePlainText(ExportSettings* settings);
KVOStyle* corvanStyleSimpleHtml(ExportSettings* settings, int retain);
KVOStyle* corvanStyleHtml32(ExportSettings* settings);
KVOStyle* corvanStyleHtml4(ExportSettings* settings);
KVOStyle* corvanStyleHtmlLayout(ExportSettings* settings);
KVOStyle* corvanStyleHtml4Css(ExportSettings* settings);
KVOStyle* corvanStyleHtml4CssLayout(ExportSettings* settings);
KVOStyle* corvanStyleRtf(ExportSettings* settings);
KVOStyle* corvanStyleSylk(ExportSettings* settings);
