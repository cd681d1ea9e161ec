// Translation import: loading and parsing, the plain-text form, stories, paragraphs, the
// comparison with the current text, the replacement and the import driver.
#include "ipd/iptltransimport.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "global/ezxml.h"
#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoOutputMap.h"
#include "global/kvoProgress.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "global/diag.h"
#include "ipd/ipcolourarray.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfontembed.h"
#include "ipd/ipfontfix.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ippage.h"
#include "ipd/ipreplacedict.h"
#include "ipd/ipsavesvc.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlcopy.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlreplace.h"
#include "ipd/iptlrich.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptltransflight.h"
#include "ipd/iptltranslate.h"
#include "ipd/iptltransmacros.h"
#include "runway2/markup.h"

namespace {

int currentError(int fallback = KVO_ERR_MEMORY) { return kvoErrorCode() ? kvoErrorCode() : fallback; }

// "<BR/>" becomes a line break (13) and "<TAB/>" a tab, in place. Only a '<' is compared on:
// the file is read this way whole, a few times an import.
void replaceBreaksAndTabs(char* text) {
  char* out = text;
  for (const char* p = text; *p;) {
    if (*p != '<') {
      *out++ = *p++;
    } else if (strncmp(p, "<BR/>", 5) == 0) {
      *out++ = 13;
      p += 5;
    } else if (strncmp(p, "<TAB/>", 6) == 0) {
      *out++ = 9;
      p += 6;
    } else {
      *out++ = *p++;
    }
  }
  *out = 0;
}

void dropControls(std::string* s) {
  size_t k = 0;
  for (char c : *s)
    if (static_cast<unsigned char>(c) >= 32 || c == 9) (*s)[k++] = c;
  s->resize(k);
}

bool nameIsAnyCase(const ezxml* e, const char* name) { return e && e->name && strcasecmp(e->name, name) == 0; }

// Text without any white space.
std::string squeezed(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; p++)
    if (!isspace(static_cast<unsigned char>(*p))) out += *p;
  return out;
}

void transFontLutAdd(IPTranslate* t, int32_t number, const char* name) {
  auto* e = static_cast<TransFontLut*>(kvoCalloc(sizeof(TransFontLut), "transFontLutAdd"));
  if (!e) return;
  e->number = number;
  snprintf(e->name, sizeof e->name, "%s", name);
  TransFontLut** tail = &t->fontLutList;
  while (*tail) tail = &(*tail)->next;
  *tail = e;
}

const TransFontLut* fontLutFind(const IPTranslate* t, int32_t number) {
  for (const TransFontLut* e = t->fontLutList; e; e = e->next)
    if (e->number == number) return e;
  return nullptr;
}

int32_t findNoCase(const ichar* text, int32_t from, const ichar* what) {
  if (!what || !*what) return -1;
  for (int32_t i = from; text[i]; i++) {
    int32_t k = 0;
    while (what[k] && text[i + k] && itolower(text[i + k]) == itolower(what[k])) k++;
    if (!what[k]) return i;
  }
  return -1;
}

int32_t istrLength(const ichar* s) {
  int32_t n = 0;
  while (s && s[n]) n++;
  return n;
}

// Appends a record's Start, expanded, to the context's buffer.
int appendStart(IPTranslate* t, int32_t record) {
  const ichar* start = t->markup[record].start;
  if (!start || !*start) return 0;
  ichar* expanded = parseMacros2UTF8(t, start);
  if (!expanded) return currentError();
  int rc = kvoBufferAppendIstr(t->buffer, expanded);
  free(expanded);
  return rc;
}

// The context's buffer (16-bit) as UTF-8 without control characters except tab.
std::string bufferUtf8(IPTranslate* t) {
  ichar zero = 0;
  kvoBufferAppend(t->buffer, &zero, sizeof zero);
  char* utf8 = istrtoUTF8Alloc(reinterpret_cast<const ichar*>(kvoBufferGetData(t->buffer)));
  std::string s = utf8 ? utf8 : "";
  free(utf8);
  kvoBufferClear(t->buffer);
  return s;
}

}  // namespace

char* loadTranslationXMLFile(const char* path, size_t* length) {
  if (length) *length = 0;
  FILE* f = path ? kvoFOpen(path, "rb") : nullptr;
  if (!f) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "%s", path ? path : "");
    return nullptr;
  }
  std::string bytes;
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
  kvoFClose(f);
  dropControls(&bytes);
  char* text = static_cast<char*>(kvoMalloc(bytes.size() + 100, "loadTranslationXMLFile"));
  if (!text) return nullptr;
  memcpy(text, bytes.data(), bytes.size());
  memset(text + bytes.size(), 0, 100);
  if (length) *length = bytes.size();
  return text;
}

int ipTranslateReadFontTable(IPTranslate* t, char* text) {
  char* table = strstr(text, "1FONTS2");
  if (!table) {
    KVO_SET_ERROR(15, "Missing font table in translation file");
    return 15;
  }
  const char* p = table + 7;
  for (;;) {
    while (*p && isspace(static_cast<unsigned char>(*p))) p++;
    if (!*p) break;
    int32_t number = 0, digits = 0;
    while (digits < 4 && isxdigit(static_cast<unsigned char>(p[digits]))) {
      number = number * 16 + (isdigit(static_cast<unsigned char>(p[digits])) ? p[digits] - '0'
                                                                             : tolower(p[digits]) - 'a' + 10);
      digits++;
    }
    // Four characters hold the number; a short text ends the table.
    if (strnlen(p, 4) < 4) break;
    p += 4;
    const char* end = strstr(p, "9F");
    if (!end) break;
    size_t n = static_cast<size_t>(end - p);
    char name[100];
    if (n > sizeof name - 1) n = sizeof name - 1;
    memcpy(name, p, n);
    name[n] = 0;
    transFontLutAdd(t, number, name);
    p = end + 2;
  }
  *table = 0;
  return 0;
}

