// Translation macros and the expansion of template texts.
#include "ipd/iptltransmacros.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoOutputMap.h"
#include "global/srep.h"
#include "ipd/ipcolor.h"
#include "ipd/ipcolourarray.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ippage.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptextdecoration.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlselquery.h"
#include "ipd/iptltranslate.h"
#include "ipd/ipvisual.h"
#include "runway2/markup.h"

namespace {

// The values index kNames and select the case in expandPlain, so an entry added here needs its
// name at the same place in kNames. kKindCount stays last: it sizes that table and bounds the
// registration loop.
enum MacroKind : int32_t {
  kPos, kPage, kPageUid, kFid, kListLevel, kGalleyId, kGalleyIds, kGalleyNext, kGalleyPrev, kGalleyOrder, kAlign,
  kFontName, kFontSize, kFontId, kFname, kColour, kColourId, kCaOffset, kIsRawChar, kTextRise, kTextScale,
  kPageCount, kCharStyleDefs, kGalleyDefs, kSegments, kHasAlpha, kHash, kStyleNum, kFontStyle, kWeight,
  kStyleName, kUnderline, kHref, kKindCount
};

// Names by kind; the position family and COLOUR have further names.
constexpr const char* kNames[kKindCount] = {
    "POSX", "PAGE", "PAGEUID", "FID", "LISTLEVEL", "GALLEY_ID", "GALLEY_IDS", "GALLEY_NEXT", "GALLEY_PREV",
    "GALLEY_ORDER", "Align", "FONTNAME", "FONTSIZE", "FONTID", "FNAME", "COLOUR", "COLOUR_ID", "CA_OFFSET",
    "IS_RAW_CHAR", "TEXTRISE", "TEXTSCALE", "PAGECOUNT", "CHARSTYLE_DEFS", "GALLEY_DEFS", "SEGMENTS", "HAS_ALPHA",
    "HASH", "STYLENUM", "FONTSTYLE", "WEIGHT", "STYLENAME", "UNDERLINE", "HREF"};

// The index of a name is what matchName stores in posName and what the switch in position reads,
// so this order, the 9 in matchName and those cases change together.
constexpr const char* kPosNames[] = {"PAGEPOSX", "PAGEPOSY", "PAGEWIDTH", "PAGEHEIGHT", "HEIGHT",
                                     "WIDTH",    "POSX",     "POSY",      "POSYR"};

// One record per registered macro, handed to the match and expand callbacks. posName is scratch
// state: matchName sets it and the expansion that follows reads it, so "PAGEWIDTH" leaves 2 there
// for position.
struct MacroData {
  IPTranslate* t;
  int32_t kind;
  int32_t posName;  // the position family: which of its names was matched
};

// Sets the error and hands the code back, so that a caller can do both in one return statement.
// The format must take exactly one string; fixed messages come in as the argument of "%s".
int fail(int code, const char* format, const char* arg) {
  KVO_SET_ERROR(code, format, arg);
  return code;
}

// A failed write is reported as KVO_ERR_BUFFER_TOO_SMALL, the one code on which parseMacros2UTF8
// tries again with a larger buffer.
int writeC(ichar** cursor, ichar* end, const char* text, const char* macro) {
  if (srepWriteC(cursor, end, text) == 0) return 0;
  KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s macro", macro);
  return KVO_ERR_BUFFER_TOO_SMALL;
}

// The strict conversion comes first because bytes that are not valid UTF-8 must be noticed before
// the Latin-1 reading is tried. The converted copy is freed on success and on failure alike.
int writeUtf8(ichar** cursor, ichar* end, const char* utf8, const char* macro) {
  ichar* units = utf8toistrStrictAlloc(utf8, "translate macro");
  if (!units) units = istrdupc(utf8);  // not UTF-8: read as Latin-1
  if (!units) return KVO_ERR_MEMORY;
  int rc = srepWrite(cursor, end, units);
  free(units);
  if (rc) KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s macro", macro);
  return rc ? KVO_ERR_BUFFER_TOO_SMALL : 0;
}

// 32 bytes hold any long: a 64-bit value needs at most 20 characters with its sign, plus the
// terminator.
int writeInt(ichar** cursor, ichar* end, long value, const char* macro) {
  char text[32];
  snprintf(text, sizeof text, "%ld", value);
  return writeC(cursor, end, text, macro);
}

// Returns nonzero when the name belongs to this record's kind. The position family shares one
// record, so a match there also has to note which of the nine names was found.
int matchName(const ichar* name, void* data) {
  auto* d = static_cast<MacroData*>(data);
  if (d->kind == kPos) {
    for (int32_t i = 0; i < 9; i++)
      if (istrcmpc(name, kPosNames[i]) == 0) {
        d->posName = i;
        return 1;
      }
    return 0;
  }
  if (d->kind == kColour && istrcmpc(name, "COLOR") == 0) return 1;
  return istrcmpc(name, kNames[d->kind]) == 0;
}

// The current line's page wins over the context's page, so PAGE and PAGEUID follow the line while
// galleyDefs steps through galleys on different pages.
IPPage* currentPage(IPTranslate* t) {
  if (t->currentLine) return ipTLGetPage(t->currentLine);
  return t->page;
}

// The galley after or before a galley in its chain.
galley* chainNeighbour(galley* g, bool next) {
  if (!g || !g->first) return nullptr;
  // The line before the galley's first line lies in the preceding galley, if there is one.
  if (!next) return g->first->prev ? ipTLGetGalley(g->first->prev) : nullptr;
  // Forwards there is no such shortcut: the lines are walked until one belongs to another galley.
  // The end of the chain gives null, which GALLEY_NEXT writes as 0.
  tline* l = g->first;
  while (l && ipTLGetGalley(l) == g) l = l->next;
  return l ? ipTLGetGalley(l) : nullptr;
}

// Computes one value in points from the page box or the context's paraBox, applies an optional
// factor and writes it in the chosen unit. The current line is needed for its page; paraBox must
// already have been set to match it.
int position(MacroData* d, ichar** cursor, ichar* end, int count, ichar** args) {
  IPTranslate* t = d->t;
  if (!t->currentLine) return fail(KVO_ERR_NOT_IN_SCOPE, "Current line required for %s", "posGenArg");
  IPPage* page = ipTLGetPage(t->currentLine);
  KVORect media = page ? ipRectNormalised(page->mediaBox) : KVORect{};
  KVORect box = media;
  // An odd rotation swaps width and height while the lower left corner stays put: a media box of
  // 612 by 792 at the origin gets right 792 and top 612.
  if (page && (page->rotation & 1)) {
    box.right = media.left + (media.top - media.bottom);
    box.top = media.bottom + (media.right - media.left);
  }
  const KVORect& p = t->paraBox;
  double value = 0;
  switch (d->posName) {
    case 0: value = box.left; break;
    case 1: value = box.bottom; break;
    case 2: value = box.right - box.left; break;
    case 3: value = box.top - box.bottom; break;
    case 4: value = p.top - p.bottom; break;
    case 5: value = p.right - p.left; break;
    case 6: value = p.left; break;
    // POSY is measured downwards from the top of the page: with a page top of 792 and a paragraph
    // top of 700 it is 92. POSYR, the default case, gives the bottom edge as it stands in paraBox.
    case 7: value = box.top - p.top; break;
    default: value = p.bottom; break;
  }
  const char* unit = "pt";
  double factor = 0;
  // Arguments may come in any order, and a later unit or factor replaces an earlier one. Whatever
  // is not a unit name must read as a number.
  for (int i = 0; i < count; i++) {
    if (istrcmpc(args[i], "cm") == 0) unit = "cm";
    else if (istrcmpc(args[i], "mm") == 0) unit = "mm";
    else if (istrcmpc(args[i], "tw") == 0) unit = "tw";
    else if (istrcmpc(args[i], "in") == 0) unit = "in";
    else {
      int read = 0;
      factor = srepArgNumber(args[i], &read);
      // Zero means "no factor given" below, so an explicit 0 is refused as a syntax error along
      // with text that is not a number.
      if (!read || factor == 0) {
        char* text = istrtoUTF8Alloc(args[i]);
        KVO_SET_ERROR(KVO_ERR_SYNTAX, "Invalid argument: %s", text ? text : "");
        free(text);
        return KVO_ERR_SYNTAX;
      }
    }
  }
  if (factor != 0) value *= factor;
  return srepWritePosition(cursor, end, value, unit);
}

int galleyIds(IPTranslate* t, ichar** cursor, ichar* end) {
  if (!t->selection) {
    if (!t->currentGalley)
      return fail(KVO_ERR_NOT_IN_SCOPE, "%s", "A text selection is required tooutput the Galley ID");
    return 0;
  }
  struct Walk {
    std::vector<int32_t> ids;
  } walk;
  // The lambda captures nothing, so that it can serve as a plain callback; its state travels
  // through the user pointer. Only neighbouring repeats are dropped: lines in galleys 4, 4, 7 give
  // "4,7".
  ipTLSelectEnumLines(
      t->selection,
      [](tline* line, void* user) {
        auto* w = static_cast<Walk*>(user);
        galley* g = ipTLGetGalley(line);
        if (g && (w->ids.empty() || w->ids.back() != g->id)) w->ids.push_back(g->id);
        return 0;
      },
      &walk);
  std::string text;
  for (size_t i = 0; i < walk.ids.size(); i++) text += (i ? "," : "") + std::to_string(walk.ids[i]);
  return writeC(cursor, end, text.c_str(), "GALLEY_IDS");
}

// Expands a record's Start (and End) for each item the callback sets up.
int expandRecord(IPTranslate* t, const ichar* text, ichar** cursor, ichar* end) {
  // An absent or empty record is no error; it just writes nothing.
  if (!text || !*text) return 0;
  // This re-enters the macro expansion with the same context, so the macros in the record see
  // whatever current character, style, galley or segment the caller has just set.
  ichar* expanded = parseMacros2UTF8(t, text);
  // parseMacros2UTF8 reports failure only as null, so the reason is taken from the error state.
  // This is why macros that tolerate a failure clear that state.
  if (!expanded) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int rc = srepWrite(cursor, end, expanded);
  free(expanded);
  return rc;
}

// Expands the record's Start once for each character style of the current line's paragraph. Each
// style's sample character becomes the current character, so FONTNAME, FONTSIZE, COLOUR and the
// like describe that style.
int charStyleDefs(IPTranslate* t, ichar** cursor, ichar* end) {
  Markup& m = t->markup[TRANS_CHARSTYLE_DEFS];
  if (!m.start || !*m.start) return fail(KVO_ERR_NOT_EXIST, "%s", "No definition for [CHARSTYLE_DEFS]");
  int32_t count = 0;
  IPCharStyle** styles = ipTLComputeCharStyles(t->currentLine, &count);
  IPVis* savedChar = t->currentChar;
  IPCharStyle* savedStyle = t->charStyle;
  int32_t savedNumber = t->styleNumber;
  int rc = 0;
  for (int32_t i = 0; i < count && !rc; i++) {
    t->charStyle = styles[i];
    t->currentChar = styles[i]->sample;
    // The number is the style's index in the computed array, which is what STYLENUM writes in this
    // definition.
    t->styleNumber = i;
    rc = expandRecord(t, m.start, cursor, end);
  }
  // Restored after a failure too, and before the styles are freed, so that the context is not left
  // pointing at a freed style.
  t->currentChar = savedChar;
  t->charStyle = savedStyle;
  t->styleNumber = savedNumber;
  ipCharStylesFree(styles, count);
  return rc;
}

// Expands the record's Start once for each run of selected lines that share a galley. A missing
// record is an error even without a selection; with the record present, no selection writes
// nothing.
int galleyDefs(IPTranslate* t, ichar** cursor, ichar* end) {
  Markup& m = t->markup[TRANS_GALLEY_DEFS];
  if (!m.start || !*m.start) return fail(KVO_ERR_NOT_EXIST, "%s", "No definition for [GALLEY_DEFS]");
  if (!t->selection) return 0;
  std::vector<galley*> galleys;
  ipTLSelectEnumLines(
      t->selection,
      [](tline* line, void* user) {
        auto* v = static_cast<std::vector<galley*>*>(user);
        galley* g = ipTLGetGalley(line);
        if (g && (v->empty() || v->back() != g)) v->push_back(g);
        return 0;
      },
      &galleys);
  galley* savedGalley = t->currentGalley;
  tline* savedLine = t->currentLine;
  KVORect savedBox = t->paraBox;
  int rc = 0;
  for (galley* g : galleys) {
    if (rc) break;
    // Galley, line and box move together because the macros read different ones: GALLEY_ID the
    // galley, PAGE and GALLEY_ORDER the line, and WIDTH or POSY the box.
    t->currentGalley = g;
    t->currentLine = g->first;
    ipTLGalleyGetBBox(g, &t->paraBox);
    t->paraBox = ipRectNormalised(t->paraBox);
    rc = expandRecord(t, m.start, cursor, end);
  }
  t->currentGalley = savedGalley;
  t->currentLine = savedLine;
  t->paraBox = savedBox;
  return rc;
}

// Splits the current paragraph into sentences and writes each as the record's Start, the text
// passed through the character map, then its End. Both Start and End must be defined.
int segments(IPTranslate* t, ichar** cursor, ichar* end) {
  Markup& m = t->markup[TRANS_SEGMENTS];
  if (!m.start || !*m.start || !m.end || !*m.end) return fail(KVO_ERR_NOT_EXIST, "%s", "No definition for [SEGMENTS]");
  if (!t->currentLine) return 0;
  IPTLSelection* para = ipTLSelectPara(t->currentLine);
  istr text = para ? ipTLSelectGetStr(para) : nullptr;
  free(para);
  if (!text) return 0;
  size_t n = istrlen(text);
  if (n) text[n - 1] = 0;  // without its last character (the paragraph mark)
  int32_t count = 0;
  TransSegment* list = createSegmentArray(text, &count);
  free(text);
  int rc = 0;
  TransSegment* saved = t->segment;
  for (int32_t i = 0; i < count && !rc; i++) {
    // Set before Start is expanded and kept until End is done, since HAS_ALPHA and HASH read the
    // segment from the context.
    t->segment = &list[i];
    rc = expandRecord(t, m.start, cursor, end);
    if (!rc) {
      int32_t room = static_cast<int32_t>(end - *cursor);
      int32_t written = kvoOutputMapRun(t->map, *cursor, end, list[i].text);
      // A result that fills the room exactly is refused as well, so one unit stays free: with room
      // for 10, 9 units are accepted and 10 are not.
      if (written < 0 || written >= room) {
        KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", "SEGMENTS macro");
        rc = KVO_ERR_BUFFER_TOO_SMALL;
      } else {
        *cursor += written;
      }
    }
    if (!rc) rc = expandRecord(t, m.end, cursor, end);
  }
  // The segment pointer is put back before the list it pointed into is freed.
  t->segment = saved;
  ipTranslateFreeSegments(list, count);
  return rc;
}

int expandPlain(ichar** cursor, ichar* end, void* data);

int expandArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  auto* d = static_cast<MacroData*>(data);
  if (d->kind == kPos) return position(d, cursor, end, count, args);
  return expandPlain(cursor, end, data);
}

