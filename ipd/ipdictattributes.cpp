// Typed dictionary attributes from the XML product description. A set of attributes is an
// element of the caller's kind in the Attributes section; its children are attributes typed
// by their element names. The module turns a set plus a dictionary into a list of editable
// rows, makes new dictionaries from a set's defaults, lists the type names a user may choose,
// and writes rows back. The XML is outside data: every attribute lookup may give null, texts
// are read as numbers by local C-locale readers (no atoi, saturating), and row and enumerator
// counts are bounded before anything is allocated. A row list is one heap array; each row owns
// its texts and its enumerator array, so a list is always freed whole by ipDictAttribsFree,
// also after a half-built row. Failures record the code for the calling thread and return it
// (or null); the rows belong to the thread that made them (interned names are per thread).
#include "ipd/ipdictattributes.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/ezxml.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipstring.h"

namespace {

constexpr const char* kTypeNameKey = "KestuTypeName";
constexpr const char* kTextTag = "ipDictAttribsAddString";
constexpr const char* kRowsTag = "ipDictGetAttribsArray";
constexpr const char* kEnumTag = "Enumerator";
constexpr const char* kRowError = "addKeyValueToDictAttribs";
constexpr const char* kCreateError = "ipKestuDictCreateFromXML";
constexpr uint8_t kEnumType = 0xff;  // element code of "Enum" (not an IPObj type)

// The IPObj type of an attribute element name (exact), kEnumType for "Enum", 0 otherwise.
uint8_t typeOfWord(const char* word) {
  static const struct {
    const char* word;
    uint8_t type;
  } kWords[] = {{"Boolean", IP_BOOL}, {"Name", IP_NAME},  {"String", IP_STRING},
                {"Integer", IP_INT},  {"Float", IP_REAL}, {"Enum", kEnumType}};
  if (!word) return 0;
  for (const auto& w : kWords)
    if (strcmp(word, w.word) == 0) return w.type;
  return 0;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The leading decimal integer of a text (spaces and one sign allowed), saturated to 32 bits;
// 0 when there is none.
int32_t readInt(const char* text) {
  if (!text) return 0;
  while (isSpace(*text)) text++;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t v = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    v = v * 10 + (*text - '0');
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

// The leading number of a text in the C locale, as an engine real: NaN and anything that does
// not read as a number give 0, magnitudes beyond the float range the largest float.
float readReal(const char* text) {
  if (!text) return 0.0f;
  while (isSpace(*text)) text++;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (*text == '+' || *text == '-') return 0.0f;  // a second sign is no number
  const char* end = text + strlen(text);
  double d = 0.0;
  auto r = std::from_chars(text, end, d, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: an exponent with '-' is an underflow.
    const char* e = text;
    while (e < end && *e != 'e' && *e != 'E') e++;
    d = (e + 1 < end && e[1] == '-') ? 0.0 : DBL_MAX;
  } else if (r.ec != std::errc()) {
    d = 0.0;
  }
  if (std::isnan(d)) d = 0.0;
  if (d > FLT_MAX) d = FLT_MAX;
  if (negative) d = -d;
  return static_cast<float>(d);
}

// Replaces *slot with a heap copy of n bytes of text (null text clears). 0 or 4.
int setText(char** slot, const char* text, size_t n) {
  char* copy = nullptr;
  if (text) {
    size_t size;
    if (!kvoSizeAdd(n, 1, &size)) {
      IP_ERR(KVO_ERR_MEMORY, kTextTag);
      return KVO_ERR_MEMORY;
    }
    copy = static_cast<char*>(kvoMalloc(size, kTextTag));
    if (!copy) return kvoErrorCode();
    memcpy(copy, text, n);
    copy[n] = '\0';
  }
  free(*slot);
  *slot = copy;
  return 0;
}

int setText(char** slot, const char* text) { return setText(slot, text, text ? strlen(text) : 0); }

// Sets the value text of a row from a value: a name's text, a string's bytes (left unset from
// maxString bytes on), "True"/"False" for a boolean when boolWords, else "%d" for booleans and
// integers, "%f" for reals. Other types leave no text. 0 or 4.
int setValueText(ipDictAttrib* row, const IPObj* value, uint32_t maxString, bool boolWords) {
  char number[64];
  switch (value->type) {
    case IP_NAME:
      return setText(&row->value, ipNameGetStr(value->u.name));
    case IP_STRING: {
      const IPSTRING* s = value->u.string;
      if (!s || s->length >= maxString) return setText(&row->value, nullptr);
      return setText(&row->value, s->length ? reinterpret_cast<const char*>(s->bytes) : "", s->length);
    }
    case IP_BOOL:
      if (boolWords) return setText(&row->value, value->u.i == 1 ? "True" : "False");
      kvoSnprintfC(number, sizeof(number), "%d", value->u.i);
      return setText(&row->value, number);
    case IP_INT:
      kvoSnprintfC(number, sizeof(number), "%d", value->u.i);
      return setText(&row->value, number);
    case IP_REAL:
      kvoSnprintfC(number, sizeof(number), "%f", static_cast<double>(value->u.r));
      return setText(&row->value, number);
    default:
      return setText(&row->value, nullptr);
  }
}

// A string of the document's object arena holding the text. 0 or the arena's code.
int makeString(IPDoc* doc, const char* text, IPObj* out) {
  size_t n = strlen(text);
  if (n > UINT32_MAX) {
    IP_ERR(KVO_ERR_LIMIT, "String too long");
    return KVO_ERR_LIMIT;
  }
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(doc), text, static_cast<uint32_t>(n));
  if (!s) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  ipObjSetString(s, out);
  return 0;
}

int makeName(const char* text, IPObj* out) {
  if (ipObjSetName(text, out)->type != IP_NAME) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_LIMIT;
  return 0;
}

// Converts a description text by an attribute type. An enumerator keeps booleans as integers;
// a dictionary entry gets a boolean. 0 or the error code.
int textToValue(IPDoc* doc, uint8_t type, const char* text, bool enumerator, IPObj* out) {
  if (!text) text = "";
  switch (type) {
    case IP_NAME:
      return makeName(text, out);
    case IP_STRING:
      return makeString(doc, text, out);
    case IP_BOOL:
      if (enumerator)
        ipObjSetInt(readInt(text), out);
      else
        ipObjSetBool(readInt(text) != 0, out);
      return 0;
    case IP_INT:
      ipObjSetInt(readInt(text), out);
      return 0;
    case IP_REAL:
      ipObjSetReal(readReal(text), out);
      return 0;
    default:
      IP_ERR(KVO_ERR_TYPE_CHECK, kRowError);
      return KVO_ERR_TYPE_CHECK;
  }
}

// The first "Value" child of an Enum that carries "selected" (last when wantLast), or null.
ezxml* selectedValue(ezxml* element, bool wantLast) {
  ezxml* found = nullptr;
  for (ezxml* v = ezxml_child(element, "Value"); v; v = v->next) {
    if (!ezxml_attr(v, "selected")) continue;
    found = v;
    if (!wantLast) break;
  }
  return found;
}

// Builds the enumerators of an Enum element into the row; *valueType gets the Enum's type.
int buildEnums(ipDictAttrib* row, IPDoc* doc, ezxml* element, uint8_t* valueType) {
  const char* typeWord = ezxml_attr(element, "type");
  if (!typeWord) {
    IP_ERR(KVO_ERR_PARSE, kRowError);
    return KVO_ERR_PARSE;
  }
  uint8_t type = typeOfWord(typeWord);
  if (type == 0 || type == kEnumType) {
    IP_ERR(KVO_ERR_TYPE_CHECK, kRowError);
    return KVO_ERR_TYPE_CHECK;
  }
  int32_t n = 0;
  for (ezxml* v = ezxml_child(element, "Value"); v; v = v->next) {
    if (!ezxml_attr(v, "name")) {
      IP_ERR(KVO_ERR_PARSE, kRowError);
      return KVO_ERR_PARSE;
    }
    if (++n > IP_DICT_ATTRIB_MAX_ENUMS) {
      IP_ERRF(KVO_ERR_LIMIT, "More than %d values in an Enum attribute", IP_DICT_ATTRIB_MAX_ENUMS);
      return KVO_ERR_LIMIT;
    }
  }
  if (n == 0) {
    IP_ERR(KVO_ERR_PARSE, kRowError);
    return KVO_ERR_PARSE;
  }
  row->enums = static_cast<ipDictAttribEnum*>(kvoCalloc(sizeof(ipDictAttribEnum) * n, kEnumTag));
  if (!row->enums) return kvoErrorCode();
  for (ezxml* v = ezxml_child(element, "Value"); v && row->enumCount < n; v = v->next) {
    ipDictAttribEnum* e = &row->enums[row->enumCount++];
    e->selected = ezxml_attr(v, "selected") != nullptr;
    int rc = setText(&e->name, ezxml_attr(v, "name"));
    if (rc == 0) rc = textToValue(doc, type, v->txt, true, &e->value);
    if (rc != 0) return rc;
  }
  *valueType = type;
  return 0;
}

// The element of the kind whose "name" attribute is typeName, or null. A type name equal to
// the kind selects a lone set: that is the name ipDictAttribsGetValidTypes offers for it.
ezxml* findSet(ezxml* first, const char* kind, const char* typeName) {
  for (ezxml* e = first; e; e = e->next) {
    const char* name = ezxml_attr(e, "name");
    if (name && strcmp(name, typeName) == 0) return e;
  }
  if (first && !first->next && strcmp(typeName, kind) == 0) return first;
  return nullptr;
}

ipDictAttrib* rowAt(const ipDictAttrib* rows, int32_t index) {
  if (!rows || index < 0) return nullptr;
  return const_cast<ipDictAttrib*>(&rows[index]);
}

ipDictAttribEnum* enumAt(const ipDictAttrib* rows, int32_t index, int32_t position) {
  ipDictAttrib* row = rowAt(rows, index);
  if (!row || position < 0 || position >= row->enumCount || !row->enums) return nullptr;
  return &row->enums[position];
}

// True when an enumerator's value equals a row's value text, compared by the value's type.
bool enumMatches(const IPObj* value, const char* text) {
  switch (value->type) {
    case IP_NAME:
      return strcmp(ipNameGetStr(value->u.name), text) == 0;
    case IP_STRING: {
      const IPSTRING* s = value->u.string;
      size_t n = strlen(text);
      return s && s->length == n && (n == 0 || memcmp(s->bytes, text, n) == 0);
    }
    case IP_BOOL:
    case IP_INT:
      return value->u.i == readInt(text);
    case IP_REAL:
      return value->u.r == readReal(text);
    default:
      return false;
  }
}

}  // namespace

// ---- building ----

ipDictAttrib* ipDictGetAttribsArray(IPDoc* doc, IPDict* dict, int32_t* count, ezxml* section,
                                    const char* kind, const char* typeName, const char* defaultName) {
  if (!doc || !dict || !section || !kind) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "ipDictGetAttribsArray");
    return nullptr;
  }
  if (!typeName) {
    // An optional key: its absence (error 34) just means "no type name".
    IPObj* stored = ipDictGet(dict, kTypeNameKey, IP_NAME);
    if (stored) typeName = ipNameGetStr(stored->u.name);
  }
  ezxml* first = ezxml_child(section, kind);
  ezxml* set;
  if (typeName) {
    set = findSet(first, kind, typeName);
    if (!set) return nullptr;
  } else {
    if (!first) {
      IP_ERR(KVO_ERR_PARSE, "ipDictGetAttribsArray");
      return nullptr;
    }
    set = first;
  }
  int32_t n = 0;
  for (ezxml* c = set->child; c; c = c->ordered) {
    if (++n > IP_DICT_ATTRIB_MAX_ROWS) {
      IP_ERRF(KVO_ERR_LIMIT, "More than %d attributes in one attribute set", IP_DICT_ATTRIB_MAX_ROWS);
      return nullptr;
    }
  }
  if (n == 0) return nullptr;
  ipDictAttrib* rows = static_cast<ipDictAttrib*>(kvoCalloc(sizeof(ipDictAttrib) * n, kRowsTag));
  if (!rows) return nullptr;
  int32_t i = 0;
  for (ezxml* c = set->child; c && i < n; c = c->ordered, i++) {
    if (ipDictAttribsAddRow(rows, doc, dict, c, i, defaultName) != 0) {
      ipDictAttribsFree(rows, n);
      return nullptr;
    }
  }
  if (count) *count = n;
  return rows;
}

