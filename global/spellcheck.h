// Spell-check access over GNU Aspell: one checker per process, cached for a program folder, a
// personal folder and a language, with what Aspell does not keep: skipping of words with
// digits, in capitals or with non-Latin letters, an "ignore all" list for the current
// document and a short memory of replacements the user chose. Words go to Aspell as UTF-8.
// The cache is process-wide and unguarded: use the checker from the user-interface thread only.
#pragma once
#include <cstdint>

#include "global/kvoBuffer.h"

struct AspellSpeller;
struct AspellStringEnumeration;

constexpr int KVO_SPELL_MAX_REMEMBERED = 256;

struct KVOSpellChecker {
  AspellSpeller* speller;
  int32_t rememberedCount;  // pairs kept, at most KVO_SPELL_MAX_REMEMBERED
  char16_t* misspelled[KVO_SPELL_MAX_REMEMBERED];    // owned, in the order remembered
  char16_t* replacements[KVO_SPELL_MAX_REMEMBERED];  // owned, paired with misspelled
  KVOBuffer* ignored;  // ignored words one after another, each with its terminating zero
};

// The cached checker when it was made for the same three texts (its use count rises and, for a
// document key other than -1 that differs from the cached one, its ignore list is emptied);
// otherwise a new checker whose dictionaries are looked for first under programDir and then
// under personalDir, which replaces (and destroys) the cached one. Null on failure, with
// error 16 (Aspell could not be set up), 4 (memory) or 22 (the old checker's word lists could
// not be saved). The checker belongs to the cache: never free it.
KVOSpellChecker* kvoSpellCheckerCreate(const char* programDir, const char* personalDir,
                                       const char* language, int64_t documentKey);
// The cached checker, or null when none has been made (borrowed; the use count is unchanged).
KVOSpellChecker* kvoSpellCheckerCached(void);
// Lowers the use count; the checker stays cached. Returns 0.
int kvoSpellCheckerRelease(void);
// Saves Aspell's word lists and frees the cached checker. 0, or 22 when the lists could not be
// saved (the checker is freed all the same); 0 when nothing is cached.
int kvoSpellCheckerDestroy(void);

// 1 when the word is accepted, 0 when it is misspelled. With suggestions, a misspelled word
// that Aspell rejected hands out Aspell's suggestion list (else null); read it before the next
// call on the checker and end it with kvoSpellEndSuggestions. With replacement, a word the user
// replaced before gives 0 and the remembered replacement (borrowed from the checker; else
// null).
int kvoSpellCheckWord(KVOSpellChecker* checker, const char16_t* word,
                      AspellStringEnumeration** suggestions, const char16_t** replacement,
                      int skipCapitals, int skipDigits, int skipNonLatin);
// The next suggestion as a new istr (free with free()), or null at the end.
char16_t* kvoSpellNextSuggestion(AspellStringEnumeration* suggestions);
// Frees a suggestion list; null is ignored.
void kvoSpellEndSuggestions(AspellStringEnumeration* suggestions);

// Adds the word to the ignore list. 0 or 4.
int kvoSpellIgnoreWord(KVOSpellChecker* checker, const char16_t* word);
// Adds the word to Aspell's personal word list (saved when the checker is destroyed). 0, 4, or
// 16 when Aspell refuses it.
int kvoSpellAddToPersonal(KVOSpellChecker* checker, const char16_t* word);
// Tells Aspell the pair, so that it ranks the replacement first in later suggestions. 0, 4 or
// 16.
int kvoSpellStoreReplacement(KVOSpellChecker* checker, const char16_t* misspelled,
                             const char16_t* replacement);
// Keeps copies of the pair in the checker unless KVO_SPELL_MAX_REMEMBERED pairs are kept
// already (then nothing happens). 0 or 4.
int kvoSpellRememberReplacement(KVOSpellChecker* checker, const char16_t* misspelled,
                                const char16_t* replacement);
