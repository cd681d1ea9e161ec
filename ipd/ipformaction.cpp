// Form actions (see ipformaction.h).
#include "ipd/ipformaction.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/file.h"
#include "global/kvoMalloc.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipformextract.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"

namespace {

// Bounds the walks over links taken from the document: Parent chains, nested target arrays and
// Next chains. A document whose links form a loop therefore ends the walk instead of hanging it.
constexpr int kMaxDepth = 64;

// Equal pointers match, and so do two dictionaries with the same nonzero reference. A reference of
// 0 never matches by number, so such dictionaries match by pointer alone.
bool sameDict(const IPDict* a, const IPDict* b) {
  return a == b || (a && b && ipDictGetRef(a) && ipDictGetRef(a) == ipDictGetRef(b));
}

// The length comes from the string object, so zero bytes inside it are kept. Anything but a string
// gives empty bytes, so a caller that must tell the two apart has to check the type itself.
std::string bytesOf(const IPObj* v) {
  if (!v || v->type != IP_STRING || !v->u.string) return std::string();
  return std::string(reinterpret_cast<const char*>(v->u.string->bytes), v->u.string->length);
}

// The text is measured with strlen, so it must be zero-terminated. The string object is made in
// the document's object arena.
int putBytes(IPDoc* doc, IPDict* d, const char* key, const char* text) {
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(doc), text, static_cast<uint32_t>(strlen(text)));
  if (!s) return ipdm::errOr(4);
  IPObj v;
  return ipdm::put(d, key, ipObjSetString(s, &v));
}

// The nearest value of the key along the Parent chain.
IPObj* inheritedValue(IPDict* d, const char* key) {
  // The dictionary itself is the first step, so at most 64 dictionaries are looked at. The first
  // one holding the key ends the search, whatever the type of its value; callers check the type.
  for (int depth = 0; d && depth < kMaxDepth; depth++) {
    if (IPObj* v = ipdm::probeQuiet(d, key)) return v;
    d = ipdm::probeQuietDict(d, "Parent");
  }
  kvoClearError();
  return nullptr;
}

// The field name of the record as bytes: its own name, else the nearest T.
std::string recordName(IPAcroForm* r) {
  // ownName goes with a length and is not read as a C string. ipFieldGetName returns a heap copy,
  // which has to be freed here.
  if (r->ownName && r->ownNameLength > 0) return std::string(r->ownName, static_cast<size_t>(r->ownNameLength));
  char* t = ipFieldGetName(r->widget);
  std::string out = t ? t : "";
  free(t);
  return out;
}

// The position in the table plus one is the action type, so the order of the names is tied to the
// IP_ACTION_ constants: "ResetForm" at index 2 gives 3. No S gives IP_ACTION_NONE, an unlisted S
// gives IP_ACTION_OTHER.
int32_t kindOfS(IPDict* a) {
  const char* s = a ? ipdm::nameOf(a, "S") : nullptr;
  if (!s) return IP_ACTION_NONE;
  static const char* const names[] = {"SubmitForm", "ImportData", "ResetForm", "Hide", "JavaScript"};
  for (int i = 0; i < 5; i++)
    if (!strcmp(s, names[i])) return i + 1;
  return IP_ACTION_OTHER;
}

// Fields and Flags bit 1 of the record's action.
IPArray* selection(IPAcroForm* r, int* exclude) {
  // The exclude flag is written on every path, 0 when there is no action or no integer Flags. The
  // result may be null, and callers differ on what an empty selection means: the reset then looks
  // at the flag, while the exports take all fields.
  IPDict* a = ipAcroFormGetActionDict(r);
  IPObj* flags = a ? ipdm::probeQuiet(a, "Flags") : nullptr;
  *exclude = flags && flags->type == IP_INT ? (flags->u.i & 1) : 0;
  IPArray* fields = a ? ipdm::probeQuietArray(a, "Fields") : nullptr;
  kvoClearError();
  return fields;
}

}  // namespace

// The dictionary found is cached in the record. A missing A is not remembered as such: the type
// becomes IP_ACTION_NONE and the next call probes the widget again.
IPDict* ipAcroFormGetActionDict(IPAcroForm* r) {
  if (!r) return nullptr;
  if (r->actionDict) return r->actionDict;
  r->actionDict = r->widget ? ipdm::probeQuietDict(r->widget, "A") : nullptr;
  kvoClearError();
  if (!r->actionDict) r->actionType = IP_ACTION_NONE;
  return r->actionDict;
}

