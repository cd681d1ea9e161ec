// Form data files (see ipformextract.h).
#include "ipd/ipformextract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "platform/urlescape.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"

namespace {

// The copy goes through c_str(), so it ends at the first zero byte. It is released with free(), as
// ipFormValuesFree does.
char* dupText(const std::string& s) { return kvoStrdup(s.c_str(), "ipPageExtractFormToFDF FormVals"); }

std::string utf8(const char16_t* text) {
  char* s = text ? istrtoUTF8Alloc(text) : nullptr;
  std::string out = s ? s : "";
  free(s);
  return out;
}

// The name bytes of the nearest T from the dictionary up the Parent chain ("" for none).
std::string nearestT(IPDict* d) {
  // The lookup may stop at an ancestor, so T is read from the dictionary it returned and not from
  // d.
  IPDict* h = ipFieldFindKey(d, "T");
  IPObj* t = h ? ipdm::probeQuiet(h, "T") : nullptr;
  if (!t || t->type != IP_STRING || !t->u.string) return "";
  return std::string(reinterpret_cast<const char*>(t->u.string->bytes), t->u.string->length);
}

// The text of a PDF text string's bytes (UTF-16 with its mark, else PDFDocEncoding) as UTF-8;
// "" when it cannot be decoded.
std::string textOf(const uint8_t* bytes, size_t length) {
  char16_t* text = ipICharFromPDFDoc(bytes, static_cast<uint32_t>(length));
  char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
  std::string out = utf8 ? utf8 : "";
  free(text);
  free(utf8);
  // A failed decode is an ordinary result here, so its error is cleared and a later kvoErrorCode()
  // does not report it for an unrelated step.
  if (!utf8) kvoClearError();
  return out;
}

// Export and import both identify a record by this name, which is what lets an exported FDF find
// its fields again. A record with no T of its own, such as a kid of a radio group, takes the
// nearest T above it, so several records can share one name. The result is raw PDF bytes, not
// UTF-8.
std::string matchName(const IPAcroForm* r) {
  if (r->ownNameLength > 0) return std::string(r->ownName, static_cast<size_t>(r->ownNameLength));
  return nearestT(r->field);
}

// At most 511 bytes are kept, leaving room for the final zero in the buffer. The length is stored
// beside the bytes because a UTF-16 name holds zero bytes, where strlen would stop.
void setName(FormValue* e, const std::string& name) {
  size_t n = name.size() < 511 ? name.size() : 511;
  memcpy(e->name, name.data(), n);
  e->name[n] = 0;
  e->nameLength = static_cast<int32_t>(n);
}

// ---- escaping per format ----

// A PDF literal string of the bytes: ( ) \ escaped, bytes outside printable ASCII as \ooo.
std::string pdfLiteral(const std::string& bytes) {
  std::string out = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      char o[8];
      // Three octal digits are written even for small codes, so that a digit following in the text
      // is not read as part of the escape: a line feed before "1" becomes \0121, not \121, which
      // would be "Q".
      snprintf(o, sizeof o, "\\%03o", c);
      out += o;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ")";
}

// A PDF text string of UTF-8 text: a literal for ASCII, else UTF-16BE with its mark in hex.
std::string pdfText(const std::string& text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 128;
  if (ascii) return pdfLiteral(text);
  // The extra unit is for the closing zero, which also ends the loop below. A single e with acute
  // accent comes out as <FEFF00E9>.
  std::vector<char16_t> units(utf8istrlen(text.c_str()) + 1);
  utf8toistr(units.data(), text.c_str());
  std::string out = "<FEFF";
  char hex[8];
  for (size_t i = 0; units[i]; i++) {
    snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(units[i]));
    out += hex;
  }
  return out + ">";
}

