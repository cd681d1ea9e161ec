// XML parser and writer. ezxml_parse_str reads a document in one pass, in place: names,
// attribute values and texts are terminated where they lie and stay there unless decoding
// lengthens them. The root node heads a private root record (ezxml_root) that owns the parse
// state, the entity list, the attribute defaults and processing instructions of the document
// type, and the error text. Invariants: every parsed pointer lies in [s, e] of the root, e
// being the terminator written over the last byte; a parent's child pointer is both the first
// child in document order and the head of its list of distinct names; a child's offset never
// exceeds its parent's text length in a parsed tree. Entity references are expanded with a
// cycle check at declaration and a per-document budget on the bytes substitution may add, so
// nested declarations cannot blow up. Tree walks (free, write) are iterative, so nesting depth
// costs no stack. Parse errors go only to the root's error text (the first one ends parsing);
// exhausted memory frees the tree and returns null with error 4 from the allocator. Parsing
// and lookups are reentrant; the writer's depth lives in the global record (one writer at a
// time).
#include "global/ezxml.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/global.h"
#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoMalloc.h"

namespace {

// The error text holds at most 513 characters.
constexpr size_t EZXML_ERRSIZE = 514;
// The writer's output and the UTF-16 conversion grow in multiples of this many bytes.
constexpr size_t EZXML_BUFSIZE = 1024;
// Entity substitution may add at most this many bytes to one document, plus
// EZXML_ENTITY_EXPANSION_RATIO times the document's own length: room for any ordinary use
// of declared entities, while nested declarations ("billion laughs") fail early.
constexpr size_t EZXML_ENTITY_EXPANSION_MIN = size_t{8} << 20;
constexpr size_t EZXML_ENTITY_EXPANSION_RATIO = 4;
// The writer indents by one tab per level up to this many tabs.
constexpr int EZXML_MAX_INDENT = 12;
// The five standard entities head every entity list; they cost nothing against the budget.
constexpr size_t EZXML_STD_ENTITIES = 5;

// Reference decoding modes.
constexpr char MODE_CONTENT = '&';    // character content
constexpr char MODE_ATTR = ' ';       // attribute, white space turned into blanks
constexpr char MODE_ATTR_NORM = '*';  // attribute of a declared non-CDATA type: blanks collapsed
constexpr char MODE_PARAM = '%';      // entity value in the document type
constexpr char MODE_CDATA = 'c';      // character data section: line ends only

struct Entity {
  char* name;
  char* value;
  bool owned;  // value was allocated
};

struct EntityList {
  Entity* items;
  size_t count;
  size_t cap;
  size_t maxName;  // longest name, bounds the scan for a reference
};

struct AttrDecl {
  char* name;
  char* value;  // default value or null
  char mode;    // MODE_ATTR or MODE_ATTR_NORM
  bool owned;
};

struct TagDecl {
  char* tag;
  AttrDecl* atts;
  size_t count;
  size_t cap;
};

struct PiText {
  char* text;
  char where;  // '<' before the root element, '>' after it
};

struct PiTarget {
  char* target;
  PiText* items;
  size_t count;
  size_t cap;
};

}  // namespace

// The root record: the root node followed by what belongs to the whole document.
struct ezxml_root {
  ezxml xml;        // first member: the root node
  ezxml* cur;       // current element while parsing
  char* m;          // the text as given
  int64_t len;      // its length; -1 when the tree owns m
  char* u;          // UTF-8 copy of UTF-16 input
  char* s;          // start of the parsed text
  char* e;          // end of the parsed text (the terminator)
  char last;        // the byte the terminator replaced
  bool standalone;  // standalone="yes" in the XML declaration
  bool oom;         // memory ran out while parsing
  EntityList ent;   // general entities: the standard five, then declared ones
  TagDecl* decls;   // attribute declarations per tag
  size_t declCount;
  size_t declCap;
  PiTarget* pis;  // processing instructions per target
  size_t piCount;
  size_t piCap;
  size_t expanded;      // bytes added by entity substitution so far
  size_t expandLimit;   // budget for expanded
  char err[EZXML_ERRSIZE];
};

