// Date macros (TODAY, TOMORROW, YESTERDAY), the Porter stemmer and the word-run lookup of the
// BYLINE macro. The date state is one 32-bit day offset owned by the macro target; the match
// writes it and the expansions read it, so one state serves one macro engine on one thread.
// Expansions write only when the whole text fits below the output limit with room for the
// engine's terminator, so a failed expansion (code 1) can be repeated into a larger buffer.
// The stemmer works in place and never reads outside the word. The lookup search is the
// lookup-list module's. Nothing here keeps state between calls.
#include "global/date_srep.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/lookup.h"

namespace {

constexpr size_t kDateText = 100;    // strftime result, bytes with the terminator
constexpr size_t kFormatText = 100;  // a date format converted to 8 bits, with the terminator
constexpr const char* kDefaultFormat = "%d/%m/%Y";
constexpr int64_t kSecondsPerDay = 86400;

bool sameName(const char16_t* name, const char* want) {
  for (;; name++, want++) {
    if (*name != static_cast<char16_t>(static_cast<unsigned char>(*want))) return false;
    if (!*want) return true;
  }
}

// Writes len bytes as 16-bit units at *cursor when they fit below end with one unit to spare.
int writeUnits(char16_t** cursor, char16_t* end, const char* text, size_t len) {
  size_t room = end > *cursor ? static_cast<size_t>(end - *cursor) : 0;
  if (len >= room) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "dateGenerate");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  for (size_t i = 0; i < len; i++) (*cursor)[i] = static_cast<unsigned char>(text[i]);
  *cursor += len;
  return 0;
}

int generate(char16_t** cursor, char16_t* end, const char* format, void* state) {
  if (!cursor || !*cursor || !end) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "dateGenerate");
    return KVO_ERR_INVALID_ARG;
  }
  struct tm t;
  dateLocalTime(&t, state ? *static_cast<int32_t*>(state) : 0);
  char text[kDateText];
  size_t n = strftime(text, sizeof text, format, &t);
  if (n == 0) return kvoErrorCode();
  return writeUnits(cursor, end, text, n);
}

// ---- Porter stemmer: b[0..k] is the word, j marks the end of a stem being examined.

struct Stemmer {
  char* b;
  int k;
  int j;

  bool cons(int i) const {
    switch (b[i]) {
      case 'a': case 'e': case 'i': case 'o': case 'u':
        return false;
      case 'y':
        return i == 0 ? true : !cons(i - 1);
      default:
        return true;
    }
  }

  // The number of consonant sequences between 0 and j: [C](VC){m}[V].
  int m() const {
    int n = 0, i = 0;
    for (;; i++) {
      if (i > j) return n;
      if (!cons(i)) break;
    }
    i++;
    for (;;) {
      for (;; i++) {
        if (i > j) return n;
        if (cons(i)) break;
      }
      i++;
      n++;
      for (;; i++) {
        if (i > j) return n;
        if (!cons(i)) break;
      }
      i++;
    }
  }

  bool vowelInStem() const {
    for (int i = 0; i <= j; i++)
      if (!cons(i)) return true;
    return false;
  }

  bool doubleC(int i) const { return i >= 1 && b[i] == b[i - 1] && cons(i); }

  // consonant-vowel-consonant ending at i, the last not w, x or y.
  bool cvc(int i) const {
    if (i < 2 || !cons(i) || cons(i - 1) || !cons(i - 2)) return false;
    return b[i] != 'w' && b[i] != 'x' && b[i] != 'y';
  }

  bool ends(const char* s) {
    int len = static_cast<int>(strlen(s));
    if (len > k + 1 || memcmp(b + k - len + 1, s, static_cast<size_t>(len)) != 0) return false;
    j = k - len;
    return true;
  }

  // Replaces b[j+1..k] with s. Endings set here are never longer than the ones they replace.
  void setTo(const char* s) {
    int len = static_cast<int>(strlen(s));
    memmove(b + j + 1, s, static_cast<size_t>(len));
    k = j + len;
  }

  void r(const char* s) {
    if (m() > 0) setTo(s);
  }

  void step1ab() {
    if (b[k] == 's') {
      if (ends("sses")) k -= 2;
      else if (ends("ies")) setTo("i");
      else if (b[k - 1] != 's') k--;
    }
    if (ends("eed")) {
      if (m() > 0) k--;
    } else if ((ends("ed") || ends("ing")) && vowelInStem()) {
      k = j;
      if (ends("at")) setTo("ate");
      else if (ends("bl")) setTo("ble");
      else if (ends("iz")) setTo("ize");
      else if (doubleC(k)) {
        k--;
        if (b[k] == 'l' || b[k] == 's' || b[k] == 'z') k++;
      } else if (m() == 1 && cvc(k)) {
        setTo("e");
      }
    }
  }

  void step1c() {
    if (ends("y") && vowelInStem()) b[k] = 'i';
  }

  struct Rule {
    const char* from;
    const char* to;
  };

  // Applies the first rule whose ending the word has (with m() > 0 for the replacement).
  void rules(const Rule* list, size_t n) {
    for (size_t i = 0; i < n; i++) {
      if (ends(list[i].from)) {
        r(list[i].to);
        return;
      }
    }
  }

