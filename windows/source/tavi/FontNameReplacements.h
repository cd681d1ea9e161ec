// Font-name replacements of the installation ("fontnames.txt"): pairs of a text to find in a
// font name and its replacement, applied in file order to every font name the engine's font
// lists record (the engine's font-name hook). The main frame reads the file once and installs
// the hook when it was read.
#pragma once
#include <string>
#include <utility>
#include <vector>

using FontNameReplacementList = std::vector<std::pair<std::string, std::string>>;

// Reads the pairs of the file: per line (at most 255 bytes; the rest of a longer line is
// passed over) the text up to the first tab and the text up to the second tab (or the line's
// end) with its trailing white space removed; a line with an empty field adds nothing. False
// when the file cannot be opened.
bool readFontNameReplacements(const char* path, FontNameReplacementList* list);
// Replaces every occurrence of each pair's first text by its second (case-sensitive, later
// pairs see earlier results) in the UTF-8 name held in a buffer of `size` bytes. A result that
// does not fit is cut at a character boundary; the buffer stays terminated. Returns the number
// of replacements (0 leaves the buffer as it was).
int applyFontNameReplacements(const FontNameReplacementList& list, char* name, size_t size = 128);
// Makes the list the one the engine's font-name hook applies and installs the hook; an empty
// list removes the hook. The list is kept until it is replaced or removed.
void installFontNameReplacements(const FontNameReplacementList& list);
