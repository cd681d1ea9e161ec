// Adding form fields (see ipformadd.h).
#include "ipd/ipformadd.h"
#include "ipd/ipdigsig.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <strings.h>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipacroform.h"
#include "ipd/ipannot.h"
#include "ipd/ipformaction.h"
#include "ipd/ipformradio.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"
#include "ipd/ipfstream.h"
#include "ipd/iplimits.h"
#include <vector>

const char* const IP_FORM_ENCODING_TEXT =
    "<< /Differences [24 /breve /caron /circumflex /dotaccent /hungarumlaut /ogonek /ring /tilde 39 /quotesingle 96 /grave 128 /bullet /dagger /daggerdbl /ellipsis  /emdash /endash /florin /fraction /guilsinglleft /guilsinglright /minus /perthousand /quotedblbase /quotedblleft /quotedblright /quoteleft /quoteright /quotesinglbase /trademark /fi /fl /Lslash /OE /Scaron /Ydieresis /Zcaron /dotlessi /lslash /oe /scaron /zcaron 160 /Euro 164 /currency 166 /brokenbar 168 /dieresis /copyright /ordfeminine 172 /logicalnot /.notdef /registered /macron /degree /plusminus /twosuperior /threesuperior /acute /mu 183 /periodcentered /cedilla /onesuperior /ordmasculine 188 /onequarter /onehalf /threequarters 192 /Agrave /Aacute /Acircumflex /Atilde /Adieresis /Aring /AE /Ccedilla /Egrave /Eacute /Ecircumflex /Edieresis /Igrave /Iacute /Icircumflex /Idieresis /Eth /Ntilde /Ograve /Oacute /Ocircumflex /Otilde /Odieresis /multiply /Oslash /Ugrave /Uacute /Ucircumflex /Udieresis /Yacute /Thorn /germandbls /agrave /aacute /acircumflex /atilde /adieresis /aring /ae /ccedilla /egrave /eacute /ecircumflex /edieresis /igrave /iacute /icircumflex /idieresis /eth /ntilde /ograve /oacute /ocircumflex /otilde /odieresis /divide /oslash /ugrave /uacute /ucircumflex /udieresis /yacute /thorn /ydieresis] /Type /Encoding >>";

namespace {

// The text parsed as a new indirect object of the type; its reference, 0 with the error.
uint32_t parseIndirect(IPDoc* doc, const char* text, int type) {
  IPObj v{};
  if (ipDocParseText(doc, doc->parseContext, &v, text, type) || v.type != type) {
    if (!kvoErrorCode()) IP_ERR(KVO_ERR_TYPE_CHECK, "ipFormAddFont: text is not a dictionary");
    return 0;
  }
  uint32_t ref = 0;
  if (!ipDocAddObj(doc, &v, &ref)) return 0;
  return ref;
}

}  // namespace

IPDict* ipDocGetOrCreateAcroForm(IPDoc* doc) {
  IPDict* cat = doc ? ipDocGetCatalog(doc) : nullptr;
  if (!cat) {
    if (!kvoErrorCode()) IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Catalog missing from document");
    return nullptr;
  }
  if (IPDict* form = ipdm::probeQuietDict(cat, "AcroForm")) return form;
  IPDict* form = ipDocNewDictObj(doc);
  if (!form || ipdm::putRef(cat, "AcroForm", ipDictGetRef(form))) return nullptr;
  return form;
}

int ipFormMakeDefaultDR(IPDoc* doc, IPDict* form) {
  if (!doc || !form) return KVO_ERR_MISSING_ARGS;
  uint32_t enc = parseIndirect(doc, IP_FORM_ENCODING_TEXT, IP_DICT);
  uint32_t helv = enc ? parseIndirect(doc, "<< /BaseFont /Helvetica /Name /Helv /Subtype /Type1 /Type /Font >>", IP_DICT) : 0;
  if (!helv) return ipdm::errOr(4);
  IPObj* fo = ipDocGetObj(doc, helv);
  IPDict* dr = ipDictCreate(doc);
  IPDict* encodings = ipDictCreate(doc);
  IPDict* fonts = ipDictCreate(doc);
  if (!fo || fo->type != IP_DICT || !dr || !encodings || !fonts || ipdm::putRef(fo->u.dict, "Encoding", enc) ||
      ipdm::putRef(encodings, "PDFDocEncoding", enc) || ipdm::putRef(fonts, "Helv", helv) ||
      ipdm::putDict(dr, "Encoding", encodings) || ipdm::putDict(dr, "Font", fonts) || ipdm::putDict(form, "DR", dr))
    return ipdm::errOr(4);
  return 0;
}

