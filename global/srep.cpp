// The bracketed macro engine: scanner, macro parser, argument expansion, target lookup and
// invocation. A macro is parsed from the input without touching it: a measuring pass finds
// its length and the room its words need, a second pass copies the words (quote characters
// dropped, word ends terminated) into one block, so only the macro itself is copied and
// expansion stays linear in the text. Arguments are expanded into one 512-unit block per
// macro; argument expansion re-enters srepExpand and is bounded in depth so that a deeply
// nested text ends in an error instead of exhausting the stack. Every failure is recorded
// for the calling thread and returned; the output keeps what was written before it.
#include "global/srep.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/date_srep.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoOutputMap.h"

namespace {

// Nesting of macros inside arguments: far deeper than any template, and it bounds the
// recursion (about 1.5 KB of stack a level) on hostile input.
constexpr int32_t kMaxDepth = 64;
// First size of the buffer a mapped result is written into; a target that needs more is run
// again with the whole room left (targets may be repeated after code 1).
constexpr size_t kMapFirstUnits = 4096;
// Longest name kept in a target for its messages, without the terminator.
constexpr size_t kTargetNameChars = SREP_MAX_NAME - 1;
// Units of a macro's word copy kept on the stack: the markup macros of the output styles
// ([FONTSIZE], [COLOUR 1], ...) fit, longer ones take the heap.
constexpr size_t kMacroStackUnits = 256;

// White space of the macro syntax: tab, line feed, vertical tab, form feed, carriage return
// and space.
bool isWhite(ichar c) { return c == ' ' || (c >= 9 && c <= 13); }

// A narrow copy of the first n units of text for messages (UTF-8, cut to the buffer).
void nameText(char* out, size_t size, const ichar* text, size_t n) {
  ichar tmp[SREP_MAX_NAME + 2];
  if (n > SREP_MAX_NAME + 1) n = SREP_MAX_NAME + 1;
  size_t i = 0;
  for (; i < n && text[i]; i++) tmp[i] = text[i];
  tmp[i] = 0;
  istrtoUTF8(out, size, tmp);
}

int fullBuffer() {
  KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", "");
  return KVO_ERR_BUFFER_TOO_SMALL;
}

struct Parse {
  size_t inLength;   // units of the input the macro spans, brackets included
  size_t outUnits;   // units its words need with their terminators
  int32_t words;
};

// The name for the message of a macro without its closing bracket: its first word.
int missingBracket(const ichar* name) {
  size_t n = 0;
  while (name[n] && !isWhite(name[n]) && n <= SREP_MAX_NAME) n++;
  char text[SREP_MAX_NAME * 3 + 8];
  nameText(text, sizeof text, name, n);
  KVO_SET_ERROR(KVO_ERR_BAD_EXPRESSION, "Missing ']' from '%s' macro", text);
  return KVO_ERR_BAD_EXPRESSION;
}

// Parses the macro at in (its '['). With buf null only measures; otherwise writes the words
// into buf (r->outUnits units) and their starts into words.
int parseMacro(const ichar* in, ichar* buf, ichar** words, Parse* r) {
  size_t i = 1, o = 0;
  auto put = [&](ichar c) {
    if (buf) buf[o] = c;
    o++;
  };
  while (isWhite(in[i])) i++;
  const ichar* name = in + i;
  if (!in[i]) return missingBracket(name);
  int32_t n = 1, depth = 1;
  size_t lastStart = 0;
  if (words) words[0] = buf;
  put(in[i++]);  // the first unit of the name is taken literally
  for (;;) {
    ichar c = in[i];
    if (c == 0) return missingBracket(name);
    if (c == '\'' || c == '"') {
      size_t k = i + 1;
      while (in[k] && !(in[k] == c && in[k - 1] != '\\')) k++;
      if (!in[k]) {
        KVO_SET_ERROR(KVO_ERR_MISSING_QUOTE, "Missing quotation mark in macro");
        return KVO_ERR_MISSING_QUOTE;
      }
      for (size_t j = i + 1; j < k; j++) put(in[j]);
      i = k + 1;
      continue;
    }
    if (c == '[') {
      if (in[i + 1] == '[') {
        put('[');
        put('[');
        i += 2;
        continue;
      }
      depth++;
    } else if (c == ']') {
      if (--depth == 0) break;
    } else if (depth == 1 && isWhite(c)) {
      put(0);
      i++;
      while (isWhite(in[i])) i++;
      if (n == SREP_MAX_WORDS) {
        KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "Too many arguments in macro");
        return KVO_ERR_TOO_MANY_ARGS;
      }
      lastStart = o;
      if (words) words[n] = buf + o;
      n++;
      continue;
    } else if (c == '\\' && in[i + 1]) {
      put(c);
      put(in[i + 1]);
      i += 2;
      continue;
    }
    put(c);
    i++;
  }
  if (n > 1 && lastStart == o) n--;  // white space before ']'
  put(0);
  r->inLength = i + 1;
  r->outUnits = o;
  r->words = n;
  return 0;
}