char* ipTranslatePlainToXML(IPTranslate* t, const ichar* text) {
  kvoBufferClear(t->buffer);
  t->openTop = -1;
  t->openCount = t->closeCount = 0;
  // The markers are those of the plain-text template.
  prefs* plainPrefs = nullptr;
  Markup* plain = nullptr;
  if (!t->textTemplatePath || prefsReadFile(&plainPrefs, t->textTemplatePath, nullptr, nullptr) != 0 ||
      !plainPrefs || !(plain = markupCreate(TRANS_MARKUP_COUNT)) || markupLoad(plain, plainPrefs) != 0) {
    if (!kvoErrorCode()) KVO_SET_ERROR(KVO_ERR_OPEN, "%s", t->textTemplatePath ? t->textTemplatePath : "");
    markupFree(plain, TRANS_MARKUP_COUNT);
    if (plainPrefs) prefsFree(plainPrefs);
    return nullptr;
  }
  ProgBar* progress = ipGetProgress();
  const int32_t length = istrLength(text);
  int32_t pos = 0;
  bool seenMarker = false;
  int rc = 0;
  // The line breaks and tabs the export wrote as "<BR/>" and "<TAB/>" (past its output map) go
  // into the XML as they stand: through the map they became text.
  auto writeText = [&](int32_t from, int32_t to) {
    if (to <= from || !seenMarker) return 0;
    std::u16string piece(text + from, text + to);
    for (size_t at = 0; at < piece.size();) {
      size_t br = piece.find(u"<BR/>", at), tab = piece.find(u"<TAB/>", at);
      size_t tag = std::min(br, tab);
      std::u16string run = piece.substr(at, tag == std::u16string::npos ? std::u16string::npos : tag - at);
      if (!run.empty())
        if (int rc = kvoOutputMapRunToBuffer(t->map, t->buffer, run.c_str())) return rc;
      if (tag == std::u16string::npos) break;
      const char16_t* raw = tag == br ? u"<BR/>" : u"<TAB/>";
      if (int rc = kvoBufferAppendIstr(t->buffer, raw)) return rc;
      at = tag + std::char_traits<char16_t>::length(raw);
    }
    return 0;
  };
  while (!rc) {
    int32_t best = -1, bestRecord = -1, bestEnd = 0, bestNumber = 0;
    for (int32_t r = 0; r < TRANS_MARKUP_COUNT; r++) {
      const ichar* prefix = plain[r].prefix;
      if (!prefix || !*prefix) continue;
      int32_t at = findNoCase(text, pos, prefix);
      if (at < 0 || (best >= 0 && at >= best)) continue;
      int32_t q = at + istrLength(prefix), digits = 0, number = 0;
      while (digits < 99 && text[q] >= '0' && text[q] <= '9') number = number * 10 + (text[q++] - '0'), digits++;
      const ichar* suffix = plain[r].suffix ? plain[r].suffix : u"";
      int32_t s = istrLength(suffix);
      int32_t k = 0;
      while (k < s && text[q + k] && itolower(text[q + k]) == itolower(suffix[k])) k++;
      if (k < s) continue;
      best = at, bestRecord = r, bestEnd = q + s, bestNumber = number;
      if (at == pos) break;
    }
    if (best < 0) break;
    rc = writeText(pos, best);
    if (rc) break;
    seenMarker = true;
    Markup& m = t->markup[bestRecord];
    if (m.nesting >= 0) {
      ipTranslateRunClose(t, bestRecord);
      rc = ipTranslateRunsWriteCloses(t);
    }
    bool written = false;
    if (!rc && (bestRecord == TRANS_SERIF || bestRecord == TRANS_STORY || bestRecord == TRANS_DOC)) {
      rc = appendStart(t, bestRecord);
      written = true;
    } else if (!rc && bestRecord == TRANS_PARA) {
      t->fieldId = bestNumber;
      rc = appendStart(t, bestRecord);
      written = true;
    } else if (!rc && bestRecord == TRANS_FONT) {
      if (const TransFontLut* e = fontLutFind(t, bestNumber)) {
        free(t->currentFontName);
        t->currentFontName = strdup(e->name);
        rc = appendStart(t, bestRecord);
        written = true;
      }
    }
    pos = bestEnd;
    if (written && !rc) {
      if (m.nesting >= 0 && t->openTop + 1 < TRANS_OPEN_STACK) t->openStack[++t->openTop] = bestRecord;
      if (text[pos] == ' ') pos++;
      kvoProgressMessagePercent(progress, 0, "Reading plain text - ", length, pos);
      if (kvoProgressCheckCancel(progress)) {
        kvoBufferClear(t->buffer);
        markupFree(plain, TRANS_MARKUP_COUNT);
        prefsFree(plainPrefs);
        return nullptr;
      }
    }
  }
  if (!rc) rc = writeText(pos, length);
  if (!rc) {
    ipTranslateRunClose(t, TRANS_DOC);
    rc = ipTranslateRunsWriteCloses(t);
  }
  markupFree(plain, TRANS_MARKUP_COUNT);
  prefsFree(plainPrefs);
  if (rc) {
    kvoBufferClear(t->buffer);
    return nullptr;
  }
  std::string xml = bufferUtf8(t);
  size_t k = 0;
  for (char c : xml)
    if (static_cast<unsigned char>(c) >= 32) xml[k++] = c;
  xml.resize(k);
  return strdup(xml.c_str());
}