int ipFormAddFont(IPDoc* doc, IPDict* form, const char* name, const char* fontText, const char* encodingText) {
  if (!doc || !form || !name || !*name || !fontText) return KVO_ERR_MISSING_ARGS;
  IPDict* dr = ipdm::probeQuietDict(form, "DR");
  if (!dr) {
    IP_ERR(KVO_ERR_NOT_EXIST, "AcroForm DR missing");
    return KVO_ERR_NOT_EXIST;
  }
  uint32_t enc = 0;
  if (encodingText) {
    IPDict* encodings = ipdm::probeQuietDict(dr, "Encoding");
    bool made = !encodings;
    if (made && !(encodings = ipDictCreate(doc))) return ipdm::errOr(4);
    if (!(enc = parseIndirect(doc, encodingText, IP_DICT))) return ipdm::errOr(4);
    if (made && (ipdm::putRef(encodings, "PDFDocEncoding", enc) || ipdm::putDict(dr, "Encoding", encodings)))
      return ipdm::errOr(4);
  }
  IPDict* fonts = ipdm::probeQuietDict(dr, "Font");
  if (!fonts) {
    if (!(fonts = ipDictCreate(doc)) || ipdm::putDict(dr, "Font", fonts)) return ipdm::errOr(4);
  }
  uint32_t font = parseIndirect(doc, fontText, IP_DICT);
  IPObj* fo = font ? ipDocGetObj(doc, font) : nullptr;
  if (!fo || fo->type != IP_DICT) return ipdm::errOr(4);
  if (enc && ipdm::putRef(fo->u.dict, "Encoding", enc)) return ipdm::errOr(4);
  return ipdm::putRef(fonts, name, font);
}

char* ipWidgetGetOnState(IPDict* widget) {
  IPDict* ap = widget ? ipdm::probeQuietDict(widget, "AP") : nullptr;
  IPDict* n = ap ? ipdm::probeQuietDict(ap, "N") : nullptr;
  kvoClearError();
  if (n) {
    for (IPDictEntry* e = ipDictFirstEntry(n); e; e = ipDictNextEntry(e)) {
      const char* key = e->key;
      if (key && strcasecmp(key, "off") != 0) return strdup(key);
    }
  }
  return strdup("Yes");
}

char* ipWidgetGetDefaultName(IPDoc* doc, IPDict* widget) {
  (void)doc;
  IPDict* parent = widget ? ipdm::probeQuietDict(widget, "Parent") : nullptr;
  IPArray* kids = parent ? ipdm::probeQuietArray(parent, "Kids") : nullptr;
  kvoClearError();
  char name[32];
  for (int n = 1;; n++) {
    snprintf(name, sizeof name, "Choice%d", n);
    if (!kids) break;
    bool used = false;
    for (int32_t i = 0; i < ipArrayGetCount(kids) && !used; i++) {
      IPObj* k = ipArrayGet(kids, i);
      IPDict* ap = k && k->type == IP_DICT ? ipdm::probeQuietDict(k->u.dict, "AP") : nullptr;
      IPDict* nd = ap ? ipdm::probeQuietDict(ap, "N") : nullptr;
      IPObj* e = nd ? ipdm::probeQuiet(nd, name) : nullptr;
      used = e && e->type == IP_STREAM;
    }
    kvoClearError();
    if (!used) break;
  }
  return strdup(name);
}

// ---- adding fields ----

namespace {

struct KindInfo {
  int kind;
  const char* ft;
  const char* word;
};

const KindInfo& kindInfo(int kind) {
  static const KindInfo table[] = {{IP_ADD_PUSH, "Btn", "Button"},   {IP_ADD_TEXT, "Tx", "Text"},
                                   {IP_ADD_COMBO, "Ch", "Combo"},    {IP_ADD_SIGNATURE, "Sig", "Signature"},
                                   {IP_ADD_CHECK, "Btn", "Check Box"}, {IP_ADD_RADIO, "Btn", "Group"},
                                   {IP_ADD_LIST, "Ch", "List Box"}};
  for (const KindInfo& k : table)
    if (k.kind == kind) return k;
  return table[1];
}

bool sameDict(const IPDict* a, const IPDict* b) { return a == b || (a && b && ipDictGetRef(a) && ipDictGetRef(a) == ipDictGetRef(b)); }

int putText(IPDoc* doc, IPDict* d, const char* key, const std::string& text) {
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(doc), text.data(), static_cast<uint32_t>(text.size()));
  if (!s) return ipdm::errOr(4);
  IPObj v;
  return ipdm::put(d, key, ipObjSetString(s, &v));
}

int putColour(IPDoc* doc, IPDict* d, const char* key, const int32_t* c, float none, bool noneInt) {
  IPArray* a = ipArrayCreate(doc, 0);
  if (!a) return ipdm::errOr(4);
  IPObj v;
  if (c)
    for (int i = 0; i < 3; i++) ipArrayAppend(a, ipObjSetReal(c[i] / 255.0f, &v));
  else if (noneInt)
    ipArrayAppend(a, ipObjSetInt(static_cast<int32_t>(none), &v));
  else
    ipArrayAppend(a, ipObjSetReal(none, &v));
  return ipdm::putArray(d, key, a);
}

std::string daNumber(float value) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.3f", static_cast<double>(value));
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s.empty() || s == "-0") s = "0";
  return s;
}

bool isDefaultAppearance(const FieldProperties* p) {
  return !strcmp(p->fontResName, "Helv") && p->fontSize == 12 && p->textColour[0] == 0 && p->textColour[1] == 0 &&
         p->textColour[2] == 0;
}