// A PDF name: regular characters as they are, the others as #xx.
std::string pdfName(const std::string& text) {
  std::string out = "/";
  for (unsigned char c : text) {
    // The range test comes first, so a zero byte never reaches strchr, which would match it
    // against the terminator of the list. "A B" becomes /A#20B.
    if (c <= 32 || c > 126 || strchr("#()<>[]{}/%", c)) {
      char hex[4];
      snprintf(hex, sizeof hex, "#%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Works byte by byte. The bytes of a multi-byte UTF-8 character are 128 or above and match no
// case, so they pass through unchanged.
std::string xmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters other than tab and line ends are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' && c != '\r') out += ' ';
        else out += c;
    }
  }
  return out;
}

// The element name: the name's ASCII letters, digits, '_', '-' and '.', starting with a letter
// or '_' ("_" put in front otherwise; "field" for a name with none of them).
std::string xmlElement(const std::string& name) {
  // Dropping characters can make two field names yield the same element, so the caller adds the
  // full name as an attribute when the two differ. "1st name" is first reduced to "1stname" and
  // then becomes "_1stname".
  std::string out;
  for (unsigned char c : name)
    if (isalnum(c) || c == '_' || c == '-' || c == '.') out += static_cast<char>(c);
  if (out.empty()) return "field";
  if (!isalpha(static_cast<unsigned char>(out[0])) && out[0] != '_') out = "_" + out;
  return out;
}

// A field name's bytes as UTF-8 text (decoded as a PDF text string).
std::string nameText(const FormValue& e) {
  // The stored length is passed, not a string length, since a UTF-16 name begins with its mark and
  // has zero bytes inside.
  char16_t* units = ipICharFromPDFDoc(reinterpret_cast<const uint8_t*>(e.name), static_cast<uint32_t>(e.nameLength));
  std::string out = utf8(units);
  free(units);
  kvoClearError();
  return out;
}

// The buffer is counted, not zero-terminated, so it is copied into a string before the search. A
// null or empty buffer holds nothing.
bool bufferHas(const KVOBuffer* b, const char* text) {
  if (!b || !b->data || !b->length) return false;
  std::string s(reinterpret_cast<const char*>(b->data), b->length);
  return s.find(text) != std::string::npos;
}

int append(KVOBuffer* b, const std::string& s) { return kvoBufferAppend(b, s.data(), s.size()); }

}  // namespace

// The caller frees the result. It is zero-terminated, but a UTF-16 name has zero bytes before that
// end. Null comes back for a null record or when memory runs out.
char* ipAcroFormGetMatchName(const IPAcroForm* r) {
  if (!r) return nullptr;
  std::string n = matchName(r);
  auto* out = static_cast<char*>(kvoMalloc(n.size() + 1, "ipAcroFormGetMatchName"));
  if (out) {
    memcpy(out, n.data(), n.size());
    out[n.size()] = 0;
  }
  return out;
}

void ipAcroFormCopyMatchName(const IPAcroForm* r, FormValue* e) {
  if (r && e) setName(e, matchName(r));
}

// Decides whether a field takes part. Without a list the answer depends on exclude alone: 1
// selects the field, anything else does not. With a list, exclude 0 selects the fields named in it
// and a nonzero value selects those not named.
int ipFieldListSelects(IPDict* widget, const char* name, IPArray* fields, int32_t listCount, int exclude) {
  if (!fields || listCount <= 0) return exclude == 1 ? 1 : 0;
  bool named = false;
  // 0 stands for a widget without a reference, and the test below refuses it so that such a widget
  // matches no list entry by number.
  uint32_t ref = widget ? ipDictGetRef(widget) : 0;
  for (int32_t i = 0; i < listCount && i < ipArrayGetCount(fields) && !named; i++) {
    // The raw item is needed: a resolved one would no longer show the reference number that is
    // compared with the widget's.
    IPObj* item = ipArrayGetRaw(fields, i);
    if (!item) continue;
    if (item->type == IP_STRING && item->u.string && name) {
      // The same bytes, or the same text in another encoding (a list's "Name" names a field
      // whose T holds it as UTF-16).
      named = item->u.string->length == strlen(name) && memcmp(item->u.string->bytes, name, strlen(name)) == 0;
      if (!named) named = textOf(item->u.string->bytes, item->u.string->length) == name;
    } else if (item->type == IP_REF) {
      named = ref && item->u.ref == ref;
    }
  }
  return exclude ? !named : named;
}

