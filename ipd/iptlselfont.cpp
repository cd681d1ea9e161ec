// Selection font changes.
#include "ipd/iptlselfont.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/iperror.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipform.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselset.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"

namespace {

constexpr int kType3 = 4;  // raw font kind of a Type 3 font

bool isText(const IPVis* v) { return v && v->type == IP_VIS_TEXT; }
bool listLabel(const IPVis* v) { return ipTLCharIsListLabel(v); }
IPDoc* docOf(const tline* l) { return l && l->page ? l->page->doc : nullptr; }

// Only the presence of "OffDisc" counts, not its value. A null font, or one without a dictionary,
// gives false.
bool fromDisc(const IPFont* font) {
  return font && font->fontDict && ipdm::probeQuiet(font->fontDict, "OffDisc") != nullptr;
}

// The font shows the character with a glyph of its own.
bool shows(IPFont* font, uint32_t u) {
  int visible = 1;
  bool ok = font && ipFontCheckChar(font, u, nullptr, &visible, 0) == 0;
  // A character that cannot be shown is an ordinary answer here, so the error state is wiped.
  // Otherwise it would linger and be picked up by a later kvoErrorCode() check.
  kvoClearError();
  return ok;
}

// The units of the text mapped into the font: 0xE001 stays; a unit without a code keeps its
// value, control units without one are dropped.
std::vector<uint16_t> mapUnits(IPFont* font, const char16_t* text) {
  // One code comes out per UTF-16 unit, except for the dropped control units, so the result can be
  // shorter than the text. changeChar compares the two lengths before it pairs them. A null text
  // gives an empty result.
  std::vector<uint16_t> out;
  for (const char16_t* p = text; p && *p; p++) {
    uint32_t u = *p;
    if (u == IP_TL_SPACE_MARK) {
      out.push_back(static_cast<uint16_t>(u));
      continue;
    }
    int32_t code = ipFontCodeForUnicode(font, u);
    kvoClearError();
    if (code < 0 && u < 32) continue;
    out.push_back(static_cast<uint16_t>(code >= 0 ? code : static_cast<int32_t>(u)));
  }
  return out;
}

// Shared by all chars of one walk. The family and style changes rewrite `target` before each
// changeChar call, while `changed` is only ever raised. With a null `doc`, no equivalent is looked
// up and no font undo record is made.
struct FontChange {
  IPDoc* doc;
  IPFont* target;
  bool rawOnly;
  bool keepFont;
  bool changed;
};

// The change of one char to the request's font (see the header); 0 or the error code.
int changeChar(IPVis* c, tline* l, FontChange* req) {
  // These chars are passed over with 0, not an error, so the walk goes on to the next char.
  if (!isText(c) || !c->u.text.font || ipFontIsUnicodeFont(c->u.text.font) || ipTLCharIsMarker(c)) return 0;
  IPText& t = c->u.text;
  if (req->rawOnly && !(t.flags & IP_TEXT_RAW_CODES)) {
    kvoClearError();
    return 0;
  }
  IPFont* target = req->target;
  // With kept codes, `codes` stays empty all the way down. The char then gets the new font but
  // holds on to its code string.
  bool keepCodes = ipGetKeepMissingGlyphs() && ipTextUsesRawCodes(c);
  // The string is owned here and has to be freed on each way out below.
  istr text = ipTextGetIStr(c);
  // The first unit alone decides whether a font can show the char; an empty text counts as 0.
  uint32_t first = text && text[0] ? text[0] : 0;
  std::vector<uint16_t> codes;
  if (!keepCodes) codes = mapUnits(target, text);
  bool clearRaw = false, toRaw = false;
  if (shows(target, first)) {
    // This only matters when no new code string is built further down, because building one clears
    // the raw flag anyway.
    clearRaw = fromDisc(target);
  } else if (IPFont* eq = req->doc ? ipFontLoadSystemEquivalent(req->doc, target, first) : nullptr) {
    target = eq;
    if (!keepCodes) {
      // The codes mapped before belong to the requested font and mean nothing in the equivalent,
      // so the text is mapped again.
      codes = mapUnits(target, text);
      if (first == 32 && !codes.empty()) {
        int32_t sp = ipFontCodeForUnicode(target, 32);
        if (sp >= 0) codes[0] = static_cast<uint16_t>(sp);
      }
    }
  } else {
    kvoClearError();
    const char* expansion = first && first < 0x10000 ? getLigatureExpansion(static_cast<ichar>(first)) : nullptr;
    // Keeping the font comes before trying an expansion. Setting the target back to the char's own
    // font leads to the early return below, and the char is marked as raw when even its own font
    // cannot show it.
    if (req->keepFont) {
      target = t.font;
      toRaw = !shows(target, first);
      codes.clear();
    } else if (expansion && *expansion) {
      // The expansion is used only if the font shows every letter of it. With "fi", `codes` gets
      // two entries for one char, which the callers split afterwards. If one letter fails, the
      // codes mapped from the original text stand.
      bool all = true;
      for (const char* p = expansion; *p && all; p++) all = shows(target, static_cast<unsigned char>(*p));
      if (all && !keepCodes) {
        std::u16string e;
        for (const char* p = expansion; *p; p++) e.push_back(static_cast<unsigned char>(*p));
        codes = mapUnits(target, e.c_str());
        // The expansion's units stand for the ligature's text.
        std::u16string copy(e);
        // The text is swapped too, so that its length matches the codes again and each one gets
        // its own letter as Unicode value. If the allocation fails, the values fall back to the
        // codes.
        free(text);
        text = static_cast<istr>(malloc(sizeof(char16_t) * (copy.size() + 1)));
        if (text) memcpy(text, copy.c_str(), sizeof(char16_t) * (copy.size() + 1));
      }
    }
  }
  // Nothing to change: the char already has this font, or keeps it by request. No undo record is
  // made and `changed` stays as it was.
  if (target == t.font) {
    free(text);
    if (toRaw) ipTextSetRawCodes(c, 1);
    return 0;
  }
  // Undo: the previous font, matrix, first code, flags and sizes.
  if (req->doc && ipDocTLUndoOn(req->doc)) {
    IPTLFontUndo saved{};
    saved.code = t.codes && t.codes->count > 0 ? t.codes->chars[0].code : 0;
    saved.flags = t.flags;
    saved.font = t.font;
    saved.matrix = t.matrix;
    saved.size = c->fontSize;
    saved.effective = t.fontSize;
    if (int rc = ipTLUndoSave(req->doc->select, c, &saved, sizeof saved, IP_TLUNDO_FONT,
                              l && l->page ? l->page->index : -1)) {
      free(text);
      return rc;
    }
  }
  // The new code string lives in the page's object arena, so a line without a page cannot get one.
  if (!codes.empty() && l && l->page) {
    size_t n = codes.size();
    size_t units = text ? istrlen(text) : 0;
    CodeString* cs = codeStringCreate(static_cast<int32_t>(n), l->page->objectArena);
    if (!cs) {
      free(text);
      return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    }
    for (size_t k = 0; k < n; k++) {
      CodeChar cc{};
      cc.code = codes[k];
      // Text and codes are paired only when their counts agree. If a control unit was dropped, say
      // two units but one code, the positions no longer correspond and the code itself serves as
      // the Unicode value.
      cc.unicode = k < units && n == units ? static_cast<uint16_t>(text[k]) : codes[k];
      // Positions carry over index by index. Where one code became two, the second starts with
      // zeros until the line is laid out again.
      if (t.codes && k < static_cast<size_t>(t.codes->count)) {
        const CodeChar& old = t.codes->chars[k];
        cc.startX = old.startX;
        cc.startY = old.startY;
        cc.endX = old.endX;
        cc.endY = old.endY;
      }
      cs->chars[k] = cc;
    }
    cs->count = static_cast<int32_t>(n);
    t.codes = cs;
    ipTextSetRawCodes(c, 0);
  } else if (clearRaw) {
    ipTextSetRawCodes(c, 0);
  }
  free(text);
  // This has to run while t.font is still the old font, since the test compares both kinds. The
  // old size is read first, because t.fontSize is then overwritten with the matrix scale before
  // the size is set anew.
  if (ipFontGetRawType(t.font) == kType3 && ipFontGetRawType(target) != kType3) {
    float size = t.fontSize;
    t.fontSize = t.matrix.a;
    ipTextSetSizeAndOrig(c, size);
  }
  t.font = target;
  ipFormMarkModified(c);
  if (l && l->page) ipPageSetModified(l->page);
  req->changed = true;
  return 0;
}

template <typename Fn>
int each(IPTLSelection* sel, Fn fn) {
  return ipTLSelectEach(sel, fn);
}

// Has to run before the first char changes, so that the records describe the state to go back to.
void recordReflowing(IPTLSelection* sel) {
  ipTLRecordSelection(sel);
  ipTLSelectRecordSnapShots(sel);
  ipTLRecordReflow(sel, 2);
}

}  // namespace