// A type of -1 means not worked out yet. IP_ACTION_NONE beside a cached dictionary is not trusted
// either, since ipAcroFormGetActionDict can fill in the dictionary without setting the type.
int32_t ipAcroFormGetActionType(IPAcroForm* r) {
  if (!r) return IP_ACTION_NONE;
  if (r->actionType != -1 && !(r->actionType == IP_ACTION_NONE && r->actionDict)) return r->actionType;
  IPDict* a = ipAcroFormGetActionDict(r);
  r->actionType = kindOfS(a);
  // An action without S counts as no action. Dropping the dictionary makes the pair consistent, so
  // the next call returns the cached type at once.
  if (r->actionType == IP_ACTION_NONE) r->actionDict = nullptr;
  return r->actionType;
}

// Gives 0 for a record without a submit action and 1 when no format bit is set. These are the
// numbers ipAcroFormAddSubmitAction takes, so both mappings must change together.
int32_t ipAcroFormGetSubmitFormat(IPAcroForm* r) {
  if (ipAcroFormGetActionType(r) != IP_ACTION_SUBMIT) return 0;
  IPObj* f = ipdm::probeQuiet(r->actionDict, "Flags");
  if (!f || f->type != IP_INT) return 1;
  // The order of the tests decides when several bits are set: 0x100 wins over 0x20, and 0x20 over
  // 4. Flags of 0x24 therefore gives 2, not 3.
  if (f->u.i & 0x100) return 4;
  if (f->u.i & 0x20) return 2;
  if (f->u.i & 4) return 3;
  return 1;
}

// The address sits two levels down: F of the action is a file specification dictionary, whose own
// F is the string. The result is the object held there, not a copy.
IPObj* ipAcroFormGetSubmitURLString(IPAcroForm* r) {
  if (ipAcroFormGetActionType(r) != IP_ACTION_SUBMIT) return nullptr;
  IPDict* fs = ipdm::probeQuietDict(r->actionDict, "F");
  IPObj* f = fs ? ipdm::probeQuiet(fs, "F") : nullptr;
  kvoClearError();
  return f && f->type == IP_STRING ? f : nullptr;
}

char16_t* ipAcroFormGetSubmitURL(IPAcroForm* r) {
  std::string b = bytesOf(ipAcroFormGetSubmitURLString(r));
  if (b.empty()) return nullptr;
  auto* out = static_cast<char16_t*>(kvoMalloc((b.size() + 1) * sizeof(char16_t), "ipAcroFormGetSubmitURL"));
  if (!out) return nullptr;
  // Each byte becomes one UTF-16 unit without any decoding. The cast to unsigned char prevents
  // sign extension: byte 0xE9 becomes 0x00E9 and not 0xFFE9.
  for (size_t i = 0; i < b.size(); i++) out[i] = static_cast<unsigned char>(b[i]);
  out[b.size()] = 0;
  return out;
}

// The byte form of ipAcroFormGetSubmitURL: a heap copy the caller frees, or null when the address
// is missing or empty.
char* ipAcroFormGetSubmitURLStr(IPAcroForm* r) {
  std::string b = bytesOf(ipAcroFormGetSubmitURLString(r));
  return b.empty() ? nullptr : strdup(b.c_str());
}

// Unlike the address getters, an empty file name comes back as an empty string and not as null.
// ipAcroFormExecuteImportAction thus reports a missing file specification and an unusable name
// with different messages.
char* ipAcroFormGetImportFile(IPAcroForm* r) {
  if (ipAcroFormGetActionType(r) != IP_ACTION_IMPORT) return nullptr;
  IPDict* fs = ipdm::probeQuietDict(r->actionDict, "F");
  IPObj* f = fs ? ipdm::probeQuiet(fs, "F") : nullptr;
  kvoClearError();
  std::string b = bytesOf(f);
  return f && f->type == IP_STRING ? strdup(b.c_str()) : nullptr;
}

