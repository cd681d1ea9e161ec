// Dehyphenation word test: whether a hyphen at a line break only breaks a word (the hyphen
// goes and the two parts are joined) or belongs to the word. The test knows a fixed list of
// English endings and asks either the word check installed on the document's Runway
// (runwaySetHyphenHook) or, without one, the Runway's word list.
//
// The word list is loaded once from the word-list file (plain text, or the scrambled form of
// the settings files) when a Runway is made. It is an array of pointers to C strings into one
// text buffer; the first pointer is always the start of that buffer, so the list is freed
// through its first pointer and then the array (wordListFree). The loader sorts the words in
// ascending byte order, which both binary searches rely on; a word is at most
// HYPHEN_WORD_MAX bytes (longer words are kept but never match).
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct KVODoc;

constexpr int32_t HYPHEN_WORD_MAX = 199;   // bytes of a word-list word that take part
constexpr int32_t HYPHEN_PART_MAX = 699;   // units of each part and of their join
constexpr int32_t HYPHEN_KEY_MAX = 99;     // bytes of a word-list key
constexpr int32_t HYPHEN_ENDING_COUNT = 68;

// The endings, lower case, in their fixed order.
extern const char* const kHyphenEndings[HYPHEN_ENDING_COUNT];

// Loads the word list from the file: words separated by white space (iisspace of each byte),
// split in place; two white-space bytes in a row make an empty word, which stays and counts.
// The words are then sorted in byte order into one new buffer. *count is set (0 first).
// Null for an empty or null path, a file that cannot be read, or memory (error 4 "Word
// dictionary").
char** wordListLoad(const char* path, int32_t* count);
// The unscrambled text of the file in a new buffer (caller frees), terminated. Null with
// error 5 "Problem opening word list '%s'" (empty or missing), 4 "Word list", or 5 "Problem
// reading '%s'".
char* wordListRead(const char* path);
// Frees a list made by wordListLoad: the text buffer through the first pointer, then the
// array. Null is ignored.
void wordListFree(char** words);
// 1 when a word equals the key (binary search, byte comparison), else 0; 0 for a null list
// or a count of 0.
int wordListFind(const char* key, char* const* words, int32_t count);
// 1 when a word has the same Porter stem as the key's last space-separated word, else 0; 0
// for a null list, a count of 0, or a key whose first byte is below 'a' as a signed byte.
int wordListFindStem(const char* key, char* const* words, int32_t count);

// 1: remove the hyphen and join; 0: keep it. first is the end of the line before the break,
// second the start of the next line; either may still carry the hyphen (U+002D or U+00AD).
// The word check or word list is the document's Runway's; a null document or texts count as
// an empty list. fontName plays no part in the result. Never fails.
int dehyphenTest(const KVODoc* doc, const ichar* first, const ichar* second, const char* fontName);

// The application's word check for the hyphenation hook: asks the spelling checker given as
// context, or the process's cached spelling checker when the context is null. 1 when the
// word is known; 0 when it is not or no checker is available.
uint8_t hyphenSpellCheck(const ichar* word, void* context);