int ipTLSelectSetFont(IPTLSelection* sel, IPFont* font, int fontOnly, int rawOnly, int* changed) {
  return ipTLSelectSetFontEx(sel, font, fontOnly, rawOnly, changed, 0);
}

int ipTLSelectSetFontEx(IPTLSelection* sel, IPFont* font, int fontOnly, int rawOnly, int* changed, int keepFont) {
  // Cleared before the argument checks, so the caller reads a valid answer on an early return as
  // well.
  if (changed) *changed = 0;
  if (!sel || !font) return 0;
  // This also runs for fontOnly, which skips the per-char font record of changeChar but not these
  // records.
  recordReflowing(sel);
  FontChange req{docOf(sel->tline), font, rawOnly != 0, keepFont != 0, false};
  int rc = 0;
  if (fontOnly) {
    each(sel, [&](IPVis* c, tline* l, int32_t) {
      if (!isText(c)) return 0;
      ipTextSetRawCodes(c, 0);
      c->u.text.font = font;
      ipTextSetRawCodes(c, 0);
      if (l->page) ipPageSetModified(l->page);
      req.changed = true;
      return 0;
    });
  } else {
    rc = each(sel, [&](IPVis* c, tline* l, int32_t) { return changeChar(c, l, &req); });
    // Splitting waits until the walk is over, because it adds chars to the lines being walked. It
    // is left out when the walk stopped with an error.
    if (!rc) rc = ipTLSelectSplitChars(sel);
    // Runs after an error too: the chars before the failing one already have their new font and
    // need their layout.
    ipTLSelectRelayout(sel);
  }
  if (changed) *changed = req.changed ? 1 : 0;
  if (rc) return rc;
  return ipTLSelectStampEdit(sel, 0);
}

