// Form-widget records and field values (see ipacroform.h). Every walk of a Fields tree or a
// Parent chain keeps a visited set and a depth bound, so loops in Kids or Parent end. Lookups
// that fail are no value and leave no error behind.
#include "ipd/ipacroform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/ipcolor.h"
#include "ipd/ipd.h"
#include "ipd/ipcontent.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ippattern.h"
#include "ipd/ipsettings.h"
#include "ipd/ipshapes.h"
#include "ipd/ipstring.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"
#include "ipd/ipwidgetform.h"
#include "ipd/ipformadd.h"
#include "ipd/ipformradio.h"
#include "ipd/ipannot.h"
#include "ipd/ipform.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipfarray.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipvisualtransform.h"
#include "ipd/ipxref.h"

namespace {

// Turns the widget annotations of a page into a linked list of records hung on the page, and
// writes edits of those records back to the widget and field dictionaries. Reader builds the list
// on first request from the form's Fields and then the page's Annots. Inheritable keys are looked
// up along Parent, so a value setter may write to an ancestor that other widgets share. For a new
// look, ipAcroFormRegenerate builds a drawing list in an arena the record owns, and
// ipAppearanceJobWrite stores it as the widget's normal appearance stream.
constexpr int32_t kMaxDepth = 64;

// The document-level form state (ignore-form flag, appearance mode), kept beside the document
// record: an entry names the document by its address, arena and serial, so a later document
// at the same address never inherits it. Entries of freed documents are dropped on reuse.
struct DocFormState {
  const IPDoc* doc;
  const KVOChain* arena;
  int32_t serial;
  uint8_t ignoreForms;
  int32_t appearanceMode;
  std::vector<int32_t> newWidgetPages;  // indexes of pages given new widgets since the last save
};
// Held while docState searches or changes the list, so two threads cannot insert or erase entries
// at the same time.
std::mutex docStateLock;
std::list<DocFormState> docStates;  // a list: entries never move

// Looks the document up by address and then checks arena and serial. A mismatch means the address
// now belongs to another document, so the old entry is erased and the search ends, as there is at
// most one entry for an address. Without make, a document that has no state gives null, which the
// getters read as default values.
DocFormState* docState(const IPDoc* doc, bool make) {
  if (!doc) return nullptr;
  std::lock_guard<std::mutex> hold(docStateLock);
  for (auto it = docStates.begin(); it != docStates.end(); ++it) {
    if (it->doc != doc) continue;
    if (it->arena == doc->arena && it->serial == doc->serial) return &*it;
    docStates.erase(it);
    break;
  }
  if (!make) return nullptr;
  docStates.push_back(DocFormState{doc, doc->arena, doc->serial, 0, 0, {}});
  return &docStates.back();
}

IPAcroForm* head(const IPPage* page) { return static_cast<IPAcroForm*>(page->acroForms); }

// Two dictionaries loaded separately from the same object still match through their nonzero ref.
// Direct dictionaries have no ref to compare and match by address alone.
bool sameDict(const IPDict* a, const IPDict* b) { return a == b || (a && b && a->ref && a->ref == b->ref); }

// The dictionary itself or the nearest along Parent holding the key (raw entry), or null.
IPDict* holder(IPDict* d, const char* key) {
  ipdm::KeySet seen;
  // At most 64 dictionaries are looked at, d itself included. The key set ends the climb as soon
  // as a dictionary comes up a second time.
  for (int32_t depth = 0; d && depth < kMaxDepth && seen.add(ipdm::keyOf(d)) == 1; depth++) {
    // The test is on the raw entry, so the climb stops at the nearest dictionary that has the key,
    // even if its value turns out to be unusable. In that case inherited gives no value and does
    // not go on to an older ancestor.
    if (ipdm::probeRaw(d, key)) return d;
    d = ipdm::probeQuietDict(d, "Parent");
  }
  return nullptr;
}

// The value of an inheritable key: the dictionary's own, else the nearest along Parent.
IPObj* inherited(IPDict* d, const char* key) {
  IPDict* h = holder(d, key);
  IPObj* v = h ? ipdm::probeQuiet(h, key) : nullptr;
  return v;
}

// Reals are cut toward zero, so 2.9 gives 2. Anything that is not a number gives the fallback.
int32_t intOf(const IPObj* v, int32_t fallback) {
  float f = 0;
  return ipdm::number(v, &f) ? static_cast<int32_t>(f) : fallback;
}

// A string value's text as a new istr (PDFDocEncoding or UTF-16BE), or null.
char16_t* istrOf(const IPObj* v) {
  if (!v || v->type != IP_STRING || !v->u.string) return nullptr;
  char16_t* text = ipICharFromPDFDoc(v->u.string->bytes, v->u.string->length);
  if (!text) {
    // Text that cannot be converted becomes an empty string, so callers can take null to mean that
    // there was no string value at all (or no memory).
    kvoClearError();
    text = static_cast<char16_t*>(kvoCalloc(sizeof(char16_t), "istrOf"));
  }
  return text;
}

// A string value's bytes, terminated (caller frees), or null.
char* bytesOf(const IPObj* v) {
  if (!v || v->type != IP_STRING || !v->u.string) return nullptr;
  return ipString2char(v->u.string);
}

// The text with every CR followed by LF (caller frees; the input is freed).
char16_t* crlf(char16_t* text) {
  if (!text) return nullptr;
  // Ownership passes through: the input is freed once the new text exists, and if the conversion
  // fails the input itself is returned, so the value is not lost.
  char16_t* out = istrCRtoCRLF(text);
  if (!out) return text;
  free(text);
  return out;
}

char16_t* utf8ToIstr(const char* text) {
  if (!text) return nullptr;
  size_t n = utf8istrlen(text);
  auto* out = static_cast<char16_t*>(kvoMalloc((n + 1) * sizeof(char16_t), "utf8ToIstr"));
  if (out) utf8toistr(out, text);
  return out;
}

IPObj stringObj(IPDoc* doc, IPSTRING* s) {
  (void)doc;
  IPObj v = ipdm::nullValue();
  if (s) ipObjSetString(s, &v);
  return v;
}

// Stores the bytes as given, with no change of encoding, up to the first zero byte. The string is
// allocated in the dictionary's own arena when it has one, so that it lives as long as the
// dictionary pointing to it.
int putStringBytes(IPDoc* doc, IPDict* d, const char* key, const char* bytes) {
  IPSTRING* s = ipStringCreate(d->arena ? d->arena : ipDocGetArena(doc), bytes, static_cast<uint32_t>(strlen(bytes)));
  if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v = stringObj(doc, s);
  return ipdm::put(d, key, &v);
}

// The arena is that of the dictionary that will hold the string, with the document's as fallback.
// With alwaysUnicode the 16-bit form is used for every text; ipFieldSetOptions asks for that, the
// value setters do not.
IPSTRING* textString(IPDict* d, IPDoc* doc, const char16_t* text, bool alwaysUnicode) {
  KVOChain* arena = d && d->arena ? d->arena : ipDocGetArena(doc);
  uint32_t n = static_cast<uint32_t>(istrlen(text));
  return alwaysUnicode ? ipStringCreateFromIChar(arena, text, n) : ipStringCreateFromText(arena, text, n);
}

void setModified(IPDoc* doc) {
  if (doc) ipDocSetModified(doc);
}

// A null text counts as equal to an empty one, so option lists that differ just in that way are
// not rewritten.
bool equalIstr(const char16_t* a, const char16_t* b) { return istrcmp(a ? a : u"", b ? b : u"") == 0; }

// Both arrays are freed with the one optionCount. They must therefore have the same length, and
// the count must still be the old one when this runs.
void freeOptions(IPAcroForm* r) {
  ipFreeIstrArray(r->displayTexts, r->optionCount);
  ipFreeIstrArray(r->exportValues, r->optionCount);
  r->displayTexts = r->exportValues = nullptr;
  r->optionCount = 0;
}

// RGB 0-255 from a colour array of 1, 3 or 4 numbers; false for other lengths.
bool colourOf(IPPage* page, IPArray* a, int32_t out[3]) {
  int32_t n = ipArrayGetCount(a);
  if (n != 1 && n != 3 && n != 4) return false;
  IPColour c;
  memset(&c, 0, sizeof c);
  c.kind = n == 1 ? IP_COLOUR_GRAY : n == 3 ? IP_COLOUR_RGB : IP_COLOUR_CMYK;
  c.count = static_cast<uint8_t>(n);
  // A component that is not a number counts as 0; the colour as a whole is still used.
  for (int32_t i = 0; i < n; i++) {
    float f = 0;
    ipdm::number(ipArrayGet(a, i), &f);
    c.c[i] = f;
  }
  uint32_t rgb = 0;
  ipColourGetRGB24(page, &c, &rgb);
  // The packed value holds red in the high byte: 0xDDE4FF gives 221, 228 and 255.
  out[0] = static_cast<int32_t>((rgb >> 16) & 255);
  out[1] = static_cast<int32_t>((rgb >> 8) & 255);
  out[2] = static_cast<int32_t>(rgb & 255);
  return true;
}

void readMK(IPPage* page, IPAcroForm* r) {
  // -1 in the first component is the mark for "no colour", which the colour getters turn into a
  // null pointer. It has to be set before MK is read, since MK or either of its arrays may be
  // missing.
  for (int i = 0; i < 3; i++) r->backColour[i] = r->borderColour[i] = -1;
  IPDict* mk = ipdm::probeQuietDict(r->widget, "MK");
  if (mk) {
    if (IPArray* bg = ipdm::probeQuietArray(mk, "BG")) {
      if (!colourOf(page, bg, r->backColour)) {
        // A BG array of an unusable length, such as an empty one, settles everything at once:
        // white background, black border, width 0. BC and BS are then not read.
        for (int i = 0; i < 3; i++) r->backColour[i] = 255, r->borderColour[i] = 0;
        r->borderWidth = 0;
        return;
      }
    }
    if (IPArray* bc = ipdm::probeQuietArray(mk, "BC")) {
      if (!colourOf(page, bc, r->borderColour)) {
        for (int i = 0; i < 3; i++) r->borderColour[i] = 255;
        r->borderWidth = 0;
        return;
      }
    }
  }
  IPDict* bs = ipdm::probeQuietDict(r->widget, "BS");
  IPObj* w = bs ? ipdm::probeQuiet(bs, "W") : nullptr;
  // Just an integer W is taken over. Any other type, or no BS dictionary, leaves the width at 0.
  r->borderWidth = w && w->type == IP_INT ? static_cast<float>(w->u.i) : 0;
}

// The default appearance: font resource name, size (automatic when 1 or less) and colour.
bool readDA(IPPage* page, IPAcroForm* r) {
  // The field's own or inherited DA comes first, and the form-wide DA is the fallback. The
  // record's form, kind, flags and rect must be filled in before this call, as the automatic size
  // below depends on them.
  IPObj* da = ipFieldGetDA(r->widget);
  if (!da && r->form) da = ipdm::probeQuiet(r->form, "DA");
  if (!da || da->type != IP_STRING || !da->u.string) return false;
  IPDAState st;
  if (ipPageRunDA(page, da->u.string->bytes, da->u.string->length, &st) != 0) {
    kvoClearError();
    return false;
  }
  int32_t size = static_cast<int32_t>(st.fontSize);
  // Automatic size: a multi-line text field gets 10, other fields get 80% of the box height,
  // rounded to the nearest whole number. A box 12 high gives 9.6 and so 10; one 0.5 high gives
  // 0.4, which rounds to 0 and is replaced by 8.
  if (size <= 1) {
    if (r->kind == IP_FIELD_TEXT && (r->flags & IP_FF_MULTILINE)) {
      size = 10;
    } else {
      double h = (r->rect.top - r->rect.bottom) * 0.8;
      size = static_cast<int32_t>(h < 0 ? std::trunc(h - 0.5) : std::trunc(h + 0.5));
      if (size == 0) size = 8;
    }
  }
  r->fontSize = size;
  // The resource name is cut to the record's fixed buffer. readFont later looks up exactly this
  // name in the DR fonts, so readDA has to run before it.
  snprintf(r->fontResName, sizeof r->fontResName, "%s", st.fontName);
  for (int i = 0; i < 3; i++) r->textColour[i] = st.colour[i];
  return true;
}

// The font of the default appearance: the first text object of the appearance, else (also
// for an appearance that shows no text, as an empty field's) the DR font named by DA.
void readFont(IPPage* page, IPAcroForm* r) {
  // Relies on the appearance having been parsed into the record already; with an empty list the
  // search falls through to the DR font.
  for (IPVis* v = r->appearance; v; v = ipVisNextInOrder(v)) {
    if (v->type == IP_VIS_TEXT && v->u.text.font) {
      r->font = v->u.text.font;
      ipFontGetDisplayName(r->font, r->fontName, sizeof r->fontName);
      return;
    }
  }
  IPDict* dr = ipFieldGetDR(r, r->widget);
  IPDict* fonts = dr ? ipdm::probeQuietDict(dr, "Font") : nullptr;
  IPDict* fd = fonts && r->fontResName[0] ? ipdm::probeQuietDict(fonts, r->fontResName) : nullptr;
  if (fd) {
    r->font = ipFontFromDict(ipPageGetDoc(page), fd, nullptr);
    if (r->font) ipFontGetDisplayName(r->font, r->fontName, sizeof r->fontName);
  }
  // A font that cannot be found leaves r->font null, which is allowed: valueText then looks for
  // another font that can show the text.
  kvoClearError();
}

// One text object anywhere in the list rules the field out, even after images were found. An empty
// list is not an image field either.
bool isImageField(const IPAcroForm* r) {
  bool images = false;
  for (IPVis* v = r->appearance; v; v = ipVisNextInOrder(v)) {
    if (v->type == IP_VIS_TEXT) return false;
    if (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE) images = true;
  }
  return images;
}

// A push button drawing at most one visible path and no visible path of opacity 1.
bool looksLikeLink(const IPVis* list) {
  int paths = 0;
  for (const IPVis* v = list; v; v = ipVisNextInOrder(v)) {
    // Clip paths and unpainted paths draw nothing and are not counted. Neither are texts and
    // images, so a button drawing nothing else has 0 paths and is taken as a link.
    if (v->type != IP_VIS_PATH || v->clip || v->paint == IP_PAINT_NONE) continue;
    paths++;
    if (v->opacity == 1.0f) return false;
  }
  return paths <= 1;
}

IPName* stateName(const char* text) { return ipNameFromStr(text); }

void setUpButton(IPPage* page, IPAcroForm* r) {
  // The text is the string value when it is not empty, else the MK caption. If there is no caption
  // but an empty value exists, the text becomes the empty string and not null.
  IPObj* v = ipFieldGetValueString(r->widget);
  if (v && v->u.string->length > 0) r->valueText = istrOf(v);
  else r->valueText = istrOf(ipFieldGetCaption(r->widget));
  if (!r->valueText && v) r->valueText = istrOf(v);
  readDA(page, r);
  if (!(r->flags & IP_FF_PUSHBUTTON)) {
    // State names are compared by pointer in ipAcroFormIsChecked, which relies on equal names
    // being the same IPName. Take names from stateName or from name objects, not from separately
    // allocated strings.
    r->offState = stateName("Off");
    IPDict* ap = ipdm::probeQuietDict(r->widget, "AP");
    IPObj* n = ap ? ipdm::probeQuiet(ap, "N") : nullptr;
    IPDict* states = n && n->type == IP_DICT ? n->u.dict : n && n->type == IP_STREAM ? ipStreamGetDict(n->u.stream) : nullptr;
    // The "on" state is the first key of the normal appearance that is not Off. An N dictionary
    // with the keys Off and Choice1 gives Choice1; without such a key the name Yes is assumed.
    for (IPDictEntry* e = states ? ipDictFirstEntry(states) : nullptr; e && !r->onState; e = ipDictNextEntry(e))
      if (e->key && strcmp(e->key, "Off") != 0) r->onState = stateName(e->key);
    if (!r->onState) r->onState = stateName("Yes");
    IPObj* as = ipdm::probeQuiet(r->widget, "AS");
    IPObj* value = inherited(r->widget, "V");
    // The widget's own AS decides what is shown. V, which may come from the parent field, counts
    // when AS is missing or no name, and without either the button is off.
    if (as && as->type == IP_NAME) r->currentState = as->u.name;
    else if (value && value->type == IP_NAME) r->currentState = value->u.name;
    else r->currentState = r->offState;
    return;
  }
  bool hasAP = ipdm::probeRaw(r->widget, "AP") != nullptr;
  char* tu = bytesOf(ipdm::probeQuiet(r->widget, "TU"));
  // A button with no appearance but a tooltip that reads like a URL is a link. The record takes
  // over the tooltip string here, which is why this path does not free it.
  if (!hasAP && tu && kvoLooksLikeURL(tu)) {
    r->kind = IP_FIELD_LINK_BUTTON;
    r->linkAddress = tu;
    return;
  }
  free(tu);
  IPVis* list = nullptr;
  ipWidgetGetAppearanceList(page, r, nullptr, &list);
  kvoClearError();
  // No readable appearance, or next to nothing drawn, also makes the button a link. The parsed
  // objects live in the record's arena, so arena and appearance pointer have to be cleared
  // together; otherwise the record would point into freed memory.
  if (!list || looksLikeLink(list)) {
    r->kind = IP_FIELD_LINK_BUTTON;
    kvoChainFree(r->arena);
    r->arena = nullptr;
    r->appearance = nullptr;
    return;
  }
  IPDict* mk = ipdm::probeQuietDict(r->widget, "MK");
  IPObj* icon = mk ? ipdm::probeQuiet(mk, "I") : nullptr;
  // An icon button keeps its parsed appearance, because it is drawn from it. For other push
  // buttons the list was needed just for the test above and goes away with its arena.
  if (icon && icon->type == IP_STREAM) {
    r->kind = IP_FIELD_ICON_BUTTON;
  } else {
    kvoChainFree(r->arena);
    r->arena = nullptr;
    r->appearance = nullptr;
  }
  r->actionDict = ipdm::probeQuietDict(r->widget, "A");
}

void setUpText(IPPage* page, IPAcroForm* r) {
  r->valueText = crlf(istrOf(ipFieldGetValueString(r->widget)));
  r->maxLen = ipFieldGetMaxLen(r->widget);
  // Q 0, 1 and 2 stand for left, centred and right. Other numbers fall back to left.
  int32_t q = intOf(inherited(r->widget, "Q"), 0);
  r->hAlign = q == 1 ? 'C' : q == 2 ? 'R' : 'L';
  r->vAlign = (r->flags & IP_FF_MULTILINE) ? 'T' : 'M';
  readDA(page, r);
  // The appearance has to be loaded before the next steps: readFont takes the font from its first
  // text object, and isImageField looks through the same list.
  IPVis* list = nullptr;
  ipWidgetGetAppearanceList(page, r, nullptr, &list);
  kvoClearError();
  readFont(page, r);
  if ((r->flags & IP_FF_READONLY) && isImageField(r)) r->kind = IP_FIELD_IMAGE;
}

void setUpChoice(IPPage* page, IPAcroForm* r) {
  readDA(page, r);
  int32_t count = 0;
  // Options are loaded before the selection, because ipFieldGetValueIndex compares the field value
  // with the record's export values and needs optionCount to be set.
  r->displayTexts = ipFieldGetOptions(r->widget, &count, r);
  r->optionCount = r->displayTexts ? count : 0;
  r->selectedIndex = ipFieldGetValueIndex(r->widget, r);
  if (r->selectedIndex < 0) r->selectedIndex = ipFieldGetISelectedIndex(r->widget, r);
  r->topIndex = ipFieldGetTopIndex(r->widget);
  IPVis* list = nullptr;
  ipWidgetGetAppearanceList(page, r, nullptr, &list);
  kvoClearError();
  readFont(page, r);
}

void setUpSignature(IPPage* page, IPAcroForm* r) {
  IPVis* list = nullptr;
  ipWidgetGetAppearanceList(page, r, nullptr, &list);
  kvoClearError();
  if (!list) return;
  float bw = r->appearanceBox.right - r->appearanceBox.left, bh = r->appearanceBox.top - r->appearanceBox.bottom;
  float w = r->rect.right - r->rect.left, h = r->rect.top - r->rect.bottom;
  // The list is stretched when width and height both differ from the widget's box by more than 3
  // units. A 100 x 50 appearance in a 200 x 100 box is scaled by 2 and 2, while in a 200 x 51 box
  // it stays as it is. Testing for a positive size avoids dividing by zero.
  if (std::fabs(bh - h) > 3 && std::fabs(bw - w) > 3 && bw > 0 && bh > 0) {
    IPMatrix m{w / bw, 0, 0, h / bh, 0, 0};
    for (IPVis* v = list; v; v = ipVisGetNext(v)) ipVisTransform(page, v, 1.0f, &m);
  }
}

// Collects records in a list of its own and leaves it to the caller to hang that list on the page.
// ipPageAddAcroForm uses this to make one record with a fresh Reader and append it to the page's
// list.
struct Reader {
  IPPage* page;
  uint32_t pageRef;
  IPDict* form;
  IPAcroForm* first = nullptr;
  IPAcroForm* last = nullptr;

