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
