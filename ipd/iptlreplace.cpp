/*
 * Replaces the text or the look of a selection of galley text, driven by a request record that the
 * caller fills in and that collects a log of what was done. A replacement inserts the new text
 * behind the old, deletes the old, and points the selection at the new chars; a request without
 * text changes only attributes of the selected chars. Both ways then share the spacing,
 * realignment and logging steps, using spacing and end position measured before the first change.
 * Helpers turn reflow modes, letter case and edit types into names and back, and apply packed
 * style bits to single inserted chars. Functions that report errors return 0 or an error code.
 */
#include "ipd/iptlreplace.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfontlookup.h"
#include "ipd/iptlinsert.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptextdecoration.h"
#include "ipd/iptextops.h"
#include "ipd/iptlattr.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselfont.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlselquery.h"
#include "ipd/iptlselset.h"
#include "ipd/iptlspacing.h"
#include "ipd/ipvisual.h"

namespace {

// Called once a step has failed: the memory error stands in when no code was recorded, so that a
// failure can't be returned as 0.
int currentError() { return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY; }

// The value is a pair of bits, 1 for bold and 2 for italic, so 3 is both. This is the numbering
// the font style setter gets with mask 3.
const char* weightName(int32_t weight) {
  switch (weight) {
    case 1: return "Bold";
    case 2: return "Italic";
    case 3: return "Bold Italic";
    default: return "Normal";
  }
}

bool nameIs(const IPName* name, const char* text) {
  const char* s = name ? ipNameGetStr(name) : nullptr;
  return s && strcmp(s, text) == 0;
}

// The pen after a char: its origin advanced by its glyphs.
IPMatrix penAfter(IPVis* ch) {
  // Works on a copy of the matrix, so the char itself stays where it is; e and f of the result are
  // the pen point.
  IPMatrix m = ch->u.text.matrix;
  ipTextPositionChars(ch, &m);
  return m;
}

// Removes inserted chars again (each looked up in its line); the old text stays.
void removeInserted(tline* line, const std::vector<IPVis*>& made) {
  // Each deletion shifts the indices behind it and a char may no longer be in the line it was put
  // in, so every char is looked up afresh and checked before it is deleted. The line is
  // repositioned once, after the last deletion.
  for (IPVis* ch : made) {
    int32_t at = -1;
    tline* l = ipTLFindChar(line, ch, &at);
    if (l && at >= 0 && at < l->count && l->chars[at] == ch) (void)ipTLDeleteChar(l, at);
  }
  if (line) ipTLRepositionChars(line, 0);
}

}  // namespace

// ---- the request record ----

IPReplaceInfo* ipReplaceInfoCreate(void) {
  auto* info = static_cast<IPReplaceInfo*>(kvoCalloc(sizeof(IPReplaceInfo), "ipReplaceInfoCreate"));
  if (!info) return nullptr;
  // -1 means that no weight is asked for; 0 can't serve for that, as it is the request for the
  // normal face.
  info->weight = -1;
  info->log = kvoBufferCreateX();
  if (!info->log) {
    free(info);
    return nullptr;
  }
  return info;
}

// The record owns its log and ownerBlock, and both go with it; info->font is not released here.
void ipReplaceInfoFree(IPReplaceInfo* info) {
  if (!info) return;
  kvoBufferFree(info->log);
  free(info->ownerBlock);
  free(info);
}

namespace {
int appendEntry(IPReplaceInfo* info, const IPReplaceLogEntry& e) {
  if (!info) return 0;
  // A record without a log gets one at its first entry. A null record is no error: nothing is
  // logged and the result is 0.
  if (!info->log && !(info->log = kvoBufferCreateX())) return currentError();
  if (kvoBufferAppend(info->log, &e, sizeof e) != 0) return currentError();
  return 0;
}
}  // namespace