  // A widget is usually reachable from both Fields and Annots. This check keeps it from getting
  // two records.
  bool listed(IPDict* widget) const {
    for (IPAcroForm* r = first; r; r = r->next)
      if (sameDict(r->widget, widget)) return true;
    return false;
  }

  // A record for the widget at the end of the list, or nothing (another page's widget, no
  // box, no known kind, no memory: reading goes on).
  void add(IPDict* widget, IPDict* parent) {
    // The page may be given by an ancestor's P. A widget with no page reference at all is
    // accepted, because those found through the page's own Annots belong to the page anyway.
    uint32_t p = ipFieldGetPageRef(widget);
    if (p && p != pageRef) return;
    if (listed(widget)) return;
    KVORect rect;
    IPArray* ra = ipdm::probeQuietArray(widget, "Rect");
    if (!ra || !ipdm::rectFromArray(ra, &rect)) return;
    uint8_t kind = ipFieldGetKind(widget);
    if (!kind) return;
    auto* r = static_cast<IPAcroForm*>(kvoCalloc(sizeof(IPAcroForm), "ipAcroFormCreate"));
    if (!r) {
      kvoClearError();
      return;
    }
    // 0 is a valid option index, so "none selected" has to be -1 and cannot be left to the zeroed
    // allocation.
    r->actionType = -1;
    r->selectedIndex = -1;
    r->widget = widget;
    IPDict* own = ipdm::probeQuietDict(widget, "Parent");
    // The field is the widget's own Parent, else the parent the caller passes, else the widget
    // itself when it is field and widget in one.
    r->field = own ? own : parent ? parent : widget;
    r->form = form;
    r->pageIndex = ipPageGetIndex(page);
    r->rect = ipRectNormalised(rect);
    r->kind = kind;
    r->flags = ipFieldGetFlags(widget);
    IPObj* t = ipdm::probeQuiet(widget, "T");
    bool named = t && t->type == IP_STRING && t->u.string;
    // The name is copied with its length because a UTF-16 text string contains zero bytes. A
    // widget without T gets an empty own name, and ipAcroFormGetFieldName then looks at the field.
    if (ipAcroFormsetNewName(r, named ? reinterpret_cast<const char*>(t->u.string->bytes) : "",
                             named ? static_cast<int32_t>(t->u.string->length) : 0) != 0) {
      // The name is the first thing the record would own, so nothing else needs to be freed at
      // this point.
      free(r);
      kvoClearError();
      return;
    }
    readMK(page, r);
    // The set-up functions read the widget, form, rect, kind and flags set above, and may narrow
    // the kind further, for instance from button to link button or from text to image.
    switch (kind) {
      case IP_FIELD_TEXT: setUpText(page, r); break;
      case IP_FIELD_BUTTON: setUpButton(page, r); break;
      case IP_FIELD_CHOICE: setUpChoice(page, r); break;
      case IP_FIELD_SIGNATURE: setUpSignature(page, r); break;
      default: break;
    }
    // Entries that are missing or malformed have left their defaults in the record; their errors
    // must not reach whoever asked for the list.
    kvoClearError();
    (last ? last->next : first) = r;
    last = r;
  }

