// Signature fields (see ipdigsig.h).
#include "ipd/ipdigsig.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipstring.h"

namespace {

constexpr int kMaxDepth = 32;

IPDict* acroForm(IPDoc* doc) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  IPDict* form = catalog ? ipdm::probeQuietDict(catalog, "AcroForm") : nullptr;
  kvoClearError();
  return form;
}

std::string utf8Entry(IPDict* dict, const char* key) {
  IPObj* v = dict ? ipdm::probeQuiet(dict, key) : nullptr;
  char* text = v && v->type == IP_STRING ? ipObjGetUTF8(v) : nullptr;
  kvoClearError();
  std::string out = text ? text : "";
  free(text);
  return out;
}

bool isWidget(IPDict* dict) {
  const char* subtype = ipAnnotGetSubtype(dict);
  return subtype && !strcmp(subtype, "Widget");
}

}  // namespace

bool ipDocHasSignatures(IPDoc* doc, int* appendOnly) {
  if (appendOnly) *appendOnly = 0;
  IPDict* form = acroForm(doc);
  if (!form) return false;
  float flags = 0;
  bool hasFlags = ipdm::number(ipdm::probeQuiet(form, "SigFlags"), &flags);
  IPArray* fields = ipdm::probeQuietArray(form, "Fields");
  kvoClearError();
  int bits = hasFlags ? static_cast<int>(flags) : 0;
  if (appendOnly) *appendOnly = (bits & 2) ? 1 : 0;
  return (bits & 1) && fields && ipArrayGetCount(fields) > 0;
}

std::string ipDocDigitalSig::getSignerName() const { return utf8Entry(value, "Name"); }
std::string ipDocDigitalSig::getReason() const { return utf8Entry(value, "Reason"); }
std::string ipDocDigitalSig::getLocation() const { return utf8Entry(value, "Location"); }
std::string ipDocDigitalSig::getFieldName() const { return utf8Entry(field, "T"); }

std::string ipDocDigitalSig::getSigningTime() const {
  // D:YYYYMMDDHHmmSS with any tail (offset) left out; the parts present are kept.
  std::string m = utf8Entry(value, "M");
  if (m.compare(0, 2, "D:") == 0) m.erase(0, 2);
  size_t digits = 0;
  while (digits < m.size() && digits < 14 && m[digits] >= '0' && m[digits] <= '9') digits++;
  if (digits < 4) return "";
  std::string out = m.substr(0, 4);
  const char seps[] = {'-', '-', ' ', ':', ':'};
  for (size_t i = 4, part = 0; i + 2 <= digits; i += 2, part++) out += seps[part] + m.substr(i, 2);
  return out;
}

ipDocDigitalSigs::ipDocDigitalSigs(IPDoc* doc) {
  if (!ipDocHasSignatures(doc, nullptr)) return;
  IPArray* fields = ipdm::probeQuietArray(acroForm(doc), "Fields");
  std::set<const IPDict*> seen;
  // Depth first; FT is inherited from the parents.
  std::function<void(IPArray*, const std::string&, int)> walk = [&](IPArray* list, const std::string& ft, int depth) {
    if (!list || depth > kMaxDepth) return;
    for (int32_t i = 0; i < ipArrayGetCount(list); i++) {
      IPObj* item = ipArrayGet(list, i);
      kvoClearError();
      if (!item || item->type != IP_DICT || !seen.insert(item->u.dict).second) continue;
      IPDict* node = item->u.dict;
      const char* own = ipdm::probeName(node, "FT");
      std::string type = own ? own : ft;
      IPArray* kids = ipdm::probeQuietArray(node, "Kids");
      kvoClearError();
      // A field whose kids are widgets (no T of their own) is one field with those widgets.
      IPDict* firstWidget = nullptr;
      bool kidFields = false;
      for (int32_t k = 0; kids && k < ipArrayGetCount(kids); k++) {
        IPObj* kid = ipArrayGet(kids, k);
        if (!kid || kid->type != IP_DICT) continue;
        if (ipdm::probeQuiet(kid->u.dict, "T")) kidFields = true;
        else if (!firstWidget && isWidget(kid->u.dict)) firstWidget = kid->u.dict;
      }
      kvoClearError();
      if (kidFields) {
        walk(kids, type, depth + 1);
        continue;
      }
      if (type != "Sig") continue;
      ipDocDigitalSig sig{};
      sig.field = node;
      sig.widget = isWidget(node) ? node : firstWidget;
      sig.page = sig.widget ? ipDocFindAnnotPage(doc, sig.widget) : -1;
      sig.value = ipdm::probeQuietDict(node, "V");
      kvoClearError();
      sigs_.push_back(sig);
    }
  };
  walk(fields, "", 0);
  kvoClearError();
}

const ipDocDigitalSig* ipDocDigitalSigs::getNth(int32_t n) const {
  return n >= 0 && n < getCount() ? &sigs_[static_cast<size_t>(n)] : nullptr;
}