ezxml* ipTranslateLoadFile(IPTranslate* t, char** textOut) {
  *textOut = nullptr;
  size_t length = 0;
  char* text = loadTranslationXMLFile(t->importPath, &length);
  if (!text) return nullptr;
  char* xmlStart = nullptr;
  if (strstr(text, "1D00D1")) {
    if (ipTranslateReadFontTable(t, text) != 0) {
      free(text);
      return nullptr;
    }
    ichar* wide = utf8toistrAlloc(text);
    free(text);
    if (!wide) return nullptr;
    int32_t at = findNoCase(wide, 0, u"1D00D1");
    if (at < 0) {
      free(wide);
      KVO_SET_ERROR(42, "Invalid Translation file");
      return nullptr;
    }
    // The plain-text import writes its STORY Start outside any galley or selection.
    galley* keep = t->currentGalley;
    IPTLSelection* keepSel = t->selection;
    t->selection = nullptr;
    if (!t->currentGalley && t->page) t->currentGalley = ipTLPageGetGalleys(t->page);
    t->plainText = true;
    char* xml = ipTranslatePlainToXML(t, wide + at);
    t->currentGalley = keep;
    t->selection = keepSel;
    free(wide);
    if (!xml) return nullptr;
    text = xml;
    length = strlen(text);
    xmlStart = text;
  } else {
    t->plainText = false;
    xmlStart = strchr(text, '<');
    if (!xmlStart) xmlStart = text + length;
  }
  replaceBreaksAndTabs(xmlStart);
  ezxml* root = ezxml_parse_str(xmlStart, strlen(xmlStart));
  if (!root || !root->name || *ezxml_error(root)) {
    const char* err = root ? ezxml_error(root) : "";
    if (err && *err)
      KVO_SET_ERROR(12, "XML Parse Error: %s\rin file %s", err, t->importPath);
    else
      KVO_SET_ERROR(12, "XML Parse Error: %s", t->importPath);
    ezxml_free(root);
    free(text);
    return nullptr;
  }
  *textOut = text;
  return root;
}

namespace {

// "colid:-2" is the colour id written while the document had no colour catalogue: it names no
// colour (the colour itself is in the enclosing "color:" run), and an import that adds the
// first catalogue entry turns the ids of later paragraphs into numbers.
bool unknownColourId(const char* v) { return v && strcasecmp(v, "colid:-2") == 0; }

// Every attribute but the one named is on both elements with the same value (ignoring case).
bool othersAgree(ezxml* a, ezxml* b, const char* but) {
  for (char** x = a->attr; x && x[0]; x += 2) {
    if (strcasecmp(x[0], but) == 0) continue;
    const char* y = ezxml_attr_nocase(b, x[0]);
    if (!y || strcasecmp(x[1], y) != 0) return false;
  }
  for (char** y = b->attr; y && y[0]; y += 2)
    if (!ezxml_attr_nocase(a, y[0])) return false;
  return true;
}

// The size of a run's "font-size:Npt;" style (one decimal as exported), or -1.
double styleSize(const char* style) {
  static const char kKey[] = "font-size:";
  if (!style || strncasecmp(style, kKey, sizeof kKey - 1) != 0) return -1;
  char* end = nullptr;
  double v = strtod(style + sizeof kKey - 1, &end);
  return end && strcasecmp(end, "pt;") == 0 ? v : -1;
}

// Two size runs one export step apart: a size such as 14.346 pt may be written back as 14.35 pt
// and export as 14.4 where it exported as 14.3. Every other attribute must agree.
bool sizesAlike(ezxml* a, ezxml* b) {
  double sa = styleSize(ezxml_attr_nocase(a, "style")), sb = styleSize(ezxml_attr_nocase(b, "style"));
  return sa >= 0 && sb >= 0 && std::fabs(sa - sb) <= 0.1 + 1e-6 && othersAgree(a, b, "style");
}

bool attrsEqual(ezxml* a, ezxml* b) {
  if (ezxml_attrs_equal(a, b)) return true;
  if (sizesAlike(a, b)) return true;
  const char* ca = ezxml_attr_nocase(a, "class");
  const char* cb = ezxml_attr_nocase(b, "class");
  if (!ca || !cb || !(unknownColourId(ca) || unknownColourId(cb))) return false;
  if (strncasecmp(ca, "colid:", 6) != 0 || strncasecmp(cb, "colid:", 6) != 0) return false;
  return othersAgree(a, b, "class");
}

}  // namespace

namespace {

// A run that holds no text at all (a glyph without characters, such as a piece of a long
// arrow): where it stands among the runs says nothing of the paragraph's text, and a box saved
// as drawn may read it back elsewhere in its line.
bool holdsNothing(const ezxml* e) {
  if (!squeezed(e->txt).empty()) return false;
  for (const ezxml* c = e->child; c; c = c->ordered)
    if (!holdsNothing(c)) return false;
  return true;
}

ezxml* nextHolding(ezxml* e) {
  while (e && holdsNothing(e)) e = e->ordered;
  return e;
}

}  // namespace

bool ipTranslateNodesDiffer(ezxml* a, ezxml* b) {
  if (!a || !b) return a != b;
  if (!a->name || !b->name || strcmp(a->name, b->name) != 0) return true;
  if (!attrsEqual(a, b)) return true;
  if (squeezed(a->txt) != squeezed(b->txt)) return true;
  ezxml* ca = nextHolding(a->child);
  ezxml* cb = nextHolding(b->child);
  for (; ca && cb; ca = nextHolding(ca->ordered), cb = nextHolding(cb->ordered))
    if (ipTranslateNodesDiffer(ca, cb)) return true;
  return ca || cb;
}