  // Fields items in array order, depth first; an item's own P decides whether it counts.
  void walk(IPArray* items, IPDict* parent, ipdm::KeySet* seen, int32_t depth) {
    // The depth limit and the set of visited dictionaries both bound the recursion, so Kids that
    // lead back to an ancestor are entered once.
    if (!items || depth > kMaxDepth) return;
    for (int32_t i = 0; i < ipArrayGetCount(items); i++) {
      IPObj* item = ipArrayGet(items, i);
      kvoClearError();
      if (!item || item->type != IP_DICT || seen->add(ipdm::keyOf(item->u.dict)) != 1) continue;
      IPDict* d = item->u.dict;
      IPObj* p = ipdm::probeRaw(d, "P");
      // No P skips the item; a P that is the null object names no page: skipped as well, and
      // the document's Fields stay as they are (reading never deletes fields).
      if (!p || p->type == IP_NULL) continue;
      // A reference to another page ends the item together with its Kids. A P given directly as a
      // dictionary has no number to compare and is let through. Widgets skipped in this walk can
      // still be picked up from the page's Annots.
      if (p->type == IP_REF && p->u.ref != pageRef) continue;
      // An item with Kids is a field and gets no record itself; it is handed down as the parent of
      // the widgets below it.
      if (IPArray* kids = ipdm::probeQuietArray(d, "Kids"))
        walk(kids, d, seen, depth + 1);
      else
        add(d, parent);
    }
  }
};

// Removes the widget from the array (recursively through Kids), from the last item; true once.
bool removeFromFields(IPDoc* doc, IPArray* items, IPDict* widget, int32_t depth, bool keep) {
  // Removes one occurrence and stops. A Kids array that becomes empty stays in its field.
  if (!items || depth > kMaxDepth) return false;
  for (int32_t i = ipArrayGetCount(items) - 1; i >= 0; i--) {
    IPObj* raw = ipArrayGetRaw(items, i);
    IPObj* item = ipArrayGet(items, i);
    kvoClearError();
    if (!item || item->type != IP_DICT) continue;
    if (sameDict(item->u.dict, widget)) {
      if (raw && raw->type == IP_REF && !keep) {
        // The number is copied first because raw points into the array entry that the next line
        // deletes. A direct dictionary exists nowhere but in the array, so the other branch has no
        // object to delete.
        uint32_t ref = raw->u.ref;
        ipArrayDelete(items, i);
        ipDocUnloadObj(doc, ref);
        ipXRefDeleteObj(doc, ref);
      } else {
        ipArrayDelete(items, i);
      }
      kvoClearError();
      return true;
    }
    if (IPArray* kids = ipdm::probeQuietArray(item->u.dict, "Kids"))
      if (removeFromFields(doc, kids, widget, depth + 1, keep)) return true;
  }
  return false;
}

void deletePageFields(IPArray* items, uint32_t pageRef, int32_t depth) {
  if (!items || depth > kMaxDepth) return;
  // Going backwards keeps the indexes of the items still to be visited valid after a deletion.
  for (int32_t i = ipArrayGetCount(items) - 1; i >= 0; i--) {
    IPObj* item = ipArrayGet(items, i);
    kvoClearError();
    if (!item || item->type != IP_DICT) {
      // Entries that are no dictionary, such as references to missing objects, are dropped
      // whatever page is being deleted.
      ipArrayDelete(items, i);
      continue;
    }
    IPObj* p = ipdm::probeRaw(item->u.dict, "P");
    // The item's own P decides. Items without one stay, and their Kids are not looked at.
    if (!p || p->type != IP_REF || p->u.ref != pageRef) continue;
    if (IPArray* kids = ipdm::probeQuietArray(item->u.dict, "Kids")) {
      deletePageFields(kids, pageRef, depth + 1);
      // When the last kid is gone the empty Kids array goes too, while the field dictionary itself
      // remains in its parent array.
      if (ipArrayGetCount(kids) == 0) ipdm::remove(item->u.dict, "Kids");
    } else {
      ipArrayDelete(items, i);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- reading and walking

IPAcroForm* ipPageGetAcroFormList(IPPage* page) {
  if (!page) return nullptr;
  // The list is read once and kept on the page. An empty result is not remembered, so a page
  // without widgets is read again on each call.
  if (head(page)) return head(page);
  IPDoc* doc = ipPageGetDoc(page);
  IPDict* pageDict = ipPageGetDict(page);
  DocFormState* st = docState(doc, false);
  if (!doc || !pageDict || (st && st->ignoreForms)) return nullptr;
  Reader reader{page, ipDictGetRef(pageDict), ipdm::probeQuietDict(ipDocGetCatalog(doc), "AcroForm")};
  // Without an AcroForm dictionary the Annots below are still read, so stray widgets get records.
  if (reader.form) {
    IPArray* fields = ipdm::probeQuietArray(reader.form, "Fields");
    if (!fields) {
      // A form without fields: the page's widgets are not looked at either.
      kvoClearError();
      return nullptr;
    }
    ipdm::KeySet seen;
    reader.walk(fields, nullptr, &seen, 0);
  }
  IPArray* annots = ipdm::probeQuietArray(pageDict, "Annots");
  // Picks up widgets that the walk did not reach, from the last annotation to the first; the ones
  // already listed are refused by add. The result is Fields order first, then the leftovers in
  // reverse annotation order.
  for (int32_t i = ipArrayGetCount(annots) - 1; i >= 0; i--) {
    IPObj* a = ipArrayGet(annots, i);
    kvoClearError();
    if (a && a->type == IP_DICT && ipdm::nameIs(a->u.dict, "Subtype", "Widget")) reader.add(a->u.dict, reader.form);
  }
  kvoClearError();
  page->acroForms = reader.first;
  return reader.first;
}

IPAcroForm* ipAcroFormGetNext(const IPAcroForm* record) { return record ? record->next : nullptr; }

IPAcroForm* ipPageAddAcroForm(IPPage* page, IPDict* widget, IPDict* parent) {
  if (!page || !widget) return nullptr;
  IPDoc* doc = ipPageGetDoc(page);
  IPDict* pageDict = ipPageGetDict(page);
  // The page's list must be loaded first. If the new record were hung on an unread page,
  // page->acroForms would no longer be null and the page's other widgets would not be read any
  // more.
  ipPageGetAcroFormList(page);
  Reader reader{page, pageDict ? ipDictGetRef(pageDict) : 0, ipdm::probeQuietDict(ipDocGetCatalog(doc), "AcroForm")};
  reader.add(widget, parent);
  IPAcroForm* r = reader.first;
  if (!r) {
    // The reader skips unusable widgets without an error. Here the caller asked for this very
    // widget, so an error is set unless one is already there.
    if (!kvoErrorCode()) IP_ERR(KVO_ERR_TYPE_CHECK, "Widget record cannot be made");
    return nullptr;
  }
  IPAcroForm** tail = reinterpret_cast<IPAcroForm**>(&page->acroForms);
  while (*tail) tail = &(*tail)->next;
  *tail = r;
  return r;
}

void ipPageMarkNewWidgets(IPPage* page) {
  DocFormState* st = page ? docState(ipPageGetDoc(page), true) : nullptr;
  int32_t index = page ? ipPageGetIndex(page) : -1;
  // Pages are remembered by index, each once, until ipDocClearNewWidgets empties the list.
  if (!st || index < 0) return;
  for (int32_t i : st->newWidgetPages)
    if (i == index) return;
  st->newWidgetPages.push_back(index);
}

int ipPageHasNewWidgets(IPPage* page) {
  DocFormState* st = page ? docState(ipPageGetDoc(page), false) : nullptr;
  int32_t index = page ? ipPageGetIndex(page) : -1;
  if (!st) return 0;
  for (int32_t i : st->newWidgetPages)
    if (i == index) return 1;
  return 0;
}

void ipDocClearNewWidgets(IPDoc* doc) {
  if (DocFormState* st = docState(doc, false)) st->newWidgetPages.clear();
}

// The caller frees the array but not the records in it, which still belong to the page. With no
// records the result is null and the count 0.
IPAcroForm** ipPageGetAcroFormArray(IPPage* page, int32_t* count) {
  *count = 0;
  int32_t n = 0;
  for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = r->next) n++;
  if (!n) return nullptr;
  auto** out = static_cast<IPAcroForm**>(kvoMalloc(sizeof(IPAcroForm*) * static_cast<size_t>(n), "ipPageGetAcroFormArray"));
  if (!out) return nullptr;
  n = 0;
  for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = r->next) out[n++] = r;
  *count = n;
  return out;
}

int ipAcroFormIsFocusable(const IPAcroForm* r) {
  if (!r) return 0;
  // Read-only matters for text fields alone: read-only buttons and choices still take the focus.
  return r->kind == IP_FIELD_BUTTON || r->kind == IP_FIELD_CHOICE || ipAcroFormIsEditableText(r);
}

IPAcroForm* ipPageGetNextAcroForm(IPPage* page, IPAcroForm* record, int backwards) {
  int32_t n = 0;
  IPAcroForm** all = ipPageGetAcroFormArray(page, &n);
  int32_t at = -1;
  for (int32_t i = 0; i < n; i++)
    if (all[i] == record) at = i;
  IPAcroForm* out = record;
  if (at >= 0) {
    // Goes round the list in a circle and stops before it would reach the record again. With 4
    // records, going back from index 0 gives (0 - 1 + 4) % 4 = 3. If the record is not on the
    // page, or nothing else can take the focus, the record itself is returned.
    for (int32_t step = 1; step < n; step++) {
      int32_t i = backwards ? (at - step + n) % n : (at + step) % n;
      if (ipAcroFormIsFocusable(all[i])) {
        out = all[i];
        break;
      }
    }
  }
  free(all);
  return out;
}

int32_t* ipFieldLoadSiblingsArray(IPAcroForm* r, int32_t* count) {
  *count = 0;
  if (!r) return nullptr;
  // The array is cached on the record and owned by it. After the field's Kids change,
  // ipAcroFormFreeSiblings has to be called, or the old siblings keep being returned.
  if (r->siblingRefs) {
    *count = r->siblingCount;
    return r->siblingRefs;
  }
  IPArray* kids = ipdm::probeQuietArray(r->field, "Kids");
  int32_t n = ipArrayGetCount(kids);
  if (n <= 0) return nullptr;
  std::vector<int32_t> refs;
  uint32_t own = ipDictGetRef(r->widget);
  for (int32_t i = 0; i < n; i++) {
    IPObj* raw = ipArrayGetRaw(kids, i);
    // The record's own widget is left out, and so are direct Kids, which have no object number to
    // list. A field with no other widget gives null.
    if (raw && raw->type == IP_REF && raw->u.ref != own) refs.push_back(static_cast<int32_t>(raw->u.ref));
  }
  if (refs.empty()) return nullptr;
  r->siblingRefs = static_cast<int32_t*>(kvoMalloc(refs.size() * sizeof(int32_t), "ipFieldLoadSiblingsArray"));
  if (!r->siblingRefs) return nullptr;
  memcpy(r->siblingRefs, refs.data(), refs.size() * sizeof(int32_t));
  r->siblingCount = static_cast<int32_t>(refs.size());
  *count = r->siblingCount;
  return r->siblingRefs;
}

void ipAcroFormFreeSiblings(IPAcroForm* r) {
  if (!r) return;
  free(r->siblingRefs);
  r->siblingRefs = nullptr;
  r->siblingCount = 0;
}

IPArray* ipDocGetAcroFormFields(IPDoc* doc) {
  IPDict* form = doc ? ipdm::probeQuietDict(ipDocGetCatalog(doc), "AcroForm") : nullptr;
  IPArray* fields = form ? ipdm::probeQuietArray(form, "Fields") : nullptr;
  kvoClearError();
  return fields;
}

int ipDocHasFormFields(IPDoc* doc) { return ipArrayGetCount(ipDocGetAcroFormFields(doc)) > 0 ? 1 : 0; }

int ipDocNeedsAppearances(IPDoc* doc) {
  IPDict* form = doc ? ipdm::probeQuietDict(ipDocGetCatalog(doc), "AcroForm") : nullptr;
  IPObj* need = form ? ipdm::probeQuiet(form, "NeedAppearances") : nullptr;
  kvoClearError();
  return need && need->type == IP_BOOL && need->u.i ? 1 : 0;
}

int ipDocMakeNeededAppearances(IPDoc* doc) {
  if (!ipDocNeedsAppearances(doc)) return 0;
  int32_t count = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < count; i++) {
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
    int rc = 0;
    for (IPAcroForm* r = ipPageGetAcroFormList(page); r && !rc; r = ipAcroFormGetNext(r)) {
      // Text and choice fields are rebuilt in any case. Check boxes and radio buttons are rebuilt
      // when they have no AP, since an existing one holds their state names. Push buttons and
      // signatures stay as they are.
      bool made = r->kind == IP_FIELD_TEXT || r->kind == IP_FIELD_CHOICE ||
                  (r->kind == IP_FIELD_BUTTON && !(r->flags & IP_FF_PUSHBUTTON) && !ipdm::probeRaw(r->widget, "AP"));
      if (!made) continue;
      rc = ipAcroFormRegenerate(page, r);
      if (!rc) ipPageSetModified(page);
    }
    // The page is released before a failure is returned, so both ways out give it back.
    kvoClearError();
    ipPageRelease(page);
    if (rc) return rc;
  }
  IPDict* form = ipdm::probeQuietDict(ipDocGetCatalog(doc), "AcroForm");
  // The flag goes once all pages have succeeded. After a failure it is still set, and a later call
  // starts again from the first page.
  ipdm::remove(form, "NeedAppearances");
  kvoClearError();
  return 0;
}

int ipDocHasXFA(IPDoc* doc) {
  IPDict* form = doc ? ipdm::probeQuietDict(ipDocGetCatalog(doc), "AcroForm") : nullptr;
  kvoClearError();
  return form && ipdm::probeQuietArray(form, "XFA") ? 1 : 0;
}

void ipDocRemoveXFA(IPDoc* doc) {
  IPDict* form = doc ? ipdm::probeQuietDict(ipDocGetCatalog(doc), "AcroForm") : nullptr;
  kvoClearError();
  if (form && ipdm::remove(form, "XFA")) setModified(doc);
}

void ipDocSetIgnoreForms(IPDoc* doc) {
  // Has no effect on a page whose list is already loaded, because ipPageGetAcroFormList returns
  // the cached list before it looks at this flag. Set it before the widgets are first read.
  if (DocFormState* st = docState(doc, true)) st->ignoreForms = 1;
}

int ipDocGetAppearanceMode(IPDoc* doc) {
  DocFormState* st = docState(doc, false);
  return st ? st->appearanceMode : 0;
}

void ipDocSetAppearanceMode(IPDoc* doc, int value) {
  // Setting 0 creates no entry, since a missing entry already reads as 0.
  if (DocFormState* st = docState(doc, value != 0)) st->appearanceMode = value;
}

IPAcroForm* ipPageFindWidgetRecord(IPPage* page, IPDict* widget) {
  if (!widget) return nullptr;
  for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = r->next)
    if (sameDict(r->widget, widget)) return r;
  return nullptr;
}

// ---------------------------------------------------------------- accessors

uint8_t ipAcroFormGetKind(const IPAcroForm* r) { return r ? r->kind : 0; }
uint32_t ipAcroFormGetFlags(const IPAcroForm* r) { return r ? r->flags : 0; }
KVORect* ipAcroFormGetRect(IPAcroForm* r) { return r ? &r->rect : nullptr; }
IPDict* ipAcroFormGetWidgetDict(const IPAcroForm* r) { return r ? r->widget : nullptr; }
IPDict* ipAcroFormGetFieldDict(const IPAcroForm* r) { return r ? r->field : nullptr; }
uint32_t ipAcroFormGetRef(const IPAcroForm* r) { return r && r->widget ? ipDictGetRef(r->widget) : 0; }
int32_t ipAcroFormGetPage(const IPAcroForm* r) { return r ? r->pageIndex : -1; }
int ipAcroFormIsChanged(const IPAcroForm* r) { return r ? r->changed : 0; }

int32_t ipAcroFormGetAnnotFlags(const IPAcroForm* r) {
  if (!r || !r->widget) return 0;
  return intOf(ipdm::probeQuiet(r->widget, "F"), 0);
}

// In the annotation's F entry the value 2 is Hidden and 32 is NoView; either one counts as hidden
// here.
int ipAcroFormIsHidden(const IPAcroForm* r) { return (ipAcroFormGetAnnotFlags(r) & (2 | 32)) ? 1 : 0; }

int ipAcroFormIsEditableText(const IPAcroForm* r) {
  return r && r->kind == IP_FIELD_TEXT && !(r->flags & IP_FF_READONLY) ? 1 : 0;
}

char16_t* ipAcroFormGetToolTip(const IPAcroForm* r) {
  return r ? istrOf(ipdm::probeQuiet(r->widget, "TU")) : nullptr;
}

char* ipAcroFormGetToolTipStr(const IPAcroForm* r) {
  if (!r) return nullptr;
  IPObj* tu = ipdm::probeQuiet(r->widget, "TU");
  return tu && tu->type == IP_STRING ? ipObjGetUTF8(tu) : nullptr;
}

int32_t* ipAcroFormGetTextColour(IPAcroForm* r) { return r ? r->textColour : nullptr; }
// The pointer leads into the record, so it is valid as long as the record is. Null stands for "no
// colour", marked by -1.
int32_t* ipAcroFormGetBackColour(IPAcroForm* r) { return r && r->backColour[0] != -1 ? r->backColour : nullptr; }
int32_t* ipAcroFormGetBorderColour(IPAcroForm* r) { return r && r->borderColour[0] != -1 ? r->borderColour : nullptr; }
float ipAcroFormGetBorderWidth(const IPAcroForm* r) { return r ? r->borderWidth : 0; }

int ipAcroFormGetBorderStyle(const IPAcroForm* r) {
  float w = ipAcroFormGetBorderWidth(r);
  // Widths map to steps: 0.5 gives 0, 1 and 2 give 2, and anything from 2.5 up gives 3. The value
  // 1 does not occur.
  return w < 1 ? 0 : w < 2.5f ? 2 : 3;
}

int32_t ipAcroFormGetFontSize(const IPAcroForm* r) { return r ? r->fontSize : 0; }
const char* ipAcroFormGetFontName(const IPAcroForm* r) { return r ? r->fontName : nullptr; }
int32_t ipAcroFormGetMaxLen(const IPAcroForm* r) { return r ? r->maxLen : 0; }
int32_t ipAcroFormGetTextMaxLen(const IPAcroForm* r) { return r && r->kind == IP_FIELD_TEXT ? r->maxLen : 0; }

void ipAcroFormGetAlignment(const IPAcroForm* r, int32_t* horizontal, int32_t* vertical) {
  if (horizontal) *horizontal = r ? r->hAlign : 'L';
  if (vertical) *vertical = r ? r->vAlign : 'M';
}

char16_t** ipAcroFormGetOptions(const IPAcroForm* r, int32_t* count) {
  if (count) *count = r ? r->optionCount : 0;
  return r ? r->displayTexts : nullptr;
}

char16_t** ipAcroFormGetOptionValues(const IPAcroForm* r, int32_t* count) {
  if (count) *count = r ? r->optionCount : 0;
  return r ? r->exportValues : nullptr;
}

int32_t ipAcroFormGetSelectedIndex(const IPAcroForm* r) { return r ? r->selectedIndex : -1; }

int32_t* ipAcroFormGetSelectedIndexes(const IPAcroForm* r, int32_t* count) {
  if (count) *count = r ? r->selectedCount : 0;
  return r ? r->selectedIndexes : nullptr;
}