namespace {

char* const kNoAttrs[2] = {nullptr, nullptr};
const char kEmptyText[1] = "";

char** noAttrs() { return const_cast<char**>(kNoAttrs); }
char* emptyText() { return const_cast<char*>(kEmptyText); }

inline bool isWs(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isNameStart(unsigned char c) { return isAlpha(c) || c == '_' || c == ':' || c >= 128; }
inline unsigned char lowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool equalNoCase(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char x = lowerAscii(static_cast<unsigned char>(*a));
    unsigned char y = lowerAscii(static_cast<unsigned char>(*b));
    if (x != y) return false;
    if (!x) return true;
  }
}

// Grows a record array so that it holds at least need items.
template <typename T>
bool growArray(T** items, size_t* cap, size_t need, const char* tag) {
  if (need <= *cap) return true;
  size_t n = *cap ? *cap : 4;
  while (n < need) {
    if (!kvoSizeMul(n, 2, &n)) return false;
  }
  size_t bytes;
  if (!kvoSizeMul(n, sizeof(T), &bytes)) return false;
  T* p = static_cast<T*>(kvoRealloc(*items, bytes, tag));
  if (!p) return false;
  *items = p;
  *cap = n;
  return true;
}

ezxml_root* rootOf(ezxml* node) {
  while (node->parent) node = node->parent;
  return reinterpret_cast<ezxml_root*>(node);
}

// UTF-8 form of a code point of up to 31 bits; returns the number of bytes (1 to 6).
size_t utf8Encode(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  size_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
  static constexpr unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (size_t i = n - 1; i > 0; i--) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(kLead[n] | c);
  return n;
}

// ---------------------------------------------------------------------------------------
// Errors

// Records the first parse error: "[error near line %d]: " and the message, both translated,
// the line counted up to pos. Returns 1 so that callers can return it.
int parseError(ezxml_root* root, const char* pos, const char* fmt, ...) {
  if (root->err[0]) return 1;
  int line = 1;
  if (root->s && pos && pos >= root->s) {
    const char* p = root->s;
    while (p < pos && (p = static_cast<const char*>(memchr(p, '\n', pos - p)))) {
      line++;
      p++;
    }
  }
  char msg[EZXML_ERRSIZE];
  va_list ap;
  va_start(ap, fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  vsnprintf(msg, sizeof msg, ipGStrTranslate(fmt), ap);
  va_end(ap);
  int n = snprintf(root->err, sizeof root->err, ipGStrTranslate("[error near line %d]: "), line);
#pragma GCC diagnostic pop
  if (n < 0) n = 0;
  size_t used = static_cast<size_t>(n) < sizeof root->err ? static_cast<size_t>(n) : sizeof root->err - 1;
  snprintf(root->err + used, sizeof root->err - used, "%s", msg);
  if (!root->err[0]) root->err[0] = ' ';  // a translation to nothing still reads as failure
  return 1;
}

// Memory ran out: the parse ends and ezxml_parse_str frees the tree and returns null.
int outOfMemory(ezxml_root* root) {
  root->oom = true;
  return 1;
}

// ---------------------------------------------------------------------------------------
// Entity lists

bool entityAdd(EntityList* list, char* name, char* value, bool owned) {
  if (!growArray(&list->items, &list->cap, list->count + 1, "ezxml_internal_dtd")) return false;
  list->items[list->count++] = Entity{name, value, owned};
  size_t n = strlen(name);
  if (n > list->maxName) list->maxName = n;
  return true;
}

// Looks for a reference name at p ending in ';' (at most maxName bytes); the index of the
// entity or -1. *nameLen gets the length of the name.
long entityFind(const EntityList* list, const char* p, size_t* nameLen) {
  size_t n = 0;
  while (n <= list->maxName && p[n] && p[n] != ';' && !isWs(static_cast<unsigned char>(p[n])) &&
         p[n] != '&' && p[n] != '%' && p[n] != '<')
    n++;
  if (p[n] != ';') return -1;
  for (size_t i = 0; i < list->count; i++) {
    const char* name = list->items[i].name;
    if (strncmp(name, p, n) == 0 && name[n] == 0) {
      *nameLen = n;
      return static_cast<long>(i);
    }
  }
  return -1;
}

void entityListFree(EntityList* list) {
  for (size_t i = 0; i < list->count; i++)
    if (list->items[i].owned) free(list->items[i].value);
  free(list->items);
  *list = EntityList{};
}

// True (1) when value reaches the entity `name` through references of the given kind ('&'
// or '%') in list, directly or through other entities; 0 when not; -1 when memory ran out.
// Each entity is visited once, so shared sub-entities cost nothing extra.
int entityRefersBack(const char* name, const char* value, const EntityList* list, char kind) {
  size_t nameLen = strlen(name);
  bool* seen = nullptr;
  const char** stack = nullptr;
  size_t depth = 0, cap = 0;
  int result = 0;
  if (list->count && !(seen = static_cast<bool*>(kvoCalloc(list->count, "ezxml_ent_ok")))) return -1;
  if (!growArray(&stack, &cap, 1, "ezxml_ent_ok")) {
    free(seen);
    return -1;
  }
  stack[depth++] = value;
  while (depth && !result) {
    const char* v = stack[--depth];
    for (const char* p = strchr(v, kind); p; p = strchr(p + 1, kind)) {
      const char* n = p + 1;
      size_t k = 0;
      while (n[k] && n[k] != ';' && n[k] != kind && !isWs(static_cast<unsigned char>(n[k]))) k++;
      if (n[k] != ';') continue;
      if (k == nameLen && memcmp(n, name, k) == 0) {
        result = 1;
        break;
      }
      size_t len;
      long i = entityFind(list, n, &len);
      if (i < 0 || seen[i]) continue;
      seen[i] = true;
      if (!growArray(&stack, &cap, depth + 1, "ezxml_ent_ok")) {
        result = -1;
        break;
      }
      stack[depth++] = list->items[i].value;
    }
  }
  free(stack);
  free(seen);
  return result;
}

// ---------------------------------------------------------------------------------------
// Reference decoding

// Reads "&#N;" or "&#xH;" at p; false for no digits, a missing ';', zero or more than 31 bits.
bool charRef(const char* p, uint32_t* code, const char** after) {
  const char* q = p + 2;
  bool hex = *q == 'x';
  if (hex) q++;
  uint64_t v = 0;
  const char* digits = q;
  for (;; q++) {
    unsigned char c = static_cast<unsigned char>(*q);
    int d;
    if (isDigit(c)) d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    if (v > 0x7FFFFFFF) return false;
  }
  if (q == digits || *q != ';' || v == 0) return false;
  *code = static_cast<uint32_t>(v);
  *after = q + 1;
  return true;
}

// Output of a decode: in place over the source while it fits behind the reading position,
// else in a new block.
struct DecodeOut {
  char* buf;
  size_t len;
  size_t cap;
  bool heap;
};

bool decodePut(DecodeOut* o, const char* bytes, size_t k, const char* unread) {
  if (!o->heap) {
    if (o->buf + o->len + k <= unread) {
      memcpy(o->buf + o->len, bytes, k);
      o->len += k;
      return true;
    }
    size_t cap = (o->len + k + 1) * 2;
    if (cap < 64) cap = 64;
    char* nb = static_cast<char*>(kvoMalloc(cap, "ezxml_decode"));
    if (!nb) return false;
    memcpy(nb, o->buf, o->len);
    o->buf = nb;
    o->cap = cap;
    o->heap = true;
  }
  if (o->len + k + 1 > o->cap) {
    size_t cap = o->cap;
    while (o->len + k + 1 > cap)
      if (!kvoSizeMul(cap, 2, &cap)) return false;
    char* nb = static_cast<char*>(kvoRealloc(o->buf, cap, "ezxml_decode"));
    if (!nb) return false;
    o->buf = nb;
    o->cap = cap;
  }
  memcpy(o->buf + o->len, bytes, k);
  o->len += k;
  return true;
}

// Collapses runs of blanks to one and removes blanks at both ends, in place.
void normaliseBlanks(char* s) {
  char* w = s;
  bool blank = false;
  for (const char* r = s; *r; r++) {
    if (*r == ' ') {
      blank = w != s;
      continue;
    }
    if (blank) *w++ = ' ';
    blank = false;
    *w++ = *r;
  }
  *w = 0;
}

// Decodes the zero-terminated text s in the given mode (ezxml_decode): line ends, character
// references, references to entities of ents (rescanned after substitution) and, in the
// attribute modes, white space. *result is s when the result fits in place, else a new block
// (tag "ezxml_decode") the caller owns. Entities from index `exempt` on are charged to the
// document's expansion budget. Returns 0, or 1 with the error recorded (pos for its line).
int decodeText(ezxml_root* root, char* s, const EntityList* ents, size_t exempt, char mode,
               char** result, const char* pos) {
  *result = s;
  bool attr = mode == MODE_ATTR || mode == MODE_ATTR_NORM;
  char refChar = mode == MODE_PARAM ? '%' : (mode == MODE_CDATA ? 0 : '&');
  // Nothing to change: keep the text as it is.
  bool plain = true;
  for (const char* p = s; *p && plain; p++)
    if (*p == '&' || *p == '%' || *p == '\r' || (attr && isWs(static_cast<unsigned char>(*p)))) plain = false;
  if (plain) return 0;

  const char* frameStore[16];
  const char** frames = frameStore;
  size_t depth = 0, frameCap = 16;
  frames[depth++] = s;
  DecodeOut out{s, 0, 0, false};
  int status = 0;
  while (depth) {
    const char* r = frames[depth - 1];
    unsigned char c = static_cast<unsigned char>(*r);
    if (!c) {
      depth--;
      continue;
    }
    char bytes[8];
    size_t k = 1;
    const char* value = nullptr;
    uint32_t code;
    const char* after;
    size_t nameLen;
    long idx;
    if (c == '\r' && r[1] == '\n') {
      bytes[0] = attr ? ' ' : '\n';
      r += 2;
    } else if (c == '&' && r[1] == '#' && mode != MODE_CDATA && charRef(r, &code, &after)) {
      k = utf8Encode(code, bytes);
      r = after;
    } else if (refChar && c == static_cast<unsigned char>(refChar) && (idx = entityFind(ents, r + 1, &nameLen)) >= 0) {
      value = ents->items[idx].value;
      r += nameLen + 2;
      if (static_cast<size_t>(idx) >= exempt) {
        size_t add = strlen(value);
        if (!kvoSizeAdd(root->expanded, add, &root->expanded) || root->expanded > root->expandLimit) {
          status = parseError(root, pos, "entity references expand beyond the limit of %zu bytes", root->expandLimit);
          break;
        }
      }
    } else {
      bytes[0] = attr && isWs(c) ? ' ' : static_cast<char>(c);
      r++;
    }
    frames[depth - 1] = r;
    if (value) {
      if (!*value) continue;
      if (depth == frameCap) {
        size_t cap = frameCap * 2;
        const char** nf = static_cast<const char**>(kvoMalloc(cap * sizeof(char*), "ezxml_decode"));
        if (!nf) {
          status = outOfMemory(root);
          break;
        }
        memcpy(nf, frames, depth * sizeof(char*));
        if (frames != frameStore) free(frames);
        frames = nf;
        frameCap = cap;
      }
      frames[depth++] = value;
      continue;
    }
    if (!decodePut(&out, bytes, k, frames[0])) {
      status = outOfMemory(root);
      break;
    }
  }
  if (frames != frameStore) free(frames);
  if (status) {
    if (out.heap) free(out.buf);
    return status;
  }
  out.buf[out.len] = 0;
  if (mode == MODE_ATTR_NORM) normaliseBlanks(out.buf);
  *result = out.buf;
  return 0;
}

// ---------------------------------------------------------------------------------------
// HTML entities in character content

// The code point of an HTML entity name of n bytes, 0 when unknown.
uint32_t htmlEntity(const char* name, size_t n) {
  char key[16];
  if (n >= sizeof key) return 0;
  memcpy(key, name, n);
  key[n] = 0;
  return htmlEntityCode(key);
}

// Replaces HTML entity references in the element's text by their UTF-8 bytes, in place (the
// text only shrinks), and moves its children's offsets along with the text they follow.
void decodeHtmlEntities(ezxml* x) {
  char* t = x->txt;
  if (!*t) return;
  ezxml* c = x->child;
  char* w = t;
  const char* r = t;
  while (*r) {
    for (; c && c->off <= static_cast<size_t>(r - t); c = c->ordered) c->off = static_cast<size_t>(w - t);
    if (*r == '&') {
      size_t n = 0;
      while (n < 9 && (isAlpha(static_cast<unsigned char>(r[1 + n])) || isDigit(static_cast<unsigned char>(r[1 + n])))) n++;
      uint32_t code = (n && r[1 + n] == ';') ? htmlEntity(r + 1, n) : 0;
      if (code) {
        w += utf8Encode(code, w);
        r += n + 2;
        continue;
      }
    }
    *w++ = *r++;
  }
  for (; c; c = c->ordered) c->off = static_cast<size_t>(w - t);
  *w = 0;
}

// ---------------------------------------------------------------------------------------
// Records

ezxml_root* rootCreate(const char* name) {
  ezxml_root* root = static_cast<ezxml_root*>(kvoCalloc(sizeof(ezxml_root), "ezxml_new"));
  if (!root) return nullptr;
  root->xml.name = const_cast<char*>(name);
  root->xml.attr = noAttrs();
  root->xml.txt = emptyText();
  root->cur = &root->xml;
  static const char* const kStd[EZXML_STD_ENTITIES][2] = {
      {"lt", "&#60;"}, {"gt", "&#62;"}, {"quot", "&#34;"}, {"apos", "&#39;"}, {"amp", "&#38;"}};
  for (auto& s : kStd) {
    if (!entityAdd(&root->ent, const_cast<char*>(s[0]), const_cast<char*>(s[1]), false)) {
      free(root->ent.items);
      free(root);
      return nullptr;
    }
  }
  return root;
}

void attrsFree(char** attr) {
  if (!attr || attr == noAttrs()) return;
  size_t n = 0;
  while (attr[2 * n]) n++;
  const char* flags = attr[2 * n + 1];
  for (size_t i = 0; i < n; i++)
    if (flags[i] == '@') free(attr[2 * i + 1]);
  free(attr);
}

// Frees one node's own allocations and the node (not for the root record).
void nodeFree(ezxml* x) {
  attrsFree(x->attr);
  if (x->flags & EZXML_TXTM) free(x->txt);
  if (x->flags & EZXML_NAMEM) free(x->name);
  free(x);
}

// Frees n, its subtrees and everything after it in document order, without recursion: each
// child list is spliced into the chain in front of the node's followers.
void chainFree(ezxml* n) {
  while (n) {
    if (n->child) {
      ezxml* c = n->child;
      ezxml* tail = c;
      while (tail->ordered) tail = tail->ordered;
      tail->ordered = n->ordered;
      n->ordered = c;
      n->child = nullptr;
    }
    ezxml* next = n->ordered;
    nodeFree(n);
    n = next;
  }
}

TagDecl* tagDeclFind(ezxml_root* root, const char* tag) {
  for (size_t i = 0; i < root->declCount; i++)
    if (!strcmp(root->decls[i].tag, tag)) return &root->decls[i];
  return nullptr;
}

AttrDecl* attrDeclFind(TagDecl* decl, const char* name) {
  for (size_t i = 0; i < decl->count; i++)
    if (!strcmp(decl->atts[i].name, name)) return &decl->atts[i];
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Parsing

// Parser state between markup. Each open element has a segment of `tails` holding the last
// element of each of its children's name chains, in the order of its list of distinct names;
// `bases` holds where each open element's segment begins.
struct Parser {
  ezxml_root* root;
  char* e;
  ezxml* cur;       // open element, null before and after the root element
  size_t curLen;    // length of cur's text
  ezxml* curLast;   // cur's last child
  bool rootDone;
  ezxml** tails;
  size_t tailCount;
  size_t tailCap;
  size_t* bases;
  size_t depth;
  size_t baseCap;
};

// Makes x the open element: its segment of chain ends starts empty.
int elementOpen(Parser* ps, ezxml* x) {
  if (!growArray(&ps->bases, &ps->baseCap, ps->depth + 1, "ezxml_parse_str")) return outOfMemory(ps->root);
  ps->bases[ps->depth++] = ps->tailCount;
  ps->cur = x;
  ps->curLen = 0;
  ps->curLast = nullptr;
  return 0;
}

// Appends x after the open element's last child: the document-order link is direct and the
// end of x's name chain comes from the open element's segment, so a child costs a walk of
// the distinct names only, however long the chains grow.
int childAppend(Parser* ps, ezxml* x) {
  ezxml* parent = ps->cur;
  x->off = ps->curLen;
  x->parent = parent;
  size_t i = ps->bases[ps->depth - 1];
  if (!ps->curLast) {
    parent->child = x;
  } else {
    ps->curLast->ordered = x;
    ezxml* h = parent->child;
    ezxml* prev = nullptr;
    while (h && strcmp(h->name, x->name)) {
      prev = h;
      h = h->sibling;
      i++;
    }
    if (h) {
      ps->tails[i]->next = x;
      ps->tails[i] = x;
      ps->curLast = x;
      return 0;
    }
    prev->sibling = x;
  }
  ps->curLast = x;
  if (!growArray(&ps->tails, &ps->tailCap, ps->tailCount + 1, "ezxml_parse_str")) return outOfMemory(ps->root);
  ps->tails[ps->tailCount++] = x;
  return 0;
}

// True when q holds the '>' that ends a construct: a '>' in the text, or the end of the text
// when the byte the terminator replaced was '>'.
bool isGt(const Parser* ps, const char* q) {
  return (q < ps->e && *q == '>') || (q == ps->e && ps->root->last == '>');
}

bool startsWith(const char* q, const char* e, const char* lit) {
  size_t n = strlen(lit);
  return static_cast<size_t>(e - q) >= n && memcmp(q, lit, n) == 0;
}

// The start of the terminating sequence pat (ending in '>') at or after from, or null.
char* findEnd(const Parser* ps, char* from, const char* pat) {
  size_t n = strlen(pat);
  size_t avail = static_cast<size_t>(ps->e - from);
  void* f = memmem(from, avail, pat, n);
  if (f) return static_cast<char*>(f);
  if (ps->root->last == '>' && avail >= n - 1 && memcmp(ps->e - (n - 1), pat, n - 1) == 0) return ps->e - (n - 1);
  return nullptr;
}

// The position after n bytes at p, never beyond the terminator.
char* advance(const Parser* ps, char* p, size_t n) {
  return static_cast<size_t>(ps->e - p) > n ? p + n : ps->e;
}

// Appends a decoded piece (owned when allocated) to the open element's text.
int textAppend(Parser* ps, char* v, bool owned) {
  ezxml* cur = ps->cur;
  size_t vl = strlen(v);
  if (!vl) {
    if (owned) free(v);
    return 0;
  }
  if (ps->curLen == 0 && !(cur->flags & EZXML_TXTM)) {
    cur->txt = v;
    if (owned) cur->flags |= EZXML_TXTM;
    ps->curLen = vl;
    return 0;
  }
  size_t need;
  if (!kvoSizeAdd(ps->curLen, vl + 1, &need)) {
    if (owned) free(v);
    return outOfMemory(ps->root);
  }
  char* t;
  size_t grown = ps->curLen * 2 > need ? ps->curLen * 2 : need;
  if (cur->flags & EZXML_TXTM) {
    t = cur->txt;
    if (need > malloc_usable_size(t)) t = static_cast<char*>(kvoRealloc(t, grown, "ezxml_char_content"));
  } else {
    t = static_cast<char*>(kvoMalloc(grown, "ezxml_char_content"));
    if (t) memcpy(t, cur->txt, ps->curLen);
  }
  if (!t) {
    if (owned) free(v);
    return outOfMemory(ps->root);
  }
  cur->txt = t;
  cur->flags |= EZXML_TXTM;
  memcpy(t + ps->curLen, v, vl + 1);
  ps->curLen += vl;
  if (owned) free(v);
  return 0;
}

// Records a processing instruction (body terminated) or notes standalone="yes".
int procInst(Parser* ps, char* body) {
  ezxml_root* root = ps->root;
  char* t = body;
  while (*t && !isWs(static_cast<unsigned char>(*t))) t++;
  if (*t) {
    *t++ = 0;
    while (isWs(static_cast<unsigned char>(*t))) t++;
  }
  if (!strcmp(body, "xml")) {
    char* sa = strstr(t, "standalone");
    if (sa) {
      sa += 10;
      while (isWs(static_cast<unsigned char>(*sa)) || *sa == '=' || *sa == '"' || *sa == '\'') sa++;
      if (!strncmp(sa, "yes", 3)) root->standalone = true;
    }
    return 0;
  }
  PiTarget* pt = nullptr;
  for (size_t i = 0; i < root->piCount; i++)
    if (!strcmp(root->pis[i].target, body)) pt = &root->pis[i];
  if (!pt) {
    if (!growArray(&root->pis, &root->piCap, root->piCount + 1, "ezxml_proc_inst")) return outOfMemory(root);
    pt = &root->pis[root->piCount++];
    *pt = PiTarget{body, nullptr, 0, 0};
  }
  if (!growArray(&pt->items, &pt->cap, pt->count + 1, "ezxml_proc_inst")) return outOfMemory(root);
  pt->items[pt->count++] = PiText{t, root->xml.name ? '>' : '<'};
  return 0;
}

// Skips from r to just after the next '>', stepping over quoted strings; null when there
// is none before `end`.
char* skipToGt(char* r, char* end) {
  for (; r < end && *r != '>'; r++) {
    if (*r == '"' || *r == '\'') {
      char* close = static_cast<char*>(memchr(r + 1, *r, static_cast<size_t>(end - r - 1)));
      if (!close) return nullptr;
      r = close;
    }
  }
  return r < end ? r + 1 : nullptr;
}

// <!ENTITY [%] name "value">: the value is decoded in parameter mode and, unless it refers
// back to its own entity, added to the general or parameter list. r is after "<!ENTITY".
int entityDecl(Parser* ps, char* r, char* end, EntityList* pe, char** next) {
  ezxml_root* root = ps->root;
  while (r < end && isWs(static_cast<unsigned char>(*r))) r++;
  bool param = false;
  if (r < end && *r == '%') {
    param = true;
    r++;
    while (r < end && isWs(static_cast<unsigned char>(*r))) r++;
  }
  char* name = r;
  while (r < end && !isWs(static_cast<unsigned char>(*r)) && *r != '>') r++;
  if (r < end && r > name && isWs(static_cast<unsigned char>(*r))) {
    *r++ = 0;
    while (r < end && isWs(static_cast<unsigned char>(*r))) r++;
    if (r < end && (*r == '"' || *r == '\'')) {
      char* v = r + 1;
      char* close = static_cast<char*>(memchr(v, *r, static_cast<size_t>(end - v)));
      if (close) {
        *close = 0;
        r = close + 1;
        char* dv;
        if (decodeText(root, v, pe, 0, MODE_PARAM, &dv, v)) return 1;
        EntityList* list = param ? pe : &root->ent;
        int back = entityRefersBack(name, dv, list, param ? '%' : '&');
        if (back) {
          if (dv != v) free(dv);
          if (back < 0) return outOfMemory(root);
          return parseError(root, name, "circular entity declaration &%s", name);
        }
        if (!entityAdd(list, name, dv, dv != v)) {
          if (dv != v) free(dv);
          return outOfMemory(root);
        }
      }
    }
  }
  // Anything else up to the declaration's end is skipped (r is past any value read).
  char* after = skipToGt(r, end);
  *next = after ? after : end;
  return 0;
}

// <!ATTLIST tag (name type [#FIXED] ("default" | #keyword))* >. r is after "<!ATTLIST".
int attlistDecl(Parser* ps, char* r, char* end, char** next) {
  ezxml_root* root = ps->root;
  while (r < end && isWs(static_cast<unsigned char>(*r))) r++;
  char* tag = r;
  while (r < end && !isWs(static_cast<unsigned char>(*r)) && *r != '>') r++;
  if (r >= end) return parseError(root, r, "unclosed <!ATTLIST");
  if (*r == '>') {
    *next = r + 1;
    return 0;
  }
  *r++ = 0;
  for (;;) {
    while (r < end && isWs(static_cast<unsigned char>(*r))) r++;
    if (r >= end) return parseError(root, r, "unclosed <!ATTLIST");
    if (*r == '>') {
      *next = r + 1;
      return 0;
    }
    char* name = r;
    while (r < end && !isWs(static_cast<unsigned char>(*r)) && *r != '>') r++;
    if (r >= end) return parseError(root, r, "unclosed <!ATTLIST");
    if (*r == '>') return parseError(root, r, "malformed <!ATTLIST");
    *r++ = 0;
    while (r < end && isWs(static_cast<unsigned char>(*r))) r++;
    char mode = MODE_ATTR_NORM;
    if (r < end && *r == '(') {
      char* close = static_cast<char*>(memchr(r, ')', static_cast<size_t>(end - r)));
      if (!close) return parseError(root, r, "unclosed <!ATTLIST");
      r = close + 1;
    } else {
      char* type = r;
      while (r < end && !isWs(static_cast<unsigned char>(*r)) && *r != '>') r++;
      if (r >= end) return parseError(root, r, "unclosed <!ATTLIST");
      size_t n = static_cast<size_t>(r - type);
      if (n == 5 && !memcmp(type, "CDATA", 5)) mode = MODE_ATTR;
      if (n == 8 && !memcmp(type, "NOTATION", 8)) {
        while (r < end && isWs(static_cast<unsigned char>(*r))) r++;
        if (r < end && *r == '(') {
          char* close = static_cast<char*>(memchr(r, ')', static_cast<size_t>(end - r)));
          if (!close) return parseError(root, r, "unclosed <!ATTLIST");
          r = close + 1;
        }
      }
    }
    while (r < end && isWs(static_cast<unsigned char>(*r))) r++;
    if (startsWith(r, end, "#FIXED")) {
      r += 6;
      while (r < end && isWs(static_cast<unsigned char>(*r))) r++;
    }
    if (r >= end) return parseError(root, r, "unclosed <!ATTLIST");
    char* value = nullptr;
    bool owned = false;
    if (*r == '"' || *r == '\'') {
      char* v = r + 1;
      char* close = static_cast<char*>(memchr(v, *r, static_cast<size_t>(end - v)));
      if (!close) return parseError(root, r, "unclosed <!ATTLIST");
      *close = 0;
      r = close + 1;
      if (decodeText(root, v, &root->ent, EZXML_STD_ENTITIES, mode, &value, v)) return 1;
      owned = value != v;
    } else if (*r == '#') {
      while (r < end && !isWs(static_cast<unsigned char>(*r)) && *r != '>') r++;
      if (mode == MODE_ATTR) continue;  // a CDATA attribute without default needs no record
    } else {
      return parseError(root, r, "malformed <!ATTLIST");
    }
    TagDecl* decl = tagDeclFind(root, tag);
    if (!decl) {
      if (!growArray(&root->decls, &root->declCap, root->declCount + 1, "ezxml_internal_dtd")) {
        if (owned) free(value);
        return outOfMemory(root);
      }
      decl = &root->decls[root->declCount++];
      *decl = TagDecl{tag, nullptr, 0, 0};
    }
    if (!growArray(&decl->atts, &decl->cap, decl->count + 1, "ezxml_internal_dtd")) {
      if (owned) free(value);
      return outOfMemory(root);
    }
    decl->atts[decl->count++] = AttrDecl{name, value, mode, owned};
  }
}

// Reads the internal subset [s, end) (terminated at end): entity and attribute-list
// declarations, comments, processing instructions; other markup is skipped. A parameter
// entity reference between declarations ends the reading unless the document is standalone.
int internalDtd(Parser* ps, char* s, char* end) {
  ezxml_root* root = ps->root;
  EntityList pe{};
  int status = 0;
  char* r = s;
  while (r < end && !status) {
    if (*r == '%') {
      if (!root->standalone) break;
      r++;
      continue;
    }
    if (*r != '<') {
      r++;
      continue;
    }
    char* next = nullptr;
    if (startsWith(r, end, "<!ENTITY")) {
      status = entityDecl(ps, r + 8, end, &pe, &next);
    } else if (startsWith(r, end, "<!ATTLIST")) {
      status = attlistDecl(ps, r + 9, end, &next);
    } else if (startsWith(r, end, "<!--")) {
      char* f = static_cast<char*>(memmem(r + 4, static_cast<size_t>(end - r - 4), "-->", 3));
      next = f ? f + 3 : end;
    } else if (startsWith(r, end, "<?")) {
      char* f = static_cast<char*>(memmem(r + 2, static_cast<size_t>(end - r - 2), "?>", 2));
      if (f) {
        *f = 0;
        status = procInst(ps, r + 2);
        next = f + 2;
      } else {
        next = end;
      }
    } else {
      next = skipToGt(r + 1, end);
      if (!next) next = end;
    }
    r = next;
  }
  entityListFree(&pe);
  return status;
}

// The end of an internal subset starting at r: its ']', stepping over declarations with
// their quoted strings, comments and processing instructions; null when unclosed.
char* subsetEnd(const Parser* ps, char* r) {
  char* e = ps->e;
  while (r < e) {
    if (*r == ']') return r;
    if (*r != '<') {
      r++;
    } else if (startsWith(r, e, "<!--")) {
      char* f = static_cast<char*>(memmem(r + 4, static_cast<size_t>(e - r - 4), "-->", 3));
      if (!f) return nullptr;
      r = f + 3;
    } else if (startsWith(r, e, "<?")) {
      char* f = static_cast<char*>(memmem(r + 2, static_cast<size_t>(e - r - 2), "?>", 2));
      if (!f) return nullptr;
      r = f + 2;
    } else {
      r = skipToGt(r + 1, e);
      if (!r) return nullptr;
    }
  }
  return nullptr;
}

// A start tag from its name at q. Sets *after to the position after the tag.
int startTag(Parser* ps, char* p, char* q, char** after) {
  ezxml_root* root = ps->root;
  char* e = ps->e;
  if (ps->rootDone) return parseError(root, p, "markup outside of root element");
  char* name = q;
  while (q < e && !isWs(static_cast<unsigned char>(*q)) && *q != '/' && *q != '>') q++;
  // The byte after the last name may be the tag's '/' or '>': it is overwritten only once read.
  char* pendingNul = nullptr;
  if (q < e && isWs(static_cast<unsigned char>(*q))) *q++ = 0;
  else pendingNul = q;

  struct Pair {
    char* name;
    char* value;
    bool owned;
  };
  Pair* pairs = nullptr;
  size_t count = 0, cap = 0;
  int status = 0;
  TagDecl* decl = (root->declCount && !pendingNul) ? tagDeclFind(root, name) : nullptr;
  for (;;) {
    while (q < e && isWs(static_cast<unsigned char>(*q))) q++;
    if (q >= e || *q == '/' || *q == '>') break;
    char* an = q;
    while (q < e && !isWs(static_cast<unsigned char>(*q)) && *q != '=' && *q != '/' && *q != '>') q++;
    if (q < e && (isWs(static_cast<unsigned char>(*q)) || *q == '=')) {
      *q++ = 0;
      while (q < e && (isWs(static_cast<unsigned char>(*q)) || *q == '=')) q++;
    } else {
      pendingNul = q;
    }
    char* value = emptyText();
    bool owned = false;
    if (q < e && (*q == '"' || *q == '\'')) {
      char quote = *q;
      char* v = q + 1;
      char* close = static_cast<char*>(memchr(v, quote, static_cast<size_t>(e - v)));
      if (!close) {
        status = parseError(root, q, "missing %c", quote);
        break;
      }
      *close = 0;
      q = close + 1;
      AttrDecl* d = decl ? attrDeclFind(decl, an) : nullptr;
      if (decodeText(root, v, &root->ent, EZXML_STD_ENTITIES, d ? d->mode : MODE_ATTR, &value, v)) {
        status = 1;
        break;
      }
      owned = value != v;
    }
    if (!growArray(&pairs, &cap, count + 1, "ezxml_parse_str")) {
      if (owned) free(value);
      status = outOfMemory(root);
      break;
    }
    pairs[count++] = Pair{an, value, owned};
  }

  bool empty = false;
  if (!status) {
    if (q < e && *q == '/') {
      if (isGt(ps, q + 1)) {
        empty = true;
        q = advance(ps, q, 2);
      } else {
        status = parseError(root, q, "missing >");
      }
    } else if (isGt(ps, q)) {
      q = advance(ps, q, 1);
    } else {
      status = parseError(root, q, "missing >");
    }
  }
  if (pendingNul) *pendingNul = 0;

  char** attr = noAttrs();
  if (!status && count) {
    // One block: the pairs, the null name, the flag text pointer, then the flag text.
    size_t slots = 2 * count + 2;
    attr = static_cast<char**>(kvoMalloc(slots * sizeof(char*) + count + 1, "ezxml_parse_str"));
    if (!attr) {
      status = outOfMemory(root);
    } else {
      char* flags = reinterpret_cast<char*>(attr + slots);
      for (size_t i = 0; i < count; i++) {
        attr[2 * i] = pairs[i].name;
        attr[2 * i + 1] = pairs[i].value;
        flags[i] = pairs[i].owned ? '@' : ' ';
      }
      attr[2 * count] = nullptr;
      attr[2 * count + 1] = flags;
      flags[count] = 0;
    }
  }
  if (status) {
    for (size_t i = 0; i < count; i++)
      if (pairs[i].owned) free(pairs[i].value);
    free(pairs);
    return status;
  }
  free(pairs);

  ezxml* x;
  if (!ps->cur) {
    x = &root->xml;
    x->name = name;
  } else {
    x = static_cast<ezxml*>(kvoCalloc(sizeof(ezxml), "ezxml_add_child"));
    if (!x) {
      attrsFree(attr);
      return outOfMemory(root);
    }
    x->name = name;
    x->txt = emptyText();
    x->attr = attr;
    if (childAppend(ps, x)) return 1;
  }
  if (x == &root->xml) x->attr = attr;
  if (empty && !ps->cur) ps->rootDone = true;
  if (!empty && elementOpen(ps, x)) return 1;
  root->cur = ps->cur;
  *after = q;
  return 0;
}

// A closing tag from the byte after "</".
int endTag(Parser* ps, char* q, char** after) {
  ezxml_root* root = ps->root;
  char* e = ps->e;
  char* name = q;
  while (q < e && !isWs(static_cast<unsigned char>(*q)) && *q != '>') q++;
  size_t n = static_cast<size_t>(q - name);
  ezxml* cur = ps->cur;
  if (!cur || strlen(cur->name) != n || memcmp(cur->name, name, n)) {
    char shown[EZXML_ERRSIZE];
    size_t k = n < sizeof shown - 1 ? n : sizeof shown - 1;
    memcpy(shown, name, k);
    shown[k] = 0;
    return parseError(root, name, "unexpected closing tag </%s>", shown);
  }
  while (q < e && isWs(static_cast<unsigned char>(*q))) q++;
  if (!isGt(ps, q)) return parseError(root, q, "missing >");
  *after = advance(ps, q, 1);
  decodeHtmlEntities(cur);
  ps->tailCount = ps->bases[--ps->depth];
  ps->cur = cur->parent;
  if (ps->cur) {
    ps->curLen = cur->off;
    ps->curLast = cur;
  } else {
    ps->rootDone = true;
  }
  root->cur = ps->cur;
  return 0;
}

// Parses root->s .. root->e; returns 0 or 1 (error recorded or memory exhausted).
int parseBody(Parser& ps);

int parseDocument(ezxml_root* root) {
  Parser ps{root, root->e, nullptr, 0, nullptr, false, nullptr, 0, 0, nullptr, 0, 0};
  int status = parseBody(ps);
  free(ps.tails);
  free(ps.bases);
  return status;
}

int parseBody(Parser& ps) {
  ezxml_root* root = ps.root;
  char* e = root->e;
  char* p = static_cast<char*>(memchr(root->s, '<', static_cast<size_t>(e - root->s)));
  if (!p) return parseError(root, e, "root tag missing");
  for (;;) {
    // p is at the start of markup: a '<', or the terminator written over it.
    char* q = p + 1;
    unsigned char c = q < e ? static_cast<unsigned char>(*q) : 0;
    char* after = nullptr;
    int status = 0;
    if (isNameStart(c)) {
      status = startTag(&ps, p, q, &after);
    } else if (c == '/') {
      status = endTag(&ps, q + 1, &after);
    } else if (startsWith(q, e, "!--")) {
      char* f = findEnd(&ps, q + 3, "-->");
      if (!f) return parseError(root, p, "unclosed <!--");
      after = advance(&ps, f, 3);
    } else if (startsWith(q, e, "![CDATA[")) {
      char* d = q + 8;
      char* f = findEnd(&ps, d, "]]>");
      if (!f) return parseError(root, p, "unclosed <![CDATA[");
      after = advance(&ps, f, 3);
      *f = 0;
      if (ps.cur) {
        char* v;
        status = decodeText(root, d, &root->ent, EZXML_STD_ENTITIES, MODE_CDATA, &v, d);
        if (!status) status = textAppend(&ps, v, v != d);
      }
    } else if (startsWith(q, e, "!DOCTYPE")) {
      char* r = q + 8;
      char* sub = nullptr;
      char* subEnd = nullptr;
      while (r < e && *r != '>') {
        if (*r == '"' || *r == '\'') {
          char* close = static_cast<char*>(memchr(r + 1, *r, static_cast<size_t>(e - r - 1)));
          if (!close) return parseError(root, p, "unclosed <!DOCTYPE");
          r = close + 1;
        } else if (*r == '[' && !sub) {
          sub = r + 1;
          subEnd = subsetEnd(&ps, sub);
          if (!subEnd) return parseError(root, p, "unclosed <!DOCTYPE");
          r = subEnd + 1;
        } else {
          r++;
        }
      }
      if (!isGt(&ps, r)) return parseError(root, p, "unclosed <!DOCTYPE");
      after = advance(&ps, r, 1);
      if (sub) {
        *subEnd = 0;
        status = internalDtd(&ps, sub, subEnd);
      }
    } else if (c == '?') {
      char* f = findEnd(&ps, q + 1, "?>");
      if (!f) return parseError(root, p, "unclosed <?");
      after = advance(&ps, f, 2);
      *f = 0;
      status = procInst(&ps, q + 1);
    } else {
      return parseError(root, p, "unexpected <");
    }
    if (status) return status;

    // Character content up to the next markup.
    p = after;
    char* n = static_cast<char*>(memchr(p, '<', static_cast<size_t>(e - p)));
    if (!n) n = e;
    if (n > p && ps.cur) {
      *n = 0;
      char* v;
      if (decodeText(root, p, &root->ent, EZXML_STD_ENTITIES, MODE_CONTENT, &v, p)) return 1;
      if (textAppend(&ps, v, v != p)) return 1;
    }
    if (n >= e) break;
    p = n;
  }
  if (ps.cur) return parseError(root, e, "unclosed tag <%s>", ps.cur->name);
  if (!root->xml.name) return parseError(root, e, "root tag missing");
  return 0;
}

// UTF-16 (after its byte-order mark) to UTF-8 in a new block; surrogate pairs are joined,
// a lone surrogate is kept as its own 3-byte form. *outLen gets the length.
char* utf16ToUtf8(const unsigned char* s, size_t len, size_t* outLen) {
  bool be = s[0] == 0xFE;
  size_t units = (len - 2) / 2;
  size_t cap = (units * 3 / EZXML_BUFSIZE + 1) * EZXML_BUFSIZE;
  char* out = static_cast<char*>(kvoMalloc(cap, "ezxml_str2utf8"));
  if (!out) return nullptr;
  size_t n = 0;
  for (size_t i = 0; i < units; i++) {
    const unsigned char* u = s + 2 + 2 * i;
    uint32_t c = be ? (u[0] << 8 | u[1]) : (u[1] << 8 | u[0]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      const unsigned char* v = u + 2;
      uint32_t d = be ? (v[0] << 8 | v[1]) : (v[1] << 8 | v[0]);
      if (d >= 0xDC00 && d < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        i++;
      }
    }
    n += utf8Encode(c, out + n);
  }
  out[n] = 0;
  *outLen = n;
  return out;
}

// ---------------------------------------------------------------------------------------
// Writing

struct Writer {
  char* buf;
  size_t len;
  size_t cap;
  bool failed;
};

void put(Writer* w, const char* s, size_t n) {
  if (w->failed || !n) return;
  size_t need;
  if (!kvoSizeAdd(w->len, n + 1, &need)) {
    w->failed = true;
    return;
  }
  if (need > w->cap) {
    size_t cap = w->cap * 2 > need ? w->cap * 2 : need;
    cap = (cap + EZXML_BUFSIZE - 1) / EZXML_BUFSIZE * EZXML_BUFSIZE;
    char* nb = static_cast<char*>(kvoRealloc(w->buf, cap, "ezxml_toxml_formatEx"));
    if (!nb) {
      w->failed = true;
      return;
    }
    w->buf = nb;
    w->cap = cap;
  }
  memcpy(w->buf + w->len, s, n);
  w->len += n;
  w->buf[w->len] = 0;
}

void putStr(Writer* w, const char* s) { put(w, s, strlen(s)); }

// ezxml_ampencode: up to n bytes of s (a zero byte ends it) in content or attribute encoding.
void ampencode(Writer* w, const char* s, size_t n, bool attr) {
  const char* run = s;
  const char* p = s;
  for (; n && *p; p++, n--) {
    const char* rep = nullptr;
    switch (*p) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '\r': rep = "&#xD;"; break;
      case '"': rep = attr ? "&quot;" : nullptr; break;
      case '\n': rep = attr ? "&#xA;" : nullptr; break;
      case '\t': rep = attr ? "&#x9;" : nullptr; break;
      default: break;
    }
    if (rep) {
      put(w, run, static_cast<size_t>(p - run));
      putStr(w, rep);
      run = p + 1;
    }
  }
  put(w, run, static_cast<size_t>(p - run));
}

void putIndent(Writer* w, int depth) {
  static const char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t";
  if (depth > EZXML_MAX_INDENT) depth = EZXML_MAX_INDENT;
  if (depth > 0) put(w, kTabs, static_cast<size_t>(depth));
}

void putAttr(Writer* w, const char* name, const char* value) {
  putStr(w, " ");
  putStr(w, name);
  putStr(w, "=\"");
  ampencode(w, value, SIZE_MAX, true);
  putStr(w, "\"");
}

// The element's own attributes (each name once), then the declared defaults it does not set.
void putAttrs(Writer* w, ezxml_root* root, ezxml* x) {
  for (size_t i = 0; x->attr[i]; i += 2) {
    bool seen = false;
    for (size_t j = 0; j < i && !seen; j += 2) seen = !strcmp(x->attr[j], x->attr[i]);
    if (!seen) putAttr(w, x->attr[i], x->attr[i + 1]);
  }
  TagDecl* decl = root ? tagDeclFind(root, x->name) : nullptr;
  if (!decl) return;
  for (size_t i = 0; i < decl->count; i++) {
    const AttrDecl* d = &decl->atts[i];
    if (!d->value || ezxml_attr_own(x, d->name)) continue;
    bool seen = false;
    for (size_t j = 0; j < i && !seen; j++) seen = decl->atts[j].value && !strcmp(decl->atts[j].name, d->name);
    if (!seen) putAttr(w, d->name, d->value);
  }
}

// Writes top (detached: no parent, no followers) and its subtree without recursion. A stack
// keeps each open element's text length, so offsets beyond a text (trees built in code, or
// texts replaced after parsing) are cut to it.
void writeTree(Writer* w, ezxml_root* root, ezxml* top, int* depth) {
  size_t* lens = nullptr;
  size_t level = 0, cap = 0;
  ezxml* n = top;
  size_t start = 0;  // where the parent's text continues
  for (;;) {
    if (n->parent && level) {
      size_t len = lens[level - 1];
      size_t from = start < len ? start : len;
      size_t to = n->off < len ? n->off : len;
      if (to > from) ampencode(w, n->parent->txt + from, to - from, false);
    }
    ++*depth;
    putIndent(w, *depth);
    putStr(w, "<");
    putStr(w, n->name ? n->name : "");
    putAttrs(w, root, n);
    if (n->child) {
      putStr(w, ">\n");
      if (!growArray(&lens, &cap, level + 1, "ezxml_toxml_formatEx")) {
        w->failed = true;
        break;
      }
      lens[level++] = strlen(n->txt);
      start = 0;
      n = n->child;
      continue;
    }
    putStr(w, ">");
    ampencode(w, n->txt, SIZE_MAX, false);
    putStr(w, "</");
    putStr(w, n->name ? n->name : "");
    putStr(w, ">\n");
    --*depth;
    // Done with n: go on to its follower, or close the parents it was the last child of.
    while (n != top && !n->ordered) {
      ezxml* p = n->parent;
      size_t len = lens[--level];
      size_t from = n->off < len ? n->off : len;
      ampencode(w, p->txt + from, len - from, false);
      putIndent(w, *depth);
      putStr(w, "</");
      putStr(w, p->name ? p->name : "");
      putStr(w, ">\n");
      --*depth;
      n = p;
    }
    if (n == top) break;
    start = n->off;
    n = n->ordered;
  }
  free(lens);
}

void putProcInsts(Writer* w, ezxml_root* root, char where) {
  for (size_t i = 0; i < root->piCount; i++) {
    const PiTarget* pt = &root->pis[i];
    for (size_t j = 0; j < pt->count; j++) {
      if (pt->items[j].where != where) continue;
      if (where == '>') putStr(w, "\n");
      putStr(w, "<?");
      putStr(w, pt->target);
      if (*pt->items[j].text) putStr(w, " ");
      putStr(w, pt->items[j].text);
      putStr(w, "?>");
      if (where == '<') putStr(w, "\n");
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Public interface

ezxml* ezxml_parse_str(char* text, size_t len) {
  ezxml_root* root = rootCreate(nullptr);
  if (!root) return nullptr;
  root->m = text;
  root->len = static_cast<int64_t>(len);
  root->xml.name = nullptr;
  if (!text || !len) {
    parseError(root, nullptr, "root tag missing");
    return &root->xml;
  }
  char* s = text;
  unsigned char b0 = static_cast<unsigned char>(s[0]);
  unsigned char b1 = len > 1 ? static_cast<unsigned char>(s[1]) : 0;
  if (len >= 2 && ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE))) {
    size_t n = 0;
    root->u = utf16ToUtf8(reinterpret_cast<unsigned char*>(s), len, &n);
    if (!root->u) {
      ezxml_free(&root->xml);
      return nullptr;
    }
    s = root->u;
    len = n;
    if (!len) {
      parseError(root, nullptr, "root tag missing");
      return &root->xml;
    }
  }
  root->s = s;
  root->e = s + len - 1;
  root->last = *root->e;
  *root->e = 0;
  size_t limit;
  if (!kvoSizeMul(len, EZXML_ENTITY_EXPANSION_RATIO, &limit) || !kvoSizeAdd(limit, EZXML_ENTITY_EXPANSION_MIN, &limit))
    limit = SIZE_MAX;
  root->expandLimit = limit;
  parseDocument(root);
  if (root->oom) {
    ezxml_free(&root->xml);
    return nullptr;
  }
  return &root->xml;
}

ezxml* ezxml_parse_fd(int fd) {
  if (fd < 0) return nullptr;
  size_t cap = 64 * 1024, len = 0;
  char* buf = static_cast<char*>(kvoMalloc(cap, "ezxml_parse_fd"));
  if (!buf) return nullptr;
  for (;;) {
    if (len == cap) {
      size_t ncap;
      char* nb = kvoSizeMul(cap, 2, &ncap) ? static_cast<char*>(kvoRealloc(buf, ncap, "ezxml_parse_fd")) : nullptr;
      if (!nb) {
        free(buf);
        return nullptr;
      }
      buf = nb;
      cap = ncap;
    }
    ssize_t got = read(fd, buf + len, cap - len);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      free(buf);
      return nullptr;
    }
    if (got == 0) break;
    len += static_cast<size_t>(got);
  }
  ezxml* x = ezxml_parse_str(buf, len);
  if (!x) {
    free(buf);
    return nullptr;
  }
  reinterpret_cast<ezxml_root*>(x)->len = -1;
  return x;
}

ezxml* ezxml_parse_file(const char* path) {
  if (!path) return nullptr;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  ezxml* x = ezxml_parse_fd(fd);
  close(fd);
  return x;
}

const char* ezxml_error(ezxml* node) {
  if (!node) return "";
  return rootOf(node)->err;
}

ezxml* ezxml_child(ezxml* node, const char* name) {
  if (!node || !name) return nullptr;
  ezxml* x = node->child;
  while (x && strcmp(name, x->name)) x = x->sibling;
  return x;
}

ezxml* ezxml_idx(ezxml* node, int n) {
  if (n < 0) return nullptr;
  for (; node && n > 0; n--) node = node->next;
  return node;
}

ezxml* ezxml_get(ezxml* node, ...) {
  va_list ap;
  va_start(ap, node);
  while (node) {
    const char* name = va_arg(ap, const char*);
    if (!name || !*name) break;
    int idx = va_arg(ap, int);
    node = ezxml_child(node, name);
    if (idx < 0) break;
    node = ezxml_idx(node, idx);
  }
  va_end(ap);
  return node;
}

const char* ezxml_attr_own(ezxml* node, const char* name) {
  if (!node || !name || !node->attr) return nullptr;
  for (size_t i = 0; node->attr[i]; i += 2)
    if (!strcmp(node->attr[i], name)) return node->attr[i + 1];
  return nullptr;
}

const char* ezxml_attr(ezxml* node, const char* name) {
  const char* v = ezxml_attr_own(node, name);
  if (v || !node || !name || !node->name) return v;
  TagDecl* decl = tagDeclFind(rootOf(node), node->name);
  AttrDecl* d = decl ? attrDeclFind(decl, name) : nullptr;
  return d ? d->value : nullptr;
}

const char* ezxml_attr_nocase(ezxml* node, const char* name) {
  if (!node || !name || !node->attr) return nullptr;
  for (size_t i = 0; node->attr[i]; i += 2)
    if (equalNoCase(node->attr[i], name)) return node->attr[i + 1];
  return nullptr;
}

bool ezxml_attrs_equal(ezxml* a, ezxml* b) {
  char** x = a && a->attr ? a->attr : noAttrs();
  char** y = b && b->attr ? b->attr : noAttrs();
  size_t i = 0;
  for (; x[i] && y[i]; i += 2)
    if (!equalNoCase(x[i], y[i]) || !equalNoCase(x[i + 1], y[i + 1])) return false;
  return !x[i] && !y[i];
}

ezxml* ezxml_new(const char* name) {
  ezxml_root* root = rootCreate(name);
  return root ? &root->xml : nullptr;
}

ezxml* ezxml_insert(ezxml* x, ezxml* dest, size_t off) {
  if (!x || !dest) return x;
  x->off = off;
  x->parent = dest;
  x->next = x->sibling = x->ordered = nullptr;
  ezxml* head = dest->child;
  if (!head) {
    dest->child = x;
    return x;
  }
  // Document order: after every child whose offset is not greater.
  if (head->off > off) {
    x->ordered = head;
  } else {
    ezxml* c = head;
    while (c->ordered && c->ordered->off <= off) c = c->ordered;
    x->ordered = c->ordered;
    c->ordered = x;
  }
  // The chain of its name, or a new place in the list of distinct names.
  ezxml* prev = nullptr;
  ezxml* c = head;
  while (c && strcmp(c->name, x->name)) {
    prev = c;
    c = c->sibling;
  }
  if (c && c->off <= off) {
    while (c->next && c->next->off <= off) c = c->next;
    x->next = c->next;
    c->next = x;
  } else {
    if (c) {  // x goes before the old first of its name: take its place in the name list
      x->next = c;
      if (prev) prev->sibling = c->sibling;
      else head = c->sibling;
      c->sibling = nullptr;
    }
    ezxml* s = head;
    prev = nullptr;
    while (s && s->off <= off) {
      prev = s;
      s = s->sibling;
    }
    x->sibling = s;
    if (prev) prev->sibling = x;
    else head = x;
  }
  dest->child = head;
  return x;
}

ezxml* ezxml_add_child(ezxml* parent, const char* name, size_t off) {
  if (!parent || !name) return nullptr;
  ezxml* x = static_cast<ezxml*>(kvoCalloc(sizeof(ezxml), "ezxml_add_child"));
  if (!x) return nullptr;
  x->name = const_cast<char*>(name);
  x->attr = noAttrs();
  x->txt = emptyText();
  return ezxml_insert(x, parent, off);
}

ezxml* ezxml_set_txt(ezxml* node, const char* txt) {
  if (!node) return nullptr;
  if (node->flags & EZXML_TXTM) free(node->txt);
  node->flags &= static_cast<uint16_t>(~EZXML_TXTM);
  node->txt = const_cast<char*>(txt ? txt : kEmptyText);
  return node;
}

char* ezxml_toxml(ezxml* node) { return ezxml_toxml_formatEx(node); }

char* ezxml_toxml_formatEx(ezxml* node) {
  Writer w{nullptr, 0, 0, false};
  if (!node) return kvoStrdup("", "ezxml_toxml_formatEx");
  ezxml_root* root = rootOf(node);
  bool isRoot = !node->parent;
  if (isRoot) putProcInsts(&w, root, '<');
  ezxml* parent = node->parent;
  ezxml* ordered = node->ordered;
  node->parent = nullptr;
  node->ordered = nullptr;
  KVOGlobal* g = kvoGlobalGet();
  int localDepth = -1;
  int* depth = g ? &g->xmlDepth : &localDepth;
  int saved = *depth;
  if (node->name) writeTree(&w, root, node, depth);
  *depth = saved;
  node->parent = parent;
  node->ordered = ordered;
  if (isRoot) putProcInsts(&w, root, '>');
  if (w.failed) {
    free(w.buf);
    return nullptr;
  }
  if (!w.buf) return kvoStrdup("", "ezxml_toxml_formatEx");
  char* out = static_cast<char*>(realloc(w.buf, w.len + 1));
  return out ? out : w.buf;
}

void ezxml_free(ezxml* node) {
  if (!node) return;
  if (node->parent) {
    chainFree(node);
    return;
  }
  ezxml_root* root = reinterpret_cast<ezxml_root*>(node);
  chainFree(node->child);
  attrsFree(node->attr);
  if (node->flags & EZXML_TXTM) free(node->txt);
  if (node->flags & EZXML_NAMEM) free(node->name);
  entityListFree(&root->ent);
  for (size_t i = 0; i < root->declCount; i++) {
    TagDecl* d = &root->decls[i];
    for (size_t j = 0; j < d->count; j++)
      if (d->atts[j].owned) free(d->atts[j].value);
    free(d->atts);
  }
  free(root->decls);
  for (size_t i = 0; i < root->piCount; i++) free(root->pis[i].items);
  free(root->pis);
  free(root->u);
  if (root->len < 0) free(root->m);
  free(root);
}