int ipDictAttribsAddRow(ipDictAttrib* rows, IPDoc* doc, IPDict* dict, ezxml* child, int32_t index,
                        const char* defaultName) {
  ipDictAttrib* row = rowAt(rows, index);
  if (!row || !child) {
    IP_ERR(KVO_ERR_MISSING_ARGS, kRowError);
    return KVO_ERR_MISSING_ARGS;
  }
  const char* displayName = ezxml_attr(child, "name");
  if (!displayName) {
    IP_ERR(KVO_ERR_PARSE, kRowError);
    return KVO_ERR_PARSE;
  }
  uint8_t type = typeOfWord(child->name);
  if (type == 0) return 0;
  const char* key = ezxml_attr(child, "key");
  if (!key) {
    IP_ERRF(KVO_ERR_PARSE, "Attribute '%s' has no 'key' in the XML description", displayName);
    return KVO_ERR_PARSE;
  }
  if (type == kEnumType) {
    int rc = buildEnums(row, doc, child, &type);
    if (rc != 0) return rc;
  }
  // The dictionary's own value wins; a whole number stands for a Float.
  IPObj* current = dict ? ipDictGet(dict, key, type) : nullptr;
  if (!current && dict && type == IP_REAL) current = ipDictGet(dict, key, IP_INT);
  if (current) return ipDictAttribsSetFromValue(rows, key, current, displayName, index);

  row->type = type;
  int rc = setText(&row->key, key);
  if (rc == 0) rc = setText(&row->name, displayName);
  if (rc != 0) return rc;
  if (row->enums) {
    ezxml* chosen = selectedValue(child, true);
    return chosen ? setText(&row->value, chosen->txt) : 0;
  }
  const char* text = child->txt ? child->txt : "";
  if (type == IP_NAME && !*text) text = defaultName;
  return setText(&row->value, text);
}