// Walks the records of one page and builds an array of values which the caller releases with
// ipFormValuesFree. Null with *count 0 means nothing was collected. The value is built first and
// the list is consulted afterwards, so a rejected field has to give its strings back.
FormValue* ipPageCollectFormValues(IPAcroForm* first, int32_t* count, int exclude, IPArray* fields, int32_t listCount,
                                   int withPush) {
  *count = 0;
  std::vector<FormValue> out;
  bool listed = fields && listCount > 0;
  for (IPAcroForm* r = first; r; r = r->next) {
    uint8_t kind = ipAcroFormGetKind(r);
    uint32_t flags = ipAcroFormGetFlags(r);
    FormValue e;
    memset(&e, 0, sizeof e);
    std::string name = matchName(r);
    if (kind == IP_FIELD_BUTTON) {
      bool push = flags & IP_FF_PUSHBUTTON;
      // Push buttons carry no data, so they are left out unless the caller asks for them or gives
      // a list, which then decides.
      if (push && !listed && !withPush) continue;
      e.kind = 1;
      if (ipAcroFormIsRadio(r)) {
        std::string group = nearestT(r->field);
        if (r->field != r->form && !group.empty()) {
          // The kids of a radio group yield one entry under the group's name. The test looks at
          // the last collected entry alone, so it relies on the kids of a group following one
          // another in the page's list.
          if (!out.empty() && std::string(out.back().name, static_cast<size_t>(out.back().nameLength)) == group) continue;
          name = group;
          IPObj* v = ipdm::probeQuiet(r->field, "V");
          // The group's value is taken from V on the field, not from the state of this one kid,
          // because the kid met first need not be the chosen one. When V is no name, the kid's off
          // state is used, or "Off" if it has none.
          e.value = dupText(v && v->type == IP_NAME ? ipNameGetStr(v->u.name) : r->offState ? ipNameGetStr(r->offState) : "Off");
        } else {
          e.value = dupText(r->currentState ? ipNameGetStr(r->currentState) : "");
        }
      } else if (push) {
        e.value = dupText(r->currentState ? ipNameGetStr(r->currentState) : "");
      } else {
        e.value = dupText(r->currentState ? ipNameGetStr(r->currentState) : "");
      }
    } else if (kind == IP_FIELD_TEXT) {
      e.kind = 2;
      e.value = dupText(utf8(r->valueText));
    } else if (kind == IP_FIELD_CHOICE && r->optionCount > 0) {
      e.kind = 3;
      if (flags & IP_FF_COMBO) {
        int32_t i = r->selectedIndex >= 0 && r->selectedIndex < r->optionCount ? r->selectedIndex : 0;
        e.value = dupText(utf8(r->displayTexts[i]));
      } else if (r->selectedIndex >= 0 && r->selectedIndex < r->optionCount) {
        // A list box gives the export value of its choice, while the combo box above gives the
        // text it displays. giveValue accepts either form on import.
        e.value = dupText(utf8(r->exportValues[r->selectedIndex]));
      } else if ((flags & IP_FF_MULTISELECT) && r->selectedCount > 0) {
        e.values = static_cast<char**>(kvoCalloc(sizeof(char*) * static_cast<size_t>(r->selectedCount), "ipPageExtractFormToFDF FormVals"));
        for (int32_t i = 0; e.values && i < r->selectedCount; i++) {
          int32_t x = r->selectedIndexes[i];
          e.values[i] = dupText(x >= 0 && x < r->optionCount ? utf8(r->exportValues[x]) : "");
        }
        // When the allocation failed the count stays 0 with values null, so the loops that free or
        // write the values have nothing to walk.
        e.valueCount = e.values ? r->selectedCount : 0;
      } else {
        e.value = dupText("");
      }
    } else {
      // Signatures, other kinds and choice fields without options produce no entry.
      continue;
    }
    // List names are compared as UTF-8 text, so the name is decoded first. If that gives nothing,
    // the raw bytes are compared instead.
    std::string text = textOf(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    if (!ipFieldListSelects(r->widget, text.empty() ? name.c_str() : text.c_str(), fields, listCount,
                            listed ? exclude : (exclude == 1 ? 1 : 0))) {
      free(e.value);
      for (int32_t i = 0; i < e.valueCount; i++) free(e.values[i]);
      free(e.values);
      continue;
    }
    setName(&e, name);
    // The entry is copied with its pointers, so from here on the vector's element owns the strings
    // and e must not free them.
    out.push_back(e);
  }
  if (out.empty()) return nullptr;
  auto* values = static_cast<FormValue*>(kvoMalloc(sizeof(FormValue) * out.size(), "ipPageExtractFormToFDF FormVals"));
  if (!values) {
    for (FormValue& e : out) {
      free(e.value);
      for (int32_t i = 0; i < e.valueCount; i++) free(e.values[i]);
      free(e.values);
    }
    return nullptr;
  }
  // This moves the ownership of the strings to the new array. The vector then drops its elements
  // without freeing what they point to.
  memcpy(values, out.data(), sizeof(FormValue) * out.size());
  *count = static_cast<int32_t>(out.size());
  return values;
}

void ipFormValuesFree(FormValue* values, int32_t count) {
  for (int32_t i = 0; values && i < count; i++) {
    free(values[i].value);
    for (int32_t k = 0; k < values[i].valueCount; k++) free(values[i].values[k]);
    free(values[i].values);
  }
  free(values);
}

// Appends the fields of one page to a buffer shared by the pages. What is already in the buffer
// decides whether the FDF array must be opened or a query separator written, so the pages must go
// to the same buffer in turn. It stops at the first append that fails and frees the values either
// way.
int ipPageExtractFormToFDF(IPAcroForm* first, KVOBuffer* buffer, int format, int exclude, IPArray* fields,
                           int32_t listCount, int withPush) {
  int32_t count = 0;
  FormValue* values = ipPageCollectFormValues(first, &count, exclude, fields, listCount, withPush);
  int rc = 0;
  for (int32_t i = 0; i < count && rc == 0; i++) {
    const FormValue& e = values[i];
    std::string raw(e.name, static_cast<size_t>(e.nameLength));
    std::vector<std::string> list;
    if (e.values) list.assign(e.values, e.values + e.valueCount);
    std::string s;
    if (format == IP_FORM_FDF) {
      // The first field written in the document opens the array and later pages find it open.
      // ipDocExtractForm writes the closing bracket.
      if (!bufferHas(buffer, "/Fields[")) s += "/Fields[";
      // The name goes out as its original bytes, since the import compares bytes. A text field
      // gives <</T(Age)/V(42)>>.
      s += "<</T" + pdfLiteral(raw) + "/V";
      if (e.values) {
        s += "[";
        for (const std::string& v : list) s += pdfText(v);
        s += "]>>";
      } else if (e.kind == 1) {
        // Button states are PDF names, so a checked box gives /V/Yes where a text field would give
        // /V(Yes).
        s += pdfName(e.value ? e.value : "") + ">>";
      } else {
        s += pdfText(e.value ? e.value : "") + ">>";
      }
    } else if (format == IP_FORM_XFDF) {
      std::string text = nameText(e);
      std::string element = xmlElement(text);
      // The attribute is added when the element differs from the field name: "first name" gives
      // <firstname xfdf:original="first name">.
      std::string open = element == text ? "<" + element + ">" : "<" + element + " xfdf:original=\"" + xmlEscape(text) + "\">";
      if (e.values) {
        s += "\t" + open + "\r\n";
        for (const std::string& v : list) s += "\t\t<value>" + xmlEscape(v) + "</value>\r\n";
        s += "</" + element + ">\r\n";
      } else {
        s += "\t" + open + xmlEscape(e.value ? e.value : "") + "</" + element + ">\r\n";
      }
    } else {
      std::string name = percentEncode(nameText(e));
      if (e.values) {
        for (const std::string& v : list) {
          // Earlier pairs may be in the buffer or still in s, so both are checked. Two choices of
          // a field "a" give a=1&a=2.
          if (buffer->length || !s.empty()) s += "&";
          s += name + "=" + percentEncode(v);
        }
      } else {
        if (buffer->length) s += "&";
        s += name + "=" + percentEncode(e.value ? e.value : "");
      }
    }
    rc = append(buffer, s);
  }
  ipFormValuesFree(values, count);
  return rc;
}

// Builds the whole document in memory: the header of the format, the fields page by page, then the
// closing part. The caller frees the returned text, and null means failure.
char* ipDocExtractForm(IPDoc* doc, int format, int exclude, IPArray* fields, int32_t listCount, int withPush) {
  if (!doc) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "Document invalid for Extract Form");
    return nullptr;
  }
  KVOBuffer* b = kvoBufferCreateX();
  if (!b) return nullptr;
  int rc = 0;
  if (format == IP_FORM_FDF) {
    char base[512] = "";
    kvoBaseName(base, doc->path);
    std::string name = pdfLiteral(base);
    // The FDF dictionary and the catalog around it are left open here. The field array goes inside
    // them and the final append closes both.
    rc = append(b, "%FDF-1.2\r\n1 0 obj\r\n<</FDF<</F" + name + "/UF" + name);
  } else if (format == IP_FORM_XFDF) {
    rc = append(b, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<fields xmlns:xfdf=\"http://ns.adobe.com/xfdf-transition/\">\r\n");
  }
  // The FDF header holds no "/Fields[" of its own: the page writer opens the array.
  size_t headerLength = b->length;
  int32_t pages = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < pages && rc == 0; i++) {
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) {
      // A page that cannot be loaded is passed over, and its error is cleared so that it does not
      // look like a failure of the export.
      kvoClearError();
      continue;
    }
    rc = ipPageExtractFormToFDF(ipPageGetAcroFormList(page), b, format, exclude, fields, listCount, withPush);
    ipPageRelease(page);
  }
  if (rc == 0 && format == IP_FORM_FDF) {
    // When no field was written the array was never opened, so no bracket may be closed.
    if (b->length > headerLength && bufferHas(b, "/Fields[")) rc = append(b, "]");
    if (rc == 0) rc = append(b, ">>/Type/Catalog>>\r\nendobj\r\ntrailer\r\n<</Root 1 0 R>>\r\n%%EOF");
  } else if (rc == 0 && format == IP_FORM_XFDF) {
    rc = append(b, "</fields>");
  }
  char* out = nullptr;
  if (rc == 0) {
    // The extra byte holds the final zero. It also makes an empty query a valid "" instead of
    // null, which callers take for failure.
    out = static_cast<char*>(kvoMalloc(b->length + 1, "ipDoctExtractFormToFDF retBuff"));
    if (out) {
      if (b->length) memcpy(out, b->data, b->length);
      out[b->length] = 0;
    }
  }
  kvoBufferFree(b);
  return out;
}