bool inArray(IPArray* a, IPDict* d) {
  for (int32_t i = 0; a && i < ipArrayGetCount(a); i++) {
    IPObj* v = ipArrayGet(a, i);
    if (v && v->type == IP_DICT && sameDict(v->u.dict, d)) return true;
  }
  kvoClearError();
  return false;
}

}  // namespace

void ipFieldPropertiesInit(FieldProperties* p) {
  if (!p) return;
  memset(p, 0, sizeof *p);
  p->backColour[0] = p->backColour[1] = p->backColour[2] = -1;
  p->borderColour[0] = p->borderColour[1] = p->borderColour[2] = -1;
  p->borderWidth = -1;
  snprintf(p->fontResName, sizeof p->fontResName, "Helv");
  p->fontSize = 12;
  p->readOnly = p->required = -1;
  p->quadding = -1;
  p->textFlags = -1;
  p->choiceFlags = -1;
}

char* ipFieldNewName(IPPage* page, int kind) {
  if (!page) return nullptr;
  IPDoc* doc = ipPageGetDoc(page);
  IPDict* form = ipdm::probeQuietDict(ipDocGetCatalog(doc), "AcroForm");
  IPArray* fields = form ? ipdm::probeQuietArray(form, "Fields") : nullptr;
  kvoClearError();
  const char* word = kindInfo(kind).word;
  char name[256];
  for (int n = 1;; n++) {
    snprintf(name, sizeof name, "%s-%d-%d", word, ipPageGetIndex(page) + 1, n);
    size_t len = strlen(name);
    auto same = [&](IPDict* d) {
      IPObj* t = d ? ipdm::probeQuiet(d, "T") : nullptr;
      return t && t->type == IP_STRING && t->u.string->length == len && !memcmp(t->u.string->bytes, name, len);
    };
    bool used = false;
    for (int32_t i = 0; fields && i < ipArrayGetCount(fields) && !used; i++) {
      IPObj* f = ipArrayGet(fields, i);
      used = f && f->type == IP_DICT && same(f->u.dict);
    }
    for (IPAcroForm* r = ipPageGetAcroFormList(page); r && !used; r = ipAcroFormGetNext(r))
      used = (r->ownName && !strcmp(r->ownName, name)) || same(r->field);
    kvoClearError();
    if (!used) break;
  }
  return strdup(name);
}

IPDict* ipRadioMakeParent(IPPage* page, IPDict* widget) {
  IPDoc* doc = ipPageGetDoc(page);
  IPDict* parent = ipDocNewDictObj(doc);
  char* name = ipFieldNewName(page, IP_ADD_RADIO);
  IPArray* kids = ipArrayCreate(doc, 0);
  IPObj v;
  bool ok = parent && name && kids && !putText(doc, parent, "DA", "/ZaDb 0 Tf 0 g") &&
            !ipdm::putName(parent, "FT", "Btn") && !ipdm::putInt(parent, "Ff", 0xC000) &&
            !putText(doc, parent, "T", name) && !ipArrayAppend(kids, ipObjSetRef(ipDictGetRef(widget), &v)) &&
            !ipdm::putArray(parent, "Kids", kids);
  free(name);
  if (!ok) {
    if (!kvoErrorCode()) IP_ERR(KVO_ERR_MEMORY, "ipRadioMakeParent");
    return nullptr;
  }
  return parent;
}

