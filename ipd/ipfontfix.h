// Font audit helpers: whether a font dictionary carries its font program.
#pragma once

struct IPDict;
struct IPDoc;

// True when the font dictionary (or its one descendant) carries an embedded program, or is a
// Type 3 font.
bool ipFontIsEmbeddedDict(IPDoc* doc, IPDict* fontDict);
struct IPFont;
// False for a null font and the Unicode font, else ipFontIsEmbeddedDict of its dictionary.
bool ipFontIsEmbedded(IPDoc* doc, const IPFont* font);
