// Font audit helpers: whether a font dictionary carries its font program.
#pragma once

struct IPDict;
struct IPDoc;

// True when the font dictionary (or its one descendant) carries an embedded program, or is a
// Type 3 font.
bool ipFontIsEmbeddedDict(IPDoc* doc, IPDict* fontDict);