// The entry holds the selection's bare pointers and keeps nothing alive, so they are of use only
// while those lines and chars exist. A null selection still adds an entry, with null pointers and
// count 0.
int ipReplaceInfoLogSelection(IPReplaceInfo* info, const IPTLSelection* sel) {
  IPReplaceLogEntry e{};
  e.kind = 1;
  e.value = -1;
  if (sel) e.line = sel->tline, e.first = sel->first, e.last = sel->last, e.count = sel->count;
  return appendEntry(info, e);
}

int ipReplaceInfoLogItem(IPReplaceInfo* info, int32_t item, int32_t node, int32_t a, int32_t b) {
  IPReplaceLogEntry e{};
  e.kind = 2;
  e.item = item;
  e.node = node;
  e.a = a;
  e.b = b;
  return appendEntry(info, e);
}

int32_t ipReplaceInfoLogCount(const IPReplaceInfo* info) {
  if (!info || !info->log) return 0;
  return static_cast<int32_t>(kvoBufferGetLength(info->log) / sizeof(IPReplaceLogEntry));
}

// The result points into the log's own storage: it is not to be freed, nor kept across a later
// append or clear.
IPReplaceLogEntry* ipReplaceInfoLogGet(IPReplaceInfo* info, int32_t n) {
  if (n < 0 || n >= ipReplaceInfoLogCount(info)) return nullptr;
  return reinterpret_cast<IPReplaceLogEntry*>(kvoBufferGetData(info->log)) + n;
}

void ipReplaceInfoLogClear(IPReplaceInfo* info) {
  if (info && info->log) kvoBufferClear(info->log);
}

// Takes reflow mode and alignment from the field of the selection's first char. A value that is
// absent or not a name leaves the record's own setting as it was.
void ipReplaceInfoFromField(IPTLSelection* sel, IPReplaceInfo* info) {
  if (!sel || !info || !sel->first || sel->first->type != IP_VIS_TEXT) return;
  IPDict* field = sel->first->u.text.properties;
  if (!field) return;
  const IPObj* mode = ipTLSelectGetProp(sel, "ReflowMode");
  if (mode && mode->type == IP_NAME) info->reflowMode = ipTLReflowModeFromName(ipObjGetName(mode));
  const IPObj* align = ipdm::probeRaw(field, "Align");
  if (align && align->type == IP_NAME) info->align = ipStyleAlignFromName(ipNameGetStr(ipObjGetName(align)));
}

// ---- name tables ----

const char* ipTLReflowModeName(int32_t mode) { return mode == 1 ? "Line" : mode == 2 ? "Para" : "Text"; }

// Null and unknown names give 2 (Para), whereas ipTLReflowModeName writes numbers other than 1 and
// 2 as Text. A mode of 7 would thus be written as Text and read back as 0.
int32_t ipTLReflowModeFromName(const IPName* name) {
  if (nameIs(name, "Line")) return 1;
  if (nameIs(name, "Text")) return 0;
  return 2;
}

const char* ipTLCaseName(int32_t mode) { return mode == 1 ? "Upper" : mode == 2 ? "Lower" : "None"; }

int32_t ipTLCaseFromName(const IPName* name) {
  if (nameIs(name, "Lower")) return 2;
  if (nameIs(name, "Upper")) return 1;
  return 0;
}

const char* ipTLEditTypeName(int32_t type) { return type == 0 ? "Single" : "Multiple"; }

// The caller chooses what a null or unknown name means through the fallback.
int32_t ipTLEditTypeFromName(const IPName* name, int32_t fallback) {
  if (nameIs(name, "Single")) return 0;
  if (nameIs(name, "Multiple")) return 1;
  return fallback;
}

// ---- styled chars ----

int32_t ipInsertCharsLength(const IPInsertCharInfo* chars) {
  // The array ends at the first entry with code 0, so it must have one; a null array has length 0.
  int32_t n = 0;
  while (chars && chars[n].code != 0) n++;
  return n;
}