namespace {

// The font family a span's style names, or null.
bool styleFontFamily(const ezxml* e, std::string* family) {
  const char* style = ezxml_attr_nocase(const_cast<ezxml*>(e), "style");
  static const char kKey[] = "font-family:";
  for (const char* p = style; p && *p; p++) {
    if (strncasecmp(p, kKey, sizeof kKey - 1) != 0) continue;
    p += sizeof kKey - 1;
    const char* end = strchr(p, ';');
    std::string v(p, end ? static_cast<size_t>(end - p) : strlen(p));
    size_t b = v.find_first_not_of(" \t"), l = v.find_last_not_of(" \t");
    *family = b == std::string::npos ? std::string() : v.substr(b, l - b + 1);
    return true;
  }
  return false;
}

// The element's text in document order as (font family, text without spaces) pieces, a piece
// per change of font.
void fontPieces(const ezxml* e, std::string font, std::vector<std::pair<std::string, std::string>>* out) {
  styleFontFamily(e, &font);
  auto add = [&](const char* from, const char* to) {
    std::string s;
    for (const char* p = from; p < to; p++)
      if (!isspace(static_cast<unsigned char>(*p))) s += *p;
    if (s.empty()) return;
    if (!out->empty() && out->back().first == font)
      out->back().second += s;
    else
      out->emplace_back(font, s);
  };
  const char* txt = e->txt ? e->txt : "";
  const size_t n = strlen(txt);
  size_t at = 0;
  for (const ezxml* c = e->child; c; c = c->ordered) {
    size_t off = std::min(std::max(c->off, at), n);
    add(txt + at, txt + off);
    fontPieces(c, font, out);
    at = off;
  }
  add(txt + at, txt + n);
}

}  // namespace

bool ipTranslatePlainParasDiffer(ezxml* a, ezxml* b) {
  if (!a || !b) return a != b;
  std::vector<std::pair<std::string, std::string>> pa, pb;
  fontPieces(a, std::string(), &pa);
  fontPieces(b, std::string(), &pb);
  return pa != pb;
}