int ipWidgetFillDict(IPPage* page, IPDict* w, const FieldProperties* p, IPDict* form, int kind, const KVORect* rect,
                     IPAcroForm* radioSource, IPDict** radioParent) {
  if (!page || !w || !p || !rect) return KVO_ERR_MISSING_ARGS;
  IPDoc* doc = ipPageGetDoc(page);
  if (radioParent) *radioParent = nullptr;
  bool sig = kind == IP_ADD_SIGNATURE;
  if (int rc = ipdm::putInt(w, "F", static_cast<int32_t>(sig ? 132 : p->annotFlags))) return rc;
  if (int rc = ipdm::putName(w, "FT", kindInfo(kind).ft)) return rc;
  IPDict* mk = ipDictCreate(doc);
  if (!mk) return ipdm::errOr(4);
  if (!sig) {
    bool text = kind == IP_ADD_TEXT;
    if (p->backColour[0] >= 0) {
      if (int rc = putColour(doc, mk, "BG", p->backColour, 0, false)) return rc;
    } else if (!text) {
      if (int rc = putColour(doc, mk, "BG", nullptr, 0.76f, false)) return rc;
    }
    if (p->borderColour[0] >= 0) {
      if (int rc = putColour(doc, mk, "BC", p->borderColour, 0, false)) return rc;
    } else if (!text) {
      if (int rc = putColour(doc, mk, "BC", nullptr, 0, true)) return rc;
    }
    if (p->borderWidth != -1) {
      IPDict* bs = ipDictCreate(doc);
      if (!bs || ipdm::putInt(bs, "W", p->borderWidth) || ipdm::putDict(w, "BS", bs)) return ipdm::errOr(4);
    }
  }
  if (int rc = ipdm::putDict(w, "MK", mk)) return rc;
  if (!sig) {
    uint32_t ff = 0;
    switch (kind) {
      case IP_ADD_PUSH: ff = 0x10000; break;
      case IP_ADD_TEXT: ff = p->textFlags == -1 ? 0 : static_cast<uint32_t>(p->textFlags); break;
      case IP_ADD_COMBO: ff = (p->choiceFlags == -1 ? 0 : static_cast<uint32_t>(p->choiceFlags)) | 0x20000; break;
      case IP_ADD_LIST: ff = p->choiceFlags == -1 ? 0 : static_cast<uint32_t>(p->choiceFlags) & ~0x20000u; break;
      default: break;
    }
    if (p->readOnly > 0) ff |= 1;
    if (p->required > 0) ff |= 2;
    if (ff && kind != IP_ADD_RADIO)
      if (int rc = ipdm::putInt(w, "Ff", static_cast<int32_t>(ff))) return rc;
  }
  switch (kind) {
    case IP_ADD_PUSH:
      if (int rc = putText(doc, mk, "CA", "Button")) return rc;
      break;
    case IP_ADD_TEXT:
      if (p->quadding != -1)
        if (int rc = ipdm::putInt(w, "Q", p->quadding)) return rc;
      if (p->maxLen != 0 && p->maxLen != -1)
        if (int rc = ipFieldSetMaxLen(w, p->maxLen)) return rc;
      break;
    case IP_ADD_CHECK:
      if (int rc = ipdm::putName(w, "AS", "Off")) return rc;
      break;
    case IP_ADD_RADIO: {
      IPDict* parent = nullptr;
      IPDict* pageDict = ipPageGetDict(page);
      bool samePage = radioSource && radioSource->kind == 1 && (radioSource->flags & 0x8000) && radioSource->field &&
                      radioSource->field != radioSource->widget && ipFieldGetPageRef(radioSource->widget) == ipDictGetRef(pageDict);
      if (samePage) {
        parent = radioSource->field;
        IPArray* kids = ipdm::probeQuietArray(parent, "Kids");
        IPObj v;
        if (!kids) {
          if (!(kids = ipArrayCreate(doc, 0)) || ipdm::putArray(parent, "Kids", kids)) return ipdm::errOr(4);
        }
        if (int rc = ipArrayAppend(kids, ipObjSetRef(ipDictGetRef(w), &v))) return rc;
      } else {
        parent = ipRadioMakeParent(page, w);
        if (!parent) return ipdm::errOr(4);
      }
      if (ipdm::putRef(w, "Parent", ipDictGetRef(parent)) || ipdm::putName(w, "AS", "Off")) return ipdm::errOr(4);
      if (radioParent) *radioParent = parent;
      break;
    }
    default: break;
  }
  if (kind != IP_ADD_RADIO) {
    char* name = ipFieldNewName(page, kind);
    int rc = name ? putText(doc, w, "T", name) : ipdm::errOr(4);
    free(name);
    if (rc) return rc;
  }
  IPArray* r = ipArrayCreate(doc, 0);
  if (!r) return ipdm::errOr(4);
  IPObj v;
  for (float f : {rect->left, rect->bottom, rect->right, rect->top}) ipArrayAppend(r, ipObjSetReal(f, &v));
  if (ipdm::putName(w, "Subtype", "Widget") || ipdm::putName(w, "Type", "Annot") ||
      ipdm::putRef(w, "P", ipDictGetRef(ipPageGetDict(page))) || ipdm::putArray(w, "Rect", r))
    return ipdm::errOr(4);
  return 0;
}

int ipWidgetSetAppearance(IPPage* page, IPDict* w, const FieldProperties* p, IPDict* form, int kind,
                          const KVORect* rect, const char* checkStyle) {
  if (!page || !w || !p || !form || !rect) return KVO_ERR_MISSING_ARGS;
  IPDoc* doc = ipPageGetDoc(page);
  if (!ipdm::probeQuietDict(form, "DR"))
    if (int rc = ipFormMakeDefaultDR(doc, form)) return rc;
  std::string da;
  if (kind == IP_ADD_CHECK || kind == IP_ADD_RADIO) {
    da = "/ZaDb 0 Tf 0 g";
  } else if (isDefaultAppearance(p)) {
    IPObj* fda = ipdm::probeQuiet(form, "DA");
    da = fda && fda->type == IP_STRING
             ? std::string(reinterpret_cast<const char*>(fda->u.string->bytes), fda->u.string->length)
             : "/Helv 12 Tf 0 g";
  } else {
    da = "/" + std::string(p->fontResName) + " " + std::to_string(p->fontSize) + " Tf";
    for (int i = 0; i < 3; i++) da += " " + daNumber(p->textColour[i] / 255.0f);
    da += " rg ";
    std::string font = "<< /BaseFont /" + std::string(p->fontResName) + " /Name /" + p->fontResName +
                       " /Subtype /Type1 /Type /Font >>";
    if (int rc = ipFormAddFont(doc, form, p->fontResName, font.c_str(), IP_FORM_ENCODING_TEXT)) return rc;
  }
  if (int rc = putText(doc, w, "DA", da)) return rc;
  // A signature field is signed when the document holds a signing identity; without one it
  // is an empty field to be signed later.
  if (kind == IP_ADD_SIGNATURE && ipDocGetDigitalSig(doc))
    return ipDocAddSignatureValue(doc, page, w, rect, form, p->appearanceFile);
  if (kind == IP_ADD_CHECK || kind == IP_ADD_RADIO)
    return ipCheckBoxBuildAppearances(doc, page, w, rect, form, p->backColour[0] >= 0 ? p->backColour : nullptr,
                                      p->borderColour[0] >= 0 ? p->borderColour : nullptr,
                                      p->borderWidth < 0 ? 0.0f : static_cast<float>(p->borderWidth), kind,
                                      checkStyle && *checkStyle ? checkStyle : nullptr);
  return 0;
}

