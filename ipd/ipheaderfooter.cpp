// Headers, footers and Bates numbers. Each definition's text is laid out by the text layout
// engine in a text box on the template page (its font, size and colours; line feeds break
// paragraphs; the box carries its position code), its macros made text fields whose text the
// field refresh replaces for every stamped page (reflowed, so alignment holds). A template
// resized to another CropBox moves its boxes with their rectangles. Stamp files are written with
// font subsetting off; at the end the header forms stamped by this run (marked until then) point
// at one font, cut down to the characters used when it can be, while headers of earlier runs
// keep theirs. The page-number format is user text: only "%d" (twice at most) and "%%" are
// replaced, never given to printf. Editing thread only.
#include "ipd/ipheaderfooter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/ichar.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/kvoRoman.h"
#include "global/utils.h"
#include "ipd/ipcompress.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipdocextract.h"
#include "ipd/ipdocinsert.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/ippage.h"
#include "ipd/ipplacepage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "ipd/ipvisualtransform.h"
#include "ipd/ipcolor.h"
#include "ipd/ipfontsubset.h"
#include "ipd/iprawfont.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselquery.h"
#include "runway2/kvoReplace.h"

namespace {

int fail(int fallback) { return ipdm::errOr(fallback); }

// A null pointer reads as an empty string, so an absent prefix, suffix or text adds nothing and
// needs no test by the callers.
std::u16string u16(const char16_t* t) { return t ? std::u16string(t) : std::u16string(); }

// Gives a copy that the caller releases with free(), or null when memory runs out. The terminator
// is written apart because memcpy takes over just the s.size() units of text.
char16_t* dup16(const std::u16string& s) {
  auto* out = static_cast<char16_t*>(kvoMalloc((s.size() + 1) * sizeof(char16_t), "ipHF text"));
  if (!out) return nullptr;
  memcpy(out, s.data(), s.size() * sizeof(char16_t));
  out[s.size()] = 0;
  return out;
}

// Private mark of a header form stamped by the run in progress (removed when its fonts are
// replaced at the end of the run).
const char* const kNewStampKey = "KestuHFNew";

const char* fontNameOf(const HFDefinition* d) { return d->fontName[0] ? d->fontName : "Arial"; }

// The definitions' font from the installed fonts: by name or display name, else the regular
// face of the family of that name. Null with 26 "Font %s not available".
IPFont* loadFont(IPDoc* doc, const HFDefinition* d) {
  IPFont* font = ipSystemFontLoadByName(nullptr, 0, doc, fontNameOf(d), 1, 0);
  if (!font) font = ipSystemFontLoadStyled(nullptr, 0, doc, fontNameOf(d), 0);
  // Drops what the failed lookups may have recorded: when the second one succeeds no error is left
  // behind, and when both fail the message below, which names the font, is the one that remains.
  kvoClearError();
  if (!font || !ipFontGetDict(font)) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_NOT_AVAILABLE, "Font %s not available", fontNameOf(d));
    return nullptr;
  }
  return font;
}

}  // namespace

// ---- positions and text ----

KVORect* ipHFRectOf(const HFDefinition* def, const KVORect* box, KVORect* out) {
  if (!def || !box || !out) return nullptr;
  // Both centre edges are derived from half the width, so a box from 0 to 612 gives 306 minus and
  // 306 plus half of IP_HF_RECT_WIDTH. The left and right margins play no part in centred
  // positions.
  float half = (box->right - box->left) / 2;
  switch (def->position) {
    case IP_HF_HEADER_RIGHT:
    case IP_HF_FOOTER_RIGHT:
      out->right = box->right - def->marginRight;
      out->left = out->right - IP_HF_RECT_WIDTH;
      break;
    case IP_HF_HEADER_CENTRE:
    case IP_HF_FOOTER_CENTRE:
      out->left = box->left + half - IP_HF_RECT_WIDTH / 2;
      out->right = box->right - half + IP_HF_RECT_WIDTH / 2;
      break;
    // The left positions land here, and so does a value that is none of the constants. ipHFAlignOf
    // falls back to 'L' in the same way, so rectangle and alignment agree.
    default:
      out->left = box->left + def->marginLeft;
      out->right = out->left + IP_HF_RECT_WIDTH;
      break;
  }
  // This range test depends on the numbering of the constants: the footer positions must be
  // contiguous, from IP_HF_FOOTER_LEFT up to IP_HF_FOOTER_CENTRE. layOut repeats the test and has
  // to be changed along with it.
  bool footer = def->position >= IP_HF_FOOTER_LEFT && def->position <= IP_HF_FOOTER_CENTRE;
  if (footer) {
    // Vertical coordinates grow upwards. A footer is fixed by its bottom edge and extends up, a
    // header is fixed by its top edge and extends down, so the margin holds at the page edge
    // whatever the height.
    out->bottom = box->bottom + def->marginBottom;
    out->top = out->bottom + IP_HF_RECT_HEIGHT;
  } else {
    out->top = box->top - def->marginTop;
    out->bottom = out->top - IP_HF_RECT_HEIGHT;
  }
  return out;
}

// The letter is turned into the TextAlign name by layOut, so the text hugs the same side of the
// rectangle that ipHFRectOf anchors.
char ipHFAlignOf(uint8_t position) {
  switch (position) {
    case IP_HF_HEADER_RIGHT:
    case IP_HF_FOOTER_RIGHT: return 'R';
    case IP_HF_HEADER_CENTRE:
    case IP_HF_FOOTER_CENTRE: return 'C';
    default: return 'L';
  }
}

// Cuts the text into plain runs and bracketed pieces, keeping order and brackets: "Page [PAGENUM]
// of 5" gives "Page ", "[PAGENUM]" and " of 5". Brackets around unknown words are split off too,
// and ipHFMacroKind later finds them to be plain. The caller frees each string and then the array.
// Null or empty text gives null, a count of 0 and an error set.
char16_t** ipHeaderSplitTextIntoMacros(const char16_t* text, int32_t* count) {
  if (count) *count = 0;
  if (!text || !*text) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "ipHeaderSplitTextIntoMacros");
    return nullptr;
  }
  std::vector<std::u16string> pieces;
  std::u16string cur;
  bool inside = false;
  for (const char16_t* p = text; *p; p++) {
    // The run before the bracket is closed here if it holds anything, so two macros side by side
    // leave no empty piece between them.
    if (!inside && *p == u'[') {
      if (!cur.empty()) pieces.push_back(cur);
      cur = u"[";
      inside = true;
    } else if (inside && *p == u']') {
      cur += u']';
      pieces.push_back(cur);
      cur.clear();
      inside = false;
    } else if (inside && *p == u'[') {
      // A second "[" before any "]" ends the unfinished piece as plain text and starts afresh:
      // "a[b[DATE]" gives "a", "[b" and "[DATE]".
      pieces.push_back(cur);
      cur = u"[";
    } else {
      cur += *p;
    }
  }
  // Takes in the text after the last macro, and also a bracket that was never closed, so no
  // character of the text is lost.
  if (!cur.empty()) pieces.push_back(cur);
  // One slot more than there are pieces, zeroed by the allocation, so the list also ends in a null
  // pointer.
  auto** out = static_cast<char16_t**>(kvoCalloc((pieces.size() + 1) * sizeof(char16_t*), "ipHeaderSplitTextIntoMacros array"));
  if (!out) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "ipHeaderSplitTextIntoMacros");
    return nullptr;
  }
  for (size_t i = 0; i < pieces.size(); i++) {
    out[i] = dup16(pieces[i]);
    // A half-filled list is never handed out: the strings made so far are freed, and the count is
    // still the 0 set at the start.
    if (!out[i]) {
      for (size_t k = 0; k < i; k++) free(out[k]);
      free(out);
      KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "ipHeaderSplitTextIntoMacros");
      return nullptr;
    }
  }
  if (count) *count = static_cast<int32_t>(pieces.size());
  return out;
}

// The match is exact, including case, so "[date]" stays plain text. The result is 0 for plain text
// and otherwise the index into kMacroNames and kMacroDescriptions, so the three must be kept in
// step.
int ipHFMacroKind(const char16_t* piece) {
  std::u16string p = u16(piece);
  if (p == u"[PAGENUM]") return 1;
  if (p == u"[BATES]") return 2;
  if (p == u"[DATE]") return 3;
  return 0;
}