bool ipInsertCharsNeedBidi(const IPInsertCharInfo* chars) {
  if (!ipGetBidi() || !chars) return false;
  for (int32_t i = 0; chars[i].code != 0; i++)
    if (iisRTL(static_cast<ichar>(chars[i].code))) return true;
  return false;
}

// Packs the look of a char into bits: 1 bold, 2 italic, 4 struck through, 8 lowered, 0x10 raised,
// 0x20 underlined. A bold italic underlined char gives 1 + 2 + 0x20 = 0x23. Simulated bold counts
// as bold, and the sign of the rise sets at most one of 8 and 0x10.
uint16_t ipTLCharInsertStyle(const IPVis* ch) {
  if (!ch || ch->type != IP_VIS_TEXT) return 0;
  const IPText& t = ch->u.text;
  const int face = t.font ? ipFontGetStyle(nullptr, t.font) : 0;
  uint16_t bits = static_cast<uint16_t>(((face & 1) || t.simulatedBold ? 1 : 0) | (face & 2));
  if (const auto* d = static_cast<const IPTextDecoration*>(t.decoration)) {
    if (d->half[IP_DECORATION_UNDERLINE].on) bits |= 0x20;
    if (d->half[IP_DECORATION_STRIKETHROUGH].on) bits |= 4;
  }
  if (t.rise > 0) bits |= 0x10;
  else if (t.rise < 0) bits |= 8;
  return bits;
}

uint16_t ipTLInsertStyleAt(tline* line, int32_t index) {
  if (!line) return 0;
  // The line's general style char is the fallback when there is none for this index; with neither,
  // the style is 0.
  IPVis* styleChar = ipTLGetStyleChar(line, index, nullptr);
  if (!styleChar) styleChar = ipTLFindStyleChar(line);
  return ipTLCharInsertStyle(styleChar);
}

void ipTLApplyInsertStyle(tline* line, IPVis* ch, const IPInsertCharInfo* info) {
  if (!line || !ch || !info || ch->type != IP_VIS_TEXT) return;
  if (info->code == IP_TL_MARK_PARA) {
    // A paragraph break without alignment bits (typed, plain text) keeps its paragraph's.
    if (!(info->style & 0x0F)) return;
    // On a paragraph mark the low four bits mean alignment, not looks, and the lowest one set
    // wins: 6 (2 + 4) gives Center.
    const char* align = (info->style & 1) ? "Start" : (info->style & 2) ? "Center" : (info->style & 4) ? "End"
                        : (info->style & 8)                                       ? "Justify"
                                                                                  : "Start";
    IPObj v;
    IPTLInsertRunPause pause;
    if (ipTLSetParaAttr(line, "TextAlign", ipObjSetName(align, &v)) != 0) kvoClearError();
    return;
  }
  // A char that looks as asked already is left alone.
  if (info->shift == 0 && ipTLCharInsertStyle(ch) == (info->style & 0x3F)) return;
  IPTLInsertRunPause pause;  // the style setters lay the line out from its box
  // The setters work on selections, so the char is wrapped in a selection of just itself.
  IPTLSelection one{line, ch, ch, 1};
  const auto* d = static_cast<const IPTextDecoration*>(ch->u.text.decoration);
  bool hasUnder = d && d->half[IP_DECORATION_UNDERLINE].on;
  bool hasStrike = d && d->half[IP_DECORATION_STRIKETHROUGH].on;
  // The setter is called when the decoration is wanted or present: a present one that isn't wanted
  // is switched off, and a char with neither is not touched.
  if ((info->style & 0x20) || hasUnder) (void)ipTLSelectSetDecorKind(&one, IP_DECORATION_UNDERLINE, (info->style & 0x20) != 0);
  if ((info->style & 4) || hasStrike)
    (void)ipTLSelectSetDecorKind(&one, IP_DECORATION_STRIKETHROUGH, (info->style & 4) != 0);
  // The face changes only when it is not the one asked for already.
  if ((ipTLCharInsertStyle(ch) & 3) != (info->style & 3))
    (void)ipTLSelectSetFontStyle(ipTLGetDoc(line), &one, 3, info->style & 3, nullptr);
  float rise = ch->u.text.rise;
  // Raising is tested first, so it wins when shift and style bits disagree. A char whose rise
  // already has the wanted sign keeps the rise it has.
  if (info->shift > 0 || (info->style & 0x10)) {
    if (!(rise > 0)) (void)ipTLSelectSetSuperScript(&one, 1);
  } else if (info->shift < 0 || (info->style & 8)) {
    if (!(rise < 0)) (void)ipTLSelectSetSuperScript(&one, -1);
  } else {
    (void)ipTLSelectSetSuperScript(&one, 0);
  }
}