int ipDocExtractFormToFile(IPDoc* doc, const char* path, int format, int exclude, IPArray* fields, int32_t listCount,
                           int withPush) {
  if (!doc) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "Document invalid for Extract Form");
    return KVO_ERR_INVALID_ARG;
  }
  char* text = ipDocExtractForm(doc, format, exclude, fields, listCount, withPush);
  // Null text without a recorded error is reported as lack of memory, so the caller does not get 0
  // for a file that was never written.
  if (!text) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  FILE* f = kvoFOpen(path, "wb");
  if (!f) {
    free(text);
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
  }
  size_t n = strlen(text);
  bool ok = fwrite(text, 1, n, f) == n;
  // Buffered data may reach the disk only at the close, so a failed close counts as a failed
  // write.
  if (fclose(f) != 0) ok = false;
  free(text);
  if (!ok) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot write '%s'", path);
    return KVO_ERR_WRITE;
  }
  return 0;
}

char* ipDocExtractFormQuery(IPDoc* doc, int exclude, IPArray* fields, int32_t listCount) {
  return ipDocExtractForm(doc, IP_FORM_QUERY, exclude, fields, listCount, 1);
}

// ---------------------------------------------------------------- reading FDF

int ipFDFFindFieldsArray(const char* text, size_t length, size_t* start, size_t* end) {
  // Finds the Fields array with a small tokenizer and returns it as the half-open range from
  // *start to *end, brackets included. Strings and comments are skipped as units, so "/Fields["
  // inside a field value is not mistaken for the key, nor a bracket inside one for the end. Both
  // outputs are valid together only when 0 is returned.
  auto missing = [] {
    KVO_SET_ERROR(KVO_ERR_TYPE_CHECK, "/Fields array missing from FDF file");
    return KVO_ERR_TYPE_CHECK;
  };
  // strchr also matches its terminator, so a zero byte counts as a delimiter here. The main loop
  // tests isSpace first and treats it as white space.
  auto isDelim = [](char c) { return strchr("()<>[]{}/%", c) != nullptr; };
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; };
  enum { kSeekName, kSeekOpen, kInArray } state = kSeekName;
  int depth = 0;
  size_t i = 0;
  while (i < length) {
    char c = text[i];
    if (isSpace(c)) {
      i++;
    } else if (c == '%') {
      while (i < length && text[i] != '\n' && text[i] != '\r') i++;
    } else if (c == '(') {
      // A literal string: nested parentheses, backslash escapes.
      int nest = 0;
      for (; i < length; i++) {
        if (text[i] == '\\') {
          // Together with the loop's own step this passes over the escaped character, so \( and \)
          // do not change the nesting.
          i++;
        } else if (text[i] == '(') {
          nest++;
        } else if (text[i] == ')' && --nest == 0) {
          i++;
          break;
        }
      }
    } else if (c == '<' && i + 1 < length && text[i + 1] == '<') {
      i += 2;
    } else if (c == '>' && i + 1 < length && text[i + 1] == '>') {
      i += 2;
    } else if (c == '<') {
      while (i < length && text[i] != '>') i++;
      i++;
    } else if (c == '/') {
      size_t s = ++i;
      while (i < length && !isSpace(text[i]) && !isDelim(text[i])) i++;
      // The length must be exactly 6, so a longer name such as /FieldsX is not taken.
      if (state == kSeekName && i - s == 6 && memcmp(text + s, "Fields", 6) == 0) state = kSeekOpen;
    } else if (c == '[') {
      if (state == kSeekOpen) {
        state = kInArray;
        *start = i;
      }
      // Values can be arrays themselves. For [<</V[(a)(b)]>>] the depth goes 1, 2, 1, 0, and the
      // outer bracket ends the search.
      if (state == kInArray) depth++;
      i++;
    } else if (c == ']') {
      if (state == kInArray && --depth == 0) {
        *end = i + 1;
        return 0;
      }
      i++;
    } else if (isDelim(c)) {
      // A stray delimiter is stepped over by itself. Without this the loop would stay at the same
      // byte.
      i++;
    } else {
      size_t s = i;
      while (i < length && !isSpace(text[i]) && !isDelim(text[i])) i++;
      std::string word(text + s, i - s);
      bool number = !word.empty() && strspn(word.c_str(), "0123456789.+-") == word.size();
      // Words such as obj before the array are ignored. Inside it just numbers, true, false, null
      // and the R of a reference may stand bare.
      if (state == kInArray && !number && word != "true" && word != "false" && word != "null" && word != "R") {
        KVO_SET_ERROR(KVO_ERR_SYNTAX, "Unexpected keyword in FDF Fields array");
        return KVO_ERR_SYNTAX;
      }
    }
  }
  // Reached when the key or its bracket never came, and also when the array was still open at the
  // end of the text.
  return missing();
}