// Returns a pointer into the caller's array, the first match when a position occurs twice. A null
// array ends in the same error as a position that is not there.
HFDefinition* ipHFFindDefinition(HFDefinition* defs, int32_t count, uint8_t position) {
  for (int32_t i = 0; defs && i < count; i++)
    if (defs[i].position == position) return &defs[i];
  KVO_SET_ERROR(KVO_ERR_NOT_EXIST, "Unable to locate header for resizing");
  return nullptr;
}

// The entry has to be a name object; a KestuHeader of another type does not make the form a
// header.
int ipHFIsHeaderForm(IPDict* form) {
  IPObj* v = form ? ipdm::probeRaw(form, "KestuHeader") : nullptr;
  return v && v->type == IP_NAME ? 1 : 0;
}

int ipHFIsHeaderObject(const IPVis* vis) {
  if (!vis || vis->type != IP_VIS_GROUP || vis->groupKind != IP_GROUP_FORM) return 0;
  IPFormRecord* rec = ipFormGetRecord(vis);
  return rec && rec->stream ? ipHFIsHeaderForm(ipStreamGetDict(rec->stream)) : 0;
}

void ipHFDefinitionFree(HFDefinition* def) {
  if (!def) return;
  // The buffers, the text and their pointers are dealt with here, while the HFDefinition itself
  // stays with the caller.
  def->usedChars = kvoBufferFree(def->usedChars);
  def->fieldChars = kvoBufferFree(def->fieldChars);
  free(def->text);
  def->text = nullptr;
}

void ipDocResetPageCount(IPDoc* doc) {
  if (!doc) return;
  // Count is set to 1 whatever the page tree holds. ipHFApplyToCollection calls this right before
  // it writes the portfolio, whose members have their pages in files of their own.
  doc->treeRewritten = 0;
  IPDict* catalog = ipDocGetCatalog(doc);
  IPDict* pages = catalog ? ipdm::probeQuietDict(catalog, "Pages") : nullptr;
  if (pages) ipdm::putInt(pages, "Count", 1);
}

// ---- field macros ----

namespace {

// Appends the text to the settings' output and marks them used.
void collect(KVOFieldMacroSettings* s, const std::u16string& text) {
  // Called by the macro functions for each text they produce. ipHFExpandFields points the output
  // at the definition's usedChars, from which ipHeaderFooterReplaceFonts later builds the cut-down
  // font, so a macro text that skipped this call could lack glyphs.
  if (!s) return;
  s->used = 1;
  if (s->output && !text.empty()) kvoBufferAppend(s->output, text.data(), text.size() * sizeof(char16_t));
}

}  // namespace

// The text comes from one of two ways. With a pageFormat in the settings, number, format and
// offset are ignored and pageNumbers fills the format: "Page %d of %d" with 3 and 12 gives "Page 3
// of 12". Without one the number is written in decimal or Roman form. The caller frees the result.
char16_t* kvoFieldMacroPageNumber(int32_t number, int format, int32_t offset, KVOFieldMacroSettings* settings) {
  std::u16string out;
  if (settings && settings->pageFormat && *settings->pageFormat) {
    // User text: only "%d" (twice at most) and "%%" are filled in, never given to printf.
    int used = 0;
    // The length is tested before each step, so a number added near the limit can go past 100
    // units; the resize after the loop cuts that off.
    for (const char16_t* p = settings->pageFormat; *p && out.size() < 100; p++) {
      // The pair "%%" is looked for first, so "%%d" comes out as the two characters "%d" and not
      // as a number. At the last character p[1] is the terminator, which matches neither case.
      if (p[0] == u'%' && p[1] == u'%') {
        out += u'%';
        p++;
      } else if (p[0] == u'%' && p[1] == u'd' && used < 2) {
        std::string n = std::to_string(settings->pageNumbers[used++]);
        out.append(n.begin(), n.end());
        p++;
      } else {
        out += *p;
      }
    }
    if (out.size() > 100) out.resize(100);
    collect(settings, out);
    return dup16(out);
  }
  // Settings without a format still decide the number, and the field's own offset is dropped so
  // that it is not added to a value that is already final.
  if (settings) {
    number = settings->pageNumbers[0];
    offset = 0;
  }
  int32_t m = number + offset;
  std::string t;
  // Roman numerals exist for 1 and up. Zero, negative numbers and those beyond KVO_ROMAN_MAX fall
  // through to decimal, as do other formats.
  if ((format == 1 || format == 2) && m >= 1 && m <= KVO_ROMAN_MAX) {
    // Room for 15 letters and the terminator, which is what 3888 (mmmdccclxxxviii) takes. Raising
    // KVO_ROMAN_MAX to numbers with longer numerals needs a larger buffer.
    char buffer[16];
    kvoRomanNumeralTo(m, buffer);
    t = buffer;
    // The numeral arrives in small letters and format 2 shifts each one to its capital: 4 is "iv"
    // in format 1 and "IV" in format 2.
    if (format == 2)
      for (char& c : t) c = static_cast<char>(c - 'a' + 'A');
  } else {
    t = std::to_string(m);
  }
  out.assign(t.begin(), t.end());
  collect(settings, out);
  return dup16(out);
}

// Joins prefix, padded number and suffix: prefix "AB", 6 digits, number 42 and suffix "-X" give
// "AB000042-X". Null settings give null, which kvoFieldMacroText takes as a reason to leave the
// field alone.
char16_t* kvoFieldMacroGenBatesNumber(KVOFieldMacroSettings* settings) {
  if (!settings) return nullptr;
  char n[64];
  // The width is held to 40 so that the padded number fits the 64 bytes of n. Zero or fewer digits
  // mean no padding, and a number longer than the width is written in full.
  int32_t digits = settings->digits > 40 ? 40 : settings->digits;
  if (digits > 0) snprintf(n, sizeof n, "%0*d", digits, settings->number);
  else snprintf(n, sizeof n, "%d", settings->number);
  std::u16string out = u16(settings->prefix);
  for (const char* c = n; *c; c++) out += static_cast<char16_t>(*c);
  out += u16(settings->suffix);
  collect(settings, out);
  auto* made = static_cast<char16_t*>(kvoMalloc((out.size() + 1) * sizeof(char16_t), "kvoFieldMacroGenBatesNumber"));
  if (!made) return nullptr;
  memcpy(made, out.data(), out.size() * sizeof(char16_t));
  made[out.size()] = 0;
  return made;
}

// Writes the current local date by the strftime pattern in dateFormat, or by "%x", the locale's
// own date form, when that is null or empty.
char16_t* kvoFieldMacroDate(KVOFieldMacroSettings* settings) {
  if (!settings) return nullptr;
  char text[101] = "";
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  const char* format = settings->dateFormat && *settings->dateFormat ? settings->dateFormat : "%x";
  // strftime returns 0 when the result does not fit, and the buffer's content is then undefined,
  // so it is made an empty string before it is copied.
  if (strftime(text, sizeof text, format, &local) == 0) text[0] = 0;
  char16_t* out = istrdupc(text);
  if (out) collect(settings, u16(out));
  return out;
}

namespace {

// What the refresh hands its replacement hook.
struct MacroRefresh {
  // May be null. Bates and date fields then get no text, and page number fields fall back on the
  // page's own index and the field's PageNumFormat and PageNumOffset.
  KVOFieldMacroSettings* settings;
  KVOReplaceInfo* info;
  int gave;  // the hook gave a text for the current field
};

// The CalloutName of the field under the selection ("" when none).
std::string calloutOf(IPTLSelection* sel) {
  // The field of the selection comes first; when there is none, the field of the first selected
  // character is tried. fieldOf uses the same order, so name and dictionary belong to the same
  // field.
  IPDict* field = sel ? ipTLSelectGetField(sel) : nullptr;
  if (!field && sel && sel->first) field = ipTLCharGetField(sel->first);
  char* name = field ? ipStyleGetStr(field, "CalloutName") : nullptr;
  kvoClearError();
  std::string out = name ? name : "";
  free(name);
  return out;
}

IPDict* fieldOf(IPTLSelection* sel) {
  IPDict* field = sel ? ipTLSelectGetField(sel) : nullptr;
  if (!field && sel && sel->first) field = ipTLCharGetField(sel->first);
  kvoClearError();
  return field;
}

// These names must equal the entries of kMacroNames and the branches of kvoFieldMacroText. A macro
// missing here is passed over by kvoFieldMacrosUpdate and keeps its placeholder text.
bool isMacroName(const std::string& name) {
  return name == "PageNum" || name == "Bates Macro" || name == "Date Macro";
}

}  // namespace