int ipDictAttribsSetFromValue(ipDictAttrib* rows, const char* key, const IPObj* value, const char* name,
                              int32_t index) {
  ipDictAttrib* row = rowAt(rows, index);
  if (!row || !value) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "ipDictAttribsSetFromValue");
    return KVO_ERR_MISSING_ARGS;
  }
  int rc = setText(&row->key, key);
  if (rc == 0) rc = setText(&row->name, name);
  if (rc == 0) rc = setValueText(row, value, IP_DICT_ATTRIB_MAX_STRING, true);
  if (rc != 0) return rc;
  row->type = value->type;
  return 0;
}

void ipDictAttribsFree(ipDictAttrib* rows, int32_t count) {
  if (!rows) return;
  for (int32_t i = 0; i < count; i++) {
    ipDictAttrib* row = &rows[i];
    free(row->key);
    free(row->value);
    free(row->name);
    for (int32_t j = 0; row->enums && j < row->enumCount; j++) free(row->enums[j].name);
    free(row->enums);
  }
  free(rows);
}

// ---- new dictionaries ----

int ipDictAttribsAddKey(IPDoc* doc, IPDict* dict, ezxml* child, const char* defaultName) {
  if (!doc || !dict || !child) {
    IP_ERR(KVO_ERR_MISSING_ARGS, kCreateError);
    return KVO_ERR_MISSING_ARGS;
  }
  uint8_t type = typeOfWord(child->name);
  if (type == 0) return 0;
  const char* key = ezxml_attr(child, "key");
  if (!key) {
    const char* shown = ezxml_attr(child, "name");
    IP_ERRF(KVO_ERR_PARSE, "Attribute '%s' has no 'key' in the XML description", shown ? shown : child->name);
    return KVO_ERR_PARSE;
  }
  const char* text = child->txt;
  if (type == kEnumType) {
    const char* typeWord = ezxml_attr(child, "type");
    ezxml* chosen = selectedValue(child, false);
    if (!typeWord || !ezxml_child(child, "Value") || !chosen) {
      IP_ERR(KVO_ERR_PARSE, kCreateError);
      return KVO_ERR_PARSE;
    }
    // An Enum of an unknown value type is a malformed description, as when listing rows.
    type = typeOfWord(typeWord);
    if (type == 0 || type == kEnumType) {
      IP_ERR(KVO_ERR_TYPE_CHECK, kCreateError);
      return KVO_ERR_TYPE_CHECK;
    }
    text = chosen->txt;
  } else if (type == IP_NAME && (!text || !*text) && defaultName) {
    text = defaultName;
  }
  IPName* name = ipNameFromStr(key);
  if (!name) return kvoErrorCode();
  IPObj value;
  int rc = textToValue(doc, type, text, false, &value);
  if (rc == 0) rc = ipDictPut(dict, name, &value);
  return rc;
}

