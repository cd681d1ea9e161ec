// Spell-check access. Owns the process cache (one KVOSpellChecker with its use count, copies of
// the program folder, personal folder and language it was made for, and the document key it
// was last used with) and, through it, the checker: the Aspell speller, the remembered
// replacement pairs (rememberedCount never exceeds KVO_SPELL_MAX_REMEMBERED; every kept entry
// is owned) and the ignore list. A new checker replaces the cached one only once it is fully
// made, so a failed creation before that point leaves the cache as it was. Errors 4, 16 and 22
// with translated messages. The cache is the design's one process-wide record and is not
// locked: the spell checker runs on the user-interface thread only.
#include "global/spellcheck.h"

#include <aspell.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

struct SpellCache {
  KVOSpellChecker* checker;
  int32_t uses;
  char* programDir;
  char* personalDir;
  char* language;
  int64_t documentKey;
};

// The process cache (see the module header for why it is not reached through the global record).
SpellCache gSpellCache;

std::string join(const char* folder, const char* leaf) {
  std::string path(folder ? folder : "");
  path += '/';
  path += leaf;
  return path;
}

bool sameText(const char* a, const char* b) { return strcmp(a ? a : "", b ? b : "") == 0; }

// A speller for one column of the configuration table; null with Aspell's message in *message
// when Aspell reports an error, null with an empty message when no configuration can be made.
AspellSpeller* makeSpeller(const std::string& dataDir, const char* language,
                           const std::string& homeDir, const std::string& dictDir,
                           std::string* message, bool* noConfig) {
  *noConfig = false;
  AspellConfig* config = new_aspell_config();
  if (!config) {
    *noConfig = true;
    return nullptr;
  }
  aspell_config_replace(config, "data-dir", dataDir.c_str());
  aspell_config_replace(config, "encoding", "utf-8");
  aspell_config_replace(config, "lang", language ? language : "");
  aspell_config_replace(config, "home-dir", homeDir.c_str());
  aspell_config_replace(config, "dict-dir", dictDir.c_str());
  AspellCanHaveError* result = new_aspell_speller(config);
  delete_aspell_config(config);
  if (aspell_error_number(result) != 0) {
    *message = aspell_error_message(result);
    delete_aspell_can_have_error(result);
    return nullptr;
  }
  return to_aspell_speller(result);
}

void freeChecker(KVOSpellChecker* checker) {
  if (!checker) return;
  if (checker->speller) delete_aspell_speller(checker->speller);
  for (int i = 0; i < checker->rememberedCount; i++) {
    free(checker->misspelled[i]);
    free(checker->replacements[i]);
  }
  kvoBufferFree(checker->ignored);
  free(checker);
}

void clearCache() {
  free(gSpellCache.programDir);
  free(gSpellCache.personalDir);
  free(gSpellCache.language);
  gSpellCache = SpellCache{};
}

bool isIgnored(const KVOSpellChecker* checker, const char16_t* word) {
  const KVOBuffer* list = checker->ignored;
  if (!list || !list->data) return false;
  const char16_t* p = reinterpret_cast<const char16_t*>(list->data);
  const char16_t* end = p + list->length / sizeof(char16_t);
  while (p < end) {
    if (istrcmp(p, word) == 0) return true;
    p += istrlen(p) + 1;
  }
  return false;
}

// Aspell's failure on the speller as error 16 with its message.
int spellerError(const KVOSpellChecker* checker) {
  KVO_SET_ERROR(KVO_ERR_CREATE, "%s", aspell_speller_error_message(checker->speller));
  return KVO_ERR_CREATE;
}

}  // namespace