int32_t ipAcroFormGetTopIndex(const IPAcroForm* r) { return r ? r->topIndex : 0; }
// Compares pointers, not text, so both states have to be shared names (see setUpButton).
int ipAcroFormIsChecked(const IPAcroForm* r) { return r && r->onState && r->currentState == r->onState ? 1 : 0; }
int ipAcroFormIsRadio(const IPAcroForm* r) { return r && r->kind == IP_FIELD_BUTTON && (r->flags & IP_FF_RADIO) ? 1 : 0; }

const char* ipAcroFormGetOnStateName(const IPAcroForm* r) {
  return ipAcroFormIsRadio(r) && r->onState ? ipNameGetStr(r->onState) : nullptr;
}

const char* ipAcroFormGetLinkURL(const IPAcroForm* r) { return r ? r->linkAddress : nullptr; }

IPObj* ipAcroFormGetDefaultValue(const IPAcroForm* r) {
  if (!r || (r->kind != IP_FIELD_TEXT && r->kind != IP_FIELD_CHOICE)) return nullptr;
  return ipFieldFindDefaultValue(r->widget ? r->widget->doc : nullptr, r->widget);
}

char16_t* ipAcroFormGetDefaultValueIstr(const IPAcroForm* r) { return istrOf(ipAcroFormGetDefaultValue(r)); }

char* ipAcroFormGetDefaultValueStr(const IPAcroForm* r) {
  IPObj* v = ipAcroFormGetDefaultValue(r);
  return v && v->type == IP_STRING ? ipObjGetUTF8(v) : nullptr;
}

IPVis* ipAcroFormGetAppearance(IPAcroForm* r, KVORect* box, KVOChain** arena) {
  if (!r) return nullptr;
  if (box) *box = r->appearanceBox;
  if (arena) *arena = r->arena;
  return r->appearance;
}

IPStream* ipAcroFormGetAppearanceStream(const IPAcroForm* r) {
  if (!r || !r->widget) return nullptr;
  IPDict* ap = ipdm::probeQuietDict(r->widget, "AP");
  IPObj* n = ap ? ipdm::probeQuiet(ap, "N") : nullptr;
  kvoClearError();
  // Check boxes and radio buttons usually have a dictionary of states as N, not a stream, and so
  // give null here.
  return n && n->type == IP_STREAM ? n->u.stream : nullptr;
}

void ipAcroFormClearAppearance(IPAcroForm* r) {
  // Drops just the pointer; the objects stay in the record's arena until that is freed. The next
  // ipWidgetGetAppearanceList then parses the stream again.
  if (r) r->appearance = nullptr;
}

KVORect* ipAcroFormSetRect(IPDoc* doc, IPAcroForm* r, const KVORect* rect) {
  if (!r || !rect || !r->widget) return nullptr;
  IPArray* a = ipArrayCreate(doc, 0);
  if (!a) return nullptr;
  // A PDF rectangle is written as left, bottom, right, top.
  const float v[4] = {rect->left, rect->bottom, rect->right, rect->top};
  for (int i = 0; i < 4; i++) {
    IPObj n;
    if (ipArrayAppend(a, ipObjSetReal(v[i], &n)) != 0) return nullptr;
  }
  if (ipdm::putArray(r->widget, "Rect", a) != 0) return nullptr;
  // The record follows after the dictionary has taken the new box, so a failure leaves the record
  // as it was. The box is kept as given, without the normalising that is done on reading.
  r->rect = *rect;
  return &r->rect;
}

IPVis* ipAcroFormGetPlaceholder(IPPage* page, IPAcroForm* r, KVORect* rect, KVOChain** arena) {
  if (!page || !r) return nullptr;
  // Signatures, images and link buttons get a box in any case, other kinds just while the setting
  // to show widgets is on.
  bool wanted = r->kind == IP_FIELD_SIGNATURE || r->kind == IP_FIELD_IMAGE || r->kind == IP_FIELD_LINK_BUTTON ||
                ipGetShowWidgets();
  if (!wanted) return nullptr;
  if (!r->arena) {
    r->arena = kvoChainCreate(0x4000);
    if (!r->arena) return nullptr;
  }
  // New page objects are allocated from page->objectArena. Switching it to the record's arena ties
  // the box to the life of the record, and it must be switched back before anything else is added
  // to the page.
  KVOChain* saved = page->objectArena;
  page->objectArena = r->arena;
  IPColour fill;
  memset(&fill, 0, sizeof fill);
  fill.kind = IP_COLOUR_RGB;
  fill.count = 3;
  // A light blue, RGB 221, 228, 255, drawn at 70% opacity so that the page shows through.
  fill.c[0] = 221 / 255.0f;
  fill.c[1] = 228 / 255.0f;
  fill.c[2] = 1.0f;
  IPVis* box = ipPageAddRectangle(page, &r->rect, nullptr, nullptr, 0, nullptr, &fill, 0);
  page->objectArena = saved;
  if (box) {
    box->opacity = 0.7f;
    box->opacityFixed = 1;
  }
  if (rect) *rect = r->rect;
  if (arena) *arena = r->arena;
  return box;
}

int ipAcroFormIsDrawn(const IPAcroForm* r, int drawAll) {
  if (!r) return 0;
  if (r->kind == IP_FIELD_TEXT && (r->flags & IP_FF_READONLY)) return 1;
  if (r->kind == IP_FIELD_SIGNATURE || r->kind == IP_FIELD_IMAGE || r->kind == IP_FIELD_LINK_BUTTON ||
      r->kind == IP_FIELD_ICON_BUTTON)
    return 1;
  // For what is left, such as editable text, choices and check boxes, the caller decides.
  return drawAll;
}

IPObj* ipWidgetFindPageEntry(IPDict* d) {
  IPDict* h = holder(d, "P");
  return h ? ipdm::probeRaw(h, "P") : nullptr;
}

int ipWidgetGetAppearanceList(IPPage* page, IPAcroForm* record, IPDict* widget, IPVis** out) {
  if (!page || !record || !out) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "arguments missing for ipWidgetGetAppearanceList");
    return KVO_ERR_MISSING_ARGS;
  }
  *out = record->appearance;
  // A list that was parsed before is returned as it is, and the widget argument then plays no
  // part. Clear the appearance first to force a fresh read.
  if (record->appearance) return 0;
  // A shallow copy lets the stream of another widget be looked up without changing the record. It
  // owns nothing, so it must not be passed to ipAcroFormFree.
  IPAcroForm probe = *record;
  if (widget) probe.widget = widget;
  IPStream* stream = ipAcroFormGetAppearanceStream(&probe);
  IPArray* b = stream ? ipdm::probeQuietArray(ipStreamGetDict(stream), "BBox") : nullptr;
  KVORect box;
  if (!b || !ipdm::rectFromArray(b, &box)) {
    kvoClearError();
    // A widget without a stream or without a usable BBox is no error: the result is 0 and the list
    // is null. Callers have to test the list, not just the return code.
    return 0;
  }
  if (!record->arena) {
    record->arena = kvoChainCreate(0x4000);
    if (!record->arena) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  // The objects are made in the record's arena and live until it is freed, so they must not be
  // freed one by one.
  record->appearance = ipParseStreamToList(page, stream, record->arena, nullptr, nullptr);
  kvoClearError();
  record->appearanceBox = ipRectNormalised(box);
  *out = record->appearance;
  return 0;
}

// ---------------------------------------------------------------- lifetime

void ipAcroFormFree(IPPage* page, IPAcroForm* r) {
  if (!r) return;
  if (page) {
    // Galleys are released while the lists can still be walked, as the objects lie in the arenas
    // freed next. Without a page this step is skipped.
    ipVisListFreeGalleys(r->appearance);
    ipVisListFreeGalleys(r->plainList);
  }
  kvoChainFree(r->arena);
  kvoChainFree(r->plainArena);
  // Has to run while optionCount still tells how many texts there are. The widget, field, form and
  // font are merely pointed to by the record and are not freed here.
  freeOptions(r);
  free(r->ownName);
  free(r->selectedIndexes);
  free(r->valueText);
  ipAcroFormFreeSiblings(r);
  free(r->linkAddress);
  free(r);
}

void ipAcroFormFreeList(IPPage* page, IPAcroForm* first) {
  while (first) {
    IPAcroForm* next = first->next;
    ipAcroFormFree(page, first);
    first = next;
  }
}

int ipPageRemoveAcroForm(IPPage* page, IPAcroForm* record, int freeIt, int keepObject) {
  if (!page || !record) return 0;
  IPDoc* doc = ipPageGetDoc(page);
  IPArray* fields = ipDocGetAcroFormFields(doc);
  // An error that was already set on entry is kept for the caller; errors from the removal itself
  // are cleared.
  int before = kvoErrorCode();
  // Takes the widget out of the form's Fields. With keepObject its object stays in the document,
  // for a widget that will be used again. The page's Annots array is not touched here.
  removeFromFields(doc, fields, record->widget, 0, keepObject != 0);
  if (!before) kvoClearError();
  IPAcroForm** link = reinterpret_cast<IPAcroForm**>(&page->acroForms);
  while (*link && *link != record) link = &(*link)->next;
  if (*link) *link = record->next;
  record->next = nullptr;
  // For any value other than 1 the caller gets the record back, unlinked, and has to free it.
  if (freeIt == 1) ipAcroFormFree(page, record);
  return 0;
}

int ipDocDeleteWidgetsForPage(IPDoc* doc, IPPage* page) {
  if (!doc || !page) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "Doc or Page missing for ipDocDeleteWidgetsForPage");
    return KVO_ERR_MISSING_ARGS;
  }
  IPDict* catalog = ipDocGetCatalog(doc);
  IPDict* form = ipdm::probeQuietDict(catalog, "AcroForm");
  IPArray* fields = form ? ipdm::probeQuietArray(form, "Fields") : nullptr;
  if (fields) deletePageFields(fields, ipDictGetRef(ipPageGetDict(page)), 0);
  // When no fields are left the whole AcroForm goes, including its default resources and default
  // appearance.
  if (form && (!fields || ipArrayGetCount(fields) == 0)) ipdm::remove(catalog, "AcroForm");
  kvoClearError();
  return 0;
}

// ---------------------------------------------------------------- field dictionaries

IPDict* ipFieldFindKey(IPDict* dict, const char* key) { return holder(dict, key); }

uint8_t ipFieldGetKind(IPDict* dict) {
  // FT is inheritable, so a widget that is just one kid of a field gets the type of its parent. 0
  // means no known type, and Reader makes no record then.
  IPObj* ft = inherited(dict, "FT");
  if (ipdm::nameIs(ft, "Btn")) return IP_FIELD_BUTTON;
  if (ipdm::nameIs(ft, "Tx")) return IP_FIELD_TEXT;
  if (ipdm::nameIs(ft, "Ch")) return IP_FIELD_CHOICE;
  if (ipdm::nameIs(ft, "Sig")) return IP_FIELD_SIGNATURE;
  return 0;
}

uint32_t ipFieldGetFlags(IPDict* dict) {
  IPObj* ff = inherited(dict, "Ff");
  return static_cast<uint32_t>(intOf(ff, 0));
}

int ipFieldIsRadio(IPDict* dict) {
  return ipFieldGetKind(dict) == IP_FIELD_BUTTON && (ipFieldGetFlags(dict) & IP_FF_RADIO) ? 1 : 0;
}

uint32_t ipFieldGetPageRef(IPDict* dict) {
  IPObj* p = ipWidgetFindPageEntry(dict);
  // A P that is missing or not a reference gives 0, which Reader::add reads as "page unknown" and
  // accepts.
  return p && p->type == IP_REF ? p->u.ref : 0;
}

IPObj* ipFieldGetValueString(IPDict* dict) {
  IPObj* v = inherited(dict, "V");
  return v && v->type == IP_STRING ? v : nullptr;
}

IPObj* ipFieldGetCaption(IPDict* dict) {
  IPObj* v = ipFieldGetValueString(dict);
  // An empty value does not hide the caption: the search goes on to CA in the widget's MK
  // dictionary.
  if (v && v->u.string && v->u.string->length > 0) return v;
  IPDict* mk = ipdm::probeQuietDict(dict, "MK");
  IPObj* ca = mk ? ipdm::probeQuiet(mk, "CA") : nullptr;
  return ca && ca->type == IP_STRING ? ca : nullptr;
}

IPObj* ipFieldGetDA(IPDict* dict) {
  IPObj* v = inherited(dict, "DA");
  return v && v->type == IP_STRING ? v : nullptr;
}

int32_t ipFieldGetMaxLen(IPDict* dict) { return intOf(inherited(dict, "MaxLen"), 0); }
int32_t ipFieldGetTopIndex(IPDict* dict) { return intOf(inherited(dict, "TI"), 0); }

IPDict* ipFieldGetDR(const IPAcroForm* record, IPDict* dict) {
  IPObj* v = inherited(dict, "DR");
  if (v && v->type == IP_DICT) return v->u.dict;
  // The form's DR serves all fields, so it is the fallback when neither the field nor an ancestor
  // has its own.
  return record && record->form ? ipdm::probeQuietDict(record->form, "DR") : nullptr;
}

IPObj* ipFieldFindDefaultValue(IPDoc* doc, IPDict* dict) {
  (void)doc;
  return inherited(dict, "DV");
}

char16_t** ipFieldGetOptions(IPDict* dict, int32_t* count, IPAcroForm* record) {
  *count = 0;
  IPObj* opt = inherited(dict, "Opt");
  if (!opt || opt->type != IP_ARRAY) return nullptr;
  int32_t n = ipArrayGetCount(opt->u.array);
  // One zeroed slot more than there are options keeps the arrays null-terminated, and makes an
  // empty Opt give an empty array and not null.
  auto** shown = static_cast<char16_t**>(kvoCalloc(sizeof(char16_t*) * static_cast<size_t>(n + 1), "ipFieldGetOptions"));
  auto** stored = static_cast<char16_t**>(kvoCalloc(sizeof(char16_t*) * static_cast<size_t>(n + 1), "ipFieldGetOptions"));
  if (!shown || !stored) {
    free(shown);
    free(stored);
    return nullptr;
  }
  int32_t kept = 0;
  for (int32_t i = 0; i < n; i++) {
    IPObj* item = ipArrayGet(opt->u.array, i);
    kvoClearError();
    if (!item) continue;
    if (item->type == IP_STRING) {
      shown[kept] = istrOf(item);
      stored[kept] = istrOf(item);
    } else if (item->type == IP_ARRAY) {
      int32_t m = ipArrayGetCount(item->u.array);
      if (m < 1) continue;
      // A pair is stored as [export, display]. The pair (1) (One) is shown as "One" and stored as
      // "1", while a plain string (Two) serves as both. A one-element array uses its single text
      // for both.
      IPObj* display = ipArrayGet(item->u.array, m > 1 ? 1 : 0);
      IPObj* value = ipArrayGet(item->u.array, 0);
      kvoClearError();
      if (!display || display->type != IP_STRING) continue;
      shown[kept] = istrOf(display);
      stored[kept] = value && value->type == IP_STRING ? istrOf(value) : istrOf(display);
    } else {
      continue;
    }
    // The two arrays must stay parallel, so an option for which either copy failed is dropped
    // whole and its slot is used again for the next one.
    if (!shown[kept] || !stored[kept]) {
      free(shown[kept]);
      free(stored[kept]);
      shown[kept] = stored[kept] = nullptr;
      continue;
    }
    kept++;
  }
  if (record) {
    // Frees both old arrays and sets the count to 0. The export values go straight into the
    // record, while the display texts are returned: the caller must store them and set
    // optionCount, as setUpChoice does, or the record's arrays cannot be used or freed properly.
    freeOptions(record);
    record->exportValues = stored;
  } else {
    ipFreeIstrArray(stored, kept);
  }
  *count = kept;
  return shown;
}

