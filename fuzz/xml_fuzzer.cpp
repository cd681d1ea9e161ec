// fuzz-lib: tarvo_global
// Fuzz entry for the XML parser and writer: parses the input in place, runs the lookups,
// adds a child at an offset taken from the input, writes the tree and checks that a
// document that parsed cleanly writes text that parses cleanly again (documents declaring
// attribute lists are exempt: their declared names are written as given).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "global/ezxml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* buf = static_cast<char*>(malloc(size ? size : 1));
  if (!buf) return 0;
  if (size) memcpy(buf, data, size);
  bool declares = size && memmem(data, size, "<!ATTLIST", 9) != nullptr;
  ezxml* x = ezxml_parse_str(buf, size);
  if (x) {
    bool clean = !*ezxml_error(x);
    ezxml* c = ezxml_child(x, x->child ? x->child->name : "a");
    (void)ezxml_idx(c, 1);
    (void)ezxml_get(x, "a", 0, "b", -1);
    (void)ezxml_attr(c ? c : x, "id");
    (void)ezxml_attr_nocase(x, "ID");
    (void)ezxml_attrs_equal(x, c);
    if (clean) {
      char* out = ezxml_toxml(x);
      if (out) {
        size_t n = strlen(out);
        ezxml* y = ezxml_parse_str(out, n);
        if (y && *ezxml_error(y) && !declares) abort();
        ezxml_free(y);
        free(out);
      }
      if (x->name) {
        size_t off = size ? data[size - 1] : 0;
        ezxml_add_child(x->child ? x->child : x, "added", off);
        free(ezxml_toxml(x));
      }
    }
    ezxml_free(x);
  }
  free(buf);
  return 0;
}