// Writes the value of one macro at the cursor and returns 0 or an error code. Without the state it
// needs, a macro either writes a neutral value (PAGE 0, TEXTSCALE 100), writes nothing, or fails
// with KVO_ERR_NOT_IN_SCOPE, depending on its case.
int expandPlain(ichar** cursor, ichar* end, void* data) {
  auto* d = static_cast<MacroData*>(data);
  IPTranslate* t = d->t;
  IPVis* ch = t->currentChar;
  const char* name = kNames[d->kind];
  switch (d->kind) {
    case kPos: return position(d, cursor, end, 0, nullptr);
    case kPage: {
      IPPage* page = currentPage(t);
      // Page indexes count from 0 and the file's page numbers from 1, which leaves 0 to mean that
      // there is no page.
      return writeInt(cursor, end, page ? page->index + 1 : 0, "PAGE");
    }
    case kPageUid: {
      IPPage* page = currentPage(t);
      char uid[IP_KSOID_SIZE] = "";
      if (page) ipPageGetKSOID(page, uid);
      return writeC(cursor, end, uid, name);
    }
    case kFid: return writeInt(cursor, end, t->fieldId, name);
    case kListLevel: {
      IPDict* style = t->currentLine ? ipTLGetParaStyle(t->currentLine, nullptr) : nullptr;
      return writeInt(cursor, end, style ? ipStyleGetInt(style, "ListLevel") : 0, name);
    }
    case kGalleyId:
      if (!t->currentGalley) return fail(KVO_ERR_NOT_IN_SCOPE, "A galley is required for %s", "galleyIdGen");
      return writeInt(cursor, end, t->currentGalley->id, name);
    case kGalleyIds: return galleyIds(t, cursor, end);
    case kGalleyNext:
    case kGalleyPrev: {
      bool next = d->kind == kGalleyNext;
      if (!t->currentGalley)
        return fail(KVO_ERR_NOT_IN_SCOPE, "A galley is required %s", next ? "galleyNextGen" : "galleyPrevGen");
      galley* g = chainNeighbour(t->currentGalley, next);
      return writeInt(cursor, end, g ? g->id : 0, name);
    }
    case kGalleyOrder: {
      if (!t->currentLine) return fail(KVO_ERR_NOT_IN_SCOPE, "%s", "A current para is required to output Galley Order");
      galley* g = ipTLGetGalley(t->currentLine);
      return writeInt(cursor, end, g ? ipTLGalleyGetInt(g, "MarkForExport") : 0, name);
    }
    case kAlign: {
      const char* align = ipStyleAlignName(t->alignment);
      // The name is converted back as a check: an alignment that does not survive the round trip
      // is written as "left".
      if (ipStyleAlignFromName(align) != t->alignment) align = "left";
      return writeC(cursor, end, align, name);
    }
    case kFontName:
    case kFontStyle:
    case kWeight: {
      // With no current character, FONTNAME falls back to the context's current font name, while
      // FONTSTYLE and WEIGHT write nothing.
      if (!ch) {
        if (d->kind == kFontName && t->currentFontName) return writeUtf8(cursor, end, t->currentFontName, name);
        return 0;
      }
      IPFont* font = ipTextGetFont(ch);
      if (!font) return fail(KVO_ERR_INVALID_DATA, "%s", "Text has no font");
      std::string display = ipTranslateFontName(t->doc, font);
      if (d->kind == kFontName) return writeUtf8(cursor, end, display.c_str(), name);
      // Bit 2 of the style marks italic and bit 1 bold. WEIGHT also counts bold that is only
      // simulated on the character, which the font itself cannot tell.
      int style = ipFontNameGetStyle(display.c_str(), font);
      if (d->kind == kFontStyle) return writeC(cursor, end, (style & 2) ? "italic" : "normal", name);
      return writeC(cursor, end, ((style & 1) || ipTextGetSimulatedBold(ch)) ? "bold" : "normal", name);
    }
    case kFontSize: {
      char text[32];
      // Rounded to one decimal, so 11.96 is written as "12.0"; the fontSize of an IPCharStyle is
      // truncated instead, and the two can differ by 0.1.
      snprintf(text, sizeof text, "%.1f", ch ? ipTextGetFontSize(ch) : 0.0f);
      return writeC(cursor, end, text, "FontSize");
    }
    case kFontId: {
      int32_t number = -1;
      if (ch) number = ipTranslateFontNumber(t->doc, ipTextGetFont(ch));
      else number = t->currentFontIndex;
      // A character whose font is not in the document's list fails here too, since
      // ipTranslateFontNumber then gives -1.
      if (number < 0) return fail(KVO_ERR_INVALID_DATA, "%s", "Text has no font");
      return writeInt(cursor, end, number, name);
    }
    case kFname: {
      const char* path = t->doc ? t->doc->path : "";
      // Only the part after the last slash is written: "/a/b/x.pdf" gives "x.pdf", and a path
      // without a slash is used whole.
      const char* slash = strrchr(path, '/');
      return writeUtf8(cursor, end, slash ? slash + 1 : path, name);
    }
    case kColour: {
      uint32_t rgb = 0;
      const IPColour* colour = ch ? ipTextGetShownColour(ch) : nullptr;
      if (colour) ipColourGetRGB24(ch->line ? ch->line->page : nullptr, colour, &rgb);
      // A colour that cannot be converted must not leave an error behind, because expandRecord
      // would take it for the cause of a later failure.
      kvoClearError();
      char text[16];
      // Black, and a character without a colour, is written as a single "0"; other colours take
      // six hex digits, so pure green is "00ff00".
      if (rgb == 0) snprintf(text, sizeof text, "0");
      else snprintf(text, sizeof text, "%06x", rgb);
      return writeC(cursor, end, text, name);
    }
    case kColourId: {
      const IPColour* colour = ch ? ipTextGetShownColour(ch) : nullptr;
      if (!colour) return 0;
      int32_t number = ipDocFindColourSwatch(t->doc, colour, 1);
      kvoClearError();
      // A colour without a swatch number writes nothing and still succeeds.
      if (number == -1) return 0;
      return writeInt(cursor, end, number, name);
    }
    case kCaOffset: return writeInt(cursor, end, t->doc ? t->doc->colourCount + t->doc->firstSwatch : 0, name);
    // Writes the complete attribute or nothing at all, so a template can place the macro directly
    // inside a tag.
    case kIsRawChar: return ch && ipTranslateCharIsRaw(ch) ? writeC(cursor, end, "israwchars=\"1\"", name) : 0;
    case kTextRise: {
      char text[32];
      snprintf(text, sizeof text, "%.1f", ch ? ipTextGetRise(ch) : 0.0f);
      return writeC(cursor, end, text, name);
    }
    case kTextScale: return writeInt(cursor, end, ch ? std::lround(ipTextGetHorizontalScale(ch)) : 100, name);
    case kPageCount: return writeInt(cursor, end, t->doc ? t->doc->pageCount : 0, name);
    case kCharStyleDefs: return charStyleDefs(t, cursor, end);
    case kGalleyDefs: return galleyDefs(t, cursor, end);
    case kSegments: return segments(t, cursor, end);
    case kHasAlpha: return writeC(cursor, end, t->segment && t->segment->hasLetter ? "1" : "0", name);
    // The hash covers the sentence as split, before the character map changes it, so it does not
    // depend on the template's map.
    case kHash: return writeInt(cursor, end, t->segment ? static_cast<long>(istrHash(t->segment->text)) : 0, name);
    case kStyleNum: return writeInt(cursor, end, t->styleNumber, name);
    case kStyleName: {
      if (!ch) return 0;
      const IPCharStyle* style = t->charStyle;
      // Inside CHARSTYLE_DEFS the style is set directly. Elsewhere it is looked up by number among
      // the styles of the paragraph being written, with the number checked against both ends of
      // the array.
      if (!style && t->styles && t->styleNumber >= 0 && t->styleNumber < t->styleCount) style = t->styles[t->styleNumber];
      if (!style) return 0;
      if (srepWrite(cursor, end, style->name)) return fail(KVO_ERR_BUFFER_TOO_SMALL, "%s macro", name);
      return 0;
    }
    case kUnderline: {
      auto* dec = ch ? static_cast<const IPTextDecoration*>(ch->u.text.decoration) : nullptr;
      return writeC(cursor, end, dec && dec->half[IP_DECORATION_UNDERLINE].on ? "1" : "0", name);
    }
    case kHref: {
      char link[256] = "";
      if (ch) ipTranslateCharLink(ch, link, sizeof link);
      return writeC(cursor, end, link, "LINK");
    }
    default: return 0;
  }
}

}  // namespace