int32_t ipFieldGetValueIndex(IPDict* dict, IPAcroForm* r) {
  // V holds the export value, not the text shown, so the comparison is with exportValues; with
  // duplicates the first match wins. A V that is an array gives -1 here and is handled by
  // ipFieldGetISelectedIndex.
  char16_t* v = istrOf(ipFieldGetValueString(dict));
  int32_t found = -1;
  for (int32_t i = 0; v && r && i < r->optionCount && found < 0; i++)
    if (istrcmp(v, r->exportValues[i]) == 0) found = i;
  free(v);
  return found;
}

int32_t ipFieldGetISelectedIndex(IPDict* dict, IPAcroForm* r) {
  if (r) {
    free(r->selectedIndexes);
    r->selectedIndexes = nullptr;
    r->selectedCount = 0;
  }
  IPArray* chosen = nullptr;
  ipdm::KeySet seen;
  IPDict* d = dict;
  for (int32_t depth = 0; d && depth < kMaxDepth && seen.add(ipdm::keyOf(d)) == 1 && !chosen; depth++) {
    chosen = ipdm::probeQuietArray(d, "I");
    if (!chosen) chosen = ipdm::probeQuietArray(d, "V");
    d = ipdm::probeQuietDict(d, "Parent");
  }
  int32_t n = ipArrayGetCount(chosen);
  if (n <= 0) return -1;
  // Integers are taken as indexes as they stand; strings are looked up among the export values, so
  // this too needs the options to be loaded.
  auto indexOf = [&](IPObj* e) -> int32_t {
    if (!e) return -1;
    if (e->type == IP_INT) return e->u.i;
    if (e->type == IP_STRING && r) {
      char16_t* s = istrOf(e);
      int32_t found = -1;
      for (int32_t i = 0; s && i < r->optionCount && found < 0; i++)
        if (istrcmp(s, r->exportValues[i]) == 0) found = i;
      free(s);
      return found;
    }
    return -1;
  };
  if (n == 1) {
    IPObj* e = ipArrayGet(chosen, 0);
    return e && e->type == IP_INT ? e->u.i : -1;
  }
  if (ipFieldGetFlags(dict) & IP_FF_MULTISELECT) {
    if (!r) return -1;
    r->selectedIndexes = static_cast<int32_t*>(kvoCalloc(sizeof(int32_t) * static_cast<size_t>(n), "ipFieldGetISelectedIndex"));
    if (!r->selectedIndexes) return -1;
    for (int32_t i = 0; i < n; i++) {
      int32_t x = indexOf(ipArrayGet(chosen, i));
      // An entry that matches no option counts as index 0, which keeps the array as long as the
      // selection.
      r->selectedIndexes[i] = x < 0 ? 0 : x;
    }
    r->selectedCount = n;
    kvoClearError();
    // -1 is the normal result for a multiple selection: I [2 4] gives selectedIndexes {2, 4},
    // selectedCount 2 and the return value -1.
    return -1;
  }
  // Several entries in a field that allows one selection: the first one counts.
  return indexOf(ipArrayGet(chosen, 0));
}

char* ipAcroFormDisplayToExport(const IPAcroForm* r, const char16_t* value) {
  if (!r || !value) return nullptr;
  for (int32_t i = 0; i < r->optionCount; i++)
    if (istrcmp(value, r->displayTexts[i]) == 0) return istrtoUTF8Alloc(r->exportValues[i]);
  return nullptr;
}

// ---------------------------------------------------------------- writing values

int ipAcroFormSetTextValue(IPDoc* doc, IPAcroForm* r, const char16_t* text) {
  if (!r || r->kind != IP_FIELD_TEXT || !text) return 0;
  // The value goes where V already stands, which may be a parent field shared with other widgets;
  // if none holds it, the widget gets it.
  IPDict* target = holder(r->widget, "V");
  if (!target) target = r->widget;
  IPSTRING* s = textString(target, doc, text, false);
  if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v = stringObj(doc, s);
  if (int rc = ipdm::put(target, "V", &v)) return rc;
  char16_t* copy = istrdup(text);
  if (copy) {
    free(r->valueText);
    r->valueText = copy;
  }
  // Just the value has changed so far. The drawn appearance stays the old one until
  // ipAcroFormRegenerate builds a new one from valueText.
  r->changed = 1;
  setModified(doc);
  return 0;
}

int ipAcroFormSetChecked(IPDoc* doc, IPAcroForm* r, int on) {
  if (!r || r->kind != IP_FIELD_BUTTON || (r->flags & IP_FF_PUSHBUTTON)) return 0;
  if (!r->offState) r->offState = stateName("Off");
  if (!r->onState) r->onState = stateName("Yes");
  IPName* state = on ? r->onState : r->offState;
  const char* text = ipNameGetStr(state);
  // AS on the widget selects which appearance state is shown, so it is written first, and a
  // failure here leaves the record unchanged.
  if (int rc = ipdm::putName(r->widget, "AS", text)) return rc;
  r->currentState = state;
  // V is updated where it exists, for a radio button usually in the group's field, and is not
  // created if no dictionary has it. The other buttons of the group are not switched off here.
  if (IPDict* h = holder(r->widget, "V"))
    if (int rc = ipdm::putName(h, "V", text)) return rc;
  r->changed = 1;
  setModified(doc);
  return 0;
}

int ipAcroFormSetSelectedIndex(IPDoc* doc, IPAcroForm* r, int32_t index, const char16_t* text) {
  if (!r || r->kind != IP_FIELD_CHOICE) return 0;
  IPDict* target = holder(r->widget, "I");
  if (!target) target = r->widget;
  IPArray* i = ipdm::probeQuietArray(target, "I");
  IPObj n;
  if (i) {
    while (ipArrayGetCount(i) > 1) ipArrayDelete(i, ipArrayGetCount(i) - 1);
    if (ipArrayGetCount(i) == 1) {
      if (int rc = ipArrayPut(i, 0, ipObjSetInt(index, &n))) return rc;
    } else if (int rc = ipArrayAppend(i, ipObjSetInt(index, &n))) {
      return rc;
    }
  } else {
    i = ipArrayCreate(doc, 0);
    if (!i) return ipdm::errOr(KVO_ERR_MEMORY);
    if (int rc = ipArrayAppend(i, ipObjSetInt(index, &n))) return rc;
  }
  if (int rc = ipdm::putArray(target, "I", i)) return rc;
  // With a null text just the index changes and V keeps its old value.
  if (text) {
    IPSTRING* s = textString(target, doc, text, false);
    if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
    IPObj v = stringObj(doc, s);
    if (int rc = ipdm::put(target, "V", &v)) return rc;
  }
  r->selectedIndex = index;
  r->changed = 1;
  setModified(doc);
  return 0;
}

int ipAcroFormSetSelectedIndexes(IPDoc* doc, IPAcroForm* r, char16_t** texts, int32_t count) {
  if (!r || r->kind != IP_FIELD_CHOICE || count < 0) return 0;
  std::vector<int32_t> indexes;
  for (int32_t t = 0; t < count; t++) {
    // A text that matches no option counts as index 0: with the options A, B and C, the texts {C,
    // X} give {2, 0}.
    int32_t found = 0;
    for (int32_t i = 0; i < r->optionCount; i++)
      if (texts && istrcmp(texts[t], r->displayTexts[i]) == 0) {
        found = i;
        break;
      }
    indexes.push_back(found);
  }
  IPDict* target = holder(r->widget, "I");
  if (!target) target = r->widget;
  IPArray* i = ipArrayCreate(doc, 0);
  // From here on a failure clears the error and returns 0 before r->changed is set.
  if (!i) {
    kvoClearError();
    return 0;
  }
  IPObj n;
  for (int32_t x : indexes) ipArrayAppend(i, ipObjSetInt(x, &n));
  if (ipdm::putArray(target, "I", i) != 0) {
    kvoClearError();
    return 0;
  }
  // One choice is stored as a plain string in V, several as an array of strings. The record
  // follows the same split between selectedIndex and selectedIndexes.
  if (count == 1) {
    IPSTRING* s = textString(target, doc, texts[0], false);
    if (!s) {
      kvoClearError();
      return 0;
    }
    IPObj v = stringObj(doc, s);
    if (ipdm::put(target, "V", &v) != 0) {
      kvoClearError();
      return 0;
    }
    r->selectedIndex = indexes[0];
    free(r->selectedIndexes);
    r->selectedIndexes = nullptr;
    r->selectedCount = 0;
  } else if (count > 1) {
    IPArray* values = r->valueArray;
    // The array made by an earlier call is emptied and used again. Deleting from the end avoids
    // shifting the remaining entries.
    if (values) {
      while (ipArrayGetCount(values) > 0) ipArrayDelete(values, ipArrayGetCount(values) - 1);
    } else {
      values = ipArrayCreate(doc, 0);
    }
    if (!values) {
      kvoClearError();
      return 0;
    }
    for (int32_t t = 0; t < count; t++) {
      IPSTRING* s = textString(target, doc, texts[t], false);
      if (!s) {
        kvoClearError();
        return 0;
      }
      IPObj v = stringObj(doc, s);
      ipArrayAppend(values, &v);
    }
    if (ipdm::putArray(target, "V", values) != 0) {
      kvoClearError();
      return 0;
    }
    r->valueArray = values;
    // The vector ends with this function, so the record needs its own copy on the heap, which
    // ipAcroFormFree releases.
    auto* copy = static_cast<int32_t*>(kvoMalloc(sizeof(int32_t) * static_cast<size_t>(count), "ipAcroFormSetSelectedIndexes"));
    if (copy) {
      memcpy(copy, indexes.data(), sizeof(int32_t) * static_cast<size_t>(count));
      free(r->selectedIndexes);
      r->selectedIndexes = copy;
      r->selectedCount = count;
    }
    // -1 tells optionSelected and listAppearance to go by selectedIndexes instead.
    r->selectedIndex = -1;
  }
  r->changed = 1;
  setModified(doc);
  return 0;
}

int ipAcroFormSetTopIndex(IPDoc* doc, IPAcroForm* r, int32_t index) {
  if (!r || r->kind != IP_FIELD_CHOICE) return 0;
  IPDict* target = holder(r->widget, "TI");
  if (!target) target = r->widget;
  if (int rc = ipdm::putInt(target, "TI", index)) return rc;
  r->topIndex = index;
  // Scrolling is not a change of the value, so r->changed stays as it is. listAppearance calls
  // this while it draws, which means that redrawing a list box marks the document as modified.
  setModified(doc);
  return 0;
}

int ipFieldSetOptions(IPDoc* doc, IPAcroForm* r, char16_t** items, int32_t count, int* changed) {
  if (changed) *changed = 0;
  if (!r) return 0;
  if (count == r->optionCount) {
    bool same = true;
    // Items come in twos, the display text before the export value: items[0] and items[1] belong
    // to option 0, items[2] and items[3] to option 1. An identical list returns early and nothing
    // is written.
    for (int32_t i = 0; same && i < count; i++)
      same = equalIstr(items[2 * i], r->displayTexts[i]) && equalIstr(items[2 * i + 1], r->exportValues[i]);
    if (same) return 0;
  }
  if (count <= 0) {
    ipdm::remove(r->widget, "Opt");
    freeOptions(r);
    return 0;
  }
  IPArray* opt = ipArrayCreate(doc, 0);
  if (!opt) return ipdm::errOr(KVO_ERR_MEMORY);
  for (int32_t i = 0; i < count; i++) {
    IPArray* pair = ipArrayCreate(doc, 0);
    IPSTRING* value = textString(r->widget, doc, items[2 * i + 1] ? items[2 * i + 1] : u"", true);
    IPSTRING* shown = textString(r->widget, doc, items[2 * i] ? items[2 * i] : u"", true);
    if (!pair || !value || !shown) return ipdm::errOr(KVO_ERR_MEMORY);
    IPObj a = stringObj(doc, value), b = stringObj(doc, shown), p;
    // In the file the order is the reverse of the items' order: the export value goes first, then
    // the text shown. ipFieldGetOptions reads it back that way.
    if (int rc = ipArrayAppend(pair, &a)) return rc;
    if (int rc = ipArrayAppend(pair, &b)) return rc;
    if (int rc = ipArrayAppend(opt, ipObjSetArray(pair, &p))) return rc;
  }
  // Opt is written to the widget itself, where it takes precedence over one inherited from the
  // parent field.
  if (int rc = ipdm::putArray(r->widget, "Opt", opt)) return rc;
  auto** shown = static_cast<char16_t**>(kvoCalloc(sizeof(char16_t*) * static_cast<size_t>(count + 1), "ipFieldSetOptions"));
  auto** stored = static_cast<char16_t**>(kvoCalloc(sizeof(char16_t*) * static_cast<size_t>(count + 1), "ipFieldSetOptions"));
  if (!shown || !stored) {
    free(shown);
    free(stored);
    return ipdm::errOr(KVO_ERR_MEMORY);
  }
  for (int32_t i = 0; i < count; i++) {
    shown[i] = istrdup(items[2 * i] ? items[2 * i] : u"");
    stored[i] = istrdup(items[2 * i + 1] ? items[2 * i + 1] : u"");
  }
  // The old arrays go after the copies are made, so the caller may pass texts taken from this very
  // record.
  freeOptions(r);
  r->displayTexts = shown;
  r->exportValues = stored;
  r->optionCount = count;
  if (changed) *changed = 1;
  return 0;
}

