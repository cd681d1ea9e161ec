// Font objects: record accessors.
#include "ipd/ipfont.h"

uint8_t ipFontGetKind(const IPFont* font) { return font ? font->kind : 0; }

IPDict* ipFontGetDict(const IPFont* font) { return font ? font->fontDict : nullptr; }

int ipFontIsCID(const IPFont* font) { return font && (font->kind & IP_FONT_CID_MASK) != 0; }

CMap* ipFontGetToUnicode(const IPFont* font) { return font ? font->toUnicode : nullptr; }

CMap* ipFontGetEncodingCMap(const IPFont* font) { return font ? font->encodingCMap : nullptr; }

RawFontStruct* ipFontGetRawFont(const IPFont* font) { return font ? font->rawFont : nullptr; }

void ipFontSetRawFont(IPFont* font, RawFontStruct* raw) {
  if (font) font->rawFont = raw;
}

const IPMatrix* ipFontGetMatrix(const IPFont* font) { return font ? &font->fontMatrix : nullptr; }

const char* ipFontGetGlyphName(const IPFont* font, int code) {
  return font && code >= 0 && code < 256 ? font->glyphNames[code] : nullptr;
}