IPAcroForm* ipAcroFormAddField(IPPage* page, const FieldProperties* props, int kind, const KVORect* rect,
                               IPAcroForm* radioSource) {
  IPDoc* doc = page ? ipPageGetDoc(page) : nullptr;
  if (!doc || !props || !rect) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "Arguments missing for ipAcroFormAddField");
    return nullptr;
  }
  IPDict* w = ipDocNewDictObj(doc);
  IPDict* form = w ? ipDocGetOrCreateAcroForm(doc) : nullptr;
  if (!form) return nullptr;
  IPDict* radioParent = nullptr;
  if (ipWidgetFillDict(page, w, props, form, kind, rect, radioSource, &radioParent)) return nullptr;
  if ((kind == IP_ADD_CHECK || kind == IP_ADD_RADIO) && props->checkStyle[0]) {
    IPDict* mk = ipdm::probeQuietDict(w, "MK");
    if (!mk || putText(doc, mk, "CA", props->checkStyle)) return nullptr;
  }
  if (ipWidgetSetAppearance(page, w, props, form, kind, rect, props->checkStyle)) return nullptr;
  IPAcroForm* r = ipPageAddAcroForm(page, w, radioParent ? radioParent : form);
  if (!r) return nullptr;
  r->changed = 1;
  if (kind == IP_ADD_PUSH || kind == IP_ADD_TEXT) {
    r->kind = kind == IP_ADD_PUSH ? IP_FIELD_BUTTON : IP_FIELD_TEXT;
    if (ipAcroFormRegenerate(page, r)) return nullptr;
  }
  ipPageSetModified(page);
  ipPageMarkNewWidgets(page);
  return r;
}

int ipFieldSetDV(IPDoc* doc, const char* text, IPDict* dict) {
  if (!doc || !text || !dict) return KVO_ERR_MISSING_ARGS;
  return putText(doc, dict, "DV", text);
}

int ipFieldSetMaxLen(IPDict* dict, int32_t value) {
  if (!dict) return KVO_ERR_MISSING_ARGS;
  return ipdm::putInt(dict, "MaxLen", value);
}

int ipDocCommitWidgets(IPDoc* doc) {
  if (!doc) return 0;
  std::vector<IPDict*> entries;  // widgets or radio groups for Fields, in page order
  bool any = false;
  int32_t pages = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < pages; i++) {
    IPPage* page = ipDocGetLoadedPage(doc, i);
    kvoClearError();
    if (!page || !ipPageHasNewWidgets(page)) continue;
    any = true;
    IPDict* pageDict = ipPageGetDict(page);
    IPArray* old = ipdm::probeQuietArray(pageDict, "Annots");
    IPArray* annots = ipArrayCreate(doc, 0);
    if (!annots) return ipdm::errOr(4);
    IPObj v;
    for (int32_t k = 0; old && k < ipArrayGetCount(old); k++) ipArrayAppend(annots, ipArrayGetRaw(old, k));
    for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r)) {
      if (!r->changed || !r->widget) continue;
      // Widgets already listed (read from the file, or entered before) are not entered again.
      if (!inArray(old, r->widget)) {
        if (int rc = ipArrayAppend(annots, ipObjSetRef(ipDictGetRef(r->widget), &v))) return rc;
      }
      bool radio = r->kind == 1 && (r->flags & 0x8000);
      IPDict* entry = radio ? (r->field != r->widget && r->field != r->form ? r->field : nullptr) : r->widget;
      if (!entry) continue;
      bool seen = false;
      for (IPDict* e : entries) seen = seen || sameDict(e, entry);
      if (!seen) entries.push_back(entry);
    }
    if (int rc = ipdm::putArray(pageDict, "Annots", annots)) return rc;
  }
  if (!any) return 0;
  IPDict* form = ipdm::probeQuietDict(ipDocGetCatalog(doc), "AcroForm");
  if (!form) {
    IP_ERR(3, "AcroForm missing from document");
    return 3;
  }
  IPArray* oldFields = ipdm::probeQuietArray(form, "Fields");
  IPArray* fields = ipArrayCreate(doc, 0);
  if (!fields) return ipdm::errOr(4);
  IPObj v;
  for (int32_t k = 0; oldFields && k < ipArrayGetCount(oldFields); k++) ipArrayAppend(fields, ipArrayGetRaw(oldFields, k));
  for (IPDict* e : entries) {
    if (inArray(oldFields, e) || !ipDictGetRef(e)) continue;
    if (int rc = ipArrayAppend(fields, ipObjSetRef(ipDictGetRef(e), &v))) return rc;
  }
  if (int rc = ipdm::putArray(form, "Fields", fields)) return rc;
  ipDocClearNewWidgets(doc);
  return 0;
}