// Serves submit and reset actions alike; kind says which one the record must have. Null can mean
// the wrong kind, no usable entry or a failed allocation. The exclude flag is still set when the
// action matches but lists nothing, so callers should read it even then.
ResetFieldEntry* ipAcroFormGetResetWidgetArray(IPAcroForm* r, int32_t* count, int* exclude, int32_t kind) {
  if (count) *count = 0;
  if (exclude) *exclude = 0;
  if (!r || ipAcroFormGetActionType(r) != kind) return nullptr;
  int ex = 0;
  IPArray* fields = selection(r, &ex);
  if (exclude) *exclude = ex;
  std::vector<ResetFieldEntry> out;
  for (int32_t i = 0; fields && i < ipArrayGetCount(fields); i++) {
    IPObj* item = ipArrayGet(fields, i);
    kvoClearError();
    ResetFieldEntry e{};
    if (item && item->type == IP_STRING) {
      // Names longer than the entry's buffer are cut to fit, always with a closing zero.
      snprintf(e.name, sizeof e.name, "%s", bytesOf(item).c_str());
    } else if (item && item->type == IP_DICT) {
      e.item.dict = item->u.dict;
    } else {
      // Items that are neither strings nor dictionaries are left out, so the count can be smaller
      // than the length of Fields.
      continue;
    }
    out.push_back(e);
  }
  if (out.empty()) return nullptr;
  auto* a = static_cast<ResetFieldEntry*>(kvoMalloc(out.size() * sizeof(ResetFieldEntry), "ipAcroFormGetResetWidgetArray"));
  if (!a) return nullptr;
  memcpy(a, out.data(), out.size() * sizeof(ResetFieldEntry));
  if (count) *count = static_cast<int32_t>(out.size());
  return a;
}

ResetFieldEntry* ipAcroFormGetSubmitFields(IPAcroForm* r, int32_t* count, int* exclude) {
  return ipAcroFormGetResetWidgetArray(r, count, exclude, IP_ACTION_SUBMIT);
}

ResetFieldEntry* ipAcroFormGetResetFields(IPAcroForm* r, int32_t* count, int* exclude) {
  return ipAcroFormGetResetWidgetArray(r, count, exclude, IP_ACTION_RESET);
}

// Lists the fields of the whole document page by page, then sorts them by name. Push buttons are
// included only when withPush is exactly 1.
ResetFieldEntry* ipAcroFormGetDocResetWidgetArray(IPDoc* doc, int32_t* count, int withPush) {
  if (count) *count = 0;
  if (!doc) return nullptr;
  std::vector<ResetFieldEntry> out;
  int32_t pages = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < pages; i++) {
    IPPage* page = ipDocGetPage(doc, i);
    kvoClearError();
    if (!page) continue;
    for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r)) {
      bool push = r->kind == IP_FIELD_BUTTON && (r->flags & IP_FF_PUSHBUTTON);
      if (push && withPush != 1) continue;
      ResetFieldEntry e{};
      // The name as text (UTF-8): a UTF-16 name's bytes hold zeros and would end at its mark.
      e.fromParent = r->ownName && r->ownName[0] ? 0 : 1;
      if (char* t = ipAcroFormGetFieldName(r)) {
        snprintf(e.name, sizeof e.name, "%s", t);
        free(t);
      }
      // A reference number is stored here, whereas ipAcroFormGetResetWidgetArray stores a
      // dictionary pointer in item. The reader of an entry must know which function made it. A
      // number also stays usable after the page is released below.
      e.item.ref = ipDictGetRef(r->widget);
      out.push_back(e);
    }
    ipPageRelease(page);
  }
  if (out.empty()) return nullptr;
  // The stable sort keeps widgets of the same name, such as the buttons of one radio group, in
  // page and list order.
  std::stable_sort(out.begin(), out.end(), [](const ResetFieldEntry& a, const ResetFieldEntry& b) {
    return strcmp(a.name, b.name) < 0;  // strcmp compares as unsigned bytes
  });
  auto* a = static_cast<ResetFieldEntry*>(kvoMalloc(out.size() * sizeof(ResetFieldEntry), "ipAcroFormGetDocResetWidgetArray"));
  if (!a) return nullptr;
  memcpy(a, out.data(), out.size() * sizeof(ResetFieldEntry));
  if (count) *count = static_cast<int32_t>(out.size());
  return a;
}

// Gives the nearest T alone, not a dotted path: a widget with T "b" under a parent with T "a"
// yields "b". A nearest T that is not a string gives null without looking further up. The caller
// frees the copy.
char* ipFieldGetName(IPDict* dict) {
  IPObj* t = inheritedValue(dict, "T");
  if (!t || t->type != IP_STRING) return nullptr;
  return strdup(bytesOf(t).c_str());
}

