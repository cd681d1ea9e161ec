// Dictionary word check for the document engine: whether a word is in the spelling dictionary
// of the preferences' language (the Runway's word-check callback, which decides whether a word
// broken at a line end is joined), and whether a spelling language can be used. Checkers are
// opened over the shared dictionary folder and the user's folder "aspell" in the program's
// data folder ($XDG_DATA_HOME/tarvo/aspell), whose "personal" folder holds the personal word
// lists. User-interface thread only (the spell checker's cache is unguarded).
#pragma once
#include <cstdint>

struct KVOSpellChecker;

// The checker for the language code, or null (error of the spell checker). Each call makes
// the user's personal folder when it is missing. A document key other than -1 that differs
// from the cached checker's empties its ignore list. Release with kvoSpellCheckerRelease.
KVOSpellChecker* corvanOpenSpellChecker(const char* language, int64_t documentKey = -1);
// The Runway callback: non-zero when the word is in the dictionary of the preferences'
// "Language"; 0 without a usable dictionary. The context is unused.
uint8_t corvanIsDictionaryWord(const char16_t* word, void* context = nullptr);
// 1 when a checker can be opened for the language code, else 0.
int corvanSpellLanguageAvailable(const char* language);