IPDict* ipAcroFormCopyDict(IPAcroForm* r) {
  if (!r || !r->widget) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "Arguments missing for ipAcroFormCopyDict");
    return nullptr;
  }
  IPDoc* doc = ipDictGetDoc(r->widget);
  IPDict* copy = ipDictCreate(doc);
  if (!copy) return nullptr;
  for (IPDictEntry* e = ipDictFirstEntry(r->widget); e; e = ipDictNextEntry(e))
    if (ipdm::put(copy, e->key, &e->value)) return nullptr;
  return copy;
}

int ipAcroFormHasKind(const IPAcroForm* r) { return r && r->kind != 0 ? 1 : 0; }

// ---------------------------------------------------------------- paste, join, restore

namespace {

// The widget's AP made anew in doc: every dictionary copied, every stream copied as a new
// indirect stream with a copied dictionary; anything else is an error (10).
int copyAppearanceValue(IPDoc* doc, IPDoc* from, const IPObj* value, IPObj* out, int depth) {
  if (depth > IP_MAX_NESTING) {
    IP_ERR(KVO_ERR_LIMIT, "Appearance nested too deeply");
    return KVO_ERR_LIMIT;
  }
  IPObj resolved = *value;
  if (value->type == IP_REF) {
    IPObj* target = ipDocGetObj(from, value->u.ref);
    if (!target) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
    resolved = *target;
  }
  if (resolved.type == IP_DICT) {
    IPDict* copy = ipDictCreate(doc);
    if (!copy) return ipdm::errOr(KVO_ERR_MEMORY);
    for (IPDictEntry* e = ipDictFirstEntry(resolved.u.dict); e; e = ipDictNextEntry(e)) {
      IPObj v;
      if (int rc = copyAppearanceValue(doc, from, &e->value, &v, depth + 1)) return rc;
      if (int rc = ipdm::put(copy, e->key, &v)) return rc;
    }
    ipObjSetDict(copy, out);
    return 0;
  }
  if (resolved.type == IP_STREAM) {
    IPStream* source = resolved.u.stream;
    IPStream* copy = ipStreamCreate(doc, ipDocGetObjArena(doc));
    IPDict* dict = copy ? ipDictCreate(doc) : nullptr;
    if (!dict || ipStreamCopy(copy, source)) return ipdm::errOr(KVO_ERR_MEMORY);
    if (source->dict)
      if (int rc = ipDictCopyEntriesToDoc(doc, dict, source->dict)) return rc;
    copy->dict = dict;
    IPObj v;
    uint32_t ref = 0;
    if (!ipDocAddObj(doc, ipObjSetStream(copy, &v), &ref)) return ipdm::errOr(KVO_ERR_MEMORY);
    ipObjSetRef(ref, out);
    return 0;
  }
  IP_ERR(KVO_ERR_MISSING_ARGS, "Appearance entry is neither a dictionary nor a stream");
  return KVO_ERR_MISSING_ARGS;
}

// Gives the widget its own copy of the source's AP (none when the source has none).
int ipWidgetCopyAP(IPDoc* doc, IPDict* widget, IPDict* source) {
  IPObj* ap = ipdm::probeRaw(source, "AP");
  if (!ap) return 0;
  IPObj copy;
  if (int rc = copyAppearanceValue(doc, ipDictGetDoc(source), ap, &copy, 0)) return rc;
  return ipdm::put(widget, "AP", &copy);
}

// Renames the state old to name throughout the widget's AP and its sub-dictionaries.
void ipWidgetRenameState(IPDict* widget, const char* old, const char* name) {
  std::function<void(IPDict*, int)> walk = [&](IPDict* d, int depth) {
    if (!d || depth > 4) return;
    IPName* from = ipNameFind(old);
    if (IPDictEntry* e = from ? ipDictFindEntry(d, from) : nullptr) {
      IPObj v = e->value;
      ipDictRemove(d, from);
      ipdm::put(d, name, &v);
    }
    for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e))
      if (e->value.type == IP_DICT) walk(e->value.u.dict, depth + 1);
  };
  walk(ipdm::probeQuietDict(widget, "AP"), 0);
  kvoClearError();
}

// Removes the element of the array that refers to (or is) the dictionary.
void removeFromArray(IPArray* array, IPDict* dict) {
  uint32_t ref = ipDictGetRef(dict);
  for (int32_t i = array ? ipArrayGetCount(array) - 1 : -1; i >= 0; i--) {
    IPObj* raw = ipArrayGetRaw(array, i);
    if ((raw->type == IP_REF && ref && raw->u.ref == ref) || (raw->type == IP_DICT && raw->u.dict == dict))
      ipArrayDelete(array, i);
  }
}

int appendRef(IPDoc* doc, IPDict* holder, const char* key, IPDict* dict) {
  IPArray* a = ipdm::probeQuietArray(holder, key);
  kvoClearError();
  if (!a) {
    if (!(a = ipArrayCreate(doc, 0)) || ipdm::putArray(holder, key, a)) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  IPObj v;
  return ipArrayAppend(a, ipObjSetRef(ipDictGetRef(dict), &v));
}

}  // namespace