// Compares with the same name that recordName builds, byte for byte. Where several widgets share a
// name, the first in the page's list is returned.
IPAcroForm* ipPageFindAcroFormByName(IPPage* page, const char* name) {
  if (!page || !name) return nullptr;
  for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r))
    if (recordName(r) == name) return r;
  return nullptr;
}

IPAcroForm* ipPageFindAcroFormByDict(IPPage* page, IPDict* dict) {
  if (!page || !dict) return nullptr;
  for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r))
    if (sameDict(r->widget, dict)) return r;
  return nullptr;
}

int ipAcroFormRemoveAction(IPDoc* doc, IPAcroForm* r) {
  if (!doc) {
    IP_ERR(24, "Document invalid for Remove Action");
    return 24;
  }
  if (!r || !r->widget) {
    IP_ERR(24, "Form element invalid for Remove Action");
    return 24;
  }
  // Only the widget's A entry goes; the action object is not touched. The cached type and
  // dictionary are reset together so that the getters do not hand out the removed action.
  ipdm::remove(r->widget, "A");
  r->actionType = IP_ACTION_NONE;
  r->actionDict = nullptr;
  return 0;
}

// Null names means all fields: Fields is left empty and Flags is set to 1, which reads as "all
// except none". Given names leave Flags alone, so the list is one of fields to include.
int ipActionSetFields(IPDoc* doc, IPDict* action, const ResetFieldEntry* names, int32_t count) {
  if (!doc || !action) return 24;
  IPArray* fields = ipArrayCreate(doc, 0);
  if (!fields) return ipdm::errOr(4);
  if (names) {
    for (int32_t i = 0; i < count; i++) {
      // At most 511 bytes of a name are read, so the scan stops there even if no closing zero is
      // found.
      IPSTRING* s = ipStringCreate(ipDocGetObjArena(doc), names[i].name, static_cast<uint32_t>(strnlen(names[i].name, 511)));
      IPObj v;
      if (!s || ipArrayAppend(fields, ipObjSetString(s, &v))) return ipdm::errOr(4);
    }
  } else if (int rc = ipdm::putInt(action, "Flags", 1)) {
    return rc;
  }
  return ipdm::putArray(action, "Fields", fields);
}

int ipAcroFormAddResetAction(IPDoc* doc, IPAcroForm* r, const ResetFieldEntry* names, int32_t count) {
  if (!doc || !r || !r->widget) return 24;
  IPDict* a = ipDocNewDictObj(doc);
  if (!a || ipdm::putName(a, "S", "ResetForm")) return ipdm::errOr(4);
  if (int rc = ipActionSetFields(doc, a, names, count)) return rc;
  // The action is attached to the widget only once it is complete. A failure before this leaves
  // the widget's former A entry and the cached action as they were.
  if (int rc = ipdm::putRef(r->widget, "A", ipDictGetRef(a))) return rc;
  r->actionType = IP_ACTION_RESET;
  r->actionDict = a;
  return 0;
}

int ipAcroFormAddImportAction(IPDoc* doc, IPAcroForm* r, const char* fileName) {
  if (!doc || !r || !r->widget || !fileName) return 24;
  IPDict* a = ipDocNewDictObj(doc);
  IPDict* fs = a ? ipDocNewDictObj(doc) : nullptr;
  // The chain stops at the first failure, and linking the action to the widget comes last, so a
  // half-built action is never attached. fs is null when either dictionary could not be made, so
  // the one test covers both.
  if (!fs || ipdm::putName(a, "S", "ImportData") || ipdm::putName(fs, "Type", "Filespec") ||
      putBytes(doc, fs, "F", fileName) || ipdm::putRef(a, "F", ipDictGetRef(fs)) ||
      ipdm::putRef(r->widget, "A", ipDictGetRef(a)))
    return ipdm::errOr(4);
  r->actionType = IP_ACTION_IMPORT;
  r->actionDict = a;
  return 0;
}