// ---- replacing ----

int ipTLReplaceAttributes(IPTLSelection* sel, IPReplaceInfo* info, int* changed) {
  int dummy = 0;
  int& ch = changed ? *changed : dummy;
  // Reports whether size, font or weight was set. Colours leave it 0, since they don't alter glyph
  // widths, and ipTLReplace then skips its spacing step.
  ch = 0;
  if (!sel || !info) return 0;
  tline* line = nullptr;
  int32_t index = 0;
  ipTLSelectGetStart(sel, &line, &index);
  galley* gal = line ? line->gal : nullptr;
  if (info->size != 0) {
    if (ipTLSelectSetFontSize(sel, info->size) != 0) return currentError();
    ch = 1;
  }
  // A family name takes precedence over info->font, which is then overwritten with the font the
  // request came back with, even when the call fails.
  if (info->family[0]) {
    IPTLFamilyRequest request{info->family, nullptr};
    int any = 0;
    int rc = ipTLSelectSetFontFamily(sel, &request, &any);
    info->font = request.font;
    if (rc != 0) {
      IP_ERR(50, "Some of the characters are unavailable in the target font family");
      return 50;
    }
    if (any) {
      ipTLGalleySetFontChanged(gal);
      ch = 1;
    }
  } else if (info->font) {
    // Asked before anything is set, so a font lacking some of the chars gives error 50 with the
    // selection's font unchanged.
    if (!ipTLSelectFontCanShow(sel, info->font)) {
      IP_ERR(50, "Some of the characters are unavailable in the target font");
      return 50;
    }
    int any = 0;
    if (ipTLSelectSetFont(sel, info->font, 0, 0, &any) != 0) return currentError();
    if (any) {
      ipTLGalleySetFontChanged(gal);
      (void)ipDocNoteFontAdded(ipTLGetDoc(line), info->font, info->fontName);
      ch = 1;
    }
  }
  if (info->weight != -1) {
    int ok = 1;
    if (ipTLSelectSetFontStyle(ipTLGetDoc(line), sel, 3, info->weight, &ok) != 0) return currentError();
    if (!ok) {
      IP_ERRF(15, "Some of the characters are unavailable in the target font weight: %s", weightName(info->weight));
      return 15;
    }
    ipTLGalleySetFontChanged(gal);
    ch = 1;
  }
  // Removal wins over a colour given as well; a colour of kind 0 means that none was asked for.
  if (!info->removeFill) {
    if (info->fill.kind != 0 && ipTLSelectSetFillColour(sel, &info->fill, 0) != 0) return currentError();
  } else if (ipTLSelectRemoveFill(sel) != 0) {
    return currentError();
  }
  if (!info->removeStroke) {
    if (info->stroke.kind != 0 && ipTLSelectSetStrokeColour(sel, &info->stroke, 0) != 0) return currentError();
  } else if (ipTLSelectRemoveStroke(sel) != 0) {
    return currentError();
  }
  return 0;
}

