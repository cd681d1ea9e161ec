// XML parser, lookups, tree building and writer. The parser reads a whole document in one
// pass and builds a tree of ezxml nodes inside the text it is given: names, texts and
// attribute values stay in that text wherever decoding does not lengthen them. Each node
// links its following nodes three ways (same name, next different name, document order) so
// that lookups by name follow short chains. The root node of every tree is part of a larger
// private root record that also holds the parse state, the entity list, the defaults declared
// in the document type, the processing instructions and the error text. Parse errors are
// reported only in that error text (ezxml_error), never in the thread's error slot; memory
// exhaustion is reported by the allocator (error 4 with the record's tag). Parsing and
// lookups are reentrant; the writer keeps its indentation depth in the process-wide global
// record, so two threads must not write XML at the same time.
#pragma once
#include <cstddef>
#include <cstdint>

// ezxml.flags: the text was allocated (freed with the node).
constexpr uint16_t EZXML_TXTM = 64;
// ezxml.flags: the name was allocated (freed with the node).
constexpr uint16_t EZXML_NAMEM = 128;

struct ezxml {
  char* name;       // tag name (UTF-8)
  char** attr;      // name, value, ..., null, then a flag text: ' ' value in place, '@' allocated
  char* txt;        // character content (UTF-8), "" when none; children's content joined
  size_t off;       // length of the parent's text when this element began
  ezxml* next;      // next element of the same name under the same parent
  ezxml* sibling;   // first element of the next different name under the same parent
  ezxml* ordered;   // next element under the same parent in document order
  ezxml* child;     // first child element (document order and head of the name list)
  ezxml* parent;    // null only for the root
  uint16_t flags;   // EZXML_TXTM, EZXML_NAMEM
};
typedef ezxml* ezxml_t;

// Parses len bytes of text in place (the text is changed; its last byte becomes the
// terminator). Text starting with the bytes FE FF or FF FE is read as UTF-16 and converted.
// Always returns a root unless memory runs out (null, error 4); check ezxml_error. The tree
// points into the text, which must outlive it. Free with ezxml_free.
ezxml* ezxml_parse_str(char* text, size_t len);
// Reads the whole open file and parses it; the tree owns the bytes read. Null for a negative
// descriptor, a read failure or exhausted memory. The descriptor is not closed.
ezxml* ezxml_parse_fd(int fd);
// Opens the file read-only, parses it with ezxml_parse_fd and closes it; null when it cannot
// be opened or read.
ezxml* ezxml_parse_file(const char* path);
// The root's error text: empty after a successful parse and for a null node. Borrowed.
const char* ezxml_error(ezxml* node);

// The first child element named exactly name, or null.
ezxml* ezxml_child(ezxml* node, const char* name);
// The n-th element of the same name from node on (0 is node itself), or null.
ezxml* ezxml_idx(ezxml* node, int n);
// Walks a path given as pairs of (const char* name, int index) ending with an empty name:
// each name selects ezxml_child, a non-negative index then ezxml_idx; a negative index ends
// the walk at that child. Example: ezxml_get(root, "a", 0, "b", 2, "") or (root, "a", -1).
ezxml* ezxml_get(ezxml* node, ...);
// The element's own attribute value (exact name), else the default the document type
// declares for its tag; null when neither exists. Borrowed.
const char* ezxml_attr(ezxml* node, const char* name);
// The element's own attribute value only (exact name), or null.
const char* ezxml_attr_own(ezxml* node, const char* name);
// The element's own attribute value, the name compared ignoring ASCII case, or null.
const char* ezxml_attr_nocase(ezxml* node, const char* name);
// True when both elements have the same attribute names and values, pair by pair in the same
// order, compared ignoring ASCII case. A null node counts as one without attributes.
bool ezxml_attrs_equal(ezxml* a, ezxml* b);

// A new root element with that name (referenced, not copied), no attributes, empty text,
// the standard entities and no declarations; null when memory runs out (error 4).
ezxml* ezxml_new(const char* name);
// A new element named name (referenced) under parent at offset off of the parent's text,
// linked by ezxml_insert. Null for a null parent or name, or when memory runs out.
ezxml* ezxml_add_child(ezxml* parent, const char* name, size_t off);
// Links node under dest at offset off: in document order after every child whose offset is
// not greater, likewise in its name's chain, and in the list of distinct names by offset.
// node must not be linked anywhere. Returns node.
ezxml* ezxml_insert(ezxml* node, ezxml* dest, size_t off);
// Replaces the node's text with txt (referenced, not copied); frees the old text when it was
// allocated. Returns node.
ezxml* ezxml_set_txt(ezxml* node, const char* txt);

// The node and its subtree as indented XML text (ezxml_toxml_formatEx). Caller frees.
char* ezxml_toxml(ezxml* node);
// As ezxml_toxml: for the root, the processing instructions before and after the root
// element are written around it. Only this element and its content are written. Returns a
// new text the caller frees with free(), or null when memory runs out (error 4).
char* ezxml_toxml_formatEx(ezxml* node);

// Frees the node with its children and its following elements in document order; for the
// root, also everything the root record holds and the owned text. Null is ignored.
void ezxml_free(ezxml* node);