KVOSpellChecker* kvoSpellCheckerCreate(const char* programDir, const char* personalDir,
                                       const char* language, int64_t documentKey) {
  if (gSpellCache.checker && sameText(gSpellCache.programDir, programDir) &&
      sameText(gSpellCache.personalDir, personalDir) && sameText(gSpellCache.language, language)) {
    gSpellCache.uses++;
    if (documentKey != -1 && documentKey != gSpellCache.documentKey) {
      kvoBufferClear(gSpellCache.checker->ignored);
      gSpellCache.documentKey = documentKey;
    }
    return gSpellCache.checker;
  }

  std::string message;
  bool noConfig;
  AspellSpeller* speller = makeSpeller(join(programDir, "Data"), language,
                                       join(personalDir, "personal"),
                                       join(programDir, "Dictionaries"), &message, &noConfig);
  if (!speller && !noConfig)
    speller = makeSpeller(join(programDir, "Data"), language, join(personalDir, "personal"),
                          join(personalDir, "Dictionaries"), &message, &noConfig);
  if (!speller) {
    if (noConfig)
      KVO_SET_ERROR(KVO_ERR_CREATE, "%s", ipGStrTranslate("Aspell Config Create failed"));
    else
      KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate("Spell Checker Create Failed - %s\n"),
                    message.c_str());
    return nullptr;
  }

  auto* checker =
      static_cast<KVOSpellChecker*>(kvoCalloc(sizeof(KVOSpellChecker), "kvoSpellCheckerCreate"));
  if (!checker) {
    delete_aspell_speller(speller);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("Could not generate spell checker memory"));
    return nullptr;
  }
  checker->speller = speller;
  checker->ignored = kvoBufferCreateX();
  if (!checker->ignored) {
    freeChecker(checker);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s",
                  ipGStrTranslate("Could not generate spell checker ignore all memory"));
    return nullptr;
  }

  if (gSpellCache.checker && kvoSpellCheckerDestroy() != 0) {
    freeChecker(checker);
    return nullptr;
  }
  clearCache();
  gSpellCache.programDir = kvoStrdup(programDir ? programDir : "", "kvoSpellCheckerCreate");
  gSpellCache.personalDir = kvoStrdup(personalDir ? personalDir : "", "kvoSpellCheckerCreate");
  gSpellCache.language = kvoStrdup(language ? language : "", "kvoSpellCheckerCreate");
  if (!gSpellCache.programDir || !gSpellCache.personalDir || !gSpellCache.language) {
    clearCache();
    freeChecker(checker);
    return nullptr;
  }
  gSpellCache.checker = checker;
  gSpellCache.documentKey = documentKey;
  gSpellCache.uses = 1;
  return checker;
}

KVOSpellChecker* kvoSpellCheckerCached(void) { return gSpellCache.checker; }

int kvoSpellCheckerRelease(void) {
  if (gSpellCache.uses > 0) gSpellCache.uses--;
  return 0;
}

int kvoSpellCheckerDestroy(void) {
  KVOSpellChecker* checker = gSpellCache.checker;
  if (!checker) return 0;
  int rc = 0;
  aspell_speller_save_all_word_lists(checker->speller);
  if (aspell_speller_error_number(checker->speller) != 0) {
    KVO_SET_ERROR(KVO_ERR_WRITE, ipGStrTranslate("Save of Word List Failed - %s\n"),
                  aspell_speller_error_message(checker->speller));
    rc = KVO_ERR_WRITE;
  }
  freeChecker(checker);
  clearCache();
  return rc;
}