IPDict* ipKestuDictCreateFromXML(IPDoc* doc, const char* kind, ezxml* section, const char* defaultName) {
  if (!doc || !kind || !section) {
    IP_ERR(KVO_ERR_MISSING_ARGS, kCreateError);
    return nullptr;
  }
  ezxml* set = ezxml_child(section, kind);
  if (!set) {
    IP_ERR(KVO_ERR_PARSE, kCreateError);
    return nullptr;
  }
  IPDict* dict = ipDictCreate(doc);
  if (!dict) return nullptr;
  int32_t n = 0;
  for (ezxml* c = set->child; c; c = c->ordered) {
    if (++n > IP_DICT_ATTRIB_MAX_ROWS) {
      IP_ERRF(KVO_ERR_LIMIT, "More than %d attributes in one attribute set", IP_DICT_ATTRIB_MAX_ROWS);
      return nullptr;
    }
    if (ipDictAttribsAddKey(doc, dict, c, defaultName) != 0) return nullptr;
  }
  return dict;
}

// ---- type names ----

const char** ipDictAttribsGetValidTypes(const char* kind, ezxml* section, IPDict* dict, int32_t* count,
                                        int32_t* selected) {
  ezxml* first = (kind && section) ? ezxml_child(section, kind) : nullptr;
  if (!first) {
    IP_ERR(KVO_ERR_INVALID_DATA, "Your product.xml file has an invalid/missing Attributes dictionary section");
    return nullptr;
  }
  int32_t n = 0;
  for (ezxml* e = first; e; e = e->next) {
    if (++n > IP_DICT_ATTRIB_MAX_ROWS) {
      IP_ERRF(KVO_ERR_LIMIT, "More than %d attribute sets", IP_DICT_ATTRIB_MAX_ROWS);
      return nullptr;
    }
  }
  const char** list = static_cast<const char**>(kvoMalloc(sizeof(const char*) * n, "ipDictAttribsGetValidTypes"));
  if (!list) return nullptr;
  if (n == 1) {
    list[0] = kind;
  } else {
    int32_t i = 0;
    for (ezxml* e = first; e && i < n; e = e->next) {
      const char* name = ezxml_attr(e, "name");
      if (!name || !*name) {
        IP_ERR(KVO_ERR_PARSE, "'name' attribute missing from XML tag");
        free(list);
        return nullptr;
      }
      list[i++] = name;
    }
  }
  int32_t chosen = 0;
  IPObj* stored = dict ? ipDictGet(dict, kTypeNameKey, IP_NAME) : nullptr;
  if (stored) {
    const char* typeName = ipNameGetStr(stored->u.name);
    for (int32_t i = 0; i < n; i++) {
      if (strcmp(list[i], typeName) == 0) {
        chosen = i;
        break;
      }
    }
  }
  if (count) *count = n;
  if (selected) *selected = chosen;
  return list;
}