// Works out the new text of one field. The return value is 0 on each path; the answer lies in
// *out, where null means that the field stays as it is. A text given out belongs to the receiver.
// With a null key the macro name is read from the selection's field.
int kvoFieldMacroText(IPTLSelection* sel, const char* key, void* context, char16_t** out) {
  if (out) *out = nullptr;
  auto* ctx = static_cast<MacroRefresh*>(context);
  KVOFieldMacroSettings* settings = ctx ? ctx->settings : nullptr;
  IPDict* field = fieldOf(sel);
  std::string name = key ? key : calloutOf(sel);
  if (!sel || !field) return 0;
  char16_t* made = nullptr;
  if (name == "PageNum") {
    // The page is reached through the line of the first character, or the selection's own line if
    // that is missing. Its number is the index plus 1, or 1 when no page is found, and it counts
    // only when the settings do not bring numbers of their own.
    tline* line = sel->first && sel->first->line ? sel->first->line : sel->tline;
    IPPage* page = line ? ipTLGetPage(line) : nullptr;
    int32_t number = page ? page->index + 1 : 1;
    made = kvoFieldMacroPageNumber(number, ipStyleGetInt(field, "PageNumFormat"), ipStyleGetInt(field, "PageNumOffset"),
                                   settings);
  } else if (name == "Bates Macro") {
    made = kvoFieldMacroGenBatesNumber(settings);
  } else if (name == "Date Macro") {
    made = kvoFieldMacroDate(settings);
  }
  kvoClearError();
  if (!made) return 0;
  // A field that already reads so is left alone.
  char16_t* now = ipTLSelectGetStr(sel);
  kvoClearError();
  bool same = now && u16(now) == u16(made);
  free(now);
  // The macro function has already recorded the characters by now, so an unchanged field still
  // contributes to the font subset although changed is not raised.
  if (same) {
    free(made);
    return 0;
  }
  // One info record serves the whole refresh, so fit mode and alignment are set again for each
  // field; otherwise a field would inherit those of the one before. "Line" and "Text" pick their
  // own modes, and a missing or different name means reflow.
  if (ctx && ctx->info) {
    const char* mode = ipStyleGetName(field, "ReflowMode");
    ctx->info->fitMode = !mode                     ? KVO_REPLACE_FIT_REFLOW
                         : !strcmp(mode, "Line")   ? KVO_REPLACE_FIT_LINE
                         : !strcmp(mode, "Text")   ? KVO_REPLACE_FIT_NONE
                                                   : KVO_REPLACE_FIT_REFLOW;
    const char* align = ipStyleGetName(field, "Align");
    ctx->info->align = align ? align[0] : 0;
  }
  kvoClearError();
  // Tells kvoFieldMacrosUpdate that a text was supplied, so that a cancelled replacement after it
  // counts as a real error.
  if (ctx) ctx->gave = 1;
  // ipHFExpandFields reads this count to decide whether the template now differs from the last
  // stamp file.
  if (settings) settings->changed++;
  if (out) *out = made;
  else free(made);
  return 0;
}

// Refreshes the macro fields on pages first to last, both zero-based and inclusive. A negative or
// too large last means the last page, a negative first means 0, and an empty range returns 0 at
// once. The progress function gets page numbers from 1 and stops the work by returning non-zero.
int kvoFieldMacrosUpdate(IPDoc* doc, KVOFieldMacroSettings* settings, KVOFieldMacroProgressFn progress, void* user,
                         int32_t first, int32_t last) {
  if (!doc) return fail(KVO_ERR_TYPE_CHECK);
  int32_t pages = ipDocGetPageCount(doc);
  if (last < 0 || last >= pages) last = pages - 1;
  if (first < 0) first = 0;
  KVOReplaceInfo* info = kvoReplaceInfoCreate();
  if (!info) return fail(KVO_ERR_MEMORY);
  // Lives on the stack while info->user points at it, which holds because info is freed before
  // this function returns.
  MacroRefresh ctx{settings, info, 0};
  info->textFn = [](IPTLSelection* sel, const char* key, void* c, istr* out) {
    return kvoFieldMacroText(sel, key, c, out);
  };
  info->user = &ctx;
  info->acceptMissing = 1;
  info->fitMode = KVO_REPLACE_FIT_REFLOW;
  int rc = 0;
  for (int32_t i = first; i <= last && !rc; i++) {
    if (progress && progress(i + 1, user)) {
      rc = KVO_ERR_CANCEL;
      KVO_SET_ERROR(KVO_ERR_CANCEL, "User cancelled operation");
      break;
    }
    IPPage* page = ipDocGetPage(doc, i);
    // A page that cannot be fetched is passed over and does not end the refresh.
    if (!page) continue;
    if (!page->galleys) {
      // Fields live in text boxes; a page without any has none.
      ipPageRelease(page);
      continue;
    }
    tline* line = nullptr;
    int32_t index = -1;
    // ipTLPageNextField visits each field once and then forgets the marks again.
    for (int guard = 0; guard < (1 << 16) && ipTLPageNextField(page, &line, &index) == 1 && line; guard++) {
      IPTLSelection* sel = ipTLSelectField(line, index);
      std::string name = calloutOf(sel);
      bool wanted = sel && isMacroName(name);
      // A non-zero position confines the refresh to the text box of that header or footer.
      // Definitions can differ in prefix, digits and format, so each must fill none but its own
      // box.
      if (wanted && settings && settings->position) {
        tline* at = sel->first && sel->first->line ? sel->first->line : sel->tline;
        wanted = at && at->gal && at->gal->hfPosition == settings->position;
      }
      if (wanted) {
        ctx.gave = 0;
        int r = kvoReplaceMatch(nullptr, info, sel);
        // The hook giving nothing leaves the field as it is.
        if (r && !(r == KVO_REPLACE_CANCELLED && !ctx.gave)) rc = r;
        kvoClearError();
      }
      free(sel);
    }
    // Runs after each page, also when the field loop stopped early. The template page is refreshed
    // once per definition for each stamped page, and fields still marked as visited would be
    // missed the next time.
    ipTLClearVisited(doc);
    ipPageRelease(page);
  }
  kvoReplaceInfoFree(info);
  if (rc) kvoSetError(__FILE__, __LINE__, rc, "%s", "Field macros could not be updated");
  return rc;
}

// ---- the template page ----

