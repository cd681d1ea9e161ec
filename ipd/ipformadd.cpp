// Adding form fields (see ipformadd.h).
#include "ipd/ipformadd.h"

#include <cstdio>
#include <cstdlib>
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
#include "ipd/ipformradio.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"
#include "ipd/ipfstream.h"
#include <vector>

// Builds new form fields on a page and later enters them in the document's lists.
// ipAcroFormAddField creates the widget dictionary, gets or makes the AcroForm, fills in the
// entries, sets the default appearance and adds a record to the page, which it marks as having new
// widgets. The widget is reachable only through that record until ipDocCommitWidgets adds it to
// the page's Annots and adds it, or its radio group, to the form's Fields. The commit therefore
// relies on the record's changed flag and on the page mark. Failures come back as a null, zero or
// nonzero result, with details in the shared kvo error state.
const char* const IP_FORM_ENCODING_TEXT =
    "<< /Differences [24 /breve /caron /circumflex /dotaccent /hungarumlaut /ogonek /ring /tilde 39 /quotesingle 96 /grave 128 /bullet /dagger /daggerdbl /ellipsis  /emdash /endash /florin /fraction /guilsinglleft /guilsinglright /minus /perthousand /quotedblbase /quotedblleft /quotedblright /quoteleft /quoteright /quotesinglbase /trademark /fi /fl /Lslash /OE /Scaron /Ydieresis /Zcaron /dotlessi /lslash /oe /scaron /zcaron 160 /Euro 164 /currency 166 /brokenbar 168 /dieresis /copyright /ordfeminine 172 /logicalnot /.notdef /registered /macron /degree /plusminus /twosuperior /threesuperior /acute /mu 183 /periodcentered /cedilla /onesuperior /ordmasculine 188 /onequarter /onehalf /threequarters 192 /Agrave /Aacute /Acircumflex /Atilde /Adieresis /Aring /AE /Ccedilla /Egrave /Eacute /Ecircumflex /Edieresis /Igrave /Iacute /Icircumflex /Idieresis /Eth /Ntilde /Ograve /Oacute /Ocircumflex /Otilde /Odieresis /multiply /Oslash /Ugrave /Uacute /Ucircumflex /Udieresis /Yacute /Thorn /germandbls /agrave /aacute /acircumflex /atilde /adieresis /aring /ae /ccedilla /egrave /eacute /ecircumflex /edieresis /igrave /iacute /icircumflex /idieresis /eth /ntilde /ograve /oacute /ocircumflex /otilde /odieresis /divide /oslash /ugrave /uacute /ucircumflex /udieresis /yacute /thorn /ydieresis] /Type /Encoding >>";