// ---- row access ----

const char* ipDictAttribsGetKey(const ipDictAttrib* rows, int32_t index) {
  const ipDictAttrib* row = rowAt(rows, index);
  return row ? row->key : nullptr;
}

const char* ipDictAttribsGetName(const ipDictAttrib* rows, int32_t index) {
  const ipDictAttrib* row = rowAt(rows, index);
  return row ? row->name : nullptr;
}

int ipDictAttribsGetType(const ipDictAttrib* rows, int32_t index) {
  const ipDictAttrib* row = rowAt(rows, index);
  return row ? row->type : 0;
}

int32_t ipDictAttribsGetEnumCount(const ipDictAttrib* rows, int32_t index) {
  const ipDictAttrib* row = rowAt(rows, index);
  return row ? row->enumCount : 0;
}

const char* ipDictAttribsGetEnumName(const ipDictAttrib* rows, int32_t index, int32_t position) {
  const ipDictAttribEnum* e = enumAt(rows, index, position);
  return e ? e->name : nullptr;
}

int ipDictAttribsSetKey(ipDictAttrib* rows, int32_t index, const char* text) {
  ipDictAttrib* row = rowAt(rows, index);
  return row ? setText(&row->key, text) : 0;
}

int ipDictAttribsSetValue(ipDictAttrib* rows, int32_t index, const char* text) {
  ipDictAttrib* row = rowAt(rows, index);
  return row ? setText(&row->value, text) : 0;
}