namespace {

// The text box's characters in order, over its own lines.
std::vector<IPVis*> galleyChars(galley* gal) {
  std::vector<IPVis*> out;
  // The chain of lines can run on into the next text box, so the gal test ends the walk. The
  // resulting order is the numbering that selectRange and positionOf share.
  for (tline* l = gal ? gal->first : nullptr; l && l->gal == gal; l = l->next)
    for (int32_t k = 0; k < l->count; k++) out.push_back(l->chars[k]);
  return out;
}

// The selection over the box's characters [start, end); null when the range is empty.
IPTLSelection* selectRange(galley* gal, int32_t start, int32_t end) {
  std::vector<IPVis*> chars = galleyChars(gal);
  // The range excludes its end while the selection names its last character, hence end - 1: 5 to 8
  // selects characters 5, 6 and 7. The caller frees the selection.
  if (start < 0 || end > static_cast<int32_t>(chars.size()) || start >= end) return nullptr;
  IPVis* a = chars[start];
  return a && a->line ? ipTLCreateSelection(a->line, a, chars[end - 1]) : nullptr;
}

// Indexed by the result of ipHFMacroKind. Slot 0 stands for plain text and is never looked up,
// because ipHFMarkField refuses kinds outside 1 to 3.
const char* const kMacroNames[4] = {nullptr, "PageNum", "Bates Macro", "Date Macro"};
const char* const kMacroDescriptions[4] = {nullptr, "Page Number Field", "Bates Number Field", "Date Field"};

// Where text goes at the end of the box: the line and index of its last paragraph mark (or
// after its last char).
bool endPosition(galley* gal, tline** line, int32_t* index) {
  tline* last = nullptr;
  // Remembers the last line that holds characters, so empty lines at the end are not used. In a
  // box without any text the first line serves, with index 0.
  for (tline* l = gal ? gal->first : nullptr; l && l->gal == gal; l = l->next)
    if (l->count > 0) last = l;
  if (!last) last = gal ? gal->first : nullptr;
  if (!last) return false;
  *line = last;
  *index = last->count > 0 && ipTLCharIsMarker(last->chars[last->count - 1]) ? last->count - 1 : last->count;
  return true;
}

// Gives the character's place in the box, or -1 when it is null or no longer there. The characters
// are gathered anew on each call because a reflow may have moved them.
int32_t positionOf(galley* gal, const IPVis* ch) {
  std::vector<IPVis*> chars = galleyChars(gal);
  for (size_t i = 0; i < chars.size(); i++)
    if (chars[i] == ch) return static_cast<int32_t>(i);
  return -1;
}

// Lays the definition's text out in a new text box over r on the template page.
int layOut(IPPage* page, HFDefinition* d, IPFont* font, const KVORect& r) {
  float size = d->fontSize > 0 ? d->fontSize : 12;
  tline* line = ipTLGalleyCreateInRect(page, &r, 2 * size, font, nullptr);
  galley* gal = line ? line->gal : nullptr;
  if (!gal) return fail(KVO_ERR_CREATE);
  // The position code is set before any text goes in. kvoFieldMacrosUpdate and ipHFResizePage
  // recognise the box by it later on.
  ipHFSetGalleyPosition(line, d->position);
  IPObj align;
  if (ipTLSetParaAttr(line, "TextAlign", ipObjSetName(ipStyleAlignName(ipHFAlignOf(d->position)), &align)))
    return fail(KVO_ERR_CREATE);
  IPColour fill, stroke;
  ipColourSetRGB(&fill, d->fill[0], d->fill[1], d->fill[2]);
  ipColourSetRGB(&stroke, d->stroke[0], d->stroke[1], d->stroke[2]);
  int32_t n = 0;
  // Empty text yields no pieces, so the loop is skipped and the definition leaves an empty box
  // without an error.
  char16_t** pieces = d->text && *d->text ? ipHeaderSplitTextIntoMacros(d->text, &n) : nullptr;
  kvoClearError();
  int rc = 0;
  // After a failure the loop keeps going with rc set, doing nothing more than freeing the
  // remaining pieces.
  for (int32_t i = 0; i < n; i++) {
    // Line feeds of the text are paragraph breaks.
    std::u16string piece = u16(pieces[i]);
    for (char16_t& c : piece)
      if (c == u'\n') c = u'\r';
    piece.erase(std::remove(piece.begin(), piece.end(), u'\0'), piece.end());
    tline* at = nullptr;
    int32_t index = 0;
    if (!rc && !piece.empty() && endPosition(gal, &at, &index)) {
      int32_t made = ipTLInsertStr(at, index, piece.c_str(), font, size, d->noFill ? nullptr : &fill,
                                   d->hasStroke ? &stroke : nullptr);
      if (made <= 0) rc = fail(KVO_ERR_CREATE);
      // The inserted characters are remembered as objects, since the reflow below can move them to
      // other lines and make at and index useless. For 9 characters put in at index 5 these are
      // the ones at 5 and 13; positionOf then finds where they ended up.
      IPVis* firstChar = !rc && index < at->count ? at->chars[index] : nullptr;
      IPVis* lastChar = !rc && index + made - 1 < at->count ? at->chars[index + made - 1] : nullptr;
      if (!rc && ipTLReflow(gal->first, nullptr)) rc = fail(KVO_ERR_CREATE);
      int32_t start = rc ? -1 : positionOf(gal, firstChar);
      int32_t end = rc ? -1 : positionOf(gal, lastChar) + 1;
      if (!rc && start >= 0 && end > start) {
        // The kind is taken from the original piece. A macro becomes a field that still reads
        // "[PAGENUM]" or the like until the first refresh, and its placeholder is not added to
        // usedChars, so its brackets do not get into the font subset for nothing.
        int kind = ipHFMacroKind(pieces[i]);
        rc = kind ? ipHFMarkField(page, gal, kind, start, end, gal->first)
                  : ipHFMarkPlain(page, gal, 0, start, end, gal->first, d->usedChars);
      }
    }
    free(pieces[i]);
  }
  free(pieces);
  if (rc) return rc;
  bool footer = d->position >= IP_HF_FOOTER_LEFT && d->position <= IP_HF_FOOTER_CENTRE;
  if (footer) {
    // The text's bottom goes onto the rectangle's bottom.
    float bottom = r.top;
    bool any = false;
    for (tline* l = gal->first; l && l->gal == gal; l = l->next)
      if (l->count > 0) {
        bottom = std::min(bottom, std::min(l->box.bottom, l->box.top));
        any = true;
      }
    // Text was laid out from the top of the rectangle, so short footer text hangs above the
    // bottom. With the lowest line at 58 and r.bottom at 36 the box moves by -22. Text that
    // already reaches the bottom or below it is not moved. lastRect is not touched; ipHFMoveGalley
    // works with differences, so this offset survives a resize.
    if (any && bottom > r.bottom) {
      IPMatrix m;
      ipMatrixSetIdentity(&m);
      m.f = r.bottom - bottom;
      if (int t = ipVisTransform(page, &gal->group, 1, &m)) return t;
    }
  }
  return 0;
}

// Compares the numbers exactly. A tiny difference merely costs another resize and stamp file,
// while a tolerance would reuse a stamp made for a slightly different page.
bool sameRect(const KVORect& a, const KVORect& b) {
  return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

}  // namespace

void ipHFSetGalleyPosition(tline* line, uint8_t position) {
  if (line && line->gal) line->gal->hfPosition = position;
}

// Turns characters start to end of the box into a macro field, whose name the refresh later
// matches. The last argument is not used.
int ipHFMarkField(IPPage* page, galley* gal, int kind, int32_t start, int32_t end, tline*) {
  if (!page || !gal || kind < 1 || kind > 3) return fail(KVO_ERR_TYPE_CHECK);
  IPTLSelection* sel = selectRange(gal, start, end);
  if (!sel) return fail(KVO_ERR_RANGE);
  IPDict* field = ipTLFieldCreateDict(page, kMacroNames[kind]);
  int rc = field ? ipStyleSetStr(field, "Description", kMacroDescriptions[kind]) : fail(KVO_ERR_MEMORY);
  if (!rc && !ipTLSelectSetField(field, sel)) rc = fail(KVO_ERR_CREATE);
  free(sel);
  return rc;
}

// Handles a run of ordinary text: keeps it out of a neighbouring field and records its characters
// for the font subset. The unnamed arguments are not used, and used may be null when nothing is to
// be recorded.
int ipHFMarkPlain(IPPage* page, galley* gal, int, int32_t start, int32_t end, tline*, KVOBuffer* used) {
  if (!page || !gal) return fail(KVO_ERR_TYPE_CHECK);
  IPTLSelection* sel = selectRange(gal, start, end);
  if (!sel) return fail(KVO_ERR_RANGE);
  // Text typed after a field carries the field's ID on: it is taken out again.
  bool inField = false;
  // The whole box is searched, not just the selection. A box without a field is left untouched.
  for (IPVis* ch : galleyChars(gal))
    if (ch && ipTLCharGetFieldID(ch) >= 0) inField = true;
  if (inField) ipTLSelectSetField(nullptr, sel);
  kvoClearError();
  if (used) {
    char16_t* text = ipTLSelectGetStr(sel);
    kvoClearError();
    for (char16_t* c = text; c && *c; c++)
      if (*c != u'\r' && *c != u'\n') kvoBufferAppend(used, c, sizeof(char16_t));
    free(text);
  }
  free(sel);
  return 0;
}

IPPage* ipHFBuildTemplatePage(void*, void**, IPDoc* doc, int32_t pageCount, HFDefinition* defs, int32_t count,
                              IPFont** fontOut) {
  if (fontOut) *fontOut = nullptr;
  // pageCount has to be the document's present count, because the template is appended and then
  // fetched at that index. A template left over from before would make the two differ.
  if (!doc || !defs || count <= 0 || pageCount <= 0 || pageCount != ipDocGetPageCount(doc)) {
    fail(KVO_ERR_TYPE_CHECK);
    return nullptr;
  }
  // The font of all definitions, looked up once.
  IPFont* font = loadFont(doc, &defs[0]);
  if (!font) return nullptr;
  // A blank page of the CropBox of the first page of the range, after the last page.
  int32_t like = defs[0].firstPage < 0 ? 0 : defs[0].firstPage >= pageCount ? pageCount - 1 : defs[0].firstPage;
  // Kept as the size, 612 by 792, when the page cannot be fetched.
  KVORect crop{792, 0, 0, 612};
  if (IPPage* p = ipDocGetPage(doc, like)) {
    ipPageGetCropBox(p, &crop);
    ipPageRelease(p);
  }
  crop = ipRectNormalised(crop);
  if (ipDocAppendBlankPage(doc, crop.right - crop.left, crop.top - crop.bottom)) return nullptr;
  IPPage* t = ipDocGetPage(doc, pageCount);
  int rc = t ? 0 : fail(KVO_ERR_NO_SUCH_OBJECT);
  // The blank page was made from a width and a height alone, so both boxes are set again to bring
  // back the origin, for instance of a CropBox that starts at 20 and not at 0.
  if (!rc) rc = ipPageSetMediaBox(t, &crop);
  if (!rc) rc = ipPageSetCropBox(t, &crop);
  if (!rc) rc = ipPageStoreBoxes(t);
  if (!rc) rc = ipPageParse(t);
  KVORect box{};
  if (!rc) {
    ipPageGetCropBox(t, &box);
    box = ipRectNormalised(box);
  }
  for (int32_t i = 0; i < count && !rc; i++) {
    // lastRect records where the box was laid out; ipHFMoveGalley measures later moves from it.
    ipHFRectOf(&defs[i], &box, &defs[i].lastRect);
    rc = layOut(t, &defs[i], font, defs[i].lastRect);
  }
  // The page is released and then deleted, so a failure leaves the document with its old page
  // count. The error is set last so that nothing in the cleanup replaces it. On success the caller
  // must release the page and later delete it.
  if (rc) {
    ipPageRelease(t);
    if (ipDocGetPageCount(doc) > pageCount) ipDocDeletePage(doc, pageCount);
    kvoSetError(__FILE__, __LINE__, rc, "%s", "The header text could not be laid out");
    return nullptr;
  }
  ipPageSetModified(t);
  if (fontOut) *fontOut = font;
  return t;
}

int ipHFMoveGalley(IPPage* page, galley* gal, HFDefinition* defs, int32_t count, uint8_t position) {
  if (!page || !gal) return fail(KVO_ERR_TYPE_CHECK);
  HFDefinition* d = ipHFFindDefinition(defs, count, position);
  if (!d) return KVO_ERR_NOT_EXIST;
  KVORect crop, r;
  ipPageGetCropBox(page, &crop);
  crop = ipRectNormalised(crop);
  ipHFRectOf(d, &crop, &r);
  IPMatrix m;
  ipMatrixSetIdentity(&m);
  // Rectangles have a fixed size, so the difference of the top left corners is the whole move.
  // When the right edge of the CropBox goes from 612 to 842, a right-hand header moves by 230 and
  // a left-hand one not at all.
  m.e = r.left - d->lastRect.left;
  m.f = r.top - d->lastRect.top;
  if (m.e == 0 && m.f == 0) return 0;
  if (int rc = ipVisTransform(page, &gal->group, 1, &m)) return rc;
  // Brought up to date after a good move, so the next page size is measured from the new place;
  // without this the moves would add up wrongly.
  d->lastRect.left += m.e;
  d->lastRect.right += m.e;
  d->lastRect.top += m.f;
  d->lastRect.bottom += m.f;
  return 0;
}

int ipHFResizePage(IPPage* page, const KVORect* rect, HFDefinition* defs, int32_t count) {
  if (!page || !rect) return fail(KVO_ERR_TYPE_CHECK);
  KVORect r = ipRectNormalised(*rect);
  // The boxes are changed before the galleys move, because ipHFMoveGalley computes the new
  // rectangles from the CropBox the page has by then.
  int rc = ipPageSetMediaBox(page, &r);
  if (!rc) rc = ipPageSetCropBox(page, &r);
  if (!rc) rc = ipPageStoreBoxes(page);
  if (rc) return rc;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    if (g->hfPosition && !g->deleted)
      if ((rc = ipHFMoveGalley(page, g, defs, count, g->hfPosition)) != 0) return rc;
  ipPageSetModified(page);
  ipDocSetModified(page->doc);
  return 0;
}

int ipHFExpandFields(IPDoc* doc, IPPage* templatePage, HFDefinition* defs, int32_t count, int* changed) {
  if (!doc || !templatePage || !defs || count <= 0) return fail(KVO_ERR_TYPE_CHECK);
  // changed works in both directions: a non-zero value passed in is kept even if no field changes
  // here.
  int was = changed ? *changed : 0;
  int any = 0;
  for (int32_t i = 0; i < count; i++) {
    HFDefinition* d = &defs[i];
    KVOFieldMacroSettings s{};
    s.digits = d->batesDigits;
    // The stamp counter is kept in the first definition for all of them, so their Bates numbers
    // advance together. A start of 100 after three stamped pages gives 103.
    s.number = d->batesStart + defs[0].stampCount;
    s.prefix = d->batesPrefix;
    s.suffix = d->batesSuffix;
    // Without a format of its own the definition shows the bare page number. A second "%d" in a
    // format receives the page count.
    s.pageFormat = d->numberFormat[0] ? d->numberFormat : u"%d";
    s.dateFormat = d->dateFormat;
    s.pageNumbers[0] = d->currentNumber;
    s.pageNumbers[1] = d->pageCount;
    s.output = d->usedChars;
    s.position = d->position;
    // The refresh covers the template page alone and, through the position above, this
    // definition's box; the document's other pages are not searched.
    if (int rc = kvoFieldMacrosUpdate(doc, &s, nullptr, nullptr, templatePage->index, templatePage->index)) return rc;
    if (s.changed) any = 1;
  }
  for (int32_t i = 0; i < count; i++) defs[i].fieldsChanged = was || any ? 1 : 0;
  if (changed) *changed = was || any ? 1 : 0;
  ipPageSetModified(templatePage);
  return 0;
}

char* ipHFStampPage(IPDoc* doc, IPPage* target, IPPage* templatePage, HFDefinition* defs, int32_t count, int first,
                    int* rc) {
  *rc = 0;
  if (!doc || !target || !templatePage) {
    *rc = fail(KVO_ERR_TYPE_CHECK);
    return nullptr;
  }
  // The result has three forms: a path means a new stamp file that the caller must free and
  // delete, null with *rc 0 means the previous file still fits, and null with *rc set is a
  // failure.
  int changed = 0;
  if ((*rc = ipHFExpandFields(doc, templatePage, defs, count, &changed)) != 0) return nullptr;
  KVORect want, have;
  ipPageGetCropBox(target, &want);
  ipPageGetCropBox(templatePage, &have);
  want = ipRectNormalised(want);
  have = ipRectNormalised(have);
  if (sameRect(want, have)) {
    // Same size, same texts and not the first of the batch: the last stamp file shows the same
    // thing. This spares a file per page for headers without page or Bates numbers.
    if (!changed && !first) return nullptr;
  } else if ((*rc = ipHFResizePage(templatePage, &want, defs, count)) != 0) {
    return nullptr;
  }
  char out[KVO_PATH_SIZE];
  if (kvoTmpNameExt(out, sizeof out, ".pdf")) {
    *rc = fail(KVO_ERR_CREATE);
    return nullptr;
  }
  // Subsetting and layout level are settings shared by the whole program. The old values are kept
  // and put back straight after the extraction, before its result is examined, so a failure
  // restores them too.
  int32_t subset = ipSetSubsetFonts(0);
  int32_t level = ipGetLayoutInfoLevel();
  ipSetLayoutInfoLevel(1);
  *rc = ipDocExtractPages(doc, out, templatePage->index, 1, 0, 0, 0, nullptr);
  ipSetLayoutInfoLevel(level);
  ipSetSubsetFonts(subset);
  char* path = *rc ? nullptr : kvoStrdup(out, "modifyHeaderFooter");
  if (!*rc && !path) *rc = fail(KVO_ERR_MEMORY);
  // Covers a failed extraction as well as a failed copy of the name; in both cases the caller
  // never learns the path and could not delete the file.
  if (*rc) unlink(out);
  return path;
}

namespace {

// Deletes the template page (the document's last page).
void dropTemplate(IPDoc* doc, int32_t index) {
  if (index >= 0 && index < ipDocGetPageCount(doc)) ipDocDeletePage(doc, index);
  // Clears the error state, including anything recorded earlier, so callers must already hold the
  // code they want to return or set it afterwards.
  kvoClearError();
}

// Marks the header form under the name on the page as made by this run, so that the final font
// replacement treats it and leaves the header forms of earlier runs alone. 0 or the error.
int markNewStamp(IPPage* target, const char* name) {
  IPDict* res = ipPageGetResources(target);
  IPDict* xobjects = res ? ipdm::probeQuietDict(res, "XObject") : nullptr;
  IPObj* form = xobjects ? ipdm::probeQuiet(xobjects, name) : nullptr;
  kvoClearError();
  // A form that cannot be found is not an error; it just stays unmarked, and the font replacement
  // will pass it over.
  if (!form || form->type != IP_STREAM) return 0;
  IPDict* d = ipStreamGetDict(form->u.stream);
  return d ? ipdm::putBool(d, kNewStampKey, 1) : 0;
}

// The name of the header form of page index i: "KestuFormH-<i>", or, when a header added
// before holds that name, the first of "KestuFormH-<i>-2", "-3", ... that is free, so that the
// earlier header keeps drawing its own form.
std::string formNameFor(IPPage* target, int32_t i) {
  std::string base = "KestuFormH-" + std::to_string(i);
  IPDict* res = ipPageGetResources(target);
  IPDict* xobjects = res ? ipdm::probeQuietDict(res, "XObject") : nullptr;
  kvoClearError();
  std::string name = base;
  for (int k = 2; xobjects && ipdm::probeRaw(xobjects, name.c_str()) && k < 100000; k++)
    name = base + "-" + std::to_string(k);
  return name;
}

// Besides answering, this sets the cancel error, so callers need only return KVO_ERR_CANCEL.
bool cancelled() {
  if (!kvoProgressCheckCancel(ipGetProgress())) return false;
  KVO_SET_ERROR(KVO_ERR_CANCEL, "User cancelled operation");
  return true;
}

}  // namespace

// ---- applying ----

int ipHFApplyToDoc(void*, IPDoc** docp, const char* path, HFDefinition* defs, int32_t count, char*** filesOut,
                   int32_t* fileCount, int mark) {
  if (filesOut) *filesOut = nullptr;
  if (fileCount) *fileCount = 0;
  if (!docp || !*docp || !defs || count <= 0) return fail(KVO_ERR_TYPE_CHECK);
  // The document can be saved, closed and reopened between batches. The caller must therefore go
  // on with *docp and not with its old pointer; after a failed save or reopening it is null.
  IPDoc* doc = *docp;
  int32_t pages = ipDocGetPageCount(doc);
  if (pages <= 0) return fail(KVO_ERR_RANGE);
  // Both ends are clamped to the document, and a negative last page means the last one. The range
  // and parity of the first definition hold for all definitions.
  int32_t first = defs[0].firstPage < 0 ? 0 : defs[0].firstPage;
  int32_t last = defs[0].lastPage >= pages || defs[0].lastPage < 0 ? pages - 1 : defs[0].lastPage;
  int32_t parity = defs[0].parity;
  std::vector<std::string> files;
  // From here on each return goes through this function, so the caller gets the current document
  // and the list of stamp files even after an error and can delete them.
  auto hand = [&](int rc) {
    if (filesOut && !files.empty()) {
      auto** list = static_cast<char**>(kvoCalloc(files.size() * sizeof(char*), "addHeaderFooterToDoc files array"));
      for (size_t i = 0; list && i < files.size(); i++) list[i] = strdup(files[i].c_str());
      *filesOut = list;
      if (fileCount) *fileCount = list ? static_cast<int32_t>(files.size()) : 0;
    }
    *docp = doc;
    return rc;
  };
  for (int32_t i = 0; i < count; i++) {
    if (!defs[i].usedChars) defs[i].usedChars = kvoBufferCreateX();
    // The characters the caller expects in fields are added up front, next to those gathered while
    // text is laid out and refreshed.
    if (defs[i].usedChars && defs[i].fieldChars)
      kvoBufferAppend(defs[i].usedChars, kvoBufferGetData(defs[i].fieldChars), kvoBufferGetLength(defs[i].fieldChars));
  }
  ProgBar* progress = ipGetProgress();
  char lastStamp[KVO_PATH_SIZE] = "";
  char ownCopy[KVO_PATH_SIZE] = "";  // the document's current temporary copy, when reopened
  while (first <= last) {
    // The range is worked off in runs of IP_HF_BATCH pages, each with its own template. Were the
    // constant 100, pages 0 to 249 would go as 0 to 99, 100 to 199 and 200 to 249.
    int32_t end = first + IP_HF_BATCH - 1 < last ? first + IP_HF_BATCH - 1 : last;
    IPPage* built = ipHFBuildTemplatePage(nullptr, nullptr, doc, pages, defs, count);
    if (!built) return hand(fail(KVO_ERR_CREATE));
    int32_t tmpl = built->index;
    ipPageRelease(built);
    // Stays true until a page is really stamped, so pages skipped by parity do not use it up. A
    // new template needs a stamp file of its own.
    bool firstOfBatch = true;
    for (int32_t i = first; i <= end; i++) {
      // i counts from 0, so parity 1 passes over indexes 0, 2, 4 and stamps the even page numbers,
      // while parity 2 stamps the odd ones.
      if ((parity == 1 && i % 2 == 0) || (parity == 2 && i % 2 == 1)) continue;
      kvoProgressMessage(progress, 0, ipGStrTranslate("Adding Header/Footers to Page %d of %d..."), i + 1, pages);
      kvoProgressSetPercent(progress, static_cast<float>(i), static_cast<float>(pages));
      if (cancelled()) {
        dropTemplate(doc, tmpl);
        return hand(KVO_ERR_CANCEL);
      }
      IPPage* target = ipDocGetPage(doc, i);
      if (!target) {
        dropTemplate(doc, tmpl);
        return hand(fail(KVO_ERR_NO_SUCH_OBJECT));
      }
      KVORect crop;
      ipPageGetCropBox(target, &crop);
      crop = ipRectNormalised(crop);
      for (int32_t k = 0; k < count; k++) {
        // The number follows the place in the document, not in the range: with startNumber 1,
        // index 4 reads 5 even if the range begins there.
        defs[k].currentNumber = i + defs[k].startNumber;
        defs[k].pageCount = pages;
      }
      // A new stamp file when the fields changed, the page size differs or the batch starts;
      // else the previous one is imported again.
      int rc = 0;
      IPPage* templatePage = ipDocGetPage(doc, tmpl);
      char* stamp = templatePage ? ipHFStampPage(doc, target, templatePage, defs, count, firstOfBatch, &rc)
                                 : nullptr;
      if (!templatePage) rc = fail(KVO_ERR_NO_SUCH_OBJECT);
      ipPageRelease(templatePage);
      if (stamp) {
        // Listed before the import is tried, so the file reaches the caller for deletion also when
        // the import fails.
        files.push_back(stamp);
        snprintf(lastStamp, sizeof lastStamp, "%s", stamp);
        free(stamp);
      }
      if (!rc) {
        // Raised after the stamp was made, so the first page shows batesStart itself. A reused
        // stamp file counts too, which keeps the count equal to the pages treated.
        defs[0].stampCount++;
        PlacePageInfo info{};
        info.targetDoc = doc;
        info.targetIndex = i;
        info.sourcePath = lastStamp;
        info.sourceIndex = 0;
        KVORect rect = crop;
        info.targetRect = &rect;
        info.kind = IP_PLACE_AS_IS;
        info.header = 1;
        std::string name = formNameFor(target, i);
        info.formName = name.c_str();
        rc = ipPageImportAsForm(&info);
        if (!rc) rc = markNewStamp(target, name.c_str());
      }
      if (!rc && mark && (firstOfBatch || i % 4 == 0) && !target->pending) ipPageSetModified(target);
      firstOfBatch = false;
      ipPageRelease(target);
      if (rc) {
        dropTemplate(doc, tmpl);
        return hand(rc);
      }
    }
    // The template goes before the document is saved, so it is not written out, and the page count
    // is again the one that ipHFBuildTemplatePage requires for the next batch.
    dropTemplate(doc, tmpl);
    first = end + 1;
    if (first <= last) {
      // Between batches: saved to a temporary file and reopened from it.
      char next[KVO_PATH_SIZE];
      if (kvoTmpNameExt(next, sizeof next, ".pdf")) return hand(fail(KVO_ERR_CREATE));
      int rc = ipHFSave(doc, path, next, 1, mark);
      // ipHFSave frees the document whether it succeeds or not, so the pointer is cleared before
      // anything can return it.
      doc = nullptr;
      // The previous temporary copy can go now, because the document opened from it has just been
      // freed.
      if (ownCopy[0]) unlink(ownCopy);
      snprintf(ownCopy, sizeof ownCopy, "%s", next);
      if (rc) {
        unlink(next);
        return hand(rc);
      }
      doc = ipDocOpen(next);
      if (!doc || ipDocAddTempFile(doc, next)) {
        ipDocFree(doc);
        doc = nullptr;
        unlink(next);
        return hand(fail(KVO_ERR_OPEN));
      }
    }
  }
  kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("Consolidating Fonts..."));
  if (cancelled()) return hand(KVO_ERR_CANCEL);
  // Done once after the last batch. The marks on the forms are part of the saved copies, so stamps
  // of earlier batches are found as well.
  int rc = ipHeaderFooterReplaceFonts(doc, defs, count);
  ipDocSetModified(doc);
  return hand(rc);
}