namespace {

struct ImportValue {
  std::string name;
  IPObj value;
};

std::u16string textOfValue(const IPObj* v) {
  if (!v || v->type != IP_STRING || !v->u.string) return u"";
  char16_t* t = ipICharFromPDFDoc(v->u.string->bytes, v->u.string->length);
  std::u16string out = t ? t : u"";
  free(t);
  kvoClearError();
  return out;
}

// A name and a string give the same bytes, so a button state is understood whether the file holds
// /Yes or (Yes).
std::string bytesOfValue(const IPObj* v) {
  if (v && v->type == IP_NAME) return ipNameGetStr(v->u.name);
  if (v && v->type == IP_STRING && v->u.string)
    return std::string(reinterpret_cast<const char*>(v->u.string->bytes), v->u.string->length);
  return "";
}

// The widget's AS (and V, for a widget that is its own field: a kid widget of a group holds no
// value of its own, or readers would see a second value beside the group's).
int setButtonState(IPDoc* doc, IPAcroForm* r, const std::string& state, bool ownField = true) {
  if (ownField)
    if (int rc = ipdm::putName(r->widget, "V", state.c_str())) return rc;
  if (int rc = ipdm::putName(r->widget, "AS", state.c_str())) return rc;
  // The record keeps its own copy of the state, which the export reads, so it has to follow the
  // dictionary. The changed flag and the document's modified mark go with it.
  r->currentState = ipNameFromStr(state.c_str());
  r->changed = 1;
  ipDocSetModified(doc);
  return 0;
}

// The value given to a text, choice or other record.
int giveValue(IPDoc* doc, IPAcroForm* r, const IPObj* v) {
  uint8_t kind = ipAcroFormGetKind(r);
  if (kind == IP_FIELD_CHOICE) {
    if (v->type == IP_ARRAY) {
      // The options are looked up for the whole array before anything is set, so an unknown
      // element fails the call with the old selection intact.
      std::vector<std::u16string> shown;
      for (int32_t i = 0; i < ipArrayGetCount(v->u.array); i++) {
        IPObj* e = ipArrayGet(v->u.array, i);
        if (!e || e->type != IP_STRING) {
          KVO_SET_ERROR(KVO_ERR_TYPE_CHECK, "Value array element is not a string");
          return KVO_ERR_TYPE_CHECK;
        }
        std::u16string t = textOfValue(e);
        int32_t found = -1;
        for (int32_t k = 0; k < r->optionCount && found < 0; k++)
          if (t == r->exportValues[k] || t == r->displayTexts[k]) found = k;
        if (found < 0) {
          KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "Value is no option of the list");
          return KVO_ERR_NO_SUCH_OBJECT;
        }
        shown.emplace_back(r->displayTexts[found]);
      }
      // The pointers are taken after the last string was added. While the vector grows it may move
      // its strings, and pointers taken earlier would dangle.
      std::vector<char16_t*> pointers;
      for (std::u16string& s : shown) pointers.push_back(s.data());
      return ipAcroFormSetSelectedIndexes(doc, r, pointers.data(), static_cast<int32_t>(pointers.size()));
    }
    std::u16string t = textOfValue(v);
    for (int32_t k = 0; k < r->optionCount; k++)
      if (t == r->displayTexts[k] || t == r->exportValues[k]) return ipAcroFormSetSelectedIndex(doc, r, k, r->exportValues[k]);
    // A value that names no option (an edited combo box) is kept as the value.
    IPSTRING* s = ipStringCreateFromText(r->widget->arena, t.c_str(), static_cast<uint32_t>(t.size()));
    if (!s) return KVO_ERR_MEMORY;
    IPObj sv;
    if (int rc = ipdm::put(r->widget, "V", ipObjSetString(s, &sv))) return rc;
    // -1 says that no option is selected, since the stored text matches none of them.
    r->selectedIndex = -1;
    r->changed = 1;
    ipDocSetModified(doc);
    return 0;
  }
  if (kind == IP_FIELD_TEXT) {
    std::u16string t = textOfValue(v);
    return ipAcroFormSetTextValue(doc, r, t.c_str());
  }
  return 0;
}