namespace {

// Whether the imported paragraph is another than the one the document would export now, in
// the terms of the file's form.
bool paraChanged(const IPTranslate* t, ezxml* imported, ezxml* cur) {
  if (!cur) return true;
  return t->plainText ? ipTranslatePlainParasDiffer(imported, cur) : ipTranslateNodesDiffer(imported, cur);
}

struct FieldPages {
  KVOEditHooks* hooks;
  int32_t made = -1;  // index of the page whose galleys the hooks made
};

int beginEditPage(void* user, int32_t pageNumber) {
  auto* f = static_cast<FieldPages*>(user);
  if (!f->hooks || !f->hooks->beginEdit) return 1;
  if (f->hooks->beginEdit(f->hooks->doc, pageNumber - 1) != 0) return 1;
  f->made = pageNumber - 1;
  return 0;
}

// Paragraphs are replaced page by page: the page of the one found last is held until a
// paragraph on another page is found, then let go.
void releaseHeldPage(IPTranslate* t) {
  if (!t->heldPage) return;
  IPPage* page = t->heldPage;
  t->heldPage = nullptr;
  ipTLFieldIndexForget(t->fieldIndex, page);
  ipTranslateReleaseDonePage(t, page, t->heldPageMade);
}

void holdPage(IPTranslate* t, IPPage* page, bool made) {
  if (!page) return;
  if (page == t->heldPage) {
    ipPageRelease(page);  // the search's second use of the page already held
    return;
  }
  releaseHeldPage(t);
  t->heldPage = page;
  t->heldPageMade = made;
}

// Where a run of the new text holds a kept glyph's text whole, the text set gets one space per
// char of the glyph instead (the glyph takes their places once the text is in) and no run
// covers those spaces, so the glyph keeps its own font, size and colour. text (freed and
// replaced) and the runs are rewritten; places receives each glyph's offset in the new text.
struct KeptPlace {
  int32_t at;
  int32_t which;
};

int setAsideKeptText(ichar** text, KVOBuffer* runs, const std::vector<IPTransKeptGlyph>& glyphs,
                     std::vector<KeptPlace>* places) {
  std::vector<std::u16string> texts;
  for (const IPTransKeptGlyph& g : glyphs) texts.push_back(g.text);
  const int32_t length = istrLength(*text);
  auto* list = reinterpret_cast<IPRichSpan*>(kvoBufferGetData(runs));
  const auto count = static_cast<int32_t>(kvoBufferGetLength(runs) / sizeof(IPRichSpan));
  std::vector<IPTransKeptAt> found;
  for (int32_t i = 0; i < count; i++) {
    std::vector<IPTransKeptAt> in = ipTranslateFindKept(*text, list[i].start, std::min(list[i].end, length - 1), texts);
    found.insert(found.end(), in.begin(), in.end());
  }
  if (found.empty()) return 0;
  std::sort(found.begin(), found.end(), [](const IPTransKeptAt& a, const IPTransKeptAt& b) { return a.start < b.start; });
  // The new text; each old offset's new one (a kept text's units all go to its glyph's).
  std::u16string set;
  std::vector<int32_t> moved(static_cast<size_t>(length) + 1, 0);
  std::vector<bool> gone(static_cast<size_t>(length) + 1, false);
  size_t next = 0;
  for (int32_t k = 0; k < length;) {
    if (next < found.size() && found[next].start == k) {
      const IPTransKeptAt& f = found[next++];
      places->push_back({static_cast<int32_t>(set.size()), f.which});
      for (int32_t j = k; j < k + f.length; j++) {
        moved[static_cast<size_t>(j)] = static_cast<int32_t>(set.size());
        gone[static_cast<size_t>(j)] = true;
      }
      set.append(glyphs[static_cast<size_t>(f.which)].chars.size(), u' ');
      k += f.length;
      continue;
    }
    moved[static_cast<size_t>(k)] = static_cast<int32_t>(set.size());
    set += (*text)[k++];
  }
  moved[static_cast<size_t>(length)] = static_cast<int32_t>(set.size());
  auto newAt = [&](int32_t k) { return moved[static_cast<size_t>(std::min(std::max(k, 0), length))]; };
  // Each run loses its kept texts: the pieces between them stay runs.
  std::vector<IPRichSpan> rewritten;
  for (int32_t i = 0; i < count; i++) {
    IPRichSpan piece = list[i];
    if (list[i].end < list[i].start) {
      piece.start = newAt(list[i].start);
      piece.end = piece.start - 1;
      rewritten.push_back(piece);
      continue;
    }
    int32_t from = -1;
    for (int32_t k = list[i].start; k <= list[i].end + 1; k++) {
      const bool out = k > list[i].end || k >= length || gone[static_cast<size_t>(k)];
      if (!out && from < 0) from = k;
      if (out && from >= 0) {
        piece.start = newAt(from);
        piece.end = newAt(k - 1);
        rewritten.push_back(piece);
        from = -1;
      }
    }
  }
  kvoBufferClear(runs);
  for (const IPRichSpan& r : rewritten)
    if (int rc = kvoBufferAppend(runs, &r, sizeof r)) return rc;
  ichar* made = istrdup(set.c_str());
  if (!made) return currentError();
  free(*text);
  *text = made;
  return 0;
}

// Puts copies of the kept glyphs in place of their spaces in the new text the selection covers
// (as the replacement left it: on one line, a char per unit). A place that holds no space is
// left as it is.
int placeKeptGlyphs(IPTLSelection* sel, const std::vector<IPTransKeptGlyph>& glyphs,
                    const std::vector<KeptPlace>& places) {
  tline* line = nullptr;
  int32_t start = -1;
  ipTLSelectGetStart(sel, &line, &start);
  const int32_t count = ipTLSelectGetNumChars(sel);
  if (!line || start < 0) return 0;
  for (const KeptPlace& p : places) {
    const std::vector<IPVis*>& chars = glyphs[static_cast<size_t>(p.which)].chars;
    const int32_t at = start + p.at;
    bool spaces = at + static_cast<int32_t>(chars.size()) <= line->count;
    for (IPVis* c : chars) spaces = spaces && c->u.text.codes && c->u.text.codes->count > 0;
    for (int32_t k = 0; spaces && k < static_cast<int32_t>(chars.size()); k++) {
      const uint32_t u = ipTLGetUnicode(line, at + k);
      spaces = u == 32 || u == IP_TL_SPACE_MARK;
    }
    if (!spaces) continue;
    for (int32_t k = 0; k < static_cast<int32_t>(chars.size()); k++) {
      IPVis* from = chars[static_cast<size_t>(k)];
      const int32_t code = ipTLCharCode(from);
      // A copy as it stands, with its codes, flags and replacement text (the raw flag only keeps
      // a low code from counting as a marker).
      IPVis* copy = ipTLCloneChar(line, from, code, nullptr, nullptr, nullptr, code, 1);
      CodeString* codes = copy && line->page ? codeStringDup(from->u.text.codes, line->page->objectArena) : nullptr;
      if (!codes) return currentError();
      copy->u.text.codes = codes;
      copy->u.text.flags = from->u.text.flags;
      copy->u.text.actualText = from->u.text.actualText;
      if (int rc = ipTLDeleteChar(line, at + k)) return rc;
      if (int rc = ipTLPlaceChar(line, at + k, copy)) return rc;
    }
  }
  ipTLSelectSetFromCount(sel, line, start, count);
  return 0;
}

// Replaces one paragraph by the imported element (cur: the element the export writes now).
int replacePara(IPTranslate* t, ezxml* imported, ezxml* cur, IPTLSelection* sel) {
  if (!paraChanged(t, imported, cur)) return 0;
  ProgBar* progress = ipGetProgress();
  KVOBuffer* runs = kvoBufferCreateX();
  char* plain = runs ? ipTLReadRichText(imported, runs) : nullptr;
  ichar* text = plain ? utf8toistrAlloc(plain) : nullptr;
  free(plain);
  if (!text) {
    kvoBufferFree(runs);
    return currentError();
  }
  int32_t n = 0;
  for (int32_t i = 0; text[i]; i++)
    if (text[i] >= 32 || text[i] == 9 || text[i] == 13) text[n++] = text[i];
  text[n] = 0;
  {
    std::string shown;
    char* u = istrtoUTF8Alloc(text);
    for (const char* p = u ? u : ""; *p && shown.size() < 40; p++) shown += *p;
    free(u);
    kvoProgressMessage(progress, 1, "Importing  [%d] [%hs]", t->fieldId, shown.c_str());
  }
  IPReplaceInfo* info = ipReplaceInfoCreate();
  if (!info) {
    free(text);
    kvoBufferFree(runs);
    return currentError();
  }
  // Glyphs drawn for text beyond 16 bits whose text comes back are set again.
  const std::vector<IPTransKeptGlyph> glyphs = ipTranslateKeptGlyphs(sel);
  std::vector<KeptPlace> places;
  if (!glyphs.empty()) {
    if (int rc = setAsideKeptText(&text, runs, glyphs, &places)) {
      ipReplaceInfoFree(info);
      free(text);
      kvoBufferFree(runs);
      return rc;
    }
  }
  info->text = text;
  if (t->resetSpacing) info->charSpaceGiven = info->wordSpaceGiven = 1, info->charSpace = info->wordSpace = 0;
  if (t->resetScale) info->scaleGiven = 1, info->horizScale = 100;
  int32_t oldRaw = ipSetKeepMissingGlyphs(1);
  int32_t oldStrict = ipGetStrictFit();
  IPTLClip* old = ipTLCopy(sel);
  tline* line = nullptr;
  int32_t index = -1;
  ipTLSelectGetStart(sel, &line, &index);
  if (line) ipTLResetTextScale(ipTLGetFirst(line));
  ipSetStrictFit(t->fitAfterImport);
  int rc = ipTLReplace(sel, info);
  if (!rc && !places.empty()) rc = placeKeptGlyphs(sel, glyphs, places);
  if (!rc)
    rc = ipTLApplyRichText(t->doc, runs, sel, t->fontProblems, t->problemCount, old, t->richReplaceOption,
                           t->defaultFont, t->replaceMissingFonts);
  if (!rc) {
    ipTLSelectGetStart(sel, &line, &index);
    if (line) rc = ipTLReflow(ipTLGetFirst(line), nullptr);
  }
  // Fitting: only an overset chain, with fitting asked for and no settings of the box's own.
  if (!rc && line && t->fitAfterImport) {
    galley* g = ipTLGetGalley(ipTLGetFirst(line));
    if (g && ipTLAutoFitMode(g) == 0 && ipTLGetFitState(ipTLGetFirst(line), nullptr) == 1) {
      rc = ipTLGalleyAutoFit(&t->autoFit, g);
      if (!rc) rc = ipTLReflow(ipTLGetFirst(line), nullptr);
    }
  }
  // Text left running past the chain's last box is reported, not only clipped out of view.
  if (!rc && line && t->oversetFn && ipTLGetFitState(ipTLGetFirst(line), nullptr) == IP_TL_FIT_OVERSET)
    t->oversetFn(line->page ? ipPageGetIndex(line->page) + 1 : 0, t->fieldId, t->oversetData);
  ipSetStrictFit(oldStrict);
  ipSetKeepMissingGlyphs(oldRaw);
  free(old);
  ipReplaceInfoFree(info);
  free(text);
  kvoBufferFree(runs);
  if (rc) return rc;
  t->importedCount++;
  kvoProgressMessage(progress, 2, "%d paragraphs imported", t->importedCount);
  return 0;
}

int importElements(IPTranslate* t, ezxml* parent, tline** handled) {
  ProgBar* progress = ipGetProgress();
  for (ezxml* e = parent ? parent->child : nullptr; e; e = e->ordered) {
    if (nameIsAnyCase(e, "UL")) {
      t->listDepth++;
      int rc = importElements(t, e, handled);
      t->listDepth--;
      if (rc) return rc;
      continue;
    }
    if (!nameIsAnyCase(e, "LI") && !nameIsAnyCase(e, "P")) continue;
    t->parasDone++;
    if (t->parasTotal > 0) kvoProgressSetPercent(progress, static_cast<float>(t->parasDone), static_cast<float>(t->parasTotal));
    const char* id = ezxml_attr_nocase(e, "id");
    if (!id) continue;
    t->fieldId = atoi(id);
    if (!t->findingUnchanged && t->unchangedParas && t->unchangedParas->count(t->fieldId)) continue;
    FieldPages pages{t->hooks};
    IPTLFieldRequest request{beginEditPage, &pages};
    if (t->findingUnchanged) request.index = t->fieldIndex;
    IPTLSelection* sel = ipTLFindFieldSelection(t->page, t->fieldId, &request);
    kvoClearError();
    if (!sel) {
      if (t->findingUnchanged && t->paragraphsLeft >= 0) t->paragraphsLeft++;
      continue;
    }
    holdPage(t, request.held, request.held && pages.made == ipPageGetIndex(request.held));
    // The texts of its kept glyphs, for the font check.
    if (t->findingUnchanged && t->keptTexts)
      for (IPTransKeptGlyph& g : ipTranslateKeptGlyphs(sel)) (*t->keptTexts)[t->fieldId].push_back(std::move(g.text));
    kvoProgressMessage(progress, 1, "Checking paragraph %d for changes", t->fieldId);
    if (kvoProgressCheckCancel(progress)) {
      free(sel);
      KVO_SET_ERROR(KVO_ERR_CANCEL, "User cancelled operation");
      return KVO_ERR_CANCEL;
    }
    kvoBufferClear(t->buffer);
    int rc = kvoBufferAppendIstr(t->buffer, u"<STORY>\n");
    if (!rc) rc = ipTranslateWritePara(t, sel);
    if (!rc) rc = kvoBufferAppendIstr(t->buffer, u"</STORY>\n");
    if (rc) {
      free(sel);
      kvoBufferClear(t->buffer);
      return rc;
    }
    std::string now = bufferUtf8(t);
    dropControls(&now);
    replaceBreaksAndTabs(&now[0]);
    now.resize(strlen(now.c_str()));
    ezxml* tree = ezxml_parse_str(&now[0], now.size());
    if (!tree || *ezxml_error(tree)) {
      ezxml_free(tree);
      free(sel);
      KVO_SET_ERROR(12, "XML Parse Error");
      return 12;
    }
    ezxml* base = tree;
    if (strcmp(e->name, "LI") == 0)
      if (ezxml* ul = ezxml_child(tree, "UL")) base = ul;
    ezxml* cur = ezxml_child(base, e->name);
    // The plain-text form marks a list item as a paragraph.
    if (!cur && t->plainText)
      if (ezxml* ul = ezxml_child(tree, "UL")) cur = ezxml_child(ul, "LI");
    tline* line = nullptr;
    int32_t index = -1;
    ipTLSelectGetStart(sel, &line, &index);
    if (t->findingUnchanged) {
      if (!paraChanged(t, e, cur)) t->unchangedParas->insert(t->fieldId);
      else if (t->paragraphsLeft >= 0) t->paragraphsLeft++;
    } else {
      rc = replacePara(t, e, cur, sel);
      if (line) *handled = line;
    }
    ezxml_free(tree);
    free(sel);
    if (rc) return rc;
  }
  return 0;
}

int importStory(IPTranslate* t, ezxml* story) {
  tline* handled = nullptr;
  int rc = importElements(t, story, &handled);
  if (handled) ipTLHideInvisibles(ipTLGetFirst(handled));
  return rc;
}

// Imports the stories of the parsed file (with a paragraph id, only the story holding it).
int importStories(IPTranslate* t, ezxml* root) {
  ProgBar* progress = ipGetProgress();
  t->parasDone = 0;
  int rc = 0;
  int32_t storyNumber = 0;
  for (ezxml* story = ezxml_child(root, "STORY"); story; story = story->next) {
    storyNumber++;
    if (t->parasTotal > 0) kvoProgressSetPercent(progress, static_cast<float>(t->parasDone), static_cast<float>(t->parasTotal));
    kvoProgressMessage(progress, 0, "Examining story %d for changes...", storyNumber);
    if (kvoProgressCheckCancel(progress)) {
      t->paragraphsLeft = -1;  // the paragraphs not reached are not known
      break;
    }
    if (t->paraId == -1) {
      rc = importStory(t, story);
      if (rc) {
        KVO_DIAG("Error: %s", kvoErrorMessage() ? kvoErrorMessage() : "");
        break;
      }
      continue;
    }
    if (ipTranslateFindStory(root, t->paraId) == story) {
      rc = importStory(t, story);
      break;
    }
  }
  return rc;
}

// Finds, once per context, the paragraphs whose imported form is the document's own: the
// font check asks nothing for them (text that stays keeps its glyphs, such as a ligature the
// font has no single letters for) and the import passes them by.
int findUnchanged(IPTranslate* t) {
  if (t->unchangedParas) return 0;
  t->unchangedParas = new (std::nothrow) std::unordered_set<int32_t>();
  if (!t->keptTexts) t->keptTexts = new (std::nothrow) std::unordered_map<int32_t, std::vector<std::u16string>>();
  if (!t->unchangedParas || !t->keptTexts) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "ipTranslateImport");
    return KVO_ERR_MEMORY;
  }
  if (!t->page || !t->hooks) return 0;
  char* text = nullptr;
  ezxml* root = ipTranslateLoadFile(t, &text);
  if (!root) return currentError(12);
  // The pass reads the pages' text and changes none: each page's fields are found in one walk.
  IPTLFieldIndex index;
  t->fieldIndex = &index;
  t->findingUnchanged = true;
  t->paragraphsLeft = 0;
  int rc = importStories(t, root);
  t->findingUnchanged = false;
  releaseHeldPage(t);
  t->fieldIndex = nullptr;
  ezxml_free(root);
  free(text);
  return rc;
}

