// Style sheets of output styles and the LEADING macro. An output style that writes HTML or
// EPUB can carry a CSS style: the style-sheet file name and the format text with macros from
// which its text is made; the six definition templates the INFOTABLE macro fills per row are
// the style's info-table templates (KVOStyle::infoTemplates). CSSStyleWrite expands the format
// for a document and writes the sheet next to the exported files. LEADING tells the line
// spacing of the paragraph being written, in several units. Failures are recorded for the
// calling thread.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct KVODoc;
struct KVOStyle;
struct Runway;
struct prefs;

// CSS style storage of a style (tag "CSS style storage").
struct CssStyle {
  char* path;   // style-sheet file name; null or "NONE" (any case): no style sheet
  istr format;  // style-sheet text with macros
};

CssStyle* cssStyleCreate(void);
void cssStyleFree(CssStyle* storage);
// Reads section "CSS STYLE" (Path, Format, FontDef, ColorDef, ParaDef, PictureDef, GalleyDef,
// GenSetDef, in this order). No entries: no style sheet, 0. The first missing key gives 11
// "Error loading CSS preferences: ..." (the keys read so far kept).
int cssStyleLoad(KVOStyle* style, const prefs* settings);
// One definition template by key, compared ignoring case ("FontDef", "ColorDef", "GalleyDef",
// "PictureDef", "ParaDef", "GenSetDef"); any other key gives 24 "Unknown CSS Style key".
int cssStyleSetDef(KVOStyle* style, const char* key, const ichar* text);
int cssStyleSetPath(KVOStyle* style, const char* path);
int cssStyleSetFormat(KVOStyle* style, const ichar* text);
// Writes the style sheet: folder + "\" + path (or the path alone without a folder), both the
// name and the text expanded for the document. 0; 3 "CSS Style uninitialized" or " CSS Style
// path uninitialized" when there is nothing to write (no file then); 3 "Cannot find given
// filename for CSS Style"; 5 "External Style file cannot be opened"; or the expansion's code.
int CSSStyleWrite(KVODoc* doc, KVOStyle* style, const char* folder);
// Registers LEADING with the Runway's macro engine.
void styleMacrosRegister(Runway* runway);
