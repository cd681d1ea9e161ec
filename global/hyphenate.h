// Hyphenation dictionaries in TeX pattern form (Liang's method): loading a "\patterns{" block
// of digit-weighted letter patterns and a "\hyphenation{" block of exception words, and
// answering for one word at which inner gaps it may be broken. One dictionary is cached per
// process in the global record (hyphDict, hyphPath, hyphUses) under the "global" lock; every
// dictionary counts its users so that it is freed only when nobody holds it. A loaded
// dictionary is never changed, so any number of threads may hyphenate with it at once.
#pragma once
#include <cstdint>

struct KVOChain;

// One pattern or exception: n letters (16-bit, zero-terminated) and n + 1 gap values; value k
// belongs to the gap before letter k, value n to the gap after the last letter.
struct KVOHyphenEntry {
  int32_t n;
  char16_t* letters;
  int32_t* values;
};

// A loaded dictionary; everything but the record itself lives in the arena.
struct KVOHyphenDict {
  int32_t patternCount;
  KVOHyphenEntry* patterns;  // sorted by (n, letters)
  // Entry L - 1: position of the first pattern of L letters, -1 when none; the entry after
  // the longest length holds -2.
  int32_t lengthIndex[256];
  int32_t exceptionCount;
  KVOHyphenEntry* exceptions;  // sorted by letters; letters are "." + word + "."
  KVOChain* arena;
  // Holders of this dictionary (opens not yet closed), changed only under the "global" lock.
  // The cache's hyphUses mirrors it for the cached dictionary.
  int32_t uses;
};

// Longest word that is hyphenated, in 16-bit units; kvoHyphenateWord writes at most
// KVO_HYPHEN_MAX_WORD - 1 values.
constexpr int KVO_HYPHEN_MAX_WORD = 253;
// Longest pattern, in letters.
constexpr int KVO_HYPHEN_MAX_PATTERN = 255;

// A dictionary for the file at path (UTF-8): the cached one, with one more user, when it came
// from the same path; otherwise the file is loaded and becomes the cached dictionary with one
// user. A dictionary displaced from the cache stays alive until its last holder closes it.
// Null on failure with the error of loadHyphenationDict, or 57 when the lock fails. Every
// successful open is matched by one kvoHyphenatorClose.
KVOHyphenDict* kvoHyphenatorOpen(const char* path);
// Gives back one use; the dictionary is freed when this was its last use (and leaves the cache
// when it was the cached one). Null is ignored.
void kvoHyphenatorClose(KVOHyphenDict* dict);
// Clears the process cache and frees its path; the cached dictionary is freed at once when no
// one holds it, else by its last kvoHyphenatorClose.
void kvoHyphenatorFree(void);
// Loads a dictionary file without caching (uses 0); the caller frees it with
// freeHyphenationDict. Null on failure: 4 (memory), 5 (a file cannot be opened), 11 (read
// error), 14 (malformed file: "\input" without a name, unterminated block, no block at all,
// pattern without letters or too long, exception too long), 28 (file too large, too many or
// too deeply nested "\input" files).
KVOHyphenDict* loadHyphenationDict(const char* path);
// Frees a dictionary and its arena at once, whoever holds it; null is ignored.
void freeHyphenationDict(KVOHyphenDict* dict);
// Hyphenates one zero-terminated word, cut before its first blank, '.', ',', ';', ':' or '-':
// out receives one value per gap between two of its letters (n - 1 values for n letters,
// at most KVO_HYPHEN_MAX_WORD - 1), and the word may be broken where a value is odd.
// Returns 1 when some value is odd; 0 (and no values) for a null dictionary, a word longer
// than KVO_HYPHEN_MAX_WORD units or shorter than two letters; 0 when no value is odd.
int kvoHyphenateWord(const KVOHyphenDict* dict, const char16_t* word, int32_t* out);