int ipTLSelectSetFontFamily(IPTLSelection* sel, IPTLFamilyRequest* request, int* changed) {
  if (changed) *changed = 0;
  if (!sel || !request || !request->family) return 0;
  recordReflowing(sel);
  IPDoc* doc = docOf(sel->tline);
  FontChange req{doc, nullptr, false, false, false};
  // A cache of one entry. Chars in the order bold, bold, regular, bold cost three lookups, as the
  // second bold char reuses the first result. The -1 makes the first char look its font up.
  int lastStyle = -1;
  IPFont* lastFont = nullptr;
  int rc = each(sel, [&](IPVis* c, tline* l, int32_t) {
    if (!isText(c) || !c->u.text.font || ipTLCharIsMarker(c)) return 0;
    int style = ipFontGetStyle(nullptr, c->u.text.font);
    IPFont* font = style == lastStyle ? lastFont : nullptr;
    if (!font && doc) {
      // The search goes from installed fonts to the document's own list and then to a font found
      // by display name. Each step runs only if the one before gave nothing.
      font = ipSystemFontLoadStyled(nullptr, 0, doc, request->family, style);
      if (!font) font = ipDocFontListFindStyled(doc, request->family, style);
      // A face of the family by display name, then its variant of the style.
      if (IPFont* base = font ? nullptr : ipDocFindFont(doc, request->family)) {
        int found = 0;
        font = ipFontGetStyleVariant(doc, base, style, &found);
        // The variant call may hand back a font that is not of the asked style; only `found`
        // tells, so such a font is refused.
        if (!found) font = nullptr;
      }
      // Failed steps of the search may leave errors behind although a later one succeeded. They
      // are cleared so that only the error raised below can remain.
      kvoClearError();
    }
    if (!font) {
      IP_ERRF(KVO_ERR_NOT_EXIST, "Font Family '%s' not available", request->family);
      return static_cast<int>(KVO_ERR_NOT_EXIST);
    }
    lastStyle = style;
    lastFont = font;
    // The caller reads here the font that was found last.
    request->font = font;
    req.target = font;
    return changeChar(c, l, &req);
  });
  if (!rc) rc = ipTLSelectSplitChars(sel);
  ipTLSelectRelayout(sel);
  if (changed) *changed = req.changed ? 1 : 0;
  return rc;
}