// Chooses how a record takes a value. A record without its own name shares the name of a field
// above it, so it sets its own appearance and puts the value on that field. A record with its own
// name sets both on its widget. Anything but a check box or radio button goes to giveValue.
int applyValue(IPDoc* doc, IPAcroForm* r, const IPObj* v) {
  bool check = ipAcroFormGetKind(r) == IP_FIELD_BUTTON && !(ipAcroFormGetFlags(r) & IP_FF_PUSHBUTTON);
  const char* on = r->onState ? ipNameGetStr(r->onState) : "Yes";
  if (r->ownNameLength == 0) {
    if (v->type != IP_NAME && v->type != IP_STRING) return 0;
    if (check) {
      // With kids whose on states are A and B and the value B, the first gets AS Off and the
      // second AS B. Both then put the same V on the shared field, so their order does not matter.
      if (int rc = setButtonState(doc, r, bytesOfValue(v) == on ? on : "Off", r->field == r->widget)) return rc;
      IPObj copy = *v;
      return ipdm::put(r->field, "V", &copy);
    }
    return giveValue(doc, r, v);
  }
  if (check && ipAcroFormIsRadio(r)) return setButtonState(doc, r, bytesOfValue(v) == on ? on : "Off");
  if (check) {
    std::string state = bytesOfValue(v);
    // A check box with its own name takes the given state as it is, without comparing it to its on
    // state. An empty one leaves the box alone.
    return state.empty() ? 0 : setButtonState(doc, r, state);
  }
  return giveValue(doc, r, v);
}

}  // namespace

