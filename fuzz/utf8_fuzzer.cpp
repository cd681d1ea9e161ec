// fuzz-lib: tarvo_global
// UTF-8 validity check and decoder on arbitrary bytes. The input becomes an exactly sized
// zero-terminated text, so any read past its terminator is caught. Checked properties: the
// decoder consumes the text exactly up to its terminator; utf8istrlen agrees with the units
// decoded; a text the check accepts whose characters are all in the BMP re-encodes to itself.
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
  bool bmpOnly = true;
  size_t consumed = 0, units = 0;
  for (;;) {
    int n = -1;
    iUTF8Decode(text + consumed, &n);
    if (n <= 0) break;
    if (static_cast<uint8_t>(text[consumed]) >= 0xF0) bmpOnly = false;
    consumed += static_cast<size_t>(n);
    units++;
  }
  if (consumed != len) abort();
  if (utf8istrlen(text) != units + 1) abort();

  ichar* wide = utf8toistrAlloc(text);
  if (wide) {
    // An overlong zero (C0 80) decodes to the unit 0 and ends the istr early.
    if (istrlen(wide) > units) abort();
    if (valid && bmpOnly) {
      char* again = istrtoUTF8Alloc(wide);
      if (again && strcmp(again, text) != 0) abort();
      free(again);
    }
    free(wide);
  }
  free(text);
  return 0;
}