int ipAcroFormSetDefaultText(IPDoc* doc, IPAcroForm* r, const char* text, int* changed) {
  if (changed) *changed = 0;
  if (!r || (r->kind != IP_FIELD_TEXT && r->kind != IP_FIELD_CHOICE)) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "trying to set Default value string for a non-text field");
    return KVO_ERR_TYPE_CHECK;
  }
  if (!text) text = "";
  // The current default may come from an ancestor, but the new one is written to the widget and
  // overrides it there. The comparison is byte by byte, without conversion.
  IPObj* dv = ipFieldFindDefaultValue(doc, r->widget);
  char* current = dv && dv->type == IP_STRING ? bytesOf(dv) : nullptr;
  bool differ = current ? strcmp(current, text) != 0 : *text != 0;
  free(current);
  if (!differ) return 0;
  if (!*text) {
    ipdm::remove(r->widget, "DV");
  } else if (int rc = putStringBytes(doc, r->widget, "DV", text)) {
    return rc;
  }
  if (changed) *changed = 1;
  return 0;
}

int ipAcroFormSetCaption(IPDoc* doc, IPAcroForm* r, const char* text, int* changed) {
  if (changed) *changed = 0;
  if (!r || r->kind != IP_FIELD_BUTTON) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "trying to set Default value string for a non-button field");
    return KVO_ERR_TYPE_CHECK;
  }
  if (!text) text = "";
  // Compared with the cached text, which setUpButton took from the value or the caption, not with
  // CA itself.
  char* current = r->valueText ? istrtoUTF8Alloc(r->valueText) : nullptr;
  bool same = strcmp(current ? current : "", text) == 0;
  free(current);
  if (same) return 0;
  IPDict* mk = ipdm::probeQuietDict(r->widget, "MK");
  if (!*text) {
    if (!mk) return 0;
    ipdm::remove(mk, "CA");
    free(r->valueText);
    r->valueText = nullptr;
    if (changed) *changed = 1;
    return 0;
  }
  if (!mk) {
    mk = ipDictCreate(doc);
    if (!mk) return ipdm::errOr(KVO_ERR_MEMORY);
    if (int rc = ipdm::putDict(r->widget, "MK", mk)) return rc;
    // Fetched again after the put, so that CA is certain to go into the dictionary the widget now
    // holds.
    mk = ipdm::probeQuietDict(r->widget, "MK");
    if (!mk) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  if (int rc = putStringBytes(doc, mk, "CA", text)) return rc;
  char16_t* copy = utf8ToIstr(text);
  if (copy) {
    free(r->valueText);
    r->valueText = copy;
  }
  if (changed) *changed = 1;
  // A push button shows its caption, so the record is marked as changed. For check boxes and radio
  // buttons the caller learns of the edit through *changed alone.
  if (r->flags & IP_FF_PUSHBUTTON) {
    r->changed = 1;
    setModified(doc);
  }
  return 0;
}

// ---------------------------------------------------------------- writing properties

int ipAcroFormSetToolTip(IPDoc* doc, IPAcroForm* r, const char* text, int* changed) {
  if (changed) *changed = 0;
  if (!r || !text) return 0;
  char* current = bytesOf(ipdm::probeQuiet(r->widget, "TU"));
  bool same = current && strcmp(current, text) == 0;
  free(current);
  if (same) return 0;
  if (int rc = putStringBytes(doc, r->widget, "TU", text)) return rc;
  if (changed) *changed = 1;
  return 0;
}

int ipAcroFormSetAnnotFlags(IPAcroForm* r, int32_t flags, int* changed) {
  if (changed) *changed = 0;
  if (!r) return 0;
  IPObj* f = ipdm::probeQuiet(r->widget, "F");
  // Without an F entry the flags are written even when they are 0, so the entry exists afterwards.
  if (f && intOf(f, -1) == flags) return 0;
  if (int rc = ipdm::putInt(r->widget, "F", flags)) return rc;
  if (changed) *changed = 1;
  return 0;
}

int ipAcroFormSetFlags(IPAcroForm* r, uint32_t flags, int* changed) {
  if (changed) *changed = 0;
  if (!r || flags == r->flags) return 0;
  // r->flags may have been inherited from the parent field. Writing Ff to the widget overrides it
  // for this widget and leaves its siblings alone.
  if (int rc = ipdm::putInt(r->widget, "Ff", static_cast<int32_t>(flags))) return rc;
  r->flags = flags;
  if (changed) *changed = 1;
  return 0;
}

int ipAcroFormSetReadOnlyRequired(IPAcroForm* r, int readOnly, int required, int* changed) {
  if (changed) *changed = 0;
  if (!r) return 0;
  // Both bits are cleared and set again as asked, while the other field flags keep their values.
  uint32_t f = r->flags & ~(IP_FF_READONLY | IP_FF_REQUIRED);
  if (readOnly) f |= IP_FF_READONLY;
  if (required) f |= IP_FF_REQUIRED;
  return ipAcroFormSetFlags(r, f, changed);
}

int ipAcroFormSetMaxLen(IPAcroForm* r, int32_t maxLen, int* changed) {
  if (changed) *changed = 0;
  if (!r || maxLen == r->maxLen) return 0;
  if (maxLen != 0) {
    if (int rc = ipdm::putInt(r->widget, "MaxLen", maxLen)) return rc;
    if (changed) *changed = 1;
  } else {
    ipdm::remove(r->widget, "MaxLen");
  }
  r->maxLen = maxLen;
  return 0;
}

int ipAcroFormSetQuadding(IPAcroForm* r, int32_t quadding, int multiLine, int* changed) {
  if (changed) *changed = 0;
  if (!r) return 0;
  // Turns the stored letter back into the number for Q: L is 0, C is 1, R is 2. Q is written just
  // when it differs.
  int32_t current = r->hAlign == 'C' ? 1 : r->hAlign == 'R' ? 2 : 0;
  if (quadding != current) {
    if (int rc = ipdm::putInt(r->widget, "Q", quadding)) return rc;
    if (changed) *changed = 1;
  }
  r->hAlign = quadding == 1 ? 'C' : quadding == 2 ? 'R' : 'L';
  // Vertical alignment has no entry in the dictionary. It lives in the record, and the next
  // reading derives it from the multi-line flag.
  r->vAlign = multiLine ? 'T' : 'M';
  return 0;
}

// ---------------------------------------------------------------- names

int ipAcroFormsetNewName(IPAcroForm* r, const char* name, int32_t length) {
  if (!r) return 0;
  // A negative length means a zero-terminated name. A length is needed for names in UTF-16, where
  // zero bytes are part of the text.
  size_t n = !name ? 0 : length < 0 ? strlen(name) : static_cast<size_t>(length);
  auto* copy = static_cast<char*>(kvoCalloc(n + 10, "ipAcroFormsetNewName"));
  if (!copy) return ipdm::errOr(KVO_ERR_MEMORY);
  // Copied before the old name is freed, so the new name may be a part of the old one. The zeroed
  // spare bytes after it keep it terminated.
  if (n) memcpy(copy, name, n);
  free(r->ownName);
  r->ownName = copy;
  r->ownNameLength = static_cast<int32_t>(n);
  return 0;
}

char* ipAcroFormGetFieldName(const IPAcroForm* r) {
  if (!r) return nullptr;
  // The widget's own T is decoded first; if it is empty or cannot be read, the nearest T from the
  // field upwards is used. Partial names are not joined with dots. The caller frees the result,
  // which is an empty string when there is no name.
  if (r->ownNameLength > 0) {
    char16_t* text = ipICharFromPDFDoc(reinterpret_cast<const uint8_t*>(r->ownName), static_cast<uint32_t>(r->ownNameLength));
    char* out = text ? istrtoUTF8Alloc(text) : nullptr;
    free(text);
    if (out) return out;
    kvoClearError();
  }
  IPObj* t = inherited(r->field, "T");
  char* out = t && t->type == IP_STRING ? ipObjGetUTF8(t) : nullptr;
  return out ? out : kvoStrdup("", "ipAcroFormGetFieldName");
}

int ipAcroFormRenameState(IPDoc* doc, IPAcroForm* r, const char* key, IPDict* ap, const char* name) {
  (void)doc;
  if (!r || !ap || !key || !name || !r->onState) return 0;
  IPObj* states = ipdm::probeQuiet(ap, key);
  IPDict* d = states && states->type == IP_DICT ? states->u.dict
              : states && states->type == IP_STREAM ? ipStreamGetDict(states->u.stream) : nullptr;
  if (!d) return 0;
  const char* old = ipNameGetStr(r->onState);
  IPObj* value = ipdm::probeRaw(d, old);
  if (!value) return 0;
  // Taken by value because the put changes the dictionary that the pointer leads into.
  IPObj copy = *value;
  if (int rc = ipdm::put(d, name, &copy)) return rc;
  // The new key is added before the old one goes, so a failed put loses no appearance. The new
  // name must differ from the old one, or this would remove the entry just written;
  // ipAcroFormRename tests for that beforehand.
  ipdm::remove(d, old);
  return 0;
}

int ipAcroFormSetRadioOnState(IPDoc* doc, IPAcroForm* r, const char* name) {
  if (!r || !name) return 0;
  int32_t count = 0;
  int32_t* siblings = ipFieldLoadSiblingsArray(r, &count);
  if (siblings && count) {
    IPPage* page = doc ? ipDocGetPage(doc, r->pageIndex) : nullptr;
    if (!page) return ipdm::errOr(KVO_ERR_MISSING_ARGS);
    // State names must be unique within a group, as V picks the button by this name. The check
    // covers the siblings that have a record on this record's page.
    for (IPAcroForm* o = ipPageGetAcroFormList(page); o; o = o->next) {
      if (o == r || !ipAcroFormIsRadio(o)) continue;
      uint32_t ref = ipAcroFormGetRef(o);
      for (int32_t i = 0; i < count; i++) {
        const char* on = ipAcroFormGetOnStateName(o);
        if (static_cast<uint32_t>(siblings[i]) == ref && on && strcmp(on, name) == 0) {
          IP_ERRF(74, "A radio button in this group already has the name %s\n", name);
          return 74;
        }
      }
    }
  }
  IPDict* ap = ipdm::probeQuietDict(r->widget, "AP");
  if (!ap) return 0;
  // Both renames read the old name from r->onState, so that field may be replaced only after the
  // normal and the down appearances are done.
  if (int rc = ipAcroFormRenameState(doc, r, "N", ap, name)) return rc;
  if (int rc = ipAcroFormRenameState(doc, r, "D", ap, name)) return rc;
  // Worked out before onState changes: a button that is on has to stay on under its new name.
  bool wasOn = r->currentState && r->currentState != r->offState;
  r->onState = stateName(name);
  if (wasOn) {
    IPObj* as = ipdm::probeQuiet(r->widget, "AS");
    // AS, or V when there is no AS, still holds the old state name and would point to an
    // appearance that no longer exists. An AS of Off is left alone.
    if (!as) {
      IPDict* h = holder(r->widget, "V");
      IPObj* v = h ? ipdm::probeQuiet(h, "V") : nullptr;
      if (v && v->type == IP_NAME) ipdm::putName(h, "V", name);
    } else if (as->type == IP_NAME && !ipdm::nameIs(as, "Off")) {
      ipdm::putName(r->widget, "AS", name);
    }
    r->currentState = r->onState;
  }
  return 0;
}

int ipAcroFormRename(IPDoc* doc, IPAcroForm* r, const char* name, int* changed) {
  if (changed) *changed = 0;
  if (!r || !name) return 0;
  // Buttons of a radio group share the field's name, so renaming one means renaming its "on"
  // state. For other fields the name is T.
  if (ipAcroFormIsRadio(r)) {
    const char* on = ipAcroFormGetOnStateName(r);
    if (on && strcmp(on, name) == 0) return 0;
    if (int rc = ipAcroFormSetRadioOnState(doc, r, name)) return rc;
  } else {
    if (r->ownName && r->ownNameLength == static_cast<int32_t>(strlen(name)) && memcmp(r->ownName, name, strlen(name)) == 0)
      return 0;
    if (int rc = ipAcroFormsetNewName(r, name)) return rc;
    if (int rc = putStringBytes(doc, r->widget, "T", name)) return rc;
  }
  if (changed) *changed = 1;
  return 0;
}

char16_t** ipPageGetAcroFormRadioGroups(IPPage* page, int32_t* count) {
  *count = 0;
  std::vector<char16_t*> names;
  for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = r->next) {
    if (!ipAcroFormIsRadio(r)) continue;
    // The group name comes from the field, not from the single button. Groups without a name all
    // fall together under one empty name.
    IPObj* tv = inherited(r->field, "T");
    char16_t* name = tv && tv->type == IP_STRING ? istrOf(tv) : utf8ToIstr("");
    if (!name) continue;
    bool known = false;
    for (char16_t* n : names) known = known || istrcmp(n, name) == 0;
    if (known) free(name);
    else names.push_back(name);
  }
  if (names.empty()) return nullptr;
  auto** out = static_cast<char16_t**>(kvoMalloc(sizeof(char16_t*) * names.size(), "ipPageGetAcroFormRadioGroups"));
  if (!out) {
    // The names are still owned by this function if the array cannot be made. On success they pass
    // to the caller, who can release everything with ipFreeIstrArray.
    for (char16_t* n : names) free(n);
    return nullptr;
  }
  memcpy(out, names.data(), sizeof(char16_t*) * names.size());
  *count = static_cast<int32_t>(names.size());
  return out;
}

void ipFreeIstrArray(char16_t** array, int32_t count) {
  if (!array) return;
  for (int32_t i = 0; i < count; i++) free(array[i]);
  free(array);
}

// ---------------------------------------------------------------- default appearance