int ipAcroFormAddSubmitAction(IPDoc* doc, IPAcroForm* r, int32_t format, const char* address,
                              const ResetFieldEntry* names, int32_t count) {
  if (!doc) {
    IP_ERR(24, "Document invalid for add Submit Action");
    return 24;
  }
  if (!r || !r->widget) {
    IP_ERR(24, "Form element invalid for add Submit Action");
    return 24;
  }
  if (!address || !*address) {
    IP_ERR(24, "url invalid for add Submit Action");
    return 24;
  }
  IPDict* a = ipDocNewDictObj(doc);
  if (!a || ipdm::putName(a, "S", "SubmitForm")) return ipdm::errOr(4);
  if (int rc = ipActionSetFields(doc, a, names, count)) return rc;
  // ipActionSetFields may already have set Flags to 1, so the value is read back and the format
  // bit added to it. With null names and format 2 the result is 0x21. Format 1, like an unknown
  // format, adds no bit.
  IPObj* f = ipdm::probeQuiet(a, "Flags");
  int32_t flags = f && f->type == IP_INT ? f->u.i : 0;
  flags |= format == 2 ? 0x20 : format == 3 ? 4 : format == 4 ? 0x100 : 0;
  IPDict* fs = ipDocNewDictObj(doc);
  if (!fs || ipdm::putInt(a, "Flags", flags) || ipdm::putName(fs, "FS", "URL") || putBytes(doc, fs, "F", address) ||
      ipdm::putRef(a, "F", ipDictGetRef(fs)) || ipdm::putRef(r->widget, "A", ipDictGetRef(a)))
    return ipdm::errOr(4);
  r->actionType = IP_ACTION_SUBMIT;
  r->actionDict = a;
  return 0;
}

// Writes the value into the widget's dictionary only. The record's cached text, index or state
// stays old until ipAcroFormRefreshValue is called, as ipAcroFormResetWidget does.
int ipAcroFormSetValueObj(IPDoc* doc, IPAcroForm* r, IPObj* value, int fromDefault) {
  (void)fromDefault;
  if (!doc || !r || !r->widget) return KVO_ERR_MISSING_ARGS;
  IPDict* w = r->widget;
  bool button = r->kind == IP_FIELD_BUTTON;
  bool radio = button && (r->flags & IP_FF_RADIO);
  if (!value || value->type == IP_NULL) {
    ipdm::remove(w, "V");
    // Without AS, a later refresh of a check box falls back to an inherited V and then to
    // offState. A radio button gets an explicit Off instead, so it does not pick up the V of its
    // group.
    if (button && !radio && !(r->flags & IP_FF_PUSHBUTTON)) ipdm::remove(w, "AS");
    if (radio)
      if (int rc = ipdm::putName(w, "AS", "Off")) return rc;
    r->changed = 1;
    return 0;
  }
  bool listBox = r->kind == IP_FIELD_CHOICE && !(r->flags & IP_FF_COMBO);
  // Only an array meant for a list box needs the index handling below. Other values are stored as
  // given, and a button also gets the value as AS so that its appearance follows.
  if (value->type != IP_ARRAY || !listBox) {
    if (int rc = ipdm::put(w, "V", value)) return rc;
    if (button)
      if (int rc = ipdm::put(w, "AS", value)) return rc;
    r->changed = 1;
    return 0;
  }
  IPArray* a = value->u.array;
  IPObj* first = ipArrayGetCount(a) > 0 ? ipArrayGet(a, 0) : nullptr;
  if (first && first->type == IP_INT) {
    if (int rc = ipdm::put(w, "I", value)) return rc;
    ipdm::remove(w, "V");
  } else if (first && first->type == IP_STRING) {
    IPArray* indexes = ipArrayCreate(doc, 0);
    if (!indexes) return ipdm::errOr(4);
    for (int32_t i = 0; i < ipArrayGetCount(a); i++) {
      IPObj* e = ipArrayGet(a, i);
      if (!e || e->type != IP_STRING) {
        IP_ERR(35, "Unexpected value type in form values array");
        return 35;
      }
      std::string want = bytesOf(e);
      int32_t found = -1;
      // The field's Opt is preferred, and the widget's own is used when the field has none.
      IPArray* opt = ipdm::probeQuietArray(r->field ? r->field : w, "Opt");
      if (!opt) opt = ipdm::probeQuietArray(w, "Opt");
      for (int32_t k = 0; opt && k < ipArrayGetCount(opt) && found < 0; k++) {
        IPObj* o = ipArrayGet(opt, k);
        // An option is either a plain string or an array whose first element is the export value.
        // The match is made on the export value, not on the text shown.
        IPObj* exportValue = o && o->type == IP_ARRAY && ipArrayGetCount(o->u.array) > 0 ? ipArrayGet(o->u.array, 0) : o;
        if (bytesOf(exportValue) == want) found = k;
      }
      kvoClearError();
      if (found < 0) {
        IP_ERR(3, "Unable to locate matching value in form values array");
        return 3;
      }
      IPObj v;
      ipArrayAppend(indexes, ipObjSetInt(found, &v));
    }
    if (ipdm::put(w, "V", value) || ipdm::putArray(w, "I", indexes)) return ipdm::errOr(4);
  }
  r->changed = 1;
  return 0;
}