  void step2() {
    static constexpr Rule kA[] = {{"ational", "ate"}, {"tional", "tion"}};
    static constexpr Rule kC[] = {{"enci", "ence"}, {"anci", "ance"}};
    static constexpr Rule kE[] = {{"izer", "ize"}};
    // "bli" to "ble" and "logi" to "log": the reference implementation's departures.
    static constexpr Rule kL[] = {{"bli", "ble"}, {"alli", "al"}, {"entli", "ent"}, {"eli", "e"}, {"ousli", "ous"}};
    static constexpr Rule kO[] = {{"ization", "ize"}, {"ation", "ate"}, {"ator", "ate"}};
    static constexpr Rule kS[] = {{"alism", "al"}, {"iveness", "ive"}, {"fulness", "ful"}, {"ousness", "ous"}};
    static constexpr Rule kT[] = {{"aliti", "al"}, {"iviti", "ive"}, {"biliti", "ble"}};
    static constexpr Rule kG[] = {{"logi", "log"}};
    switch (b[k - 1]) {
      case 'a': rules(kA, std::size(kA)); break;
      case 'c': rules(kC, std::size(kC)); break;
      case 'e': rules(kE, std::size(kE)); break;
      case 'l': rules(kL, std::size(kL)); break;
      case 'o': rules(kO, std::size(kO)); break;
      case 's': rules(kS, std::size(kS)); break;
      case 't': rules(kT, std::size(kT)); break;
      case 'g': rules(kG, std::size(kG)); break;
      default: break;
    }
  }

  void step3() {
    static constexpr Rule kE[] = {{"icate", "ic"}, {"ative", ""}, {"alize", "al"}};
    static constexpr Rule kI[] = {{"iciti", "ic"}};
    static constexpr Rule kL[] = {{"ical", "ic"}, {"ful", ""}};
    static constexpr Rule kS[] = {{"ness", ""}};
    switch (b[k]) {
      case 'e': rules(kE, std::size(kE)); break;
      case 'i': rules(kI, std::size(kI)); break;
      case 'l': rules(kL, std::size(kL)); break;
      case 's': rules(kS, std::size(kS)); break;
      default: break;
    }
  }

  void step4() {
    bool found = false;
    switch (b[k - 1]) {
      case 'a': found = ends("al"); break;
      case 'c': found = ends("ance") || ends("ence"); break;
      case 'e': found = ends("er"); break;
      case 'i': found = ends("ic"); break;
      case 'l': found = ends("able") || ends("ible"); break;
      case 'n': found = ends("ant") || ends("ement") || ends("ment") || ends("ent"); break;
      case 'o':
        found = (ends("ion") && j >= 0 && (b[j] == 's' || b[j] == 't')) || ends("ou");
        break;
      case 's': found = ends("ism"); break;
      case 't': found = ends("ate") || ends("iti"); break;
      case 'u': found = ends("ous"); break;
      case 'v': found = ends("ive"); break;
      case 'z': found = ends("ize"); break;
      default: break;
    }
    if (found && m() > 1) k = j;
  }

  void step5() {
    j = k;
    if (b[k] == 'e') {
      int a = m();
      if (a > 1 || (a == 1 && !cvc(k - 1))) k--;
    }
    if (b[k] == 'l' && doubleC(k) && m() > 1) k--;
  }
};

}  // namespace

int32_t* kvoDateSrepCreate(void) { return static_cast<int32_t*>(kvoCalloc(sizeof(int32_t), "Date srep")); }

int dateMatch(const char16_t* name, void* state) {
  if (!name) return 0;
  int32_t offset;
  if (sameName(name, "TODAY")) offset = 0;
  else if (sameName(name, "TOMORROW")) offset = 1;
  else if (sameName(name, "YESTERDAY")) offset = -1;
  else return 0;
  if (state) *static_cast<int32_t*>(state) = offset;
  return 1;
}

int dateGenerate(char16_t** cursor, char16_t* end, void* state) { return generate(cursor, end, kDefaultFormat, state); }

int dateGenerateFormat(char16_t** cursor, char16_t* end, int count, char16_t** params, void* state) {
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "%s", ipGStrTranslate("Too many parameters for date macro"));
    return KVO_ERR_TOO_MANY_ARGS;
  }
  if (count < 1 || !params || !params[0]) return dateGenerate(cursor, end, state);
  char format[kFormatText];
  if (istrtoc(format, sizeof format, params[0])) return kvoErrorCode();
  return generate(cursor, end, format, state);
}

void dateLocalTimeAt(struct tm* out, time_t now, int32_t dayOffset) {
  if (!out) return;
  time_t when = static_cast<time_t>(static_cast<int64_t>(now) + static_cast<int64_t>(dayOffset) * kSecondsPerDay);
  if (!localtime_r(&when, out)) memset(out, 0, sizeof *out);
}

void dateLocalTime(struct tm* out, int32_t dayOffset) { dateLocalTimeAt(out, time(nullptr), dayOffset); }

void kvoPorterStem(char* word) {
  if (!word) return;
  size_t len = strlen(word);
  if (len < 3) return;
  if (len > INT32_MAX / 2) return;  // far beyond any word: left as it is
  Stemmer s{word, static_cast<int>(len) - 1, 0};
  s.step1ab();
  if (s.k > 0) {
    s.step1c();
    s.step2();
    s.step3();
    s.step4();
    s.step5();
  }
  word[s.k + 1] = 0;
}

char16_t* convertWordBreak(const char16_t* text) {
  if (!text) return nullptr;
  char16_t* copy = istrdupTag(text, "convertWordBreak");
  if (copy) istrRemoveUnit(copy, KVO_WORD_BREAK);
  return copy;
}

WordRun* kvoLookupFindRun(WordRun* run, const LookupList* table, const char16_t** target) {
  for (; run; run = run->next) {
    if (!run->text) continue;
    char16_t* copy = convertWordBreak(run->text);
    if (!copy) continue;
    const char16_t* found = lookupListFindEx(table, copy, 1, nullptr, nullptr);  // every word position tried
    free(copy);
    if (found) {
      if (target) *target = found;
      return run;
    }
  }
  return nullptr;
}