IPAcroForm* ipDocPasteWidget(IPDoc* doc, int32_t pageIndex, IPDict* source, int kind, const KVORect* rect) {
  if (!doc || !source) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "Arguments missing for ipDocPasteWidget");
    return nullptr;
  }
  IPDict* form = ipDocGetOrCreateAcroForm(doc);
  if (!form) return nullptr;
  IPPage* page = ipDocGetLoadedPage(doc, pageIndex);
  if (!page) return nullptr;
  IPDict* w = ipDocNewDictObj(doc);
  if (!w || ipDictCopyEntriesToDoc(doc, w, source)) return nullptr;
  IPDict* pageDict = ipPageGetDict(page);
  if (ipdm::putRef(w, "P", ipDictGetRef(pageDict))) return nullptr;
  ipdm::remove(w, "AP");
  if (ipWidgetCopyAP(doc, w, source)) return nullptr;
  IPDict* parent = nullptr;
  if (kind == IP_ADD_RADIO) {
    IPDict* sourceParent = ipdm::probeQuietDict(source, "Parent");
    kvoClearError();
    if (sourceParent && ipFieldGetPageRef(source) == ipDictGetRef(pageDict)) {
      parent = sourceParent;
      if (appendRef(doc, parent, "Kids", w) || ipdm::putName(w, "AS", "Off")) return nullptr;
      char* on = ipWidgetGetOnState(w);
      char* fresh = ipWidgetGetDefaultName(doc, w);
      if (on && fresh) ipWidgetRenameState(w, on, fresh);
      free(on);
      free(fresh);
    } else {
      ipdm::remove(w, "Parent");
      if (!(parent = ipRadioMakeParent(page, w))) return nullptr;
      if (ipdm::putName(w, "AS", "Off")) return nullptr;
    }
    ipdm::remove(w, "T");
    if (ipdm::putRef(w, "Parent", ipDictGetRef(parent))) return nullptr;
  } else {
    char* name = ipFieldNewName(page, kind);
    int rc = name ? putText(doc, w, "T", name) : ipdm::errOr(KVO_ERR_MEMORY);
    free(name);
    if (rc) return nullptr;
  }
  IPAcroForm* r = ipPageAddAcroForm(page, w, parent ? parent : form);
  if (!r) return nullptr;
  r->changed = 1;
  KVORect target{};
  if (rect) {
    target = *rect;
  } else {
    ipPageGetCropBox(page, &target);
  }
  float cx = (target.left + target.right) / 2, cy = (target.bottom + target.top) / 2;
  float w2 = (r->rect.right - r->rect.left) / 2, h2 = (r->rect.top - r->rect.bottom) / 2;
  KVORect moved{};
  moved.left = cx - w2;
  moved.right = cx + w2;
  moved.bottom = cy - h2;
  moved.top = cy + h2;
  ipAcroFormSetRect(doc, r, &moved);
  ipPageSetModified(page);
  ipPageMarkNewWidgets(page);
  return r;
}