SrepTarget* findTarget(Srep* e, const ichar* name) {
  SrepHotEntry* prev = nullptr;
  for (SrepHotEntry* h = e->hot; h; prev = h, h = h->next) {
    if (istrcmp(h->name, name) == 0 && h->target->match(name, h->target->data)) {
      if (prev) {
        prev->next = h->next;
        h->next = e->hot;
        e->hot = h;
      }
      return h->target;
    }
  }
  for (int32_t i = 0; i < e->count; i++) {
    SrepTarget* t = e->targets[i];
    if (!t->match(name, t->data)) continue;
    SrepHotEntry* h = static_cast<SrepHotEntry*>(kvoMalloc(sizeof(SrepHotEntry), "Hot macro entry"));
    if (h) {  // without memory for the entry the target is still used
      h->target = t;
      istrcpy(h->name, name);
      h->next = e->hot;
      e->hot = h;
    }
    return t;
  }
  return nullptr;
}

int call(SrepTarget* t, ichar** cursor, ichar* end, int argc, ichar** args) {
  return argc ? t->expandArgs(cursor, end, argc, args, t->data) : t->expand(cursor, end, t->data);
}

// Runs a target whose result passes through the engine's output map.
int callMapped(Srep* e, SrepTarget* t, ichar** out, ichar* limit, int argc, ichar** args) {
  size_t room = static_cast<size_t>(limit - *out);
  size_t size = room < kMapFirstUnits ? room : kMapFirstUnits;
  for (;;) {
    ichar* tmp = static_cast<ichar*>(kvoMalloc(size * sizeof(ichar), "SREP tmp buffer"));
    if (!tmp) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "Out of memory for macro expansion");
      return KVO_ERR_MEMORY;
    }
    ichar* cursor = tmp;
    int rc = call(t, &cursor, tmp + size, argc, args);
    if (rc == KVO_ERR_BUFFER_TOO_SMALL && size < room) {
      free(tmp);
      size = room;
      continue;
    }
    if (rc) {
      free(tmp);
      return rc;
    }
    *cursor = 0;
    if (e->map) {
      int32_t n = kvoOutputMapRun(e->map, *out, limit, tmp);
      if (n < 0) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_BUFFER_TOO_SMALL;
      else *out += n;
    } else {
      size_t n = static_cast<size_t>(cursor - tmp);
      if (n >= room) {
        rc = fullBuffer();
      } else {
        memcpy(*out, tmp, n * sizeof(ichar));
        *out += n;
      }
    }
    free(tmp);
    return rc;
  }
}

// Expands the arguments (words 1..n-1) into argBuf; args receives their starts.
int expandArgs(Srep* e, ichar** words, int32_t n, ichar* argBuf, ichar** args) {
  int savedCode = kvoErrorCode();
  char savedMessage[1024] = "";
  if (savedCode) snprintf(savedMessage, sizeof savedMessage, "%s", kvoErrorMessage());
  kvoClearError();
  if (e->depth >= kMaxDepth) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "Macros nested too deeply");
    return KVO_ERR_SYNTAX;
  }
  e->depth++;
  OutputMap* map = e->map;
  size_t used = 0;
  int rc = 0;
  for (int32_t k = 1; k < n && !rc; k++) {
    if (used >= SREP_ARG_UNITS) {
      KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "Macro arguments too large on expansion");
      rc = KVO_ERR_BUFFER_TOO_SMALL;
      break;
    }
    int32_t length = static_cast<int32_t>(SREP_ARG_UNITS - used);
    argBuf[used] = 0;
    rc = srepExpand(e, argBuf + used, &length, words[k], map);
    if (rc == KVO_ERR_BUFFER_TOO_SMALL)
      KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "Macro arguments too large on expansion");
    args[k - 1] = argBuf + used;
    used += static_cast<size_t>(length) + 1;
  }
  e->depth--;
  e->map = map;
  if (!rc) rc = kvoErrorCode();
  // A problem a macro recorded before these arguments (and let the expansion go on past)
  // stays visible to the caller.
  if (!rc && savedCode) kvoSetError(__FILE__, __LINE__, savedCode, "%s", savedMessage);
  return rc;
}