// The flight check once per context: 46 when fonts lack characters and nothing solves it.
int checkFonts(IPTranslate* t) {
  if (!t->doc || !t->importPath) {
    KVO_SET_ERROR(46, "Import system uninitialised");
    return 46;
  }
  // Once passed, the check is not run again: nothing it reads has changed since.
  if (t->fontProblems || t->fontsChecked) return 0;
  kvoClearError();
  if (int rc = findUnchanged(t)) return rc;
  IPFontAudit* list = nullptr;
  if (int rc = ipTransFlightCheck(t, &list)) return rc;
  t->fontsChecked = !t->fontProblems;
  if (t->fontProblems && ipFontProblemsUnsolved(t->fontProblems, t->problemCount)) {
    KVO_SET_ERROR(46, "Font problems detected");
    return 46;
  }
  return 0;
}

}  // namespace

int ipTranslateImport(IPTranslate* t) {
  if (!t || !t->page || !t->hooks) return 0;
  if (int rc = checkFonts(t)) return rc;
  // Every paragraph stands as the file has it: the import passes each by, so the file is not
  // read again.
  if (t->unchangedParas && t->paragraphsLeft == 0) return 0;
  ProgBar* progress = ipGetProgress();
  kvoProgressMessage(progress, 0, "Loading translated text");
  char* text = nullptr;
  ezxml* root = ipTranslateLoadFile(t, &text);
  if (!root) return currentError(12);
  int rc = importStories(t, root);
  releaseHeldPage(t);
  ezxml_free(root);
  free(text);
  return rc;
}