// Reads the widget's dictionary back into the record's cached state, so it must follow a change of
// the dictionary. Kinds without a case here are left as they are and still return 0.
int ipAcroFormRefreshValue(IPPage* page, IPAcroForm* r) {
  if (!page || !r || !r->widget) return KVO_ERR_MISSING_ARGS;
  switch (r->kind) {
    case IP_FIELD_TEXT: {
      free(r->valueText);
      // Cleared at once so that the record does not keep a freed pointer if the allocation below
      // fails.
      r->valueText = nullptr;
      IPObj* v = ipFieldGetValueString(r->widget);
      std::u16string text;
      if (v && v->type == IP_STRING && v->u.string) {
        char16_t* decoded = ipString2ichar(v->u.string);
        for (char16_t* p = decoded; p && *p; p++) {
          text.push_back(*p);
          // A lone carriage return gets a line feed added, while an existing pair is kept: "a\rb"
          // becomes "a\r\nb". Reading p[1] is within bounds because the text ends with a zero.
          if (*p == u'\r' && p[1] != u'\n') text.push_back(u'\n');
        }
        free(decoded);
      }
      auto* out = static_cast<char16_t*>(kvoMalloc((text.size() + 1) * sizeof(char16_t), "ipAcroFormRefreshValue"));
      if (!out) return ipdm::errOr(4);
      memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
      r->valueText = out;
      break;
    }
    case IP_FIELD_CHOICE:
      r->selectedIndex = ipFieldGetValueIndex(r->widget, r);
      if (r->selectedIndex < 0) r->selectedIndex = ipFieldGetISelectedIndex(r->widget, r);
      break;
    case IP_FIELD_BUTTON: {
      if (r->flags & IP_FF_PUSHBUTTON) break;
      IPObj* as = ipdm::probeQuiet(r->widget, "AS");
      IPObj* v = inheritedValue(r->widget, "V");
      // The widget's own AS comes first because V can be inherited and shared by several widgets.
      // With neither as a name, the button counts as off.
      if (as && as->type == IP_NAME) r->currentState = as->u.name;
      else if (v && v->type == IP_NAME) r->currentState = v->u.name;
      else r->currentState = r->offState;
      break;
    }
    default: break;
  }
  kvoClearError();
  return 0;
}

// The default is looked up along the Parent chain, but the value is written to the widget itself.
// Without a DV the value is cleared. Push buttons are skipped and count as success.
int ipAcroFormResetWidget(IPPage* page, IPAcroForm* r) {
  if (!page || !r) return KVO_ERR_MISSING_ARGS;
  if (r->kind == IP_FIELD_BUTTON && (r->flags & IP_FF_PUSHBUTTON)) return 0;
  IPObj* dv = inheritedValue(r->widget, "DV");
  if (int rc = ipAcroFormSetValueObj(ipPageGetDoc(page), r, dv, 1)) return rc;
  ipPageSetModified(page);
  return ipAcroFormRefreshValue(page, r);
}