namespace {

// The state of one font walk: the replacement font and the form dictionaries met so far (a
// form met twice, or a cycle, is walked once).
struct FontWalk {
  uint32_t fontRef;
  std::vector<IPDict*> visited;
  int depth;
  int onlyNew;  // header forms of earlier runs (without the new-stamp mark) are passed over
};

int walkXObjects(IPDict* resources, FontWalk* walk) {
  IPDict* xobjects = resources ? ipdm::probeQuietDict(resources, "XObject") : nullptr;
  // Limits how deep forms within forms are followed, on top of the visited list that stops cycles.
  if (!xobjects || walk->depth > 32) return 0;
  for (IPDictEntry* e = ipDictFirstEntry(xobjects); e; e = ipDictNextEntry(e))
    if (ipHFSetFontCallback(xobjects, e->key, walk)) return 1;
  return 0;
}

}  // namespace

int ipHFSetFontEntry(IPDict* fonts, const char* key, uint32_t fontRef) {
  // A reference of 0 means that the font has no object in the document yet; ipHFSetFontOnPages
  // sees to that beforehand.
  if (!fonts || !key || !fontRef) return fail(KVO_ERR_TYPE_CHECK);
  return ipdm::putRef(fonts, key, fontRef);
}

// Looks at one entry of an XObject dictionary. It returns 1 when a header form was given the new
// font, which stops the walk, and 0 to go on with the next entry. Other forms are searched through
// their own resources.
int ipHFSetFontCallback(IPDict* xobjects, const char* key, void* walkRecord) {
  auto* walk = static_cast<FontWalk*>(walkRecord);
  IPObj* v = xobjects && key && walk ? ipdm::probeQuiet(xobjects, key) : nullptr;
  if (!v || v->type != IP_STREAM) return 0;
  IPDict* d = ipStreamGetDict(v->u.stream);
  // Images and other subtypes are left out; a stream without a Subtype is still treated as a form.
  if (!d || (ipdm::probeRaw(d, "Subtype") && !ipdm::nameIs(d, "Subtype", "Form"))) return 0;
  IPDict* res = ipdm::probeQuietDict(d, "Resources");
  if (!res) return 0;
  for (IPDict* seen : walk->visited)
    if (seen == d) return 0;
  walk->visited.push_back(d);
  if (ipHFIsHeaderForm(d)) {
    // A header added by an earlier run keeps its own font.
    if (walk->onlyNew && !ipdm::probeRaw(d, kNewStampKey)) return 0;
    // The mark goes once the form is handled, so a later run sees an ordinary earlier header and
    // leaves its font alone.
    ipdm::remove(d, kNewStampKey);
    IPDict* fonts = ipdm::probeQuietDict(res, "Font");
    if (!fonts) return 0;
    // Each font name in the form is pointed at the same object. This fits because one run lays out
    // all its definitions in the font of the first.
    for (IPDictEntry* f = ipDictFirstEntry(fonts); f; f = ipDictNextEntry(f))
      if (ipHFSetFontEntry(fonts, f->key, walk->fontRef)) break;
    return 1;
  }
  walk->depth++;
  int found = walkXObjects(res, walk);
  walk->depth--;
  return found;
}