int ipTLSelectSetFontStyle(IPDoc* doc, IPTLSelection* sel, int mask, int want, int* ok) {
  if (ok) *ok = 1;
  if (!sel) return 0;
  if (!doc) doc = docOf(sel->tline);
  recordReflowing(sel);
  FontChange req{doc, nullptr, false, false, false};
  // A face drawn bold (outlined, no font change) is recorded with the char's paint.
  auto recordPaint = [doc](IPVis* c, tline* l) {
    return doc && ipDocTLUndoOn(doc) ? ipTLUndoSave(doc->select, c, nullptr, 0, IP_TLUNDO_COLOURS,
                                                    l && l->page ? l->page->index : -1)
                                     : 0;
  };
  int rc = each(sel, [&](IPVis* c, tline* l, int32_t) {
    if (!isText(c) || !c->u.text.font || ipTLCharIsMarker(c) || listLabel(c)) return 0;
    IPText& t = c->u.text;
    // A char drawn bold goes back by its paint alone: its font stays and no variant is looked up.
    if ((mask & 1) && !(want & 1) && t.simulatedBold) {
      if (int r = recordPaint(c, l)) return r;
      t.simulatedBold = 0;
      // The outline that drew it goes with it.
      if (ipTextGetRenderMode(c) == 2) ipTextSetRenderMode(c, 0);
      ipTLSetChanged(l);
      return 0;
    }
    int current = ipFontGetStyle(nullptr, t.font);
    // Bits outside the mask keep their present value. For an italic char (2) with mask 1 and want
    // 1, this gives 1 | 2 = 3, bold italic.
    int wanted = (want & mask) | (current & ~mask);
    int found = 0;
    IPFont* font = ipFontGetStyleVariant(doc, t.font, wanted, &found);
    kvoClearError();
    auto fallBack = [&]() {
      // Bold wanted and the family has the style without bold: synthetic bold.
      int withoutBold = (current & ~1) == (wanted & ~1) ? 1 : 0;
      if ((wanted & 1) && !withoutBold) (void)ipFontGetStyleVariant(doc, t.font, wanted & ~1, &withoutBold, true);
      kvoClearError();
      if ((wanted & 1) && withoutBold) {
        // Drawn bold: the glyphs filled and outlined in their fill colour (a filled text only).
        if (int r = recordPaint(c, l)) return r;
        t.simulatedBold = 1;
        // Only a plainly filled text gets the outline; in other render modes just the flag is set.
        // The line width follows the font size, 0.36 at size 12.
        if (ipTextGetRenderMode(c) == 0) {
          IPColour fill{}, stroke{};
          ipTextGetColours(c, &fill, &stroke, 1);
          ipTextSetColours(c, &fill, &fill);
          ipTextSetRenderMode(c, 2);
          const float width = t.fontSize * 0.03f;
          ipVisSetLineWidth(l ? l->page : nullptr, c, width, width);
        }
        ipTLSetChanged(l);
      } else if (ok) {
        *ok = 0;
      }
      return 0;
    };
    if (!font) return fallBack();
    if (font == t.font) return 0;
    uint32_t first = ipTextGetFirstChar(c);
    // A variant may lack the character, so further fonts of the same name are tried. The guard
    // ends the search after 64 steps, and the last font tried then goes to changeChar, which has
    // its own fallback.
    for (int guard = 0; font && !shows(font, first) && guard < 64; guard++) {
      font = ipDocFindNextFontOfName(doc, font);
      kvoClearError();
    }
    if (!font) return fallBack();
    req.target = font;
    return changeChar(c, l, &req);
  });
  if (rc) return rc;
  if ((rc = ipTLSelectSplitChars(sel))) return rc;
  ipTLSelectRelayout(sel);
  return 0;
}