// Creates one target per macro kind in the context's srep, each with its own MacroData pointing
// back at the context. A macro whose target cannot be made or added is skipped, and the result is
// 0 either way.
int ipTranslateRegisterMacros(IPTranslate* t) {
  for (int32_t kind = 0; kind < kKindCount; kind++) {
    auto* data = static_cast<MacroData*>(kvoCalloc(sizeof(MacroData), kNames[kind]));
    if (!data) continue;
    data->t = t;
    data->kind = kind;
    // Only the position family takes arguments (a unit, a factor), so only it gets the second
    // callback.
    bool args = kind == kPos;
    SrepTarget* target = srepCreateTarget(matchName, expandPlain, args ? expandArgs : nullptr, data);
    if (!target) {
      // No target owns the data yet, so it has to be freed here.
      free(data);
      continue;
    }
    // Names and style names pass through the template's character map, so that "&", "<"
    // and quotes in them cannot break the file's markup; every other macro writes plain text.
    target->mapOutput = kind == kStyleName || kind == kFontName || kind == kFontStyle || kind == kFname;
    // From here the data goes with the target, and freeing a rejected target below is enough.
    target->ownsData = 1;
    if (srepAddTarget(t->srep, target)) srepFreeTarget(target);
  }
  kvoClearError();
  return 0;
}