int ipAcroFormExecuteResetAction(IPDoc* doc, IPAcroForm* record) {
  if (!doc || !record) return KVO_ERR_MISSING_ARGS;
  if (ipAcroFormGetActionType(record) != IP_ACTION_RESET) {
    IP_ERR(35, "Wrong action type for reset action");
    return 35;
  }
  int exclude = 0;
  IPArray* fields = selection(record, &exclude);
  int32_t n = fields ? ipArrayGetCount(fields) : 0;
  // With no fields listed, only the exclude flag makes the action reach all fields. That is the
  // form ipActionSetFields writes for null names.
  if (n == 0 && !exclude) return 0;
  int32_t pages = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < pages; i++) {
    IPPage* page = ipDocGetPage(doc, i);
    kvoClearError();
    if (!page) continue;
    int rc = 0;
    for (IPAcroForm* r = ipPageGetAcroFormList(page); r && !rc; r = ipAcroFormGetNext(r)) {
      std::string name = recordName(r);
      uint32_t ref = ipDictGetRef(r->widget);
      int matches = 0;
      for (int32_t k = 0; k < n; k++) {
        // The raw item is needed here: a reference must stay a reference so that its number can be
        // compared with the widget's. A widget whose reference is 0 can only match by name.
        IPObj* item = ipArrayGetRaw(fields, k);
        if (item && item->type == IP_STRING && bytesOf(item) == name) matches++;
        else if (item && item->type == IP_REF && ref && item->u.ref == ref) matches++;
      }
      if (n == 0) rc = ipAcroFormResetWidget(page, r);
      else if (exclude) rc = matches ? 0 : ipAcroFormResetWidget(page, r);
      else
        for (int m = 0; m < matches && !rc; m++) rc = ipAcroFormResetWidget(page, r);
    }
    // An error ends the inner loop rather than returning from it, so the page is released before
    // the error is passed on.
    ipPageRelease(page);
    if (rc) return rc;
  }
  return 0;
}

int ipAcroFormExecuteImportAction(IPDoc* doc, IPAcroForm* record, int* changed) {
  if (changed) *changed = 0;
  if (!doc || !record) return KVO_ERR_MISSING_ARGS;
  char* name = ipAcroFormGetImportFile(record);
  if (!name) {
    IP_ERR(15, "File Spec missing for Import Action");
    return 15;
  }
  std::string file = name;
  free(name);
  // The file is looked for in the document's folder only: no absolute names, no ".." parts.
  bool bad = file.empty() || file[0] == '/' || file[0] == '\\' || file.find(':') != std::string::npos;
  // Splits the name at both kinds of slash and rejects it only when a whole part is "..": "a/../b"
  // is refused, "a..b" is not.
  for (size_t start = 0; !bad && start <= file.size();) {
    size_t end = file.find_first_of("/\\", start);
    if (end == std::string::npos) end = file.size();
    if (file.compare(start, end - start, "..") == 0) bad = true;
    start = end + 1;
  }
  const char* docPath = ipDocGetPath(doc);
  std::string folder = docPath ? docPath : "";
  // "docs/x.pdf" gives the folder "docs". A path without a slash, or no path at all, gives the
  // current folder.
  size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
  std::string path = folder + "/" + file;
  // The file is opened only to find out whether it can be read; ipDocImportForm is given the path,
  // not this handle. A refused name ends in the same error as a missing file.
  FILE* f = bad ? nullptr : fopen(path.c_str(), "rb");
  if (!f) {
    IP_ERR(15, "Cannot open file for Import Action");
    return 15;
  }
  fclose(f);
  return ipDocImportForm(doc, path.c_str(), changed);
}

namespace {

// Flattens a target, which may be a reference, a nested array, a dictionary or a name, into
// records of this page. Each hit is added to out and its F entry is changed on the spot. Targets
// not found on the page are skipped.
void collectTargets(IPPage* page, IPObj* t, uint8_t hide, std::vector<HideTarget>* out, int depth) {
  if (!t || depth > kMaxDepth) return;
  if (t->type == IP_REF) t = ipDocGetObj(ipPageGetDoc(page), t->u.ref);
  if (!t) return;
  std::vector<IPAcroForm*> found;
  if (t->type == IP_ARRAY) {
    for (int32_t i = 0; i < ipArrayGetCount(t->u.array); i++) collectTargets(page, ipArrayGetRaw(t->u.array, i), hide, out, depth + 1);
    return;
  }
  IPAcroForm* r = t->type == IP_DICT ? ipPageFindAcroFormByDict(page, t->u.dict)
                  : t->type == IP_STRING ? ipPageFindAcroFormByName(page, bytesOf(t).c_str())
                                         : nullptr;
  if (!r) return;
  out->push_back(HideTarget{r, hide});
  IPObj* f = ipdm::probeQuiet(r->widget, "F");
  // Only the low eight bits of F survive; hiding sets bit 0x20 and showing clears it. F 4 becomes
  // 0x24 when hidden and 4 again when shown, and 0x104 becomes 0x24.
  int32_t flags = f && f->type == IP_INT ? (f->u.i & 0xFF) : 0;
  flags = hide ? (flags | 0x20) : (flags & ~0x20);
  ipdm::putInt(r->widget, "F", flags);
}

}  // namespace