FontListEntry* ipTLSelectGetFontList(IPDoc* doc, IPTLSelection* sel, int32_t* count) {
  if (count) *count = 0;
  (void)doc;
  std::vector<IPFont*> fonts;
  each(sel, [&](IPVis* c, tline*, int32_t) {
    if (!isText(c) || ipTLCharIsMarker(c) || !c->u.text.font) return 0;
    // Fonts are compared by pointer, so two font objects with the same name both appear in the
    // list.
    for (IPFont* f : fonts)
      if (f == c->u.text.font) return 0;
    fonts.push_back(c->u.text.font);
    return 0;
  });
  if (fonts.empty()) return nullptr;
  int32_t n = static_cast<int32_t>(fonts.size());
  FontListEntry* list = ipFontListCreate(n);
  if (!list) return nullptr;
  for (int32_t i = 0; i < n; i++) {
    FontListEntry& e = list[i];
    e.font = fonts[static_cast<size_t>(i)];
    e.fontDict = e.font->fontDict;
    char name[128] = "";
    ipFontGetName(e.font, name, sizeof name);
    kvoClearError();
    // The number is the font's place in order of first appearance, so names are made before
    // sorting. A nameless font found third becomes "type3Font2".
    if (!*name) snprintf(name, sizeof name, "type3Font%d", i);
    snprintf(e.name, sizeof e.name, "%s", name);
    ipFontGetDisplayName(e.font, e.displayName, sizeof e.displayName);
  }
  ipFontListSort(list, n);
  if (count) *count = n;
  return list;
}

int ipDocNoteFontAdded(IPDoc* doc, IPFont* font, const char* name) {
  if (!doc || !fromDisc(font)) return 0;
  char own[128] = "";
  if (!name) {
    ipFontGetName(font, own, sizeof own);
    kvoClearError();
    if (!*own) return 0;
    name = own;
  }
  char display[256] = "";
  ipFontGetDisplayName(font, display, sizeof display);
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  for (int32_t i = 0; list && i < n; i++) {
    // The font may already be in the document's list, where it would match its own display name
    // and never be noted.
    if (list[i].font == font) continue;
    char other[256] = "";
    if (list[i].font) ipFontGetDisplayName(list[i].font, other, sizeof other);
    if (strcmp(other, display) == 0) return 0;
  }
  std::u16string wide;
  for (const char* p = name; *p;) {
    int len = 0;
    wide.push_back(iUTF8Decode(p, &len));
    // Moves on by at least one byte, so a sequence the decoder reports with length 0 cannot hold
    // the loop.
    p += len > 0 ? len : 1;
  }
  (void)ipDocAddRecentlyAddedFontName(doc, wide.c_str());
  return 0;
}