int ipHFSetFontInXObjects(IPDict* resources, uint32_t fontRef, int onlyNew) {
  // The record is new for each call, so a form shared by several pages is looked at again from
  // each of them.
  FontWalk walk{fontRef, {}, 0, onlyNew};
  int found = walkXObjects(resources, &walk);
  kvoClearError();
  return found;
}

int ipHFSetFontOnPages(IPDoc* doc, HFDefinition*, int32_t, IPFont* font) {
  IPDict* fontDict = font ? ipFontGetDict(font) : nullptr;
  if (!doc || !fontDict) return 0;
  uint32_t ref = ipDictGetRef(fontDict);
  // A font dictionary without an object number is added to the document first, so that all pages
  // can refer to one object and not carry copies.
  if (!ref) {
    IPDict* held = ipDocAddDictObj(doc, fontDict);
    ref = held ? ipDictGetRef(held) : 0;
    if (!ref) return fail(KVO_ERR_MEMORY);
  }
  // Every page, a failure of one page not stopping the others.
  for (int32_t i = 0; i < ipDocGetPageCount(doc); i++) {
    IPDict* page = ipDocGetPageDict(doc, i);
    ipHFSetFontInXObjects(page ? ipdm::probeQuietDict(page, "Resources") : nullptr, ref, 1);
    kvoClearError();
  }
  return 0;
}