namespace {

// The face the replacement chooser falls back on for every script.
constexpr const char* kLastResortFont = "DejaVu Sans";

// A language code of the script of the first letter that has one of its own faces, or null.
const char* scriptLanguage(const std::u16string& letters) {
  static const struct {
    char16_t from, to;
    const char* lang;
  } kScripts[] = {{0x0530, 0x058F, "hy"}, {0x0590, 0x05FF, "he"}, {0x0600, 0x06FF, "ar"}, {0x0750, 0x077F, "ar"},
                  {0x08A0, 0x08FF, "ar"}, {0x0900, 0x097F, "hi"}, {0x0980, 0x09FF, "bn"}, {0x0B80, 0x0BFF, "ta"},
                  {0x0C00, 0x0C7F, "te"}, {0x0E00, 0x0E7F, "th"}, {0x0E80, 0x0EFF, "lo"}, {0x10A0, 0x10FF, "ka"},
                  {0x1780, 0x17FF, "km"}, {0x3040, 0x30FF, "ja"}, {0x3400, 0x9FFF, "zh"}, {0xAC00, 0xD7AF, "ko"},
                  {0xFB1D, 0xFB4F, "he"}, {0xFB50, 0xFDFF, "ar"}, {0xFE70, 0xFEFF, "ar"}};
  for (char16_t c : letters)
    for (const auto& s : kScripts)
      if (c >= s.from && c <= s.to) return s.lang;
  return nullptr;
}

}  // namespace

