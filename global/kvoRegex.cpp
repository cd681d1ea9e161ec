// Regular-expression replace on PCRE. The texts are converted to UTF-8, the pattern is
// compiled in UTF-8 mode with no other options and matched with the default match limits.
// The global replace loop is our own, on PCRE's matching call, and keeps the replacement
// language of PCRE's C++ wrapper (\0 to \9, \\); it exists because the wrapper's loop gives
// wrong results: after an empty match it steps one byte into a multi-byte character, which
// ends the replacing there, and a reference to a group that took no part in the last match
// drops the rest of the replacement. Here, as in Perl, an empty match is retried once as a
// non-empty match at the same place and otherwise the loop moves on by one whole character,
// and a group that did not take part is empty. Owns no state; no exception leaves the module.
#include "global/kvoRegex.h"

#include <pcre.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/icharconv.h"

namespace {

struct Utf8 {
  char* text = nullptr;
  ~Utf8() { free(text); }
};

struct Compiled {
  pcre* re = nullptr;
  ~Compiled() {
    if (re) pcre_free(re);
  }
};

// Appends the replacement for one match: \0 to \9 give the match or a group (empty when the
// group does not exist or took no part), \\ gives one backslash, anything else stands as it is.
void appendReplacement(std::string* out, const char* rep, const char* subject, const int* ovector,
                       int groups) {
  for (const char* s = rep; *s; s++) {
    if (*s != '\\' || !s[1]) {
      out->push_back(*s);
      continue;
    }
    char c = s[1];
    if (c >= '0' && c <= '9') {
      int n = c - '0';
      if (n <= groups && ovector[2 * n] >= 0)
        out->append(subject + ovector[2 * n], static_cast<size_t>(ovector[2 * n + 1] - ovector[2 * n]));
      s++;
    } else if (c == '\\') {
      out->push_back('\\');
      s++;
    } else {
      out->push_back('\\');
    }
  }
}

// The text with every match replaced; the number of replacements in *count (0 when nothing
// matched or matching failed, then the result is not used).
std::string replaceAll(const pcre* re, int groups, const char* subject, int length, const char* rep,
                       int* count) {
  std::vector<int> ovector(static_cast<size_t>(groups + 1) * 3);
  std::string out;
  *count = 0;
  int start = 0, copied = 0;
  bool lastEmpty = false;
  while (start <= length) {
    int options = lastEmpty ? PCRE_NOTEMPTY_ATSTART | PCRE_ANCHORED : 0;
    int rc = pcre_exec(re, nullptr, subject, length, start, options, ovector.data(),
                       static_cast<int>(ovector.size()));
    if (rc == PCRE_ERROR_NOMATCH && lastEmpty) {
      // No non-empty match here: step over one whole character and search on.
      lastEmpty = false;
      if (start == length) break;
      start++;
      while (start < length && (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80) start++;
      continue;
    }
    if (rc < 0) break;  // no further match, or a failure such as the match limit
    if (rc == 0) rc = groups + 1;  // cannot happen with a vector sized for every group
    for (int g = rc; g <= groups; g++) ovector[2 * g] = ovector[2 * g + 1] = -1;
    out.append(subject + copied, static_cast<size_t>(ovector[0] - copied));
    appendReplacement(&out, rep, subject, ovector.data(), groups);
    copied = ovector[1];
    (*count)++;
    lastEmpty = ovector[0] == ovector[1];
    start = ovector[1];
  }
  out.append(subject + copied, static_cast<size_t>(length - copied));
  return out;
}

}  // namespace

char16_t* kvoRegexReplace(const char16_t* text, const char16_t* pattern,
                          const char16_t* replacement) {
  if (!text || !pattern || !replacement) return nullptr;
  Utf8 t, p, r;
  t.text = istrtoUTF8Alloc(text);
  p.text = istrtoUTF8Alloc(pattern);
  r.text = istrtoUTF8Alloc(replacement);
  if (!t.text || !p.text || !r.text) return nullptr;
  size_t length = strlen(t.text);
  if (length > INT_MAX) return nullptr;  // beyond what the matcher takes: nothing replaced

  Compiled c;
  const char* message = nullptr;
  int offset = 0;
  c.re = pcre_compile(p.text, PCRE_UTF8, &message, &offset, nullptr);
  if (!c.re) return nullptr;
  int groups = 0;
  if (pcre_fullinfo(c.re, nullptr, PCRE_INFO_CAPTURECOUNT, &groups) != 0 || groups < 0) return nullptr;
  try {
    int count = 0;
    std::string result = replaceAll(c.re, groups, t.text, static_cast<int>(length), r.text, &count);
    if (count == 0) return nullptr;
    return utf8toistrAlloc(result.c_str());
  } catch (const std::bad_alloc&) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "kvoRegexReplace");
    return nullptr;
  }
}
