// fuzz-lib: tarvo_global
// Find and replace over whole texts (istrFindReplaceAll) with every option: the first byte
// holds the options (bit 0 match case, bit 1 wildcards, bit 2 whole words, bit 3 no
// replacement, i.e. a plain find), the rest splits at its first two zero bytes into text,
// pattern and replacement, each decoded from UTF-8 as the engine decodes window texts
// (malformed bytes included) into exactly sized buffers. Checked properties: a find answers a
// position inside the caller's text; a replacement never frees or changes the caller's text,
// and its result is bounded: at most one replacement per unit of the text plus one (matches
// never overlap, an empty match moves on by a unit), so the result holds at most
// len + (len + 1) x replacement length units. Exact plain matching agrees with a simple
// left-to-right replace of every occurrence.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/ichar.h"
#include "global/icharconv.h"

namespace {

// The UTF-16 of part, in a buffer of exactly its units (null on allocation failure).
char16_t* decode(const std::string& part) {
  size_t cap = part.size() + 1;
  auto* w = static_cast<char16_t*>(malloc(cap * sizeof(char16_t)));
  if (!w) return nullptr;
  utf8ntoistr(w, part.data(), part.size(), 0);
  return w;
}

std::u16string replaceEvery(const std::u16string& text, const std::u16string& pattern, const std::u16string& with) {
  std::u16string out;
  size_t at = 0;
  for (;;) {
    size_t hit = text.find(pattern, at);
    if (hit == std::u16string::npos) break;
    out.append(text, at, hit - at);
    out += with;
    at = hit + pattern.size();
  }
  out.append(text, at, std::u16string::npos);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int options = data[0];
  std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t a = in.find('\0');
  size_t b = a == std::string::npos ? a : in.find('\0', a + 1);
  if (b == std::string::npos) return 0;
  std::string parts[3] = {in.substr(0, a), in.substr(a + 1, b - a - 1), in.substr(b + 1)};
  // Keep the quadratic worst case of the wildcard matcher within the fuzzer's time budget.
  if (parts[0].size() > 4096 || parts[1].size() > 256 || parts[2].size() > 256) return 0;
  char16_t* text = decode(parts[0]);
  char16_t* pattern = decode(parts[1]);
  char16_t* with = decode(parts[2]);
  if (!text || !pattern || !with) {
    free(text);
    free(pattern);
    free(with);
    return 0;
  }
  int exact = options & 1, wildcard = (options >> 1) & 1, wholeWord = (options >> 2) & 1;
  bool find = (options & 8) != 0;
  std::u16string before(text);
  size_t len = before.size(), rlen = istrlen(with);
  ichar* result = istrFindReplaceAll(text, pattern, find ? nullptr : with, exact, wildcard, wholeWord);
  if (before != std::u16string(text)) abort();
  if (find) {
    if (result && (result < text || result > text + len)) abort();
  } else if (result) {
    if (result == text) abort();
    size_t n = istrlen(result);
    if (n > len + (len + 1) * rlen) abort();
    if (exact && !wildcard && !wholeWord && *pattern &&
        std::u16string(result) != replaceEvery(before, std::u16string(pattern), std::u16string(with)))
      abort();
    free(result);
  } else if (exact && !wildcard && !wholeWord && *pattern && before.find(std::u16string(pattern)) != std::u16string::npos) {
    abort();
  }
  free(text);
  free(pattern);
  free(with);
  return 0;
}