int ipTranslateImportChecked(TransImportRequest* rq, const char* path) {
  if (!rq || !rq->doc || !path) {
    KVO_SET_ERROR(46, "Import system uninitialised");
    return 46;
  }
  int32_t oldRaw = ipGetKeepMissingGlyphs();
  IPTranslate* t = ipTranslateBegin(rq->doc, nullptr, rq->templatePath[0] ? rq->templatePath : nullptr);
  if (!t) return currentError();
  IPPage* page = ipDocGetPage(rq->doc, rq->firstPage);
  if (!page) {
    int rc = currentError(KVO_ERR_RANGE);
    ipTranslateEnd(t);
    return rc;
  }
  if (!ipTLPageGetGalleys(page) && rq->hooks && rq->hooks->beginEdit) {
    rq->hooks->beginEdit(rq->hooks->doc, rq->firstPage);
    kvoClearError();
  }
  int32_t count = 0;
  (void)ipDocGetColourCatalogue(rq->doc, &count);
  kvoClearError();
  // Configuration.
  int32_t fit = 0;
  if (rq->autoFit) fit = rq->autoFit->doStretch || rq->autoFit->doShrink || rq->autoFit->fitting;
  ipTranslateSetAutoFit(t, rq->autoFit, fit);
  t->oversetFn = rq->oversetCallback;
  t->oversetData = rq->oversetData;
  t->resetSpacing = rq->resetSpacing;
  t->resetScale = rq->resetScale;
  ipTranslateSetEditHooks(t, rq->hooks);
  ipTranslateSetImportFile(t, path);
  ipTranslateSetPage(t, page);
  ipTranslateSetParaId(t, rq->oneParagraph ? rq->paraId : -1);
  ipTranslateSetRichReplaceOption(t, rq->ignoreFontProblems);
  ipTranslateSetDefaultFont(t, rq->defaultFont);
  ipTranslateSetTargetLang(t, rq->targetLang);
  ipTranslateSetReplaceMissingFonts(t, rq->replaceMissingFonts);
  ipTranslateSetParaTotal(t, rq->paraTotal);
  if (rq->textTemplatePath[0]) ipTranslateSetTextTemplate(t, rq->textTemplatePath);
  int32_t oldTables = ipSetDetectTables(rq->detectTables);
  int32_t oldBidi = ipGetBidi();
  ipSetBidi(rq->bidi);
  int32_t oldRemedy = ipGetOversetRemedy();
  ipSetOversetRemedy(0);
  auto finish = [&](int rc) {
    ipSetOversetRemedy(oldRemedy);
    ipSetDetectTables(oldTables);
    ipSetBidi(oldBidi);
    std::string message = rc && kvoErrorMessage() ? kvoErrorMessage() : "";
    // The check's problems stay with the document for the font problem dialog.
    ipTranslateKeepFontProblems(t);
    ipTranslateEnd(t);
    ipPageRelease(page);
    ipSetKeepMissingGlyphs(oldRaw);
    if (rc) KVO_SET_ERROR(rc, "%s", message.c_str());
    return rc;
  };
  int rc = checkFonts(t);
  if (rc && rc != 46) return finish(rc);
  if (rc == 46) {
    ProgBar* progress = ipGetProgress();
    bool unsolved = false;
    for (int32_t i = 0; i < t->problemCount; i++) {
      IPFontAudit* p = &t->fontProblems[i];
      std::string what = std::string("Substituting font: ") + p->name + " ";
      kvoProgressMessagePercent(progress, 0, what.c_str(), t->problemCount, i);
      std::string solution;
      if (p->missingCount > 0) {
        int covers = 0;
        std::u16string missing, needed;
        for (const uint16_t* c = p->missing; c && *c; c++) missing += static_cast<char16_t>(*c);
        // The face that solves the problem takes every letter set in the font, not only the
        // missing ones: it must show them all (else they show as missing-glyph boxes).
        for (const uint16_t* c = p->chars; c && *c; c++) needed += static_cast<char16_t>(*c);
        if (needed.empty()) needed = missing;
        IPFont* font = ipFontFindCovering(rq->doc, nullptr, p->name, needed.c_str(), &covers);
        if (font && covers) solution = p->name;
        if (solution.empty() && rq->replaceMissingFonts) {
          int32_t installed = 0;
          FontListEntry* list = ipGetInstalledFontList(rq->doc, &installed);
          // The face for the target language, else the one for the missing letters' own script
          // (text the translation left as it was), else the chooser's face for any script.
          const char* candidates[] = {ipFontChooseReplacement(list, installed, p->name, rq->targetLang),
                                      ipFontChooseReplacement(list, installed, p->name, scriptLanguage(missing)),
                                      kLastResortFont};
          for (const char* chosen : candidates) {
            int shows = 0;
            if (chosen && ipFontFindCovering(rq->doc, nullptr, chosen, needed.c_str(), &shows) && shows) {
              solution = chosen;
              break;
            }
            kvoClearError();
          }
        }
        kvoClearError();
      }
      if (!solution.empty()) {
        if (!ipReplaceDictLookup(rq->doc, p->name, nullptr, 0) && solution != p->name)
          (void)ipReplaceDictAdd(rq->doc, p->name, solution.c_str(), nullptr);
        kvoClearError();
        continue;
      }
      if (p->missingCount > 0 || p->manyToOneCount > 0) {
        if (rq->fontCallback) rq->fontCallback(p, p->name, p->replacement[0] ? p->replacement : nullptr,
                                               p->chars, rq->fontCallbackData);
        unsolved = true;
      }
    }
    kvoClearError();
    if (unsolved && !rq->ignoreFontProblems) {
      KVO_SET_ERROR(46, "Flightcheck font issues detected");
      return finish(46);
    }
  }
  (void)ipDocBuildColourCatalogue(rq->doc, &count, nullptr);
  kvoClearError();
  rc = ipTranslateImport(t);
  rq->importedCount = ipTranslateGetImportCount(t);
  return finish(rc);
}