namespace {

// The text parsed as a new indirect object of the type; its reference, 0 with the error.
uint32_t parseIndirect(IPDoc* doc, const char* text, int type) {
  // A parse that succeeds but yields another type is also a failure. The type-check error is
  // raised only if the parser left no error of its own, so the more precise one survives.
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

// The new form is an indirect object which the catalog refers to, and it starts empty: DR is added
// by ipWidgetSetAppearance and Fields by ipDocCommitWidgets. Null means that there is no catalog
// or that an object could not be created.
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

// Gives the form a DR with one encoding (PDFDocEncoding) and one font (Helv). Both are indirect
// objects, and the Helv font refers to the same encoding object that the Encoding dictionary
// lists. An existing DR is not looked at, so callers test for it first.
int ipFormMakeDefaultDR(IPDoc* doc, IPDict* form) {
  if (!doc || !form) return KVO_ERR_MISSING_ARGS;
  uint32_t enc = parseIndirect(doc, IP_FORM_ENCODING_TEXT, IP_DICT);
  uint32_t helv = enc ? parseIndirect(doc, "<< /BaseFont /Helvetica /Name /Helv /Subtype /Type1 /Type /Font >>", IP_DICT) : 0;
  if (!helv) return ipdm::errOr(4);
  IPObj* fo = ipDocGetObj(doc, helv);
  IPDict* dr = ipDictCreate(doc);
  IPDict* encodings = ipDictCreate(doc);
  IPDict* fonts = ipDictCreate(doc);
  // DR goes into the form as the last step of this chain, so a failure before it leaves the form
  // without a half-filled DR, and a later call can try again.
  if (!fo || fo->type != IP_DICT || !dr || !encodings || !fonts || ipdm::putRef(fo->u.dict, "Encoding", enc) ||
      ipdm::putRef(encodings, "PDFDocEncoding", enc) || ipdm::putRef(fonts, "Helv", helv) ||
      ipdm::putDict(dr, "Encoding", encodings) || ipdm::putDict(dr, "Font", fonts) || ipdm::putDict(form, "DR", dr))
    return ipdm::errOr(4);
  return 0;
}

// Adds a font under the given resource name to the form's DR, which must exist already. With
// encodingText the encoding becomes a new indirect object that the font's Encoding entry refers
// to; without it the font keeps whatever fontText says.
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
    // The encoding is listed as PDFDocEncoding only when the Encoding dictionary is created here.
    // An existing dictionary stays as it is, and the new encoding is then reached through the font
    // alone.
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

// Returns the first key of the normal appearance (AP, N) that is not "off" in any letter case:
// keys Off and Choice1 give Choice1. Without such a key the answer is "Yes". The caller frees the
// string.
char* ipWidgetGetOnState(IPDict* widget) {
  IPDict* ap = widget ? ipdm::probeQuietDict(widget, "AP") : nullptr;
  IPDict* n = ap ? ipdm::probeQuietDict(ap, "N") : nullptr;
  // A widget without AP or N is an ordinary case here, so the failed lookups must not leave an
  // error for the caller to find.
  kvoClearError();
  if (n) {
    for (IPDictEntry* e = ipDictFirstEntry(n); e; e = ipDictNextEntry(e)) {
      const char* key = e->key;
      if (key && strcasecmp(key, "off") != 0) return strdup(key);
    }
  }
  return strdup("Yes");
}

// Finds the lowest ChoiceN that no kid of the widget's parent uses as a normal appearance state:
// with Choice1 and Choice3 taken, the result is Choice2. Without a parent or Kids it is Choice1.
// The caller frees the string.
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
      // A name counts as taken only if its entry is a stream; an entry of another type leaves the
      // name free.
      used = e && e->type == IP_STREAM;
    }
    kvoClearError();
    if (!used) break;
  }
  return strdup(name);
}

// ---- adding fields ----

namespace {

// What differs by field kind: ft is the value written as FT, and word begins the generated field
// name.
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
  // An unknown kind is treated as text, so the text row has to stay second in the table.
  return table[1];
}

// Two dictionary pointers can stand for the same object, so equal references count as a match too.
// A zero reference never matches, which keeps two different direct dictionaries apart.
bool sameDict(const IPDict* a, const IPDict* b) { return a == b || (a && b && ipDictGetRef(a) && ipDictGetRef(a) == ipDictGetRef(b)); }

int putText(IPDoc* doc, IPDict* d, const char* key, const std::string& text) {
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(doc), text.data(), static_cast<uint32_t>(text.size()));
  if (!s) return ipdm::errOr(4);
  IPObj v;
  return ipdm::put(d, key, ipObjSetString(s, &v));
}

// Writes three reals scaled from 0-255 (51 becomes 0.2), or, when c is null, a one-element array
// holding none. PDF reads a single component as a grey level, from 0 for black to 1 for white.
// noneInt chooses whether that element is an integer or a real.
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

// Formats a number for a DA string with at most three decimals: 128/255 gives "0.502", 0.5 gives
// "0.5" and 1 gives "1". Stripping zeros stops at the decimal point, so 100 does not shrink to 1.
std::string daNumber(float value) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.3f", static_cast<double>(value));
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative value prints as "-0.000" and is stripped to "-0", which is written as plain 0.
  if (s.empty() || s == "-0") s = "0";
  return s;
}

