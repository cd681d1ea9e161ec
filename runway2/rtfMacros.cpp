// RTF tables of the document: RTFFONTTABLE (the font family table of the statistics) and
// RTFCOLORTABLE (the colour table). Font names are written as RTF text: backslash and braces
// are escaped and characters beyond ASCII written as \uN? escapes, so that a name can never
// end a group or start a control word of the table.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/srep.h"
#include "runway2/kvoDoc.h"
#include "runway2/macros.h"
#include "runway2/runway.h"

namespace {

bool isName(const ichar* name, const char* want) { return istrcmpc(name, want) == 0; }

const char* rtfFamily(int32_t cls) {
  switch (cls) {
    case 1: return "roman";
    case 2: return "swiss";
    case 3: return "modern";
    default: return "nil";
  }
}

// The display form of a font name (a space before each capital that follows a small letter,
// cut at the first comma) as RTF text.
std::string rtfFontName(const char* name) {
  istr units = utf8toistrAlloc(name);
  std::string out;
  ichar previous = 0;
  for (const ichar* p = units; p && *p && *p != ','; p++) {
    ichar c = *p;
    if (c >= 'A' && c <= 'Z' && previous >= 'a' && previous <= 'z') out += ' ';
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x80) {
      char esc[16];
      snprintf(esc, sizeof esc, "\\u%d?", static_cast<int>(static_cast<int16_t>(c)));
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
    previous = c;
  }
  free(units);
  return out;
}

int matchFontTable(const ichar* name, void*) { return isName(name, "RTFFONTTABLE"); }
int matchColourTable(const ichar* name, void*) { return isName(name, "RTFCOLORTABLE"); }

int fontTableOf(ichar** cursor, ichar* end, Runway* r, bool withCharset, int32_t charset) {
  int rc = macroCheckDocument(r, "RTFFONTTABLE");
  if (rc) return rc;
  KVODoc* doc = runwayGetCurrentDoc(r);
  if (end - *cursor < 11) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", "");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  rc = srepWriteC(cursor, end, "{\\fonttbl\n");
  const char* format = withCharset ? ipGStrTranslate("{\\f%d\\f%s\\fcharset%d %s;}%s")
                                   : ipGStrTranslate("{\\f%d\\f%s\\fcharset0 %s;}%s");
  for (int32_t i = 0; !rc && i < doc->stats.familyCount; i++) {
    const FontFamilyEntry& e = doc->stats.families[i];
    std::string name = rtfFontName(e.name);
    char line[1024];
    if (withCharset) snprintf(line, sizeof line, format, i, rtfFamily(e.familyClass), charset, name.c_str(), "\n");
    else snprintf(line, sizeof line, format, i, rtfFamily(e.familyClass), name.c_str(), "\n");
    rc = srepWriteC(cursor, end, line);
  }
  if (!rc) {
    if (end - *cursor < 3) {
      KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", "");
      return KVO_ERR_BUFFER_TOO_SMALL;
    }
    rc = srepWriteC(cursor, end, "}\n");
  }
  return rc;
}

int fontTable(ichar** cursor, ichar* end, void* data) {
  return fontTableOf(cursor, end, static_cast<Runway*>(data), false, 0);
}

int fontTableArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "RTFFONTTABLE");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  int read = 0;
  double v = srepArgNumber(args[0], &read);
  if (!read) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "%s", ipGStrTranslate("Invalid character encoding for RTFFONTTABLE macro"));
    return KVO_ERR_SYNTAX;
  }
  return fontTableOf(cursor, end, static_cast<Runway*>(data), true, static_cast<int32_t>(v));
}

int colourTable(ichar** cursor, ichar* end, void* data) {
  Runway* r = static_cast<Runway*>(data);
  int rc = macroCheckDocument(r, "RTFCOLORTABLE");
  if (rc) return rc;
  KVODoc* doc = runwayGetCurrentDoc(r);
  if (end - *cursor < 13) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", "");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  rc = srepWriteC(cursor, end, "{\\colortbl;");
  for (int32_t i = 0; !rc && i < doc->stats.colourCount; i++) {
    // A colour record starts with its colour, 0xRRGGBB.
    uint32_t c = doc->stats.colours[i] ? *static_cast<const uint32_t*>(doc->stats.colours[i]) : 0;
    int red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
    if (red > 230 && green > 230 && blue > 230) red = green = blue = 230;
    char entry[64];
    snprintf(entry, sizeof entry, "\\red%d\\green%d\\blue%d;", red, green, blue);
    rc = srepWriteC(cursor, end, entry);
    if (rc) KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", "RTF color table");
  }
  if (!rc) rc = srepWriteC(cursor, end, "}\n");
  return rc;
}

}  // namespace

void rtfMacrosRegister(Runway* runway) {
  macroAddRunwayTarget(runway, matchFontTable, fontTable, fontTableArgs);
  macroAddRunwayTarget(runway, matchColourTable, colourTable, nullptr);
}
