// fuzz-lib: tarvo_global
// UTF-8 validity check and decoder on arbitrary bytes. The input becomes an exactly sized
// zero-terminated text, so any read past its terminator is caught. Checked properties: the
// decoder consumes the text exactly up to its terminator; utf8istrlen agrees with the units
// decoded (two for a character above U+FFFF); a text the check accepts re-encodes to itself,
// and the size the encoder computes is the size it writes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "global/ichar.h"
#include "global/icharconv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = static_cast<char*>(malloc(size + 1));
  if (!text) return 0;
  if (size) memcpy(text, data, size);
  text[size] = 0;
  size_t len = strlen(text);

  int valid = kvoUTF8Check(text);
  size_t consumed = 0, units = 0;
  for (;;) {
    int n = -1;
    uint32_t cp = iUTF8DecodePoint(text + consumed, &n);
    if (n <= 0) break;
    if ((cp > 0xFFFF) != (n == 4)) abort();
    consumed += static_cast<size_t>(n);
    units += cp > 0xFFFF ? 2 : 1;
  }
  if (consumed != len) abort();
  if (utf8istrlen(text) != units + 1) abort();

  ichar* wide = utf8toistrAlloc(text);
  if (wide) {
    // An overlong zero (C0 80) decodes to the unit 0 and ends the istr early.
    if (istrlen(wide) > units) abort();
    char* again = istrtoUTF8Alloc(wide);
    if (again) {
      if (strlen(again) + 1 != istrUTF8Length(wide)) abort();
      if (valid && strcmp(again, text) != 0) abort();
      free(again);
    }
    free(wide);
  }
  free(text);
  return 0;
}