// True for the font, size and black text that ipFieldPropertiesInit sets. ipWidgetSetAppearance
// then uses the form's own DA, so these values mean "no special wish" rather than exactly Helv 12.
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

// Builds names such as "Text-1-2" from the kind's word, the page number counted from 1 and the
// lowest free counter. The page number keeps generated names on different pages apart even before
// they are committed. The caller frees the result.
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
      // PDF strings carry a length and may hold zero bytes, so length and bytes are compared
      // instead of using strcmp.
      return t && t->type == IP_STRING && t->u.string->length == len && !memcmp(t->u.string->bytes, name, len);
    };
    bool used = false;
    for (int32_t i = 0; fields && i < ipArrayGetCount(fields) && !used; i++) {
      IPObj* f = ipArrayGet(fields, i);
      used = f && f->type == IP_DICT && same(f->u.dict);
    }
    // Fields added since the last commit are not in the form's Fields yet, so the page's records
    // must be searched as well. Without this, two fields added in a row would get the same name.
    for (IPAcroForm* r = ipPageGetAcroFormList(page); r && !used; r = ipAcroFormGetNext(r))
      used = (r->ownName && !strcmp(r->ownName, name)) || same(r->field);
    kvoClearError();
    if (!used) break;
  }
  return strdup(name);
}

// Makes the group field that owns a radio button: the group holds the name, type and flags, and
// its Kids refers to the widget. The widget must be an indirect object. Setting Parent in the
// widget is left to ipWidgetFillDict.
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

// Writes the entries of a new widget apart from DA and the appearance streams, which
// ipWidgetSetAppearance adds. For a radio button it also joins or creates the group and hands it
// back through radioParent; for other kinds that is set to null.
int ipWidgetFillDict(IPPage* page, IPDict* w, const FieldProperties* p, IPDict* form, int kind, const KVORect* rect,
                     IPAcroForm* radioSource, IPDict** radioParent) {
  if (!page || !w || !p || !rect) return KVO_ERR_MISSING_ARGS;
  IPDoc* doc = ipPageGetDoc(page);
  if (radioParent) *radioParent = nullptr;
  bool sig = kind == IP_ADD_SIGNATURE;
  // Signature widgets get fixed annotation flags, 132 = 128 + 4 (locked and print), whatever the
  // properties ask for.
  if (int rc = ipdm::putInt(w, "F", static_cast<int32_t>(sig ? 132 : p->annotFlags))) return rc;
  if (int rc = ipdm::putName(w, "FT", kindInfo(kind).ft)) return rc;
  IPDict* mk = ipDictCreate(doc);
  if (!mk) return ipdm::errOr(4);
  if (!sig) {
    bool text = kind == IP_ADD_TEXT;
    // The first component alone decides whether a colour is set. When it is unset, a text field
    // gets no background entry, while the other kinds handled here get the grey 0.76.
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
    // Only -1 means unset; a width of 0 is written as W 0 and so asks explicitly for no border.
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
      // 0x20000 is the bit that tells a combo from a list box, as both have FT Ch. It is forced on
      // for one and off for the other, so choiceFlags cannot turn a field into the wrong kind.
      case IP_ADD_COMBO: ff = (p->choiceFlags == -1 ? 0 : static_cast<uint32_t>(p->choiceFlags)) | 0x20000; break;
      case IP_ADD_LIST: ff = p->choiceFlags == -1 ? 0 : static_cast<uint32_t>(p->choiceFlags) & ~0x20000u; break;
      default: break;
    }
    if (p->readOnly > 0) ff |= 1;
    if (p->required > 0) ff |= 2;
    // A radio button's flags belong to the group. An Ff on the widget would override the inherited
    // value and hide the radio bit, so none is written here.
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
      // The new button joins the source's group only if the source is a radio button with a parent
      // separate from its widget and lies on this same page. Otherwise the button starts a group
      // of its own.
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
  // A radio button has no T because its group carries the name. For other kinds the name is chosen
  // before the widget has a record on the page, so the search does not meet the widget itself.
  if (kind != IP_ADD_RADIO) {
    char* name = ipFieldNewName(page, kind);
    int rc = name ? putText(doc, w, "T", name) : ipdm::errOr(4);
    free(name);
    if (rc) return rc;
  }
  IPArray* r = ipArrayCreate(doc, 0);
  if (!r) return ipdm::errOr(4);
  IPObj v;
  // A PDF Rect lists the lower left corner and then the upper right one, hence left, bottom,
  // right, top.
  for (float f : {rect->left, rect->bottom, rect->right, rect->top}) ipArrayAppend(r, ipObjSetReal(f, &v));
  if (ipdm::putName(w, "Subtype", "Widget") || ipdm::putName(w, "Type", "Annot") ||
      ipdm::putRef(w, "P", ipDictGetRef(ipPageGetDict(page))) || ipdm::putArray(w, "Rect", r))
    return ipdm::errOr(4);
  return 0;
}