int ipAcroFormJoinRadioGroup(IPPage* page, IPAcroForm* r, const char* groupName, int create) {
  if (!page || !r || !r->widget || !groupName) return KVO_ERR_MISSING_ARGS;
  IPDoc* doc = ipPageGetDoc(page);
  IPDict* w = r->widget;
  IPDict* form = ipDocGetOrCreateAcroForm(doc);
  if (!form) return ipdm::errOr(KVO_ERR_MEMORY);
  IPArray* fields = ipdm::probeQuietArray(form, "Fields");
  kvoClearError();
  IPDict* oldField = r->field && r->field != w && r->field != form ? r->field : nullptr;
  char* onName = ipWidgetGetOnState(w);
  if (!onName) return ipdm::errOr(KVO_ERR_MEMORY);
  std::string on = onName;
  free(onName);
  removeFromArray(fields, oldField ? oldField : w);
  if (!oldField) removeFromArray(fields, w);
  IPDict* parent = nullptr;
  if (create) {
    parent = ipDocNewDictObj(doc);
    if (!parent) return ipdm::errOr(KVO_ERR_MEMORY);
    if (oldField) {
      if (int rc = ipDictCopyEntries(parent, oldField)) return rc;
      ipdm::remove(parent, "Kids");
      ipdm::remove(parent, "Parent");
      ipdm::remove(parent, "V");
    } else {
      IPObj* da = ipdm::probeRaw(w, "DA");
      if (da) {
        if (int rc = ipdm::put(parent, "DA", da)) return rc;
      }
      IPObj* ft = ipdm::probeRaw(w, "FT");
      if (int rc = ft ? ipdm::put(parent, "FT", ft) : ipdm::putName(parent, "FT", "Btn")) return rc;
      IPObj* ff = ipdm::probeRaw(w, "Ff");
      if (int rc = ff ? ipdm::put(parent, "Ff", ff) : ipdm::putInt(parent, "Ff", 0xC000)) return rc;
    }
    if (int rc = putText(doc, parent, "T", groupName)) return rc;
    if (int rc = appendRef(doc, parent, "Kids", w)) return rc;
    if (int rc = appendRef(doc, form, "Fields", parent)) return rc;
  } else {
    IPAcroForm* group = nullptr;
    for (IPAcroForm* o = ipPageGetAcroFormList(page); o && !group; o = o->next) {
      if (o == r || !ipAcroFormIsRadio(o)) continue;
      char* name = ipFieldGetName(o->field ? o->field : o->widget);
      if (name && strcmp(name, groupName) == 0) group = o;
      free(name);
    }
    kvoClearError();
    if (group) {
      IPDict* g = group->field && group->field != form ? group->field : group->widget;
      if (ipdm::probeQuietArray(g, "Kids")) {
        parent = g;
        if (int rc = appendRef(doc, parent, "Kids", w)) return rc;
      } else {
        // A radio button that is its own field: a new widget takes over what it shows and the
        // old dictionary becomes the group.
        IPDict* split = ipDocNewDictObj(doc);
        if (!split) return ipdm::errOr(KVO_ERR_MEMORY);
        for (const char* key : {"AS", "P", "Rect", "MK", "Subtype"}) {
          if (IPObj* v = ipdm::probeRaw(g, key)) {
            if (int rc = ipdm::put(split, key, v)) return rc;
            ipdm::remove(g, key);
          }
        }
        if (int rc = ipWidgetCopyAP(doc, split, g)) return rc;
        ipdm::remove(g, "AP");
        if (int rc = ipdm::putName(split, "Type", "Annot")) return rc;
        if (int rc = ipdm::putRef(split, "Parent", ipDictGetRef(g))) return rc;
        ipdm::remove(g, "Type");
        IPArray* annots = ipdm::probeQuietArray(ipPageGetDict(page), "Annots");
        for (int32_t i = 0; annots && i < ipArrayGetCount(annots); i++) {
          IPObj* raw = ipArrayGetRaw(annots, i);
          IPObj v;
          if (raw->type == IP_REF && raw->u.ref == ipDictGetRef(g))
            ipArrayPut(annots, i, ipObjSetRef(ipDictGetRef(split), &v));
        }
        IPArray* kids = ipArrayCreate(doc, 0);
        IPObj v;
        if (!kids || ipArrayAppend(kids, ipObjSetRef(ipDictGetRef(split), &v)) ||
            ipArrayAppend(kids, ipObjSetRef(ipDictGetRef(w), &v)) || ipdm::putArray(g, "Kids", kids))
          return ipdm::errOr(KVO_ERR_MEMORY);
        group->widget = split;
        group->field = g;
        parent = g;
      }
    }
    kvoClearError();
  }
  if (oldField) {
    IPArray* kids = ipdm::probeQuietArray(oldField, "Kids");
    kvoClearError();
    removeFromArray(kids, w);
  }
  r->field = parent ? parent : form;
  r->currentState = r->offState;
  free(r->siblingRefs);
  r->siblingRefs = nullptr;
  r->siblingCount = 0;
  ipdm::remove(w, "AS");
  ipdm::remove(w, "V");
  ipdm::remove(w, "T");
  ipdm::remove(w, "Parent");
  if (int rc = ipdm::putName(w, "AS", "Off")) return rc;
  if (parent)
    if (int rc = ipdm::putRef(w, "Parent", ipDictGetRef(parent))) return rc;
  r->changed = 1;
  ipPageSetModified(page);
  if (!parent) return 0;
  std::string name = on;
  for (int n = 1; n < 10000; n++) {
    int rc = ipAcroFormSetRadioOnState(doc, r, name.c_str());
    if (rc != 74) return rc;
    kvoClearError();
    name = "Choice" + std::to_string(n);
  }
  return 74;
}

int ipPageRestoreWidget(IPPage* page, IPAcroForm* r) {
  if (!page || !r || !r->widget) return KVO_ERR_MISSING_ARGS;
  IPDoc* doc = ipPageGetDoc(page);
  IPDict* w = r->widget;
  if (!ipDocAddDictObj(doc, w)) return ipdm::errOr(KVO_ERR_MEMORY);
  if (int rc = ipPageAddAnnot(page, w)) return rc;
  IPDict* catalog = ipDocGetCatalog(doc);
  IPDict* form = catalog ? ipdm::probeQuietDict(catalog, "AcroForm") : nullptr;
  kvoClearError();
  IPDict* parent = ipdm::probeQuietDict(w, "Parent");
  kvoClearError();
  if (!form) {
    form = ipDocNewDictObj(doc);
    if (!form || putText(doc, form, "DA", "/Helv 12 Tf 0 g") || appendRef(doc, form, "Fields", w) ||
        ipdm::putRef(catalog, "AcroForm", ipDictGetRef(form)))
      return ipdm::errOr(KVO_ERR_MEMORY);
  } else if (!parent || parent == form) {
    if (int rc = appendRef(doc, form, "Fields", w)) return rc;
  }
  r->next = nullptr;
  IPAcroForm** tail = reinterpret_cast<IPAcroForm**>(&page->acroForms);
  while (*tail && *tail != r) tail = &(*tail)->next;
  if (!*tail) *tail = r;
  ipPageSetModified(page);
  return 0;
}