// Expands the macro at in; *used gets the input units it spans.
int expandMacro(Srep* e, const ichar* in, ichar** out, ichar* limit, size_t* used) {
  Parse r;
  int rc = parseMacro(in, nullptr, nullptr, &r);
  if (rc) return rc;
  // the words of a short macro are copied on the stack
  ichar local[kMacroStackUnits];
  ichar* buf = r.outUnits <= kMacroStackUnits ? local
                                              : static_cast<ichar*>(kvoMalloc(r.outUnits * sizeof(ichar), "Macro copy"));
  if (!buf) return KVO_ERR_MEMORY;
  ichar* words[SREP_MAX_WORDS];
  ichar* args[SREP_MAX_WORDS];
  ichar argBuf[SREP_ARG_UNITS];
  char text[SREP_MAX_NAME * 3 + 8];
  SrepTarget* t = nullptr;
  rc = parseMacro(in, buf, words, &r);
  if (rc) goto fail;
  if (istrlen(words[0]) > SREP_MAX_NAME) {
    nameText(text, sizeof text, words[0], SREP_MAX_NAME + 1);
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "Macro too long : '%s'", text);
    rc = KVO_ERR_SYNTAX;
    goto fail;
  }
  nameText(text, sizeof text, words[0], SREP_MAX_NAME);
  if (r.words > 1) {
    rc = expandArgs(e, words, r.words, argBuf, args);
    if (rc) goto fail;
  }
  t = findTarget(e, words[0]);
  if (!t) {
    KVO_SET_ERROR(KVO_ERR_UNKNOWN_MACRO, "Unknown macro encountered: %s", text);
    rc = KVO_ERR_UNKNOWN_MACRO;
    goto fail;
  }
  {
    size_t n = strnlen(text, kTargetNameChars);
    memcpy(t->name, text, n);
    t->name[n] = 0;
  }
  if (!e->checkOnly) {
    int argc = r.words - 1;
    if (argc == 0 && !t->expand) {
      KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "Missing parameters from macro '%s'", t->name);
      rc = KVO_ERR_MISSING_ARGS;
    } else if (argc > 0 && !t->expandArgs) {
      KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for macro '%s'", t->name);
      rc = KVO_ERR_TOO_MANY_ARGS;
    } else if (!t->mapOutput || e->depth > 0) {
      rc = call(t, out, limit, argc, args);
    } else {
      rc = callMapped(e, t, out, limit, argc, args);
    }
  }
fail:
  if (buf != local) free(buf);
  *used = r.inLength;
  return rc;
}

}  // namespace

Srep* srepCreate(void) {
  Srep* e = static_cast<Srep*>(kvoCalloc(sizeof(Srep), "Srep Init"));
  if (!e) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No memory for search & replace module");
    return nullptr;
  }
  e->open = '[';
  e->close = ']';
  int32_t* date = kvoDateSrepCreate();
  SrepTarget* t = date ? srepCreateTarget(dateMatch, dateGenerate, dateGenerateFormat, date) : nullptr;
  if (!t) {
    free(date);
    free(e);
    return nullptr;
  }
  e->targets[e->count++] = t;
  return e;
}

void srepFreeTarget(SrepTarget* t) {
  if (!t) return;
  if (t->release)
    t->release(t->data);
  else if (t->ownsData)
    free(t->data);
  free(t);
}

void srepFree(Srep* e) {
  if (!e) return;
  while (e->hot) {
    SrepHotEntry* next = e->hot->next;
    free(e->hot);
    e->hot = next;
  }
  for (int32_t i = 0; i < e->count; i++) srepFreeTarget(e->targets[i]);
  free(e);
}

SrepTarget* srepCreateTarget(SrepMatchFn match, SrepExpandFn expand, SrepExpandArgsFn expandArgs, void* data) {
  SrepTarget* t = static_cast<SrepTarget*>(kvoCalloc(sizeof(SrepTarget), "CreatTarget"));
  if (!t) return nullptr;
  t->match = match;
  t->expand = expand;
  t->expandArgs = expandArgs;
  t->data = data;
  t->mapOutput = 1;
  t->ownsData = 1;
  return t;
}

int srepAddTarget(Srep* e, SrepTarget* t) {
  if (!e || !t) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "srepAddTarget");
    return KVO_ERR_INVALID_ARG;
  }
  if (e->count >= SREP_MAX_TARGETS - 1) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Too many macros defined");
    return KVO_ERR_MEMORY;
  }
  e->targets[e->count++] = t;
  return 0;
}