// Expands the macros of a text into a newly allocated, terminated string that the caller frees.
// The result is 16-bit units, whatever the name says; ipTranslateExpandUTF8 gives the UTF-8 form.
// Null means failure.
ichar* parseMacros2UTF8(IPTranslate* t, const ichar* text) {
  if (!t || !text) return nullptr;
  int32_t capacity = 1024;
  for (;;) {
    auto* out = static_cast<ichar*>(kvoMalloc(static_cast<size_t>(capacity) * sizeof(ichar), "parseMacros2UTF8"));
    if (!out) return nullptr;
    int32_t length = capacity;
    // Each retry expands the whole text from the beginning, which works only because the macros
    // restore the context state they change, even when they run out of room. length goes in as the
    // capacity and comes back as the units written.
    int rc = srepExpand(t->srep, out, &length, text, t->map);
    if (rc == 0) {
      // When the text fills the buffer exactly, the terminator takes the place of its last unit.
      out[length < capacity ? length : capacity - 1] = 0;
      return out;
    }
    free(out);
    // Only a lack of room is worth another try. The limit is tested before doubling, so the
    // largest buffer tried has 1 << 25 units.
    if (rc != KVO_ERR_BUFFER_TOO_SMALL || capacity > (1 << 24)) return nullptr;
    capacity *= 2;
  }
}