int ipPageRunDA(IPPage* page, const uint8_t* bytes, uint32_t length, IPDAState* out) {
  // Zeroing supplies the defaults: a string without Tf gives size 0, which readDA treats as
  // automatic, and one without a colour operator gives black.
  memset(out, 0, sizeof *out);
  // Works like a small content-stream interpreter: operands pile up, and an operator takes the
  // last ones and clears the pile. In "/Helv 12 Tf 0 0 1 rg", Tf finds /Helv and 12, then rg finds
  // 0, 0 and 1. If an operator comes twice, the last one counts.
  std::vector<std::string> stack;
  auto fail = [] {
    IP_ERR(KVO_ERR_SYNTAX, "Bad DA string");
    return KVO_ERR_SYNTAX;
  };
  auto num = [](const std::string& s, float* v) {
    char* end = nullptr;
    double d = strtod(s.c_str(), &end);
    // The whole token has to be a finite number, so "12pt" is refused, and the DA string with it
    // if an operator needs the value.
    if (!end || *end || !std::isfinite(d)) return false;
    *v = static_cast<float>(d);
    return true;
  };
  uint32_t i = 0;
  while (i < length) {
    uint8_t c = bytes[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0) {
      i++;
      continue;
    }
    uint32_t start = i;
    // The slash is itself a delimiter, so it is stepped over first; otherwise the scan would stop
    // at once and the name would be lost.
    if (c == '/') i++;
    while (i < length && !strchr(" \t\r\n\f/[]()<>", bytes[i]) && bytes[i]) i++;
    if (i == start) {
      // A delimiter the appearance string has no use for (arrays, strings): skip it.
      i++;
      continue;
    }
    std::string tok(reinterpret_cast<const char*>(bytes + start), i - start);
    // The first character decides: a slash, sign, point or digit makes an operand, anything else
    // an operator.
    bool operand = tok[0] == '/' || tok[0] == '-' || tok[0] == '+' || tok[0] == '.' || (tok[0] >= '0' && tok[0] <= '9');
    if (operand) {
      stack.push_back(tok);
      continue;
    }
    size_t n = stack.size();
    if (tok == "Tf") {
      float size = 0;
      // The font name must stand directly before the size. The copy below leaves out its slash, to
      // match the keys of the font resources.
      if (n < 2 || stack[n - 2][0] != '/' || !num(stack[n - 1], &size)) return fail();
      snprintf(out->fontName, sizeof out->fontName, "%s", stack[n - 2].c_str() + 1);
      out->fontSize = size;
    } else if (tok == "g" || tok == "rg" || tok == "k") {
      size_t want = tok == "g" ? 1 : tok == "rg" ? 3 : 4;
      if (n < want) return fail();
      IPColour col;
      memset(&col, 0, sizeof col);
      col.kind = want == 1 ? IP_COLOUR_GRAY : want == 3 ? IP_COLOUR_RGB : IP_COLOUR_CMYK;
      col.count = static_cast<uint8_t>(want);
      for (size_t k = 0; k < want; k++)
        if (!num(stack[n - want + k], &col.c[k])) return fail();
      uint32_t rgb = 0;
      ipColourGetRGB24(page, &col, &rgb);
      out->colour[0] = static_cast<int32_t>((rgb >> 16) & 255);
      out->colour[1] = static_cast<int32_t>((rgb >> 8) & 255);
      out->colour[2] = static_cast<int32_t>(rgb & 255);
    }
    // Other operators (Tz, TL, G, RG, ...) change nothing the record keeps.
    stack.clear();
  }
  return 0;
}

// ---- widget appearances ----

void ipFormReadyPage(IPPage* page) {
  // RecordArena calls this before it switches the page's arena, so that objects these calls load
  // are not allocated in the arena of a single record.
  int code = 0;
  ipPageGetFirstVisObject(page, &code);
  ipPageCurrentPath(page);
  kvoClearError();
}

namespace {


// Keeps the document's appearance-mode flag at 1 and gives the old value back on every way out.
struct AppearanceMode {
  IPDoc* doc;
  int previous;
  // Can be nested: ipAppearanceJobWrite sets the mode again inside ipAcroFormRegenerate, restores
  // 1 when it ends, and the outer object then restores the original value.
  explicit AppearanceMode(IPDoc* d) : doc(d), previous(ipDocGetAppearanceMode(d)) { ipDocSetAppearanceMode(d, 1); }
  ~AppearanceMode() { ipDocSetAppearanceMode(doc, previous); }
};

// Switches the page's object arena to the record's (made on first need) for a build.
struct RecordArena {
  IPPage* page;
  KVOChain* saved;
  // The comma expression makes the page ready before its arena is remembered. If no arena can be
  // made, the page keeps its own, and the caller has to test r->arena.
  RecordArena(IPPage* p, IPAcroForm* r) : page(p), saved((ipFormReadyPage(p), p->objectArena)) {
    if (!r->arena) r->arena = kvoChainCreate(0x4000);
    if (r->arena) page->objectArena = r->arena;
  }
  ~RecordArena() { page->objectArena = saved; }
};

std::string utf8Of(const char16_t* text) {
  std::string out;
  char buf[8];
  for (const char16_t* p = text; p && *p; p++) out.append(buf, static_cast<size_t>(iUTF8Encode(*p, buf)));
  return out;
}

bool colourSet(const int32_t* c) { return c[0] >= 0 && c[1] >= 0 && c[2] >= 0; }

IPColour colourOf(const int32_t* c) {
  IPColour out{};
  ipColourSetRGB(&out, c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
  return out;
}

void append(IPVis** first, IPVis** last, IPVis* v) {
  if (!v) return;
  IPVis* end = v;
  while (end->next) end = end->next;
  v->prev = *last;
  if (*last) (*last)->next = v;
  else *first = v;
  *last = end;
}

IPVis* detachedRect(IPPage* page, const KVORect& r, const IPColour* stroke, const IPColour* fill, float width) {
  IPVis* v = ipPageAddRectangle(page, &r, nullptr, nullptr, IP_SHAPE_DETACHED, stroke, fill, width);
  // The links are cleared because append follows next to find the end of a piece and would
  // otherwise pull in foreign objects.
  if (v) v->next = v->prev = nullptr;
  return v;
}

IPVis* marked(IPPage* page, uint8_t type) {
  IPVis* v = ipVisCreate(page, nullptr, type);
  if (v) {
    v->tag = "Tx";
    v->next = v->prev = nullptr;
  }
  return v;
}

// The number in "%.3f" without trailing zeros ("1", "0.502", "0").
std::string daNumber(float value) {
  char buf[32];
  // 128 / 255 gives "0.502" and 1 gives "1.000", which is cut to "1". A tiny negative value prints
  // as "-0.000", ends up as "-0" and is turned into "0".
  snprintf(buf, sizeof buf, "%.3f", static_cast<double>(value));
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0" || s.empty()) s = "0";
  return s;
}

// The value text laid out in (0, 0, w, h) with the record's font, or a font of the document or
// the system that shows it.
IPVis* valueText(IPPage* page, IPAcroForm* r, const char16_t* text, int h, int v) {
  if (!text || !*text) return nullptr;
  KVORect rr = ipRectNormalised(r->rect);
  // Appearances have their origin in the widget's lower left corner, so just the width and height
  // of the box matter here, not its place on the page.
  KVORect area = ipFormRectLBRT(0, 0, rr.right - rr.left, rr.top - rr.bottom);
  IPFont* font = r->font;
  if (!font) {
    std::vector<uint16_t> codes(text, text + istrlen(text));
    // The font search gets a zero-terminated array, hence the extra 0. A font found here serves
    // this layout and is not stored in the record.
    codes.push_back(0);
    font = ipFontFindForString(ipPageGetDoc(page), nullptr, codes.data());
    kvoClearError();
  }
  return ipAcroFormLayoutText(page, r, text, h, v, font, &area, 0);
}

// The text field's list: frame, then the value text inside Tx marked content.
IPVis* textAppearance(IPPage* page, IPAcroForm* r, const char16_t* text, int h, int v) {
  IPVis* first = nullptr;
  IPVis* last = nullptr;
  append(&first, &last, ipAcroFormBuildTextFrame(page, r));
  // An empty value gives the frame alone, without an empty marked section. With neither frame nor
  // text the result is null, which ipAcroFormRegenerate handles.
  if (IPVis* t = valueText(page, r, text, h, v)) {
    // The pair tagged Tx marks the variable text of a field, which lets form software replace the
    // value and keep the frame.
    append(&first, &last, marked(page, IP_VIS_BMC));
    append(&first, &last, t);
    append(&first, &last, marked(page, IP_VIS_EMC));
  }
  return first;
}

IPVis* pushAppearance(IPPage* page, IPAcroForm* r) {
  KVORect rr = ipRectNormalised(r->rect);
  float w = rr.right - rr.left, h = rr.top - rr.bottom;
  IPColour fill{}, stroke{};
  if (colourSet(r->backColour)) fill = colourOf(r->backColour);
  else ipColourSetGray(&fill, 1);
  if (colourSet(r->borderColour)) stroke = colourOf(r->borderColour);
  else ipColourSetGray(&stroke, 0);
  float bw = r->borderWidth;
  // A stroke is centred on its path, so the path moves in by half the width to stay inside the
  // box: a border of 2 is drawn 1 unit in. A width of 0 uses 0.5.
  float in = bw == 0 ? 0.5f : bw / 2;
  IPVis* first = nullptr;
  IPVis* last = nullptr;
  append(&first, &last, detachedRect(page, ipFormRectLBRT(0, 0, w, h), nullptr, &fill, 0));
  append(&first, &last, detachedRect(page, ipFormRectLBRT(in, in, w - in, h - in), &stroke, nullptr, bw));
  append(&first, &last, valueText(page, r, r->valueText, 'C', 'M'));
  return first;
}

bool optionSelected(const IPAcroForm* r, int32_t i) {
  if (i == r->selectedIndex) return true;
  for (int32_t k = 0; k < r->selectedCount && r->selectedIndexes; k++)
    if (r->selectedIndexes[k] == i) return true;
  return false;
}

// A list box's rows: a light background, the selected rows highlighted, the display texts.
IPVis* listAppearance(IPPage* page, IPAcroForm* r, int32_t existingRows) {
  int32_t count = r->optionCount;
  if (count <= 0) return nullptr;
  KVORect rr = ipRectNormalised(r->rect);
  KVORect area = ipFormRectLBRT(1, 1, rr.right - rr.left - 1, rr.top - rr.bottom - 1);
  float size = r->fontSize > 0 ? static_cast<float>(r->fontSize) : 12.0f;
  float rowH = size + 2;
  // The number of texts in the previous appearance is used when there is one, so a rebuilt list
  // shows as many rows as before.
  int32_t rows = existingRows;
  if (rows <= 0) {
    rows = 1;
    // Counts the full rows that fit, at least one. A box 52 high leaves an area from 1 to 51; at
    // size 12 a row takes 14, and the loop ends with 3 rows, or 42 of the 50 units.
    for (float top = area.top - rowH; top - rowH >= area.bottom && rows < count; top -= rowH) rows++;
  }
  if (rows > count) rows = count;
  int32_t sel = r->selectedIndex;
  // For a multiple selection the smallest selected index decides what is scrolled into view.
  if (sel < 0)
    for (int32_t k = 0; k < r->selectedCount && r->selectedIndexes; k++)
      if (sel < 0 || r->selectedIndexes[k] < sel) sel = r->selectedIndexes[k];
  int32_t firstVisible = sel < 0 ? (r->topIndex > 0 ? r->topIndex : 0) : sel;
  // Near the end the window is moved up so that it stays full: with 10 options, 3 rows and option
  // 8 selected, rows 7, 8 and 9 are shown.
  if (firstVisible == count - 1 || firstVisible + rows >= count) firstVisible = count - rows;
  if (firstVisible < 0) firstVisible = 0;
  IPColour back{}, high{};
  ipColourSetRGB(&back, 0.8f, 0.84f, 1.0f);
  ipColourSetRGB(&high, 0.62f, 0.75f, 0.86f);
  IPVis* first = nullptr;
  IPVis* last = nullptr;
  append(&first, &last, detachedRect(page, area, nullptr, &back, 0));
  append(&first, &last, marked(page, IP_VIS_BMC));
  // All highlights go in before any text, because later objects are painted over earlier ones.
  for (int32_t row = 0; row < rows; row++) {
    int32_t i = firstVisible + row;
    float top = area.top - row * rowH;
    if (optionSelected(r, i))
      append(&first, &last, detachedRect(page, ipFormRectLBRT(area.left, top - rowH, area.right, top), nullptr, &high, 0));
  }
  // The first visible row is stored as TI, so that a viewer scrolls the list to the same place as
  // the drawn appearance.
  ipAcroFormSetTopIndex(ipPageGetDoc(page), r, firstVisible);
  kvoClearError();
  for (int32_t row = 0; row < rows; row++) {
    int32_t i = firstVisible + row;
    float top = area.top - row * rowH;
    const char16_t* text = r->displayTexts && r->displayTexts[i] ? r->displayTexts[i] : nullptr;
    KVORect box = ipFormRectLBRT(area.left, top - rowH, area.right, top);
    append(&first, &last, ipAcroFormLayoutText(page, r, text, 'L', 'T', r->font, &box, 0));
  }
  append(&first, &last, marked(page, IP_VIS_EMC));
  return first;
}

int checkPage(IPDoc* doc, int32_t pageIndex) {
  // The page must be loaded already, as markChanged has to mark it later. Checking first means
  // that nothing has been written when the call fails.
  if (!ipDocGetLoadedPage(doc, pageIndex)) return ipdm::errOr(3);
  return 0;
}

void markChanged(IPDoc* doc, IPAcroForm* r, int32_t pageIndex) {
  if (IPPage* page = ipDocGetLoadedPage(doc, pageIndex)) ipPageSetModified(page);
  kvoClearError();
  r->changed = 1;
}

int putColourArray(IPDoc* doc, IPDict* dict, const char* key, const int32_t* colour) {
  IPArray* a = ipArrayCreate(doc, 0);
  if (!a) return ipdm::errOr(4);
  IPObj v;
  for (int i = 0; i < 3; i++)
    if (ipArrayAppend(a, ipObjSetReal(colour[i] / 255.0f, &v))) return ipdm::errOr(4);
  return ipdm::putArray(dict, key, a);
}

int setMKColour(IPDoc* doc, IPAcroForm* r, const int32_t* colour, int32_t pageIndex, const char* key, int32_t* kept) {
  if (!doc || !r || !r->widget) return KVO_ERR_MISSING_ARGS;
  if (int rc = checkPage(doc, pageIndex)) return rc;
  IPDict* mk = ipdm::probeQuietDict(r->widget, "MK");
  // A colour is written to MK, which is made if missing, and then copied to the record through
  // kept. A null colour removes the entry and leaves the -1 mark; with no MK there is nothing to
  // remove and nothing is marked as changed.
  if (colour) {
    if (!mk) {
      if (!(mk = ipDictCreate(doc)) || ipdm::putDict(r->widget, "MK", mk)) return ipdm::errOr(4);
    }
    if (int rc = putColourArray(doc, mk, key, colour)) return rc;
    for (int i = 0; i < 3; i++) kept[i] = colour[i];
  } else {
    if (!mk) return 0;
    ipdm::remove(mk, key);
    kept[0] = kept[1] = kept[2] = -1;
  }
  markChanged(doc, r, pageIndex);
  return 0;
}

}  // namespace

int ipAppearanceJobWrite(AppearanceJob* job) {
  if (!job || !job->doc || !job->page || !job->widget) return KVO_ERR_MISSING_ARGS;
  IPDoc* doc = job->doc;
  IPPage* page = job->page;
  AppearanceMode mode(doc);
  KVORect r = job->rect;
  // The size is cut to whole units, so a box 100.7 wide counts as 100. The size comparison further
  // down allows for this.
  int32_t w = static_cast<int32_t>(std::fabs(std::trunc(r.right - r.left)));
  int32_t h = static_cast<int32_t>(std::fabs(std::trunc(r.top - r.bottom)));
  IPDict* ap = ipdm::probeQuietDict(job->widget, "AP");
  if (!ap) {
    if (!(ap = ipDocNewDictObj(doc)) || ipdm::putRef(job->widget, "AP", ipDictGetRef(ap))) return ipdm::errOr(4);
  }
  IPObj* old = ipdm::probeQuiet(ap, "N");
  kvoClearError();
  // A stream that exists is used again, which keeps its object number and resources. If N is a
  // dictionary of states, or missing, a new stream is made and takes its place at the end.
  IPStream* s = old && old->type == IP_STREAM ? old->u.stream : nullptr;
  bool reused = s != nullptr;
  if (!s) {
    s = ipStreamCreate(doc, ipDocGetArena(doc));
    if (!s || ipAnnotNewFormStream(doc, s, w, h)) return ipdm::errOr(4);
  }
  IPDict* sd = s->dict;
  IPDict* res = ipdm::probeQuietDict(sd, "Resources");
  if (!res) {
    if (!(res = ipDictCreate(doc)) || ipdm::putDict(sd, "Resources", res)) return ipdm::errOr(4);
  }
  // A list in page coordinates is moved to the origin (translate). With frame it goes the other
  // way, from the origin to the widget's place, and the Matrix written below takes it back: for a
  // box at (100, 200) the point (0, 0) becomes (100, 200), and the Matrix returns it to (0, 0).
  if (job->translate) {
    IPMatrix m{1, 0, 0, 1, -r.left, -r.bottom};
    ipVisListTransform(nullptr, job->list, nullptr, 1, &m);
  } else if (job->frame) {
    IPMatrix m{1, 0, 0, 1, r.left, r.bottom};
    ipVisListTransform(nullptr, job->list, nullptr, 1, &m);
  }
  kvoClearError();
  // The content refers to the font by this resource name, so the stream's own resources must list
  // it. A font dictionary with an object number is entered as a reference, another one directly.
  if (job->font && job->fontResName && *job->fontResName) {
    IPDict* fonts = ipdm::probeQuietDict(res, "Font");
    if (!fonts) {
      if (!(fonts = ipDictCreate(doc)) || ipdm::putDict(res, "Font", fonts)) return ipdm::errOr(4);
    }
    IPDict* fd = ipFontGetDict(job->font);
    if (uint32_t ref = fd ? ipDictGetRef(fd) : 0) {
      if (int rc = ipdm::putRef(fonts, job->fontResName, ref)) return rc;
    } else if (fd) {
      if (int rc = ipdm::putDict(fonts, job->fontResName, fd)) return rc;
    }
  }
  int32_t level = ipGetLayoutInfoLevel();
  // Layout information is switched off while the stream is written, and the old level comes back
  // before the result is tested, so an error does not leave it off.
  ipSetLayoutInfoLevel(0);
  int rc = ipFormCreateContentStream(page, s, job->list, nullptr);
  ipSetLayoutInfoLevel(level);
  if (rc) return rc;
  TmpResFlush(res);
  kvoClearError();
  if (job->frame) {
    IPArray* box = ipArrayCreate(doc, 0);
    IPArray* mx = ipArrayCreate(doc, 0);
    if (!box || !mx) return ipdm::errOr(4);
    IPObj v;
    for (float f : {r.left, r.bottom, r.right, r.top}) ipArrayAppend(box, ipObjSetReal(f, &v));
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, -r.left, -r.bottom}) ipArrayAppend(mx, ipObjSetReal(f, &v));
    if (ipdm::putArray(sd, "BBox", box) || ipdm::putArray(sd, "Matrix", mx)) return ipdm::errOr(4);
  } else if (reused) {
    // A widget resized since its stream was made: the reused stream's box takes the new size
    // (either way round, for a turned widget, an old box of that size stays).
    KVORect old{};
    // -1 stands for "no BBox found" and does not match a widget of normal size, so a missing box
    // gets written.
    float bw = -1, bh = -1;
    if (IPArray* b = ipdm::probeQuietArray(sd, "BBox"); b && ipArrayGetCount(b) == 4) {
      float q[4] = {};
      for (int i = 0; i < 4; i++) ipdm::number(ipArrayGet(b, i), &q[i]);
      old = ipFormRectLBRT(q[0], q[1], q[2], q[3]);
      bw = std::fabs(old.right - old.left), bh = std::fabs(old.top - old.bottom);
    }
    kvoClearError();
    // One unit of tolerance covers the cutting of w and h: an old width of 100.7 against 100
    // differs by 0.7 and fits. For a widget of 100 x 20 an old box of 20 x 100 is accepted as
    // well.
    bool fits = (std::fabs(bw - w) <= 1 && std::fabs(bh - h) <= 1) || (std::fabs(bw - h) <= 1 && std::fabs(bh - w) <= 1);
    if (!fits) {
      IPArray* box = ipArrayCreate(doc, 0);
      if (!box) return ipdm::errOr(4);
      IPObj v;
      for (int32_t f : {0, 0, w, h}) ipArrayAppend(box, ipObjSetReal(static_cast<float>(f), &v));
      if (ipdm::putArray(sd, "BBox", box)) return ipdm::errOr(4);
    }
  }
  // A new stream is linked into AP last, once its content is complete. If an earlier step fails, N
  // still holds what it held before.
  if (!reused) {
    uint32_t ref = ipStreamGetRef(s);
    IPObj v;
    if (!ref && !ipDocAddObj(doc, ipObjSetStream(s, &v), &ref)) return ipdm::errOr(4);
    if (int e = ipdm::putRef(ap, "N", ref)) return e;
  }
  return 0;
}