// Chooses the widget's DA, makes sure that the font resources exist and builds the appearance
// streams of check boxes and radio buttons. For other kinds no streams are made here;
// ipAcroFormAddField regenerates those of push buttons and text fields.
int ipWidgetSetAppearance(IPPage* page, IPDict* w, const FieldProperties* p, IPDict* form, int kind,
                          const KVORect* rect, const char* checkStyle) {
  if (!page || !w || !p || !form || !rect) return KVO_ERR_MISSING_ARGS;
  IPDoc* doc = ipPageGetDoc(page);
  // DR has to exist before the custom font branch below, because ipFormAddFont fails with
  // KVO_ERR_NOT_EXIST without it.
  if (!ipdm::probeQuietDict(form, "DR"))
    if (int rc = ipFormMakeDefaultDR(doc, form)) return rc;
  std::string da;
  if (kind == IP_ADD_CHECK || kind == IP_ADD_RADIO) {
    // In a DA a font size of 0 means that the viewer picks the size to fit the field.
    da = "/ZaDb 0 Tf 0 g";
  } else if (isDefaultAppearance(p)) {
    IPObj* fda = ipdm::probeQuiet(form, "DA");
    da = fda && fda->type == IP_STRING
             ? std::string(reinterpret_cast<const char*>(fda->u.string->bytes), fda->u.string->length)
             : "/Helv 12 Tf 0 g";
  } else {
    // The DA names the font, its size and the text colour: components 255, 0, 128 end it with "1 0
    // 0.502 rg ". The font name serves as the resource key and as BaseFont, so the key used in the
    // DA is the one ipFormAddFont enters in DR.
    da = "/" + std::string(p->fontResName) + " " + std::to_string(p->fontSize) + " Tf";
    for (int i = 0; i < 3; i++) da += " " + daNumber(p->textColour[i] / 255.0f);
    da += " rg ";
    std::string font = "<< /BaseFont /" + std::string(p->fontResName) + " /Name /" + p->fontResName +
                       " /Subtype /Type1 /Type /Font >>";
    if (int rc = ipFormAddFont(doc, form, p->fontResName, font.c_str(), IP_FORM_ENCODING_TEXT)) return rc;
  }
  if (int rc = putText(doc, w, "DA", da)) return rc;
  if (kind == IP_ADD_CHECK || kind == IP_ADD_RADIO)
    return ipCheckBoxBuildAppearances(doc, page, w, rect, form, p->backColour[0] >= 0 ? p->backColour : nullptr,
                                      p->borderColour[0] >= 0 ? p->borderColour : nullptr,
                                      p->borderWidth < 0 ? 0.0f : static_cast<float>(p->borderWidth), kind,
                                      checkStyle && *checkStyle ? checkStyle : nullptr);
  return 0;
}

