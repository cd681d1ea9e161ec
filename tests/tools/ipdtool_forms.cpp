// Helpers of the form commands (see ipdtool_forms.h).
#include "tests/tools/ipdtool_forms.h"

#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "ipd/ipacroform.h"
#include "ipd/ipnametree.h"
#include "ipd/ipstring.h"

namespace ipdtool {

namespace {

// Null text and a failed conversion both give an empty string. The converted buffer belongs to
// this function, which copies it and then frees it.
std::string utf8(const char16_t* text) {
  char* s = text ? istrtoUTF8Alloc(text) : nullptr;
  std::string out = s ? s : "";
  free(s);
  return out;
}

}  // namespace

const char* fieldKindName(const IPAcroForm* r) {
  switch (ipAcroFormGetKind(r)) {
    case IP_FIELD_TEXT: return "text";
    case IP_FIELD_BUTTON:
      // The push flag is tested first, so a button that has it is "push" whatever
      // ipAcroFormIsRadio would say.
      if (ipAcroFormGetFlags(r) & IP_FF_PUSHBUTTON) return "push";
      return ipAcroFormIsRadio(r) ? "radio" : "check";
    case IP_FIELD_CHOICE: return (ipAcroFormGetFlags(r) & IP_FF_COMBO) ? "combo" : "list";
    case IP_FIELD_SIGNATURE: return "signature";
    case IP_FIELD_IMAGE: return "image";
    case IP_FIELD_LINK_BUTTON: return "link";
    case IP_FIELD_ICON_BUTTON: return "icon";
    default: return "unknown";
  }
}

std::string fieldValueText(const IPAcroForm* r) {
  switch (ipAcroFormGetKind(r)) {
    case IP_FIELD_TEXT:
    case IP_FIELD_IMAGE: return utf8(r->valueText);
    case IP_FIELD_BUTTON:
      if (ipAcroFormGetFlags(r) & IP_FF_PUSHBUTTON) return utf8(r->valueText);
      return r->currentState ? ipNameGetStr(r->currentState) : "";
    case IP_FIELD_CHOICE: {
      int32_t count = 0, n = 0;
      char16_t** values = ipAcroFormGetOptionValues(r, &n);
      int32_t* many = ipAcroFormGetSelectedIndexes(r, &count);
      std::string out;
      // The list of selected indexes wins; the single index is asked for only when that list is
      // empty.
      if (count > 0) {
        for (int32_t i = 0; i < count; i++) {
          if (i) out += "|";
          // An index outside the options adds no text but keeps its separator: indexes 0, 9, 2
          // with n = 3 give "a||c" for values a, b, c.
          if (many[i] >= 0 && many[i] < n) out += utf8(values[many[i]]);
        }
        return out;
      }
      int32_t one = ipAcroFormGetSelectedIndex(r);
      if (one >= 0 && one < n) return utf8(values[one]);
      // A value that names no option (an edited combo box) is shown as it is.
      IPObj* v = ipFieldGetValueString(ipAcroFormGetWidgetDict(r));
      char* text = v ? ipObjGetUTF8(v) : nullptr;
      out = text ? text : "";
      free(text);
      return out;
    }
    default: return "";
  }
}

// The name buffer is freed here after copying; a null name gives an empty string.
std::string fieldNameText(const IPAcroForm* r) {
  char* name = ipAcroFormGetFieldName(r);
  std::string out = name ? name : "";
  free(name);
  return out;
}

// One pass over the input, so added backslashes are not escaped again. A tab becomes \t while a
// typed backslash and t become \\t, which keeps the two apart. UTF-8 sequences pass unchanged, as
// their bytes never equal these ASCII characters.
std::string escapeField(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace ipdtool