int kvoSpellCheckWord(KVOSpellChecker* checker, const char16_t* word,
                      AspellStringEnumeration** suggestions, const char16_t** replacement,
                      int skipCapitals, int skipDigits, int skipNonLatin) {
  if (suggestions) *suggestions = nullptr;
  if (replacement) *replacement = nullptr;
  if (!checker || !word) return 1;

  bool hasDigit = false, hasLetter = false, allCapitals = true, allLatin = true;
  for (const char16_t* p = word; *p; p++) {
    // Capitals and small letters as the character module has them; Latin is basic and
    // extended Latin plus Latin Extended Additional.
    if (iisdigit(*p)) {
      hasDigit = true;
      continue;
    }
    hasLetter = true;
    if (!iisupper(*p) || iislower(*p)) allCapitals = false;
    if (!iisLatin(*p)) allLatin = false;
  }
  if (!hasLetter || (skipDigits && hasDigit) || (skipCapitals && allCapitals) ||
      (skipNonLatin && !allLatin) || isIgnored(checker, word))
    return 1;

  if (replacement) {
    for (int i = 0; i < checker->rememberedCount; i++) {
      if (istrcmp(checker->misspelled[i], word) == 0) {
        *replacement = checker->replacements[i];
        return 0;
      }
    }
  }

  char* utf8 = istrtoUTF8Alloc(word);
  if (!utf8) return 0;
  int correct = aspell_speller_check(checker->speller, utf8, -1);
  if (correct == 0 && suggestions) {
    const AspellWordList* list = aspell_speller_suggest(checker->speller, utf8, -1);
    if (list) *suggestions = aspell_word_list_elements(list);
  }
  free(utf8);
  // Aspell's own failure (-1) counts as misspelled: an unchecked word is never passed as good.
  return correct == 1 ? 1 : 0;
}

char16_t* kvoSpellNextSuggestion(AspellStringEnumeration* suggestions) {
  if (!suggestions) return nullptr;
  const char* next = aspell_string_enumeration_next(suggestions);
  if (!next) return nullptr;
  return utf8toistrAlloc(next);
}

void kvoSpellEndSuggestions(AspellStringEnumeration* suggestions) {
  if (suggestions) delete_aspell_string_enumeration(suggestions);
}

int kvoSpellIgnoreWord(KVOSpellChecker* checker, const char16_t* word) {
  if (!checker || !word) return 0;
  return kvoBufferAppend(checker->ignored, word, (istrlen(word) + 1) * sizeof(char16_t));
}

int kvoSpellAddToPersonal(KVOSpellChecker* checker, const char16_t* word) {
  if (!checker || !word) return 0;
  char* utf8 = istrtoUTF8Alloc(word);
  if (!utf8) return KVO_ERR_MEMORY;
  aspell_speller_add_to_personal(checker->speller, utf8, -1);
  free(utf8);
  if (aspell_speller_error_number(checker->speller) != 0) return spellerError(checker);
  // Written at once: a program that ends without destroying the checker keeps the word.
  aspell_speller_save_all_word_lists(checker->speller);
  if (aspell_speller_error_number(checker->speller) != 0) {
    KVO_SET_ERROR(KVO_ERR_WRITE, ipGStrTranslate("Save of Word List Failed - %s\n"),
                  aspell_speller_error_message(checker->speller));
    return KVO_ERR_WRITE;
  }
  return 0;
}

int kvoSpellStoreReplacement(KVOSpellChecker* checker, const char16_t* misspelled,
                             const char16_t* replacement) {
  if (!checker || !misspelled || !replacement) return 0;
  char* mis = istrtoUTF8Alloc(misspelled);
  char* rep = istrtoUTF8Alloc(replacement);
  int rc = KVO_ERR_MEMORY;
  if (mis && rep) {
    // The call's own result is not a success flag; Aspell's error number is.
    aspell_speller_store_replacement(checker->speller, mis, -1, rep, -1);
    rc = aspell_speller_error_number(checker->speller) == 0 ? 0 : spellerError(checker);
  }
  free(mis);
  free(rep);
  return rc;
}

int kvoSpellRememberReplacement(KVOSpellChecker* checker, const char16_t* misspelled,
                                const char16_t* replacement) {
  if (!checker || !misspelled || !replacement) return 0;
  if (checker->rememberedCount >= KVO_SPELL_MAX_REMEMBERED) return 0;
  char16_t* mis = istrdupTag(misspelled, "kvoSpellRememberReplacement");
  char16_t* rep = istrdupTag(replacement, "kvoSpellRememberReplacement");
  if (!mis || !rep) {
    free(mis);
    free(rep);
    return KVO_ERR_MEMORY;
  }
  checker->misspelled[checker->rememberedCount] = mis;
  checker->replacements[checker->rememberedCount] = rep;
  checker->rememberedCount++;
  return 0;
}
