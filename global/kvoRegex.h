// Regular-expression replace on 16-bit text with PCRE (through pcrecpp), for the
// find-and-replace of the application. Pure function: callable from any thread.
#pragma once

// Replaces every non-overlapping match of pattern in text by replacement, in which \0 stands
// for the whole match, \1 to \9 for a group and \\ for one backslash. The three texts are
// read as UTF-16 and matched as UTF-8. Returns a new istr (free with free()) when at least one
// replacement was made; null when nothing was replaced, including a pattern that does not
// compile, a text that is not valid Unicode (a lone surrogate) or a match that runs past
// PCRE's default limits. Only exhausted memory records an error (4).
char16_t* kvoRegexReplace(const char16_t* text, const char16_t* pattern,
                          const char16_t* replacement);