int ipDictAttribsSetName(ipDictAttrib* rows, int32_t index, const char* text) {
  ipDictAttrib* row = rowAt(rows, index);
  return row ? setText(&row->name, text) : 0;
}

int ipDictAttribsSetEnumName(ipDictAttrib* rows, int32_t index, int32_t position, const char* text) {
  ipDictAttribEnum* e = enumAt(rows, index, position);
  return e ? setText(&e->name, text) : 0;
}

int ipDictAttribsSelectEnum(ipDictAttrib* rows, const char* displayName, int32_t index) {
  ipDictAttrib* row = rowAt(rows, index);
  for (int32_t i = 0; row && displayName && i < row->enumCount; i++) {
    const ipDictAttribEnum* e = &row->enums[i];
    if (e->name && strcmp(e->name, displayName) == 0) return setValueText(row, &e->value, UINT32_MAX, false);
  }
  // A name the row does not offer must not read as success.
  IP_ERRF(KVO_ERR_INVALID_ARG, "No value '%s' for this attribute", displayName ? displayName : "");
  return KVO_ERR_INVALID_ARG;
}

const char* ipDictAttribsDisplayValue(const ipDictAttrib* rows, int32_t index) {
  const ipDictAttrib* row = rowAt(rows, index);
  if (!row) return nullptr;
  if (!row->value) return nullptr;
  for (int32_t i = 0; i < row->enumCount; i++) {
    const ipDictAttribEnum* e = &row->enums[i];
    if (enumMatches(&e->value, row->value)) return e->name;
  }
  return row->value;
}

// ---- writing back ----

int ipDictAttribsApply(IPDoc* doc, IPDict* dict, ipDictAttrib* rows, int32_t count, const char* parentKey,
                       IPDict* parentDict, const char* typeName) {
  if (!doc || !dict || (count > 0 && !rows)) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "ipDictAttribsApply");
    return KVO_ERR_MISSING_ARGS;
  }
  int rc;
  if (parentDict && parentKey && !ipDictGet(parentDict, parentKey, IP_DICT)) {
    if ((rc = ipDictPutDict(parentDict, parentKey, dict)) != 0) return rc;
  }
  if (typeName) {
    IPObj v;
    IPName* key = ipNameFromStr(kTypeNameKey);
    if (!key) return kvoErrorCode();
    if ((rc = makeName(typeName, &v)) != 0 || (rc = ipDictPut(dict, key, &v)) != 0) return rc;
  }
  for (int32_t i = 0; i < count; i++) {
    const ipDictAttrib* row = &rows[i];
    // No value text (an Enum with nothing chosen, a long string not shown): keep what the
    // dictionary holds rather than write an empty value over it.
    if (!row->key || !row->value) continue;
    IPObj v;
    switch (row->type) {
      case IP_NAME:
        rc = makeName(row->value, &v);
        break;
      case IP_STRING:
        rc = makeString(doc, row->value, &v);
        break;
      case IP_BOOL:
        ipObjSetBool(strcmp(row->value, "True") == 0, &v);
        rc = 0;
        break;
      case IP_INT:
        ipObjSetInt(readInt(row->value), &v);
        rc = 0;
        break;
      case IP_REAL:
        ipObjSetReal(readReal(row->value), &v);
        rc = 0;
        break;
      default:
        continue;
    }
    if (rc != 0) return rc;
    IPName* key = ipNameFromStr(row->key);
    if (!key) return kvoErrorCode();
    if ((rc = ipDictPut(dict, key, &v)) != 0) return rc;
  }
  return 0;
}