// Reads the file, cuts out the Fields array, parses it with the document's parser and gives the
// values to the records with the same name. *changed becomes 1 once a value was applied. An error
// ends the import but does not undo values given before it, so *changed can be 1 with an error
// code.
int ipDocImportForm(IPDoc* doc, const char* path, int* changed) {
  if (changed) *changed = 0;
  if (!doc) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "Document invalid for Importt Form");
    return KVO_ERR_INVALID_ARG;
  }
  FILE* f = kvoFOpen(path, "rb");
  if (!f) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
  std::string text;
  char block[65536];
  for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
  fclose(f);
  // An empty file is no error and changes nothing.
  if (text.empty()) return 0;
  size_t start = 0, end = 0;
  if (int rc = ipFDFFindFieldsArray(text.data(), text.size(), &start, &end)) return rc;
  std::string array = text.substr(start, end - start);
  IPObj parsed;
  if (int rc = ipDocParseText(doc, doc->parseContext, &parsed, array.c_str(), IP_ARRAY)) return rc;
  if (parsed.type != IP_ARRAY) return 0;
  std::vector<ImportValue> values;
  for (int32_t i = 0; i < ipArrayGetCount(parsed.u.array); i++) {
    IPObj* item = ipArrayGetRaw(parsed.u.array, i);
    if (!item || item->type != IP_DICT) continue;
    IPObj* t = ipdm::probeRaw(item->u.dict, "T");
    IPObj* v = ipdm::probeRaw(item->u.dict, "V");
    // An entry needs both a name and a value. Others are skipped without an error.
    if (!t || !v || (t->type != IP_NAME && t->type != IP_STRING)) continue;
    values.push_back(ImportValue{bytesOfValue(t), *v});
  }
  int32_t pages = ipDocGetPageCount(doc);
  for (int32_t p = 0; p < pages; p++) {
    IPPage* page = ipDocGetPage(doc, p);
    if (!page) {
      kvoClearError();
      continue;
    }
    int rc = 0;
    for (IPAcroForm* r = ipPageGetAcroFormList(page); r && rc == 0; r = r->next) {
      std::string name = matchName(r);
      // The search goes on after a match. A name found twice in the file is applied twice and the
      // later value stays, and records that share a name each receive it.
      for (const ImportValue& iv : values) {
        if (iv.name != name) continue;
        rc = applyValue(doc, r, &iv.value);
        if (rc) break;
        if (changed) *changed = 1;
      }
    }
    // The page is released before the error is returned, so a failed value does not leave it held.
    ipPageRelease(page);
    if (rc) return rc;
  }
  return 0;
}