int ipHeaderFooterReplaceFonts(IPDoc* doc, HFDefinition* defs, int32_t count) {
  if (!doc || !defs || count <= 0) return 0;
  std::vector<char16_t> used;
  for (int32_t i = 0; i < count; i++) {
    KVOBuffer* b = defs[i].usedChars;
    // The buffer length is in bytes, so it is divided by the size of a character: 10 bytes are 5
    // characters.
    size_t n = b ? kvoBufferGetLength(b) / sizeof(char16_t) : 0;
    const auto* data = b ? reinterpret_cast<const char16_t*>(kvoBufferGetData(b)) : nullptr;
    if (data) used.insert(used.end(), data, data + n);
  }
  // Without a recorded character there is nothing to build a font from, and the stamped forms keep
  // what they have.
  if (used.size() * sizeof(char16_t) < 2) return 0;
  std::sort(used.begin(), used.end());
  // Removing neighbours that are equal works because the list was sorted first: "Page 11" leaves a
  // space, "1", "P", "a", "e" and "g".
  used.erase(std::unique(used.begin(), used.end()), used.end());
  // Loaded again and not taken from the template step, since the document may have been reopened
  // between batches and the font must belong to the present one.
  IPFont* font = loadFont(doc, &defs[0]);
  if (!font) return KVO_ERR_NOT_AVAILABLE;
  IPFont* use = font;
  int kind = ipFontGetRawType(font);
  // TrueType programs are cut down; so are CFF ones, whose whole program (tens of megabytes for
  // a CJK face) would otherwise go into every file.
  bool cuttable = kind == IP_RAW_TRUETYPE || kind == IP_RAW_CIDTRUETYPE || kind == IP_RAW_TYPE1C || kind == IP_RAW_CIDCFF;
  // At most 255 different characters are put into a cut-down font. With more, or with another kind
  // of font program, the forms share the whole font.
  if (used.size() < 256 && cuttable) {
    // A font holding just the characters used.
    IPSubsetFontData* entry = ipSubSetFontDataCreate(ipDocGetPageCount(doc), 1);
    if (!entry) return fail(KVO_ERR_MEMORY);
    entry->font = font;
    int rc = entry->values ? 0 : fail(KVO_ERR_MEMORY);
    for (char16_t c : used) {
      uint16_t v = c;
      if (!rc && kvoBufferAppend(entry->values, &v, sizeof v)) rc = fail(KVO_ERR_MEMORY);
    }
    // Must equal the number of values appended above; used no longer changes after the duplicates
    // are removed.
    entry->valueCount = static_cast<int32_t>(used.size());
    entry->keepResult = 1;
    if (!rc) rc = ipSubsetFont(doc, entry, 0, 0);
    // If the subsetting ends without an error but gives no font, the whole font stays in use.
    if (!rc && entry->result) use = entry->result;
    ipSubSetFontDataFree(entry, 1);
    if (rc) return rc;
  }
  return ipHFSetFontOnPages(doc, defs, count, use);
}