int ipTLReplace(IPTLSelection* sel, IPReplaceInfo* info) {
  if (!sel || !info) return 0;
  tline* startLine = nullptr;
  int32_t startIndex = -1;
  tline* endLine = nullptr;
  int32_t endIndex = -1;
  ipTLSelectGetStart(sel, &startLine, &startIndex);
  ipTLSelectGetEnd(sel, &endLine, &endIndex);
  if (!startLine || !endLine || startIndex < 0 || endIndex < 0) {
    IP_ERR(35, "No Text Selection");
    return 35;
  }
  // Length, mean spacing and the old end must be read now, as the steps below change the selection
  // and its chars.
  int32_t length = ipTLSelectGetNumChars(sel);
  float meanChar = 0, meanWord = 0;
  (void)ipTLSelectGetAvgSpacing(sel, &meanChar, &meanWord, nullptr, nullptr);
  bool oneLine = startLine == endLine;
  KVOPoint oldEnd{0, 0};
  if (oneLine && sel->last && sel->last->type == IP_VIS_TEXT) {
    IPMatrix end = penAfter(sel->last);
    oldEnd = KVOPoint{end.e, end.f};
  }
  // Stays 1 for new text, which always needs spacing; an attribute request overwrites it with what
  // it really changed.
  int changed = 1;
  int32_t inserted = 0;
  bool attributesOnly = !info->text && !info->chars;
  if (attributesOnly) {
    if (int rc = ipTLReplaceAttributes(sel, info, &changed)) return rc;
    if (length <= 0) goto log;
  } else {
    IPColour* fill = info->fill.kind != 0 ? &info->fill : nullptr;
    IPColour* stroke = info->stroke.kind != 0 ? &info->stroke : nullptr;
    // Clearing the kind alters the caller's record too, not just the arguments of this insertion.
    if (info->removeFill && fill) fill->kind = 0, fill = nullptr;
    if (info->removeStroke && stroke) stroke->kind = 0, stroke = nullptr;
    // Very tight spacing on the old last char is limited before the insertion: -0.2 becomes -0.06,
    // while -0.03 stays.
    if (sel->last && sel->last->type == IP_VIS_TEXT && sel->last->u.text.charSpacing < -0.06f)
      sel->last->u.text.charSpacing = -0.06f;
    {
      // The char before the selection is the context for quotes in the new text; a space stands in
      // at the start of the text. It is reset right after the insertion, ahead of the error check,
      // so that a failure can't leave it set.
      tline* pl = startLine;
      int32_t pi = startIndex;
      int32_t before = ' ';
      if (ipTLPrevPos(&pl, &pi) && pl && pi >= 0 && pi < pl->count && (pl != startLine || pi != startIndex))
        before = static_cast<int32_t>(ipTLGetUnicode(pl, pi));
      ipSetQuoteContextChar(before);
    }
    // At the chain's end the end position is the last char itself: the new text goes after it,
    // so that deleting the old text leaves the new.
    if (endIndex < endLine->count && endLine->chars[endIndex] == sel->last) endIndex++;
    // The growth of the end line tells which chars are new: with 10 chars before, 13 after and end
    // index 4, they are those at 4, 5 and 6. They are kept as pointers because the deletion below
    // shifts the indices.
    int32_t countBefore = endLine->count;
    if (info->chars)
      inserted = ipTLInsertChars(endLine, endIndex, info->chars);
    else
      inserted = ipTLInsertStr(endLine, endIndex, info->text, info->font, info->size, fill, stroke);
    ipSetQuoteContextChar(0);
    if (inserted < 0) return currentError();
    // The new chars stand at the end position of the end line.
    std::vector<IPVis*> made;
    int32_t grew = endLine->count - countBefore;
    for (int32_t k = 0; k < grew && endIndex + k < endLine->count; k++) made.push_back(endLine->chars[endIndex + k]);
    // The old text goes only once the new is in place. A failed insertion therefore returns with
    // the old text undeleted, and a failed deletion takes the new chars out again.
    if (ipTLSelectDelete(sel) != 0) {
      int rc = currentError();
      removeInserted(endLine, made);
      return rc;
    }
    // With nothing inserted the request was a plain deletion: there is no new text to space or
    // align.
    if (inserted == 0 || made.empty()) goto log;
    int32_t at = -1;
    // Deleting text over several lines joins them into the first: the new text is found
    // from there.
    tline* l = ipTLFindChar(startLine, made.front(), &at);
    if (!l || at < 0) goto log;
    // From here on the selection is the new text, so the spacing calls, the realignment and the
    // log entry all apply to it.
    ipTLSelectSetFromCount(sel, l, at, inserted);
    (void)ipDocNoteFontAdded(ipTLGetDoc(l), made.front()->u.text.font, info->fontName);
  }
  if (changed) {
    // Without a spacing of its own the request gets the mean of the old text. All spacing and
    // scaling must be set before the reposition, whose pen is compared with the old end below.
    if (ipTLSelectSetCharSpaceMode(sel, info->reflowMode, info->charSpaceGiven ? info->charSpace : meanChar) != 0)
      return currentError();
    if (info->scaleGiven && ipTLSelectSetHorizScale(sel, info->horizScale) != 0) return currentError();
    if (ipTLSelectSetWordSpace(sel, info->reflowMode, info->wordSpaceGiven ? info->wordSpace : meanWord) != 0)
      return currentError();
    IPMatrix pen{};
    ipTLSelectReposition(sel, &pen);
    // Left-aligned text needs no shift, since its start has not moved. The old end was measured
    // only for a selection within one line.
    if (oneLine && info->reflowMode == 0 && info->align != 'L') {
      // Keep the line's alignment: the new text's end goes where the old end was (its centre
      // on the old centre for centred text), measured along the line's direction.
      double angle = ipMatrixGetAngle(&pen);
      KVOPoint o = oldEnd, n{pen.e, pen.f};
      ipPointRotateAboutPoint(&o, 0, 0, -angle);
      ipPointRotateAboutPoint(&n, 0, 0, -angle);
      KVOPoint d{o.x - n.x, o.y - n.y};
      // Half the difference keeps the centre: text from 100 to 200 that now ends at 180 has a
      // difference of 20 and moves by 10, to 110 up to 190, still centred on 150. Right-aligned
      // text moves by the full 20. An alignment of 0 is handled as centred.
      if (info->align == 'C' || info->align == 0) d.x /= 2;
      ipPointRotateAboutPoint(&d, 0, 0, angle);
      tline* l = nullptr;
      int32_t at = -1;
      ipTLSelectGetStart(sel, &l, &at);
      if (l && at >= 0 && at < l->count) {
        IPVis* first = l->chars[at];
        IPMatrix m = first->u.text.matrix;
        m.e += d.x;
        m.f += d.y;
        first->u.text.matrix = m;
        IPMatrix p = m;
        ipTextPositionChars(first, &p);
        // An attribute change keeps the number of chars, so the old length holds; new text has its
        // own count.
        int32_t n2 = attributesOnly ? length : inserted;
        ipTLRepositionRange(l, at + 1, at + n2);
        ipTLComputeBox(l);
      }
    }
  }
  if (oneLine && info->reflowMode == 0) {
    tline* l = nullptr;
    int32_t at = -1;
    ipTLSelectGetStart(sel, &l, &at);
    if (l) (void)ipTLComputeSpacing(l);
  }
// Early exits land here as well, so a request with nothing to space is still logged.
log:
  if (int rc = ipReplaceInfoLogSelection(info, sel)) return rc;
  {
    tline* l = nullptr;
    int32_t at = -1;
    ipTLSelectGetStart(sel, &l, &at);
    if (l && ipGetRemoveTextClips() && ipTLHasClippedText(l))
      if (int rc = ipTLRemoveTextClips(l)) return rc;
  }
  // Set last, so an error return leaves the flag as it was.
  if (changed) info->done = 1;
  return 0;
}
