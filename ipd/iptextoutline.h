// Converting text to outlines: every text object of the pages becomes one path object per drawn
// glyph (the glyph's outline in page space, painted as the text's render mode says), text
// galleys are dissolved into their paths, and the pages are marked modified.
#pragma once

struct IPDoc;
struct IPPage;
struct IPVis;

// Converts every page; clears the progress message at the end. 0, 35 "Invalid arguments to
// function ipDocCreateTextOutlines" for a null document, or the error of a page.
int ipDocCreateTextOutlines(IPDoc* doc);
// The page loop: 19 "StartPage or endPage invalid for ipDocConvertTextToOutlines" without pages.
int ipDocConvertTextToOutlines(IPDoc* doc);
// Converts the list from the object on, and the lists of its groups. 0 or the first error.
int ipPageListToOutlines(IPPage* page, IPVis* first);
// Converts one text object: its glyphs' paths are inserted after it and it leaves the list.
// Left as text: no font, Type 3 fonts, render mode 3 (invisible), and a font whose program
// cannot be found (nothing could draw it; the text stays so that it is not lost). 0 or an error.
int ipTextToOutlines(IPPage* page, IPVis* text);