HideTarget* ipAcroFormExecuteHideAction(IPPage* page, IPAcroForm* record, int32_t* count) {
  if (count) *count = 0;
  if (!page || !record) return nullptr;
  IPDict* first = ipAcroFormGetActionDict(record);
  std::vector<IPDict*> chain;
  for (IPDict* a = first; a && chain.size() < kMaxDepth; a = ipdm::probeQuietDict(a, "Next")) {
    // The whole chain is checked before any widget is changed, so one action without T makes the
    // call do nothing.
    if (!ipdm::probeRaw(a, "T")) return nullptr;
    chain.push_back(a);
  }
  kvoClearError();
  std::vector<HideTarget> out;
  for (IPDict* a : chain) {
    IPObj* h = ipdm::probeQuiet(a, "H");
    // Hiding is the default: only an H that is a boolean false shows the targets. The actions run
    // in chain order, so when two name the same field the later one decides its flag.
    uint8_t hide = !(h && h->type == IP_BOOL && !h->u.i);
    collectTargets(page, ipdm::probeRaw(a, "T"), hide, &out, 0);
  }
  kvoClearError();
  if (out.empty()) return nullptr;
  auto* a = static_cast<HideTarget*>(kvoMalloc(out.size() * sizeof(HideTarget), "ipAcroFormExecuteHideAction"));
  if (!a) return nullptr;
  memcpy(a, out.data(), out.size() * sizeof(HideTarget));
  if (count) *count = static_cast<int32_t>(out.size());
  return a;
}

int ipExtractFormToFile(IPDoc* doc, IPAcroForm* record, const char* path, int32_t format) {
  IPDict* a = record ? ipAcroFormGetActionDict(record) : nullptr;
  if (!a) {
    IP_ERR(15, "No Action dict in form for ipExtractFormToFile");
    return 15;
  }
  int exclude = 0;
  IPArray* fields = selection(record, &exclude);
  int32_t n = fields ? ipArrayGetCount(fields) : 0;
  // An empty selection becomes "exclude nothing", so all fields are written. This differs from
  // ipAcroFormExecuteResetAction, which does nothing for an empty list without the exclude flag.
  if (!n) exclude = 1, fields = nullptr;
  return ipDocExtractFormToFile(doc, path, format, exclude, fields, n, 1);
}

// Exports to a file that the document owns and deletes with its other temporary files. The caller
// gets its own copy of the path, or null on failure.
char* ipAcroFormExportToTempFile(IPDoc* doc, IPAcroForm* record, int32_t format) {
  if (format != 1 && format != 2) {
    IP_ERRF(14, "form data format %d cannot be exported to a file", static_cast<int>(format));
    return nullptr;
  }
  char folder[KVO_PATH_SIZE];
  if (kvoTmpDirCreate(folder, sizeof folder) != 0) return nullptr;
  // The folder first: the document deletes its temporary files newest first, the file before
  // its folder.
  if (ipDocAddTempFile(doc, folder) != 0) {
    (void)kvoRmdir(folder);
    // The folder has to be removed here because the document did not take it over. After this
    // point the folder is the document's, and later failures remove only the file.
    return nullptr;
  }
  std::string path = std::string(folder) + (format == 2 ? "/form.xfdf" : "/form.fdf");
  int code = ipExtractFormToFile(doc, record, path.c_str(), format);
  if (code == 0) code = ipDocAddTempFile(doc, path.c_str());
  if (code != 0) {
    // The export can fail before the file exists, hence the test before unlinking.
    if (kvoFileExists(path.c_str())) (void)kvoUnlink(path.c_str());
    return nullptr;
  }
  return kvoStrdup(path.c_str(), "ipAcroFormExportToTempFile");
}

char* ipAcroFormGetSubmitQuery(IPDoc* doc, IPAcroForm* record) {
  IPDict* a = record ? ipAcroFormGetActionDict(record) : nullptr;
  if (!a) return nullptr;
  int exclude = 0;
  IPArray* fields = selection(record, &exclude);
  int32_t n = fields ? ipArrayGetCount(fields) : 0;
  // The same rule as in ipExtractFormToFile, so the query and the exported file cover the same
  // fields for the same action.
  if (!n) exclude = 1, fields = nullptr;
  return ipDocExtractFormQuery(doc, exclude, fields, n);
}