namespace {

// Where a stamped document goes: dest with toPath (path when dest is null); else path when dest
// is null, dest when it ends in ".pdf", else dest/<file name of path>.
std::string destinationOf(const char* path, const char* dest, int toPath) {
  if (!dest) return path;
  if (toPath) return dest;
  size_t n = strlen(dest);
  // The ending is compared without regard to case, so "/out/b.PDF" counts as a file name, while
  // "/out" with the path "/in/a.pdf" becomes "/out/a.pdf".
  if (n >= 4 && strcasecmp(dest + n - 4, ".pdf") == 0) return dest;
  const char* name = strrchr(path, '/');
  return std::string(dest) + "/" + (name ? name + 1 : path);
}

// Saves through save(file) to the destination. Writing over path itself goes through a
// temporary file moved over path only after a good save (the temporary file never stays).
// 0, 31 or the error.
template <typename Save>
int saveReplacing(const char* path, const std::string& target, Save save) {
  char temp[KVO_PATH_SIZE] = "";
  bool over = target == path;
  if (over && kvoTmpNameExt(temp, sizeof temp, ".pdf")) return fail(KVO_ERR_CREATE);
  // The last chance to cancel comes before the first byte is written; no destination file has been
  // touched by then.
  int rc = cancelled() ? KVO_ERR_CANCEL : save(over ? temp : target.c_str());
  if (!over) return rc;
  // The original is replaced only after a complete save, so a failed save leaves it as it was.
  if (!rc && kvoRename(path, temp)) rc = fail(KVO_ERR_WRITE);
  if (rc) unlink(temp);
  return rc;
}

}  // namespace

// Takes the document over: it is freed on each path, errors included, so callers must drop their
// pointer after the call.
int ipHFSave(IPDoc* doc, const char* path, const char* dest, int toPath, int mark) {
  if (!doc || !path) {
    ipDocFree(doc);
    return fail(KVO_ERR_TYPE_CHECK);
  }
  kvoProgressMessage(ipGetProgress(), 0, "%hs", ipGStrTranslate("Saving File..."));
  int rc = saveReplacing(path, destinationOf(path, dest, toPath), [&](const char* file) {
    // Both settings are shared by the whole program and are put back right after the save,
    // whatever its result.
    int32_t subset = ipSetSubsetFonts(0);
    int32_t unused = ipSetRemoveUnusedResources(1);
    int saved = ipDocSave(file, doc, mark, 0, 0, 0, 0);
    ipSetSubsetFonts(subset);
    ipSetRemoveUnusedResources(unused);
    return saved;
  });
  ipDocFree(doc);
  return rc;
}

int ipHFApplyToCollection(void* runway, IPDoc* doc, HFDefinition* defs, int32_t count, const char* path,
                          const char* outFolder, int mark) {
  // The portfolio document belongs to this function from the start and is freed on each way out.
  if (!doc || !path) {
    ipDocFree(doc);
    return fail(KVO_ERR_TYPE_CHECK);
  }
  // Each PDF member is stamped and saved to a file of its own; the portfolio then embeds those
  // files.
  int32_t n = 0;
  IPCollectionEntry* e = ipDocGetCollectionEntries(doc, &n);
  // Each member's stamp files, deleted when the portfolio is saved.
  auto** lists = static_cast<char***>(kvoCalloc((n > 0 ? n : 1) * sizeof(char**), "addHeaderFooterToCollection"));
  auto* counts = static_cast<int32_t*>(kvoCalloc((n > 0 ? n : 1) * sizeof(int32_t), "addHeaderFooterToCollection"));
  int rc = lists && counts ? 0 : fail(KVO_ERR_MEMORY);
  for (int32_t k = 0; k < n && !rc; k++) {
    // Members that are not PDF files keep their entry and go into the portfolio unchanged.
    if (e[k].kind != IP_COLLECTION_PDF) continue;
    IPDoc* member = ipDocOpen(e[k].path);
    if (!member) {
      rc = fail(KVO_ERR_OPEN);
      break;
    }
    // The member may be replaced by a reopened copy. lists and counts are filled also on failure,
    // so the cleanup at the end finds the stamp files.
    rc = ipHFApplyToDoc(runway, &member, e[k].path, defs, count, &lists[k], &counts[k], mark);
    char next[KVO_PATH_SIZE];
    if (!rc && kvoTmpNameExt(next, sizeof next, ".pdf")) rc = fail(KVO_ERR_CREATE);
    if (!rc) {
      rc = ipHFSave(member, e[k].path, next, 1, mark);
      member = nullptr;
      if (!rc) {
        // The stamped copy has to last until the portfolio is written, so it is tied to the
        // portfolio document, and the entry's path is turned to it so that this copy is embedded.
        ipDocAddTempFile(doc, next);
        snprintf(e[k].path, sizeof e[k].path, "%s", next);
      } else {
        unlink(next);
      }
    }
    // After a save the pointer is null; after an earlier failure it still holds the open member.
    ipDocFree(member);
  }
  // One failed member is enough to keep the portfolio from being written.
  if (!rc) {
    // A setting shared by the whole program, switched on for this save and then put back. The 1 is
    // just a non-null value and is not an address to follow.
    void* hf = ipGetCollectionHF();
    ipSetCollectionHF(reinterpret_cast<void*>(1));
    ipDocResetPageCount(doc);
    rc = saveReplacing(path, destinationOf(path, outFolder, 0),
                       [&](const char* file) { return ipDocSaveCollection(file, doc, mark, 0, 0, 0, 1); });
    ipSetCollectionHF(hf);
  }
  ipDocFree(doc);
  ipHFFreeNameLists(lists, counts, n);
  return rc;
}

// Deletes the files on disk as well as freeing their names, so it must not run while the stamp
// files are still needed.
void ipHFFreeNames(char** files, int32_t count) {
  for (int32_t i = 0; files && i < count; i++) {
    if (files[i]) unlink(files[i]);
    free(files[i]);
  }
  free(files);
}

void ipHFFreeNameLists(char*** lists, int32_t* counts, int32_t n) {
  for (int32_t i = 0; lists && i < n; i++) ipHFFreeNames(lists[i], counts ? counts[i] : 0);
  free(lists);
  free(counts);
}

int ipHFApplyToFile(void* runway, const char* path, HFDefinition* defs, int32_t count, const char* outFolder,
                    int mark) {
  IPDoc* doc = ipDocOpen(path);
  if (!doc) return fail(KVO_ERR_OPEN);
  // The portfolio branch takes the document over, hence the direct return without freeing it here.
  if (ipDocIsCollection(doc)) return ipHFApplyToCollection(runway, doc, defs, count, path, outFolder, mark);
  char** files = nullptr;
  int32_t fileCount = 0;
  int rc = ipHFApplyToDoc(runway, &doc, path, defs, count, &files, &fileCount, mark);
  // A document that failed part way is not saved, so the file at path keeps its content.
  if (!rc) {
    rc = ipHFSave(doc, path, outFolder, 0, mark);
    doc = nullptr;
  }
  ipDocFree(doc);
  // Comes after the save, as the stamp files have to be there until the stamped document is
  // written.
  ipHFFreeNames(files, fileCount);
  return rc;
}

// Works through the files in order. A cancel ends the run at once, while another error lets the
// remaining files go on and the first such code is returned at the end. Files already written stay
// written.
int ipHFApply(void* runway, HFDefinition* defs, int32_t count, const char* const* paths, int32_t fileCount,
              const char* outFolder, int mark) {
  if (!defs || count <= 0 || !paths || fileCount <= 0) return fail(KVO_ERR_TYPE_CHECK);
  for (int32_t i = 0; i < count; i++) {
    // Buffers made here remain in the definitions after the run; ipHFDefinitionFree releases them.
    if (!defs[i].usedChars) defs[i].usedChars = kvoBufferCreateX();
    if (!defs[i].fieldChars) defs[i].fieldChars = kvoBufferCreateX();
    if (!defs[i].usedChars || !defs[i].fieldChars) return fail(KVO_ERR_MEMORY);
  }
  // Every file must open before anything changes.
  for (int32_t j = 0; j < fileCount; j++) {
    IPDoc* probe = ipDocOpen(paths[j]);
    if (!probe) return fail(KVO_ERR_OPEN);
    ipDocFree(probe);
  }
  ProgBar* progress = ipGetProgress();
  int first = 0;
  // Reset once per run and not per file, so Bates numbers continue: with a start of 1 and three
  // stamped pages in the first file, the second file begins at 4.
  defs[0].stampCount = 0;
  for (int32_t j = 0; j < fileCount; j++) {
    kvoProgressMessage(progress, 0, ipGStrTranslate("Adding Header/Footer to File %d of %d..."), j + 1, fileCount);
    if (cancelled()) return KVO_ERR_CANCEL;
    kvoProgressSetPercent(progress, static_cast<float>(j), static_cast<float>(fileCount));
    // Each document starts with the characters every document has; Bates numbers run on.
    for (int32_t i = 0; i < count; i++) kvoBufferClear(defs[i].usedChars);
    int rc = ipHFApplyToFile(runway, paths[j], defs, count, outFolder, mark);
    if (rc == KVO_ERR_CANCEL) return rc;
    if (rc && !first) first = rc;
  }
  kvoProgressSetPercent(progress, 1, 1);
  return first;
}