int ipAcroFormRegenerate(IPPage* page, IPAcroForm* r) {
  if (!page || !r || !r->widget) return KVO_ERR_MISSING_ARGS;
  IPDoc* doc = ipPageGetDoc(page);
  AppearanceMode mode(doc);
  // Check boxes and radio buttons need one appearance for each state, so they take a path of their
  // own and use neither the record's arena nor the appearance job.
  if (r->kind == IP_FIELD_BUTTON && !(r->flags & IP_FF_PUSHBUTTON)) {
    bool radio = (r->flags & IP_FF_RADIO) != 0;
    std::string style = r->valueText ? utf8Of(r->valueText) : std::string();
    // The value text is passed on as the style, cut to 99 bytes.
    if (style.size() > 99) style.resize(99);
    return ipCheckBoxBuildAppearances(doc, page, r->widget, &r->rect, r->form,
                                      colourSet(r->backColour) ? r->backColour : nullptr,
                                      colourSet(r->borderColour) ? r->borderColour : nullptr, r->borderWidth,
                                      radio ? 9 : 8, style.empty() ? nullptr : style.c_str());
  }
  // From here to the end of the function new page objects come from the record's arena, so the
  // list lives as long as the record does.
  RecordArena arena(page, r);
  if (!r->arena) return ipdm::errOr(4);
  IPVis* list = nullptr;
  if (r->kind == IP_FIELD_BUTTON) {
    list = pushAppearance(page, r);
  } else if (r->kind == IP_FIELD_TEXT || r->kind == IP_FIELD_CHOICE) {
    int32_t rows = 0;
    if (r->kind == IP_FIELD_CHOICE && !(r->flags & IP_FF_COMBO)) {
      // The cached list is dropped so that the widget's present stream is parsed again. Its text
      // objects are counted as the visible rows.
      r->appearance = nullptr;
      IPVis* old = nullptr;
      ipWidgetGetAppearanceList(page, r, nullptr, &old);
      kvoClearError();
      for (IPVis* v = old; v; v = ipVisNextInOrder(v))
        if (v->type == IP_VIS_TEXT) rows++;
      list = listAppearance(page, r, rows);
    } else if (r->kind == IP_FIELD_CHOICE) {
      // A combo box shows its selected option (else its value) as text.
      const char16_t* shown = r->selectedIndex >= 0 && r->selectedIndex < r->optionCount && r->displayTexts
                                  ? r->displayTexts[r->selectedIndex]
                                  : r->valueText;
      list = textAppearance(page, r, shown, 'L', 'M');
    } else {
      list = textAppearance(page, r, r->valueText, r->hAlign, r->vAlign);
    }
    if (!list && r->kind == IP_FIELD_TEXT) {
      // Nothing to show: an empty appearance keeps the old value from showing.
      if (!ipAcroFormGetAppearanceStream(r)) return 0;
    }
    r->appearance = list;
  } else {
    // For the remaining kinds, such as signatures and images, nothing is drawn anew: the cached
    // list is dropped and the existing stream is parsed again.
    r->appearance = nullptr;
    IPVis* again = nullptr;
    int rc = ipWidgetGetAppearanceList(page, r, nullptr, &again);
    return rc;
  }
  AppearanceJob job{};
  job.doc = doc;
  job.page = page;
  job.widget = r->widget;
  job.rect = r->rect;
  job.kind = r->kind;
  // For push buttons no font is handed to the job; text and choice fields pass theirs with the
  // name that DA uses.
  job.font = r->kind == IP_FIELD_BUTTON ? nullptr : r->font;
  job.fontResName = r->kind == IP_FIELD_BUTTON ? nullptr : r->fontResName;
  job.list = list;
  int rc = ipAppearanceJobWrite(&job);
  ipVisListFreeGalleys(list);
  return rc;
}

int ipAcroFormRewriteAppearanceStream(IPPage* page, IPAcroForm* r) {
  if (!page || !r) return 0;
  // Writes the list that is already in the record, so it has to be loaded first. Neither translate
  // nor frame is set, so the list must be in the coordinates of the appearance, not of the page.
  if (!r->appearance) {
    IP_ERR(KVO_ERR_NOT_EXIST, "Widget appearance stream missing for ipAcroFormRewriteAppearanceStream");
    return KVO_ERR_NOT_EXIST;
  }
  AppearanceJob job{};
  job.doc = ipPageGetDoc(page);
  job.page = page;
  job.widget = r->widget;
  job.rect = r->rect;
  job.kind = r->kind;
  job.font = r->font;
  job.fontResName = r->fontResName;
  job.list = r->appearance;
  return ipAppearanceJobWrite(&job);
}

int ipFieldWriteDA(IPDoc* doc, IPDict* dict, const char* fontResName, int32_t size, const float* colour) {
  if (!doc || !dict || !fontResName || !colour) return KVO_ERR_MISSING_ARGS;
  // The name Helv, size 12 and the colour 0, 0, 1 give "/Helv 12 Tf 0 0 1 rg ", which ipPageRunDA
  // can read back. The name is passed without a slash and is written unchanged.
  std::string da = "/";
  da += fontResName;
  da += " " + std::to_string(size) + " Tf";
  for (int i = 0; i < 3; i++) da += " " + daNumber(colour[i]);
  da += " rg ";
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(doc), da.data(), static_cast<uint32_t>(da.size()));
  if (!s) return ipdm::errOr(4);
  IPObj v;
  return ipdm::put(dict, "DA", ipObjSetString(s, &v));
}

int ipAcroFormSetDA(IPDoc* doc, IPAcroForm* r, int32_t size, const int32_t* colour, const char* fontResName,
                    const char* baseFont, int32_t pageIndex) {
  if (!doc || !r || !r->widget || !colour) return KVO_ERR_MISSING_ARGS;
  if (int rc = checkPage(doc, pageIndex)) return rc;
  r->fontSize = size;
  for (int i = 0; i < 3; i++) r->textColour[i] = colour[i];
  // Without a font name just size and colour change, and the DA is written with the resource name
  // the record already has.
  bool named = fontResName && *fontResName;
  if (named) {
    snprintf(r->fontResName, sizeof r->fontResName, "%s", fontResName);
    snprintf(r->fontName, sizeof r->fontName, "%s", fontResName);
  }
  const float c[3] = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f};
  if (int rc = ipFieldWriteDA(doc, r->widget, r->fontResName, size, c)) return rc;
  if (named) {
    IPDict* form = r->form ? r->form : ipDocGetOrCreateAcroForm(doc);
    if (!form) return ipdm::errOr(4);
    // The form needs a DR before a font can be entered in it.
    if (!ipdm::probeQuietDict(form, "DR"))
      if (int rc = ipFormMakeDefaultDR(doc, form)) return rc;
    // Describes a simple Type 1 font by name. If no base font is given, the resource name serves
    // as the base font name too.
    std::string text = "<< /BaseFont /" + std::string(baseFont && *baseFont ? baseFont : fontResName) + " /Name /" +
                       fontResName + " /Subtype /Type1 /Type /Font >>";
    if (int rc = ipFormAddFont(doc, form, fontResName, text.c_str(), IP_FORM_ENCODING_TEXT)) return rc;
    IPDict* dr = ipdm::probeQuietDict(form, "DR");
    IPDict* fonts = dr ? ipdm::probeQuietDict(dr, "Font") : nullptr;
    // Looked up again through the form, so the record's font is built from the entry that the new
    // DA name leads to.
    IPDict* fd = fonts ? ipdm::probeQuietDict(fonts, fontResName) : nullptr;
    r->font = fd ? ipFontFromDict(doc, fd, nullptr) : nullptr;
    if (!r->font) return ipdm::errOr(KVO_ERR_NOT_EXIST);
  }
  markChanged(doc, r, pageIndex);
  return 0;
}

int ipAcroFormSetBackColour(IPDoc* doc, IPAcroForm* r, const int32_t* colour, int32_t pageIndex) {
  return setMKColour(doc, r, colour, pageIndex, "BG", r ? r->backColour : nullptr);
}

int ipAcroFormSetBorderColour(IPDoc* doc, IPAcroForm* r, const int32_t* colour, int32_t pageIndex) {
  return setMKColour(doc, r, colour, pageIndex, "BC", r ? r->borderColour : nullptr);
}

int ipAcroFormSetBorderWidth(IPDoc* doc, IPAcroForm* r, float width, int32_t pageIndex) {
  if (!doc || !r || !r->widget) return KVO_ERR_MISSING_ARGS;
  if (int rc = checkPage(doc, pageIndex)) return rc;
  // -1 is the request to remove the border style; other widths go into BS, which is made if
  // missing.
  if (width == -1) {
    ipdm::remove(r->widget, "BS");
    r->borderWidth = 0;
  } else {
    IPDict* bs = ipdm::probeQuietDict(r->widget, "BS");
    if (!bs) {
      if (!(bs = ipDictCreate(doc)) || ipdm::putDict(r->widget, "BS", bs)) return ipdm::errOr(4);
    }
    // Written as an integer, the one type that readMK accepts for W.
    if (int rc = ipdm::putInt(bs, "W", static_cast<int32_t>(width))) return rc;
    r->borderWidth = width;
  }
  markChanged(doc, r, pageIndex);
  return 0;
}

void ipAcroFormRemoveAP(IPAcroForm* r) {
  // Removes the entry from the widget dictionary. A list already parsed into the record stays
  // there until it is cleared or rebuilt.
  if (r && r->widget) ipdm::remove(r->widget, "AP");
}
