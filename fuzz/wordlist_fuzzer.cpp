// fuzz-lib: tarvo_runway2
// Fuzz target for the dehyphenation word list and test: the input is loaded as a word-list
// file (plain, or scrambled when it starts with the settings marker); every loaded word must
// then be found by the binary search, and the stem search runs on each. The input's bytes are
// also split at their first two line breaks into the texts before and after a line break
// (Latin-1), which the test judges with the loaded list and then with a word check.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "global/icharconv.h"
#include "runway2/hyphen.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"

namespace {

Runway* instance() {
  static Runway* r = [] {
    tarvofuzz::globalOnce();
    return runwayCreate(nullptr);
  }();
  return r;
}

uint8_t oddLengthKnown(const ichar* word, void*) { return istrlen(word) % 2; }

istr latin1(const uint8_t* bytes, size_t n) {
  istr out = static_cast<istr>(calloc(n + 1, sizeof(ichar)));
  if (!out) return nullptr;
  for (size_t i = 0; i < n; i++) out[i] = bytes[i] ? bytes[i] : 0x20;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Runway* r = instance();
  if (!r) return 0;
  tarvofuzz::MemFile file("wordlist", data, size);
  if (!file.ok()) return 0;
  int32_t count = 0;
  char** words = wordListLoad(file.path(), &count);
  for (int32_t i = 0; words && i < count; i++) {
    if (!wordListFind(words[i], words, count)) abort();  // the list must be in search order
    wordListFindStem(words[i], words, count);
  }

  const uint8_t* nl1 = static_cast<const uint8_t*>(memchr(data, '\n', size));
  size_t firstLength = nl1 ? static_cast<size_t>(nl1 - data) : size;
  const uint8_t* rest = nl1 ? nl1 + 1 : data + size;
  size_t restSize = static_cast<size_t>(data + size - rest);
  const uint8_t* nl2 = static_cast<const uint8_t*>(memchr(rest, '\n', restSize));
  istr first = latin1(data, firstLength);
  istr second = latin1(rest, nl2 ? static_cast<size_t>(nl2 - rest) : restSize);
  KVODoc doc{};
  doc.runway = r;
  r->wordList = words;
  r->wordCount = count;
  if (first && second) {
    dehyphenTest(&doc, first, second, "F");
    r->wordCheck = oddLengthKnown;
    dehyphenTest(&doc, first, second, nullptr);
    r->wordCheck = nullptr;
  }
  r->wordList = nullptr;
  r->wordCount = 0;
  free(first);
  free(second);
  wordListFree(words);
  return 0;
}