// Adds one field and returns its record, or null with the error. radioSource matters only for
// radio buttons and may be null. The field is not in Annots or Fields until ipDocCommitWidgets
// runs.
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
    // MK was created by ipWidgetFillDict, so this has to follow it. The chosen style is stored as
    // the caption CA.
    IPDict* mk = ipdm::probeQuietDict(w, "MK");
    if (!mk || putText(doc, mk, "CA", props->checkStyle)) return nullptr;
  }
  if (ipWidgetSetAppearance(page, w, props, form, kind, rect, props->checkStyle)) return nullptr;
  IPAcroForm* r = ipPageAddAcroForm(page, w, radioParent ? radioParent : form);
  if (!r) return nullptr;
  // ipDocCommitWidgets skips records without this flag, so the new widget would otherwise never be
  // listed.
  r->changed = 1;
  if (kind == IP_ADD_PUSH || kind == IP_ADD_TEXT) {
    r->kind = kind == IP_ADD_PUSH ? IP_FIELD_BUTTON : IP_FIELD_TEXT;
    if (ipAcroFormRegenerate(page, r)) return nullptr;
  }
  ipPageSetModified(page);
  // This mark makes ipDocCommitWidgets visit the page; pages without it are passed over.
  ipPageMarkNewWidgets(page);
  return r;
}

int ipFieldSetDV(IPDoc* doc, const char* text, IPDict* dict) {
  if (!doc || !text || !dict) return KVO_ERR_MISSING_ARGS;
  return putText(doc, dict, "DV", text);
}

// Writes the value as given. Treating 0 and -1 as "no limit" is the caller's part, as in
// ipWidgetFillDict.
int ipFieldSetMaxLen(IPDict* dict, int32_t value) {
  if (!dict) return KVO_ERR_MISSING_ARGS;
  return ipdm::putInt(dict, "MaxLen", value);
}

// Enters the new widgets of the loaded pages in Annots and Fields. With no marked page it returns
// 0 and does not require an AcroForm.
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
    // Raw entries are copied so that references stay references. Building a new array also leaves
    // the old one unchanged for the inArray test below.
    for (int32_t k = 0; old && k < ipArrayGetCount(old); k++) ipArrayAppend(annots, ipArrayGetRaw(old, k));
    for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r)) {
      if (!r->changed || !r->widget) continue;
      // Widgets already listed (read from the file, or entered before) are not entered again.
      if (!inArray(old, r->widget)) {
        if (int rc = ipArrayAppend(annots, ipObjSetRef(ipDictGetRef(r->widget), &v))) return rc;
      }
      bool radio = r->kind == 1 && (r->flags & 0x8000);
      // Fields gets the group of a radio button, not the button, and nothing if the record has no
      // separate group. Three new buttons in one group thus give three Annots entries but a single
      // Fields entry.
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
    // Existing fields keep their place and new ones follow. A dictionary without a reference is
    // skipped, since the array can only point to indirect objects.
    if (inArray(oldFields, e) || !ipDictGetRef(e)) continue;
    if (int rc = ipArrayAppend(fields, ipObjSetRef(ipDictGetRef(e), &v))) return rc;
  }
  if (int rc = ipdm::putArray(form, "Fields", fields)) return rc;
  // The marks are cleared last, so after a failure the call can be repeated. Widgets entered by
  // the failed attempt are then found by inArray and not listed twice.
  ipDocClearNewWidgets(doc);
  return 0;
}

// Copies the widget's top-level entries into a new dictionary that is not registered as an
// indirect object here. Parent, P and similar entries come along, so the copy still points to the
// same field and page. A failed entry gives null, not a partial copy.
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

// A null record counts as having no kind and gives 0.
int ipAcroFormHasKind(const IPAcroForm* r) { return r && r->kind != 0 ? 1 : 0; }