void srepSetTargetFree(SrepTarget* t, SrepFreeFn release) {
  if (t) t->release = release;
}

int srepExpand(Srep* e, ichar* out, int32_t* length, const ichar* text, OutputMap* map) {
  if (!e || !out || !length || *length < 1) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "srepExpand");
    return KVO_ERR_INVALID_ARG;
  }
  OutputMap* outerMap = e->map;  // a target may expand text of its own on this engine
  e->map = map;
  const ichar open = static_cast<unsigned char>(e->open);
  ichar* start = out;
  ichar* limit = out + *length;
  ichar* end = e->checkOnly ? out + 1 : limit - 1;
  const ichar* p = text ? text : u"";
  int rc = 0;
  while (*p && out < end) {
    if (*p != open) {
      if (!e->checkOnly) *out++ = *p;
      p++;
      continue;
    }
    if (p[1] == open) {  // two opening brackets: one literal bracket
      if (!e->checkOnly) *out++ = open;
      p += 2;
      continue;
    }
    size_t used = 0;
    rc = expandMacro(e, p, &out, limit, &used);
    if (rc) break;
    p += used;
  }
  if (!rc && *p) rc = fullBuffer();
  if (e->checkOnly) {
    *length = 0;
  } else {
    *out = 0;
    *length = static_cast<int32_t>(out - start);
  }
  e->map = outerMap;
  return rc;
}

int srepWriteN(ichar** cursor, ichar* end, const ichar* text, size_t n) {
  if (n >= static_cast<size_t>(end - *cursor)) return fullBuffer();
  memcpy(*cursor, text, n * sizeof(ichar));
  *cursor += n;
  return 0;
}

int srepWrite(ichar** cursor, ichar* end, const ichar* text) {
  return srepWriteN(cursor, end, text, istrlen(text));
}

int srepWriteC(ichar** cursor, ichar* end, const char* text) {
  size_t n = strlen(text);
  if (n >= static_cast<size_t>(end - *cursor)) return fullBuffer();
  for (size_t i = 0; i < n; i++) (*cursor)[i] = static_cast<unsigned char>(text[i]);
  *cursor += n;
  return 0;
}

int32_t srepArgInt(const ichar* text) {
  if (!text) return 0;
  while (isWhite(*text)) text++;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') text++;
  long long v = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    v = v * 10 + (*text - '0');
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

double srepArgNumber(const ichar* text, int* read) {
  // Sign, digits, an optional fraction and exponent: the C locale's form whatever the
  // process locale.
  if (read) *read = 0;
  if (!text) return 0;
  while (isWhite(*text)) text++;
  double sign = 1;
  if (*text == '-' || *text == '+') sign = *text++ == '-' ? -1 : 1;
  double v = 0;
  bool digits = false;
  for (; *text >= '0' && *text <= '9'; text++, digits = true) v = v * 10 + (*text - '0');
  if (*text == '.') {
    double scale = 0.1;
    for (text++; *text >= '0' && *text <= '9'; text++, digits = true, scale /= 10) v += (*text - '0') * scale;
  }
  if (!digits) return 0;
  if (*text == 'e' || *text == 'E') {
    const ichar* q = text + 1;
    int esign = 1;
    if (*q == '-' || *q == '+') esign = *q++ == '-' ? -1 : 1;
    if (*q >= '0' && *q <= '9') {
      int e = 0;
      for (; *q >= '0' && *q <= '9'; q++)
        if (e < 400) e = e * 10 + (*q - '0');
      for (; e > 0; e--) v = esign > 0 ? v * 10 : v / 10;
    }
  }
  if (read) *read = 1;
  return sign * v;
}

int srepWritePosition(ichar** cursor, ichar* end, double points, const char* unit) {
  double value = points;
  bool twips = strcmp(unit, "tw") == 0;
  if (strcmp(unit, "cm") == 0) value = value / 72 * 2.54;
  else if (strcmp(unit, "mm") == 0) value = value / 72 * 25.4;
  else if (strcmp(unit, "in") == 0) value = value / 72;
  else if (twips) value = std::fmin(value * 20, 31600.0);
  if (end - *cursor < 20) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", "");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  char text[64];
  if (twips) snprintf(text, sizeof text, "%d", static_cast<int>(value + 0.5));
  else snprintf(text, sizeof text, "%.2f", value);
  return srepWriteC(cursor, end, text);
}