char* ipTranslateExpandUTF8(IPTranslate* t, const ichar* text) {
  ichar* expanded = parseMacros2UTF8(t, text);
  if (!expanded) return nullptr;
  char* utf8 = istrtoUTF8Alloc(expanded);
  free(expanded);
  return utf8;
}

// Cuts a text into sentences and notes for each whether it has a letter. The caller frees the
// array with ipTranslateFreeSegments, passing the count returned here.
TransSegment* createSegmentArray(const ichar* text, int32_t* count) {
  if (count) *count = 0;
  if (!text) return nullptr;
  int32_t n = static_cast<int32_t>(istrlen(text));
  std::vector<std::pair<std::u16string, int32_t>> found;
  // Up to 10 units are not split and count as having no letter, whatever they hold: "Hello." is
  // one segment with hasLetter 0, and an empty text gives one empty segment.
  if (n <= 10) {
    found.push_back({std::u16string(text, static_cast<size_t>(n)), 0});
  } else {
    int32_t start = 0;
    bool letter = false;
    // Stops one short of the end because the next character is examined; a closing full stop is
    // therefore picked up with the rest below.
    for (int32_t j = 0; j < n - 1; j++) {
      ichar c = text[j];
      if (iisalpha(c)) letter = true;
      // The mark must be followed by white space, so "3.14" stays whole.
      bool stop = (c == '.' || c == '!' || c == '?') && text[j + 1] != c && iisspace(text[j + 1]);
      // A full stop after a single character that follows a space is taken for an initial: in "by
      // J. Smith" the stop is at 4 and the space at 2, so nothing is cut. The test on j also keeps
      // j - 2 inside the text.
      if (stop && c == '.' && j >= 3 && iisspace(text[j - 2])) stop = false;
      if (!stop) continue;
      // The segment keeps its closing mark but not the white space after it: "One two. Three
      // four." gives "One two." and "Three four.".
      found.push_back({std::u16string(text + start, static_cast<size_t>(j + 1 - start)), letter ? 1 : 0});
      int32_t next = j + 1;
      while (next < n && iisspace(text[next])) next++;
      start = next;
      // The loop's own increment then lands on the first character of the next sentence.
      j = next - 1;
      letter = false;
    }
    // Nothing is left when the text ends in white space after a closing mark. Letters are looked
    // for afresh because the loop above never saw the last character.
    if (start < n) {
      bool rest = false;
      for (int32_t k = start; k < n; k++)
        if (iisalpha(text[k])) rest = true;
      found.push_back({std::u16string(text + start, static_cast<size_t>(n - start)), rest ? 1 : 0});
    }
  }
  // The extra entry stays zeroed after the last segment and is not included in the count.
  auto* list = static_cast<TransSegment*>(kvoCalloc((found.size() + 1) * sizeof(TransSegment), "createSegmentArray"));
  if (!list) return nullptr;
  for (size_t i = 0; i < found.size(); i++) {
    list[i].text = istrdupTag(found[i].first.c_str(), "createSegmentArray2");
    list[i].hasLetter = found[i].second;
  }
  if (count) *count = static_cast<int32_t>(found.size());
  return list;
}

// Frees the texts as well as the array, so no segment may still be in use; a null array is
// accepted.
void ipTranslateFreeSegments(TransSegment* segments, int32_t count) {
  if (!segments) return;
  for (int32_t i = 0; i < count; i++) free(segments[i].text);
  free(segments);
}
