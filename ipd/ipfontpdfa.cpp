// PDF/A font conversion, document pass.
#include "ipd/ipfontpdfa.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/gstr.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipcidfont.h"
#include "ipd/ipcompress.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipglyph.h"
#include "ipd/ipfontsubset.h"
#include "global/icharconv.h"
#include "ipd/ipfontfix.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/iprawfont.h"
#include "ipd/ipstring.h"
#include "ipd/iptext.h"
#include "ipd/iptruetype.h"
#include "ipd/iptype1.h"
#include "ipd/iptype1ccid.h"
#include "ipd/iptype1cparse.h"
#include "ipd/ipvisual.h"

namespace {

// The font's first descendant as a direct dictionary. Null covers a missing font, a missing or
// empty array and an entry of another type; the error state is cleared, so callers test the
// pointer and not the error code.
IPDict* descendantOf(IPFont* font) {
  IPArray* d = font && font->fontDict ? ipdm::probeQuietArray(font->fontDict, "DescendantFonts") : nullptr;
  IPObj* first = ipArrayGetCount(d) > 0 ? ipArrayGet(d, 0) : nullptr;
  kvoClearError();
  return first && first->type == IP_DICT ? first->u.dict : nullptr;
}

// Null when no values were collected for the entry. The pointer looks straight into the entry's
// buffer, so it is good only as long as the entry is.
const uint16_t* valuesOf(const IPSubsetFontData* e) {
  return e->values ? reinterpret_cast<const uint16_t*>(kvoBufferGetData(e->values)) : nullptr;
}

// An in-memory marker value (private type, never written to the file).
IPObj* marker(IPObj* v) {
  v->type = IP_OPERATOR;
  v->u.ptr = nullptr;
  v->u.i = 1;
  return v;
}

// The pending error code, or the fallback when a call failed without setting one, so that a
// failure is not reported as 0.
int errOr(int fallback) { return kvoErrorCode() ? kvoErrorCode() : fallback; }

// Characters for which a replacement font had no code, added up over calls to
// ipTextMakeFontPDFACompatible on this thread until ipTextPDFALostCharacters resets it.
thread_local int32_t lostCharacters = 0;

// The installed OpenType files of a folder (once per document).
struct OpenTypeList {
  // Full paths, sorted by openTypeList.
  std::vector<std::string> files;
  // Set before the folder is opened, so a folder that cannot be read is not tried again.
  bool listed = false;
  // Filled by replacementFont, which looks here first, and read by pointResourcesAtReplacements to
  // find which resource entries to change. Only successes are entered, so a font without a
  // replacement is tried again on the next request.
  std::vector<std::pair<IPFont*, IPFont*>> made;  // replacements made, by old font
};

// Creates the list on first use. The document holds it as an untyped pointer, which
// ipDocFreeOpenTypeFontList casts back and deletes; null means out of memory.
OpenTypeList* docList(IPDoc* doc) {
  if (!doc->openTypeFonts) doc->openTypeFonts = new (std::nothrow) OpenTypeList();
  return static_cast<OpenTypeList*>(doc->openTypeFonts);
}

std::vector<std::string>* openTypeList(IPDoc* doc, const std::string& folder) {
  OpenTypeList* all = docList(doc);
  if (!all) return nullptr;
  std::vector<std::string>* list = &all->files;
  if (all->listed) return list;
  all->listed = true;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.find(".otf") != std::string::npos) list->push_back(folder + "/" + name);
    }
    closedir(d);
  }
  // readdir gives no particular order; sorting makes the first match in replacementFont the same
  // from run to run.
  std::sort(list->begin(), list->end());
  return list;
}

// The replacement of a font whose program is not embedded: the OpenType twin of a built-in
// program, or the installed file the font was found as, loaded as a Type 0 font over Unicode.
IPFont* replacementFont(IPDoc* doc, IPFont* font, int depth = 0);

// A font the machine stood in with that cannot be loaded again: the document's default font,
// itself replaced when its program is not embedded either. Null when there is none.
IPFont* defaultReplacement(IPDoc* doc, IPFont* font, int depth) {
  // replacementFont and this function call each other. The default font's own replacement runs at
  // depth 1, so a default font that cannot be loaded ends here instead of asking for itself again.
  if (depth > 0) return nullptr;
  IPFont* def = ipDocGetDefaultFont(doc);
  kvoClearError();
  // A font cannot stand in for itself, and without a dictionary the default font could not be
  // named in any resources.
  if (!def || def == font || !def->fontDict) return nullptr;
  if (ipFontIsEmbeddedDict(doc, def->fontDict)) return def;
  ipFontGetRawFont(def);
  kvoClearError();
  return replacementFont(doc, def, depth + 1);
}

// Tries the replacements already made, then the default font when no file path is known, then the
// file itself or its .otf twin. Each success is entered in the list under the old font, so all
// texts of one font share one replacement.
IPFont* replacementFont(IPDoc* doc, IPFont* font, int depth) {
  OpenTypeList* all = docList(doc);
  if (!all) return nullptr;
  for (const auto& m : all->made)
    if (m.first == font) return m.second;
  if (!font->fontFilePath) {
    IPFont* made = defaultReplacement(doc, font, depth);
    if (made) all->made.push_back({font, made});
    return made;
  }
  std::string path = font->fontFilePath;
  // With this value the path names a Type 1 file whose OpenType twin is loaded in its place. For
  // "/f/abc.pfb" the folder is "/f", the name "abc.pfb" becomes "abc.otf", and the listed path
  // "/f/abc.otf" ends with it. Other extensions, compared case-sensitively, give null.
  if (font->keepFontFile == 2) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return nullptr;
    const std::string ext = name.substr(dot);
    if (ext != ".pfb" && ext != ".t1") return nullptr;
    name = name.substr(0, dot) + ".otf";
    std::vector<std::string>* list = openTypeList(doc, folder);
    path.clear();
    for (const std::string& p : list ? *list : std::vector<std::string>())
      if (p.size() >= name.size() && p.compare(p.size() - name.size(), name.size(), name) == 0) {
        path = p;
        break;
      }
    // No twin means no replacement: the default font is not tried on this route.
    if (path.empty()) return nullptr;
  }
  IPFontLoadRequest req{};
  req.doc = doc;
  req.path = path.c_str();
  req.oldFont = font;
  req.convertAnyway = 1;
  req.noCache = 1;
  IPFont* made = ipLoadFontFileFont(&req);
  // Resource entries are pointed at the replacement by object number, so its dictionary must be an
  // object of the document before the font is handed out.
  if (made && made->fontDict && !ipDictGetRef(made->fontDict)) ipDocAddDictObj(doc, made->fontDict);
  // A file found on the machine that cannot be loaded: the default font stands in.
  if (!made && font->keepFontFile != 2) {
    // The failed load's error is dropped, since the default font may still succeed.
    kvoClearError();
    made = defaultReplacement(doc, font, depth);
  }
  if (made) all->made.push_back({font, made});
  return made;
}

// The resource name under which the resource dictionary's Font category holds the font.
const char* fontNameIn(IPDict* resources, IPFont* font) {
  // Returns the key held by the resource entry itself, not a copy. Null when the font is not
  // listed there, which makes ipTextMakeFontPDFACompatible leave the text alone.
  IPDict* fonts = ipdm::probeQuietDict(resources, "Font");
  const uint32_t ref = ipDictGetRef(font->fontDict);
  for (IPDictEntry* e = fonts ? ipDictFirstEntry(fonts) : nullptr; e; e = ipDictNextEntry(e)) {
    // A font dictionary without an object number has ref 0; the last test keeps it from matching
    // an entry whose reference is 0. Such a font is found only as a direct dictionary, by
    // identity.
    if ((e->value.type == IP_REF && e->value.u.ref == ref && ref) ||
        (e->value.type == IP_DICT && e->value.u.dict == font->fontDict))
      return e->key;
  }
  return nullptr;
}


// Points every Font resource naming a replaced font at its replacement, in the Resources of the
// pages (and their ancestors) and of the form XObjects they reach, so the old fonts, which no
// text shows any more, are not written.
void pointResourcesAtReplacements(IPDoc* doc, IPDict* resources, std::vector<const IPDict*>* seen, int depth) {
  // Forms can reach each other in a circle and pages can share resources, so each dictionary is
  // handled once; the depth limit bounds the recursion on long chains as well. The caller passes
  // the same seen list for all pages.
  if (!resources || depth > 32 || std::find(seen->begin(), seen->end(), resources) != seen->end()) return;
  seen->push_back(resources);
  OpenTypeList* all = docList(doc);
  IPDict* fonts = ipdm::probeQuietDict(resources, "Font");
  IPObj v;
  for (IPDictEntry* e = fonts && all ? ipDictFirstEntry(fonts) : nullptr; e; e = ipDictNextEntry(e)) {
    // Direct and referenced fonts both come down to a dictionary pointer, which is compared by
    // identity with the old fonts' dictionaries.
    IPDict* dict = e->value.type == IP_DICT ? e->value.u.dict : nullptr;
    if (e->value.type == IP_REF) dict = ipObjGetDictResolved(doc, &e->value);
    kvoClearError();
    for (const auto& m : all->made)
      if (dict && m.first->fontDict == dict && m.second->fontDict) {
        ipdm::put(fonts, e->key, ipObjSetRef(ipDictGetRef(m.second->fontDict), &v));
        break;
      }
  }
  IPDict* xobjects = ipdm::probeQuietDict(resources, "XObject");
  for (IPDictEntry* e = xobjects ? ipDictFirstEntry(xobjects) : nullptr; e; e = ipDictNextEntry(e)) {
    IPObj* target = e->value.type == IP_REF ? ipDocGetObj(doc, e->value.u.ref) : nullptr;
    IPStream* form = target && target->type == IP_STREAM ? ipObjGetStream(target) : nullptr;
    kvoClearError();
    // Image streams come this way too. They have no Resources, so the call gets null and returns
    // at once.
    if (form && form->dict) pointResourcesAtReplacements(doc, ipdm::probeQuietDict(form->dict, "Resources"), seen, depth + 1);
  }
  kvoClearError();
}


// Whether a width of the font's table differs from the advance of its code's glyph in the
// program (both truncated; zero widths and glyphs without advance are not compared).
bool trueTypeWidthsDisagree(const IPFont* font, RawFontStruct* raw) {
  for (uint16_t i = 0; font->widths && i < font->widthsCount; i++) {
    const IPFontWidth& w = font->widths[i];
    // A zero width, a code the cmap does not reach (glyph 0 or less) and a glyph number beyond the
    // program say nothing about a mismatch and are passed over. For the rest a width of 500.9 and
    // an advance of 500.2 both become 500 and agree.
    if (w.width == 0) continue;
    const int32_t glyph = ipTTCmapLookup(&raw->tt, static_cast<uint32_t>(w.code));
    if (glyph <= 0 || glyph >= raw->tt.numGlyphs) continue;
    const int32_t advance = static_cast<int32_t>(ipTTAdvance(&raw->tt, glyph));
    if (advance != 0 && advance != static_cast<int32_t>(w.width)) return true;
  }
  return false;
}

// Writes the TrueType program again through the subsetter (whole font, PDF/A, new font kept):
// the new program and its widths take the old ones' places. 0 or the error.
int reembedTrueType(IPDoc* doc, IPFont* font) {
  // Only the new program is taken over: the font keeps its dictionary, and its descriptor's
  // FontFile2 is pointed at the new stream. The widths are then rebuilt entry by entry.
  IPSubsetFontData* entry = ipSubSetFontDataCreate(1, 1);
  if (!entry) return errOr(KVO_ERR_MEMORY);
  entry->font = font;
  entry->wholeFont = 1;
  entry->pdfa = 1;
  entry->keepResult = 1;
  int rc = ipSubsetFont(doc, entry, 0, 0);
  // The result has to be read before the entry is freed on the next line.
  IPFont* made = entry->result;
  ipSubSetFontDataFree(entry, 1);
  // A run that succeeds without producing a font returns 0 and leaves the old program and widths
  // in place.
  if (rc || !made || !made->fontDict) return rc;
  // The new program (of the new font or of its descendant).
  IPDict* oldFd = ipdm::probeQuietDict(font->fontDict, "FontDescriptor");
  IPStream* program = ipFontDictGetProgram(doc, made->fontDict);
  kvoClearError();
  // Object number 0 means there is no stream to refer to; the old FontFile2 then stays.
  const uint32_t programRef = program && program->dict ? ipDictGetRef(program->dict) : 0;
  if (oldFd && programRef && (rc = ipdm::putRef(oldFd, "FontFile2", programRef)) != 0) return rc;
  // The widths follow the program: each code's glyph advance where the cmap reaches a glyph.
  RawFontStruct* raw = font->rawFont;
  IPArray* old = ipdm::probeQuietArray(font->fontDict, "Widths");
  IPObj* first = ipdm::probeQuiet(font->fontDict, "FirstChar");
  kvoClearError();
  if (!raw || !old || !first || first->type != IP_INT) return 0;
  IPArray* fresh = ipArrayCreate(doc, 0);
  if (!fresh) return errOr(KVO_ERR_MEMORY);
  IPObj v;
  // Entry i belongs to code FirstChar + i: with FirstChar 32, entry 33 is code 65. The new array
  // has as many entries as the old one, so FirstChar and LastChar stay valid.
  for (int32_t i = 0; i < ipArrayGetCount(old); i++) {
    IPObj* w = ipArrayGet(old, i);
    const int32_t glyph = ipTTCmapLookup(&raw->tt, static_cast<uint32_t>(first->u.i + i));
    const int32_t advance = glyph > 0 && glyph < raw->tt.numGlyphs ? static_cast<int32_t>(ipTTAdvance(&raw->tt, glyph)) : 0;
    // Without a usable advance the old width is kept, and a missing entry becomes 0, so that no
    // later width moves to another code.
    if ((rc = ipArrayAppend(fresh, advance ? ipObjSetInt(advance, &v) : w ? w : ipObjSetInt(0, &v))) != 0) return rc;
  }
  if ((rc = ipdm::putArray(font->fontDict, "Widths", fresh)) != 0) return rc;
  kvoClearError();
  return 0;
}

// The W repair of a CFF-based CID font: the program's advances (1000 units per em) by CID
// against the font's W and DW; when they disagree, W and DW are written from the program and
// the font dictionary gets "WidthsUpdated". A space the program gives no advance but W does
// makes that width the default, and the program is converted again with it. 0 or the error.
int repairCIDCFFWidths(IPDoc* doc, IPFont* font, RawFontStruct* raw) {
  // Works in steps: measure the program by CID, choose the default width, compare with W and DW,
  // and only on a mismatch convert and write.
  IPDict* cid = descendantOf(font);
  // The marker keeps a font shown by many texts from being rewritten each time. It is set only
  // after a rewrite, so a font whose widths agree is measured again on the next call.
  if (ipdm::probeRaw(font->fontDict, "WidthsUpdated") || raw->kind != IP_RAW_CIDCFF || !raw->program || !cid) {
    kvoClearError();
    return 0;
  }
  FontProgram* prog = raw->program;
  const float scale = ipFontUnitScale(raw);
  // Indexed by CID, not by glyph. Gaps are filled with 0, which below means that the program gives
  // no advance.
  std::vector<int32_t> program;
  IPFontPath* rec = ipFontPathCreate(nullptr, nullptr);
  if (!rec) return errOr(KVO_ERR_MEMORY);
  for (int32_t g = 0; g < prog->glyphCount; g++) {
    // In a program that is not CID-keyed the glyph number serves as the CID.
    const int32_t c = prog->cidKeyed ? prog->charStrings[g].cid : g;
    if (c < 0 || c > 0xFFFF) continue;
    // The outline is drawn only for the advance it leaves in the recorder. A glyph that fails
    // keeps width 0 and does not stop the repair.
    if (ipFontGlyphOutline(raw, rec, g) != 0) {
      kvoClearError();
      continue;
    }
    if (static_cast<size_t>(c) >= program.size()) program.resize(static_cast<size_t>(c) + 1, 0);
    // With a scale of 0.5 an advance of 1000 becomes 500.
    program[static_cast<size_t>(c)] = static_cast<int32_t>(std::lround(rec->advX * scale));
  }
  ipFontPathFree(rec);
  // The comparison starts at CID 1, so a program with nothing above CID 0 has nothing to compare.
  if (program.size() < 2) return 0;
  // 3. The default width.
  int32_t dw = static_cast<int32_t>(std::lround(font->defaultWidth));
  // When the font has no code for the space, the present default width is kept and no conversion
  // is asked for.
  const int32_t space = ipFontMapCharToGlyph(font, 0x20, 0);
  kvoClearError();
  bool convert = false;
  if (space >= 0) {
    const uint32_t spaceCid = ipCIDFontCIDOfCode(font, static_cast<uint32_t>(space));
    const int32_t programSpace = spaceCid < program.size() ? program[spaceCid] : 0;
    // A negative result means that W does not list the CID, as opposed to listing it with width 0.
    const float listed = ipCIDFontWidthOfCID(font, spaceCid, nullptr);
    // If the program knows the space's advance, or W is silent about it, the default comes from
    // the private dictionary that governs the space's glyph (glyph 0 if there is none), provided
    // it is positive.
    if (programSpace > 0 || listed < 0) {
      const int32_t g = ipCFFGlyphForCID(raw, static_cast<int32_t>(spaceCid));
      const FontPrivate* priv = ipType1cGlyphPrivate(prog, g >= 0 ? g : 0);
      if (priv && priv->defaultWidthX > 0) dw = static_cast<int32_t>(std::lround(priv->defaultWidthX * scale));
    } else {
      // The program gives 0 and W lists a width: with 250 listed, 250 becomes the default and the
      // program is to be converted with it.
      dw = static_cast<int32_t>(std::lround(listed));
      convert = true;
    }
  }
  // 4. CIDs 1 and up: a width W lists that the program lacks, or two widths apart.
  bool disagree = false;
  // A CID that W leaves out counts with the default width. With a default of 1000 and a program
  // advance of 500 the difference is 500, a mismatch; 500.4 against 500 differs by less than 1 and
  // passes. The first mismatch ends the loop.
  for (size_t c = 1; c < program.size() && !disagree; c++) {
    const float listed = ipCIDFontWidthOfCID(font, static_cast<uint32_t>(c), nullptr);
    if (program[c] == 0) disagree = listed > 0;
    else disagree = std::fabs((listed < 0 ? font->defaultWidth : listed) - static_cast<float>(program[c])) >= 1;
  }
  kvoClearError();
  // Choosing another default width above has no effect by itself; nothing is written unless a
  // width disagrees.
  if (!disagree) return 0;
  if (convert) {
    IPDict* fd = ipdm::probeQuietDict(cid, "FontDescriptor");
    IPObj* file = fd ? ipdm::probeRaw(fd, "FontFile3") : nullptr;
    IPObj* target = file && file->type == IP_REF ? ipDocGetObj(doc, file->u.ref) : file;
    IPStream* source = target && target->type == IP_STREAM ? ipObjGetStream(target) : nullptr;
    IPStream* made = source ? ipFontConvertToType1CID(doc, font, source, nullptr, nullptr, nullptr, nullptr, nullptr, 0, dw)
                            : nullptr;
    // A conversion that yields no stream is not an error: the old FontFile3 stays and the widths
    // are written all the same.
    const uint32_t ref = made && made->dict ? ipDictGetRef(made->dict) : 0;
    if (ref) {
      if (int rc = ipdm::putRef(fd, "FontFile3", ref)) return rc;
    }
    kvoClearError();
  }
  if (int rc = ipCIDFontWriteWidths(doc, cid, program.data(), static_cast<int32_t>(program.size()), dw)) return rc;
  font->cidWidthCount = 0;  // the font's widths read again from the new W
  ipCIDFontReadWidths(doc, font);
  IPObj v;
  // Set last, so that a write that failed above is tried again on the next call.
  return ipdm::put(font->fontDict, "WidthsUpdated", marker(&v));
}

}  // namespace

// Returns the count as it stood before the reset, and only that of the calling thread.
int32_t ipTextPDFALostCharacters(bool reset) {
  const int32_t n = lostCharacters;
  if (reset) lostCharacters = 0;
  return n;
}

// Frees the path list and the table of replacements, not the fonts in it. The pointer is cleared,
// so a later request starts a new list.
void ipDocFreeOpenTypeFontList(IPDoc* doc) {
  if (!doc) return;
  delete static_cast<OpenTypeList*>(doc->openTypeFonts);
  doc->openTypeFonts = nullptr;
}

// Repairs a font whose program is in the file, by kind: Type 1 fonts get a CharSet, symbolic
// TrueType fonts lose their Encoding and may be written again, CFF-based CID fonts have their
// widths checked. Other kinds are left as they are and return 0.
int makeEmbeddedFontPDFACompatible(IPPage* page, IPVis* text, RawFontStruct* raw) {
  if (!page || !text || !raw || text->type != IP_VIS_TEXT || !text->u.text.font) {
    IP_ERR(KVO_ERR_INVALID_ARG, "arguments missing for makeEmbeddedFontPDFACompatible");
    return KVO_ERR_INVALID_ARG;
  }
  IPDoc* doc = ipPageGetDoc(page);
  IPFont* font = text->u.text.font;
  IPDict* fd = ipdm::probeQuietDict(font->fontDict, "FontDescriptor");
  kvoClearError();
  IPObj v;
  if ((raw->kind == IP_RAW_TYPE1 || raw->kind == IP_RAW_TYPE1C) && raw->program && fd) {
    // The marker limits this to once per descriptor; an existing CharSet is replaced the first
    // time.
    if (ipdm::probeRaw(fd, "CharsetUpdated")) return 0;
    std::string names;
    // Each name gets a leading slash, so glyphs A and B give "/A/B". Here .notdef is listed if the
    // program has it, unlike in ipFontWriteCharSet.
    for (int32_t g = 0; g < raw->program->glyphCount; g++) {
      const char* name = raw->program->charStrings[g].name;
      if (!name) continue;
      names += '/';
      names += name;
    }
    IPSTRING* s = ipStringCreate(ipDocGetObjArena(doc), names.data(), static_cast<uint32_t>(names.size()));
    if (!s) return errOr(KVO_ERR_MEMORY);
    if (int rc = ipdm::put(fd, "CharSet", ipObjSetString(s, &v))) return rc;
    return ipdm::put(fd, "CharsetUpdated", marker(&v));
  }
  if (raw->kind == IP_RAW_TRUETYPE) {
    // The second call may set the symbolic flag as a side effect, judging by the Encoding. It has
    // to run before the Encoding is removed below; afterwards the flag alone answers.
    if (ipFontHasSymbolicFlag(font) || ipFontCheckSymbolicFlag(doc, font, 1)) {
      // A program that has already been subset is not written again. Otherwise more than one cmap,
      // or widths that do not match the glyphs, cause a rewrite.
      if (!font->subsetDone && (raw->tt.cmapCount > 1 || trueTypeWidthsDisagree(font, raw))) {
        if (int rc = reembedTrueType(doc, font)) return rc;
      }
      ipdm::remove(font->fontDict, "Encoding");
    }
    kvoClearError();
  }
  if (raw->kind == IP_RAW_CIDCFF) return repairCIDCFFWidths(doc, font, raw);
  return 0;
}

// Repairs an embedded font in place; otherwise gives the text a replacement font and translates
// its character codes. When appearance resources are passed, only a font listed in them is
// handled.
int ipTextMakeFontPDFACompatible(IPPage* page, IPVis* text, IPDict* field, IPDict* apResources) {
  if (!page || !text || text->type != IP_VIS_TEXT || !text->u.text.font) return 0;
  IPDoc* doc = ipPageGetDoc(page);
  IPFont* font = text->u.text.font;
  const char* base = ipdm::probeName(font->fontDict, "BaseFont");
  kvoClearError();
  if (base && strcmp(base, "EditControl") == 0) return 0;
  RawFontStruct* raw = font->rawFont ? font->rawFont : ipFontGetRawFont(font);
  if (!raw) return errOr(KVO_ERR_NOT_EXIST);
  const char* resourceName = nullptr;
  if (apResources) {
    resourceName = fontNameIn(apResources, font);
    if (!resourceName) return 0;
  }
  // A program of the file is repaired; one the machine stands in with is replaced.
  if (ipFontIsEmbeddedDict(doc, font->fontDict)) return makeEmbeddedFontPDFACompatible(page, text, raw);
  // From here on the font has no embedded program. The old font object is not changed; the text,
  // and the resources if given, move to the replacement.
  kvoClearError();
  IPFont* made = replacementFont(doc, font);
  if (!made) {
    kvoClearError();
    IP_ERR(50, "unable to unembed font for PDF/A conversion");
    return 50;
  }
  const bool cid = (made->kind & IP_FONT_CID_MASK) != 0;
  IPObj v;
  if (apResources && resourceName) {
    IPDict* fonts = ipdm::probeQuietDict(apResources, "Font");
    // The resource name stays the same, so content that selects the font by this name reaches the
    // replacement.
    if (fonts) ipdm::put(fonts, resourceName, ipObjSetRef(ipDictGetRef(made->fontDict), &v));
    ipdm::remove(made->fontDict, "OffDisc");
    if (cid && field) ipdm::put(field, "RewriteAppearance", marker(&v));
  }
  // The characters as Unicode, each the replacement's code for it.
  CodeString* unicode = ipTextGetUnicode(doc, text, nullptr);
  IPText& t = text->u.text;
  // Codes and Unicode values are paired by index, so they are translated only when both strings
  // have the same length.
  if (unicode && t.codes && unicode->count == t.codes->count) {
    // The translation works on a copy in the page's arena; the old codes stay readable through
    // t.codes until the copy takes their place.
    CodeString* codes = ipCodeStringFromEntries(page->textArena, t.codes->chars, t.codes->count);
    if (!codes) {
      free(unicode);
      return errOr(KVO_ERR_MEMORY);
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < codes->count; i++) {
      CodeChar c = codes->chars[i];
      const uint32_t u = unicode->chars[i].unicode;
      uint32_t code = u;
      // The code 0xE001 is carried over without a lookup. A lookup that returns 0xE001 is not
      // taken as a code either; the Unicode value stands in its place.
      if (t.codes->chars[i].code != 0xE001) {
        const int32_t mapped = ipFontMapCharToGlyph(made, u, 0);
        kvoClearError();
        if (mapped >= 0 && mapped != 0xE001) code = static_cast<uint32_t>(mapped);
        else if (mapped < 0) {
          // No code in the replacement: the character is counted as lost. Below 0x20 it is dropped
          // as well, so a tab disappears, while 0x4E00 stays with 0x4E00 as its code.
          lostCharacters++;
          if (u < 0x20) continue;
        }
      } else {
        code = 0xE001;
      }
      c.code = static_cast<uint16_t>(code);
      c.unicode = static_cast<uint16_t>(code);
      // Closes the gaps left by dropped characters in place. kept never exceeds i, so no character
      // is overwritten before it has been read.
      codes->chars[kept++] = c;
    }
    codes->count = kept;
    t.codes = codes;
  }
  free(unicode);
  t.font = made;
  t.flags = static_cast<uint16_t>(t.flags & ~IP_TEXT_RAW_CODES);
  if (cid) t.flags |= 0x100;
  // The edit mark on the page is what ipDocMakeFontsPDFACompatible later preserves when parsing
  // would reset it.
  ipFormMarkModified(text);
  ipPageSetModified(page);
  kvoClearError();
  return 0;
}

bool ipFontHasSymbolicFlag(IPFont* font) {
  IPDict* fd = font && font->fontDict ? ipdm::probeQuietDict(font->fontDict, "FontDescriptor") : nullptr;
  IPObj* flags = fd ? ipdm::probeQuiet(fd, "Flags") : nullptr;
  // Bit value 4 of the descriptor's Flags is the PDF Symbolic flag. A missing or non-integer Flags
  // entry counts as not symbolic.
  return flags && flags->type == IP_INT && (flags->u.i & 4);
}

// With make set, a font that has a descriptor and an Encoding with Differences is turned into a
// symbolic one; with make 0 the function only tests.
bool ipFontCheckSymbolicFlag(IPDoc* doc, IPFont* font, int make) {
  (void)doc;
  if (ipFontHasSymbolicFlag(font)) return true;
  if (!make || !font || !font->fontDict) return false;
  IPObj* enc = ipdm::probeQuiet(font->fontDict, "Encoding");
  IPDict* fd = ipdm::probeQuietDict(font->fontDict, "FontDescriptor");
  if (!fd || !enc || enc->type != IP_DICT || !ipdm::probeQuiet(enc->u.dict, "Differences")) return false;
  IPObj* flags = ipdm::probeQuiet(fd, "Flags");
  const int32_t old = flags && flags->type == IP_INT ? flags->u.i : 0;
  // Symbolic (4) and Nonsymbolic (32) exclude each other, so one is cleared as the other is set:
  // 34 becomes 6, and a missing Flags entry becomes 4.
  ipdm::putInt(fd, "Flags", (old & ~32) | 4);
  return true;
}

int ipCIDFontAddCIDSetStreamToDescriptor(IPDoc* doc, IPFont* font, const uint8_t* bytes, size_t length) {
  IPDict* desc = descendantOf(font);
  IPDict* fd = desc ? ipdm::probeQuietDict(desc, "FontDescriptor") : nullptr;
  // Without a descriptor there is nowhere to put the set; the result is the pending error code, or
  // 0 if there is none.
  if (!fd) return kvoErrorCode();
  char path[512];
  IPStream* stream = ipCompressData(doc, bytes, length, path, nullptr, "ipCIDFontAddCIDSetStreamToDescriptor");
  // The temporary file is handed to the document before the stream is checked, so it is registered
  // even when compression failed.
  if (path[0]) ipDocAddTempFile(doc, path);
  if (!stream) {
    if (!kvoErrorCode()) IP_ERR(KVO_ERR_OPEN, "ipCIDFontAddCIDSetStreamToDescriptor");
    return errOr(KVO_ERR_OPEN);
  }
  return ipdm::putRef(fd, "CIDSet", ipDictGetRef(ipStreamGetDict(stream)));
}

int ipFontAddCIDSet(IPDoc* doc, IPSubsetFontData* record) {
  if (!record || !record->font) return 0;
  IPFont* font = record->font;
  RawFontStruct* raw = font->rawFont ? font->rawFont : ipFontGetRawFont(font);
  kvoClearError();
  // The CIDs the program holds: a CIDSet names every glyph the embedded program has, not only
  // the ones the pages show.
  std::vector<uint32_t> cids;
  if (raw && raw->kind == IP_RAW_CIDTRUETYPE && raw->tt.numGlyphs > 0) {
    // With an identity mapping the glyph numbers are the CIDs. A font with neither identity nor a
    // map adds nothing here and falls back to the collected values below.
    if (ipCIDFontIsIdentity(font) && !font->cidToGid) {
      for (int32_t g = 0; g < raw->tt.numGlyphs; g++) cids.push_back(static_cast<uint32_t>(g));
    } else if (font->cidToGid) {
      // CID 0 is entered without a test, because the loop takes glyph 0 as "not mapped" and would
      // leave it out.
      cids.push_back(0);
      for (int32_t c = 1; c < font->cidToGidCount; c++)
        if (font->cidToGid[c] && font->cidToGid[c] < raw->tt.numGlyphs) cids.push_back(static_cast<uint32_t>(c));
    }
  } else if (raw && raw->kind == IP_RAW_CIDCFF && raw->program) {
    for (int32_t g = 0; g < raw->program->glyphCount; g++)
      if (raw->program->charStrings[g].cid >= 0) cids.push_back(static_cast<uint32_t>(raw->program->charStrings[g].cid));
  }
  // Fallback when the program gave no CIDs: the values collected from the pages.
  if (cids.empty())
    for (int32_t i = 0; i < record->valueCount; i++) cids.push_back(valuesOf(record)[i]);
  if (cids.empty()) return 0;
  const uint32_t largest = *std::max_element(cids.begin(), cids.end());
  // One bit for each CID from 0 to the largest: with 17 as the largest, 17 / 8 + 1 = 3 bytes.
  std::vector<uint8_t> bits(largest / 8 + 1, 0);
  // The high bit of a byte is its lowest CID: CID 10 sets 0x80 >> 2 = 0x20 in byte 1.
  for (uint32_t c : cids) bits[c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
  return ipCIDFontAddCIDSetStreamToDescriptor(doc, font, bits.data(), bits.size());
}

// Writes the CharSet without .notdef and without a marker, so each call writes it again. Fonts
// that are not Type 1, or have no descriptor, return 0 untouched.
int ipFontWriteCharSet(IPDoc* doc, IPFont* font) {
  RawFontStruct* raw = font ? (font->rawFont ? font->rawFont : ipFontGetRawFont(font)) : nullptr;
  kvoClearError();
  if (!raw || (raw->kind != IP_RAW_TYPE1 && raw->kind != IP_RAW_TYPE1C) || !raw->program) return 0;
  IPDict* fd = ipdm::probeQuietDict(font->fontDict, "FontDescriptor");
  if (!fd) return 0;
  std::string text;
  for (int32_t g = 0; g < raw->program->glyphCount; g++) {
    const char* name = raw->program->charStrings[g].name;
    if (!name || !strcmp(name, ".notdef")) continue;
    text += '/';
    text += name;
  }
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(doc), text.data(), static_cast<uint32_t>(text.size()));
  if (!s) return errOr(KVO_ERR_MEMORY);
  IPObj v;
  return ipdm::put(fd, "CharSet", ipObjSetString(s, &v));
}

// Collects the fonts the pages' texts show, sorts them into one entry per font, gathers the values
// used, then repairs font after font until one fails.
int ipDocMakeFontsPDFACompatible(IPDoc* doc) {
  if (!doc) return 0;
  ProgBar* progress = ipGetProgress();
  kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("converting document fonts to PDF/A"));
  struct Record {
    // A record holds only the font, the page number and the kind of work, no page objects, so each
    // page can be released once it has been scanned.
    IPFont* font;
    int32_t page;
    uint8_t simple, hasMap, cid, complete;
  };
  std::vector<Record> records;
  const int32_t pages = ipDocGetPageCount(doc);
  // Read directly rather than through docList, so a document without replacements does not get an
  // empty list.
  const OpenTypeList* replaced = static_cast<const OpenTypeList*>(doc->openTypeFonts);
  std::vector<const IPDict*> seen;
  for (int32_t p = 0; p < pages; p++) {
    IPPage* page = ipDocGetPage(doc, p);
    if (!page) return errOr(KVO_ERR_NOT_EXIST);
    if (replaced && !replaced->made.empty()) {
      // Resources can be inherited, so the walk follows Parent up the page tree. The shared seen
      // list keeps common ancestors from being handled once per page.
      for (IPDict* d = page->dict; d; d = ipdm::probeQuietDict(d, "Parent"))
        pointResourcesAtReplacements(doc, ipdm::probeQuietDict(d, "Resources"), &seen, 0);
      kvoClearError();
    }
    int code = 0;
    IPFont* last = nullptr;
    // Parsing resets the edit count, which a modified page keeps.
    const int was = ipPageIsModified(page);
    IPVis* first = ipPageGetFirstVisObject(page, &code);
    if (was && !ipPageIsModified(page)) ipPageSetModCount(page, was);
    for (IPVis* v = first; v; v = ipVisNextInOrder(v)) {
      IPFont* font = v->type == IP_VIS_TEXT ? v->u.text.font : nullptr;
      // Skips only runs of texts in the same font. A font that returns after another one is
      // recorded again; the sort below brings its records together.
      if (!font || font == last || !font->fontDict) continue;
      last = font;
      RawFontStruct* raw = ipFontGetRawFont(font);
      kvoClearError();
      if (!raw) continue;
      Record r{font, p, 0, 0, 0, 0};
      if (raw->kind == IP_RAW_TYPE1 || raw->kind == IP_RAW_TYPE1C) {
        IPDict* fd = ipdm::probeQuietDict(font->fontDict, "FontDescriptor");
        const int numbered = ipFontNumberedNames(raw);
        // These two results ask for the whole program to be written again, even if a CharSet
        // exists. Other Type 1 fonts are recorded only when their descriptor lacks a CharSet.
        if (numbered == 1 || numbered == 4) r = {font, p, 1, 1, 0, 1};
        else if (fd && !ipdm::probeQuiet(fd, "CharSet")) r = {font, p, 1, 1, 0, 0};
        else continue;
      } else if ((raw->kind == IP_RAW_CIDCFF || raw->kind == IP_RAW_CIDTRUETYPE) && descendantOf(font)) {
        IPObj* map = ipdm::probeQuiet(descendantOf(font), "CIDToGIDMap");
        r = {font, p, 0, static_cast<uint8_t>(map && (map->type == IP_STREAM || map->type == IP_NAME)), 1, 0};
      } else {
        continue;
      }
      records.push_back(r);
    }
    ipPageRelease(page);
  }
  kvoClearError();
  auto nameOf = [](IPFont* f) {
    const char* n = ipdm::probeName(f->fontDict, "BaseFont");
    std::string s = n ? std::string(n).substr(0, 100) : "";
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // The grouping below needs all records of a font next to each other. Fonts sharing a name are
  // told apart by address, so their records do not mix.
  std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
    const std::string x = nameOf(a.font), y = nameOf(b.font);
    return x != y ? x < y : a.font < b.font;
  });
  std::vector<size_t> firsts;
  for (size_t i = 0; i < records.size(); i++)
    if (i == 0 || records[i].font != records[i - 1].font) firsts.push_back(i);
  if (firsts.empty()) {
    kvoProgressMessage(progress, 0, "%hs", "");
    return 0;
  }
  IPSubsetFontData* e = ipSubSetFontDataCreate(pages, static_cast<int32_t>(firsts.size()));
  if (!e) return errOr(KVO_ERR_MEMORY);
  for (size_t k = 0; k < firsts.size(); k++) {
    // The kind of work is taken from the font's first record; all its records together mark the
    // pages that show it.
    const Record& r = records[firsts[k]];
    e[k].font = r.font;
    e[k].pdfaSimple = r.simple;
    e[k].pdfaHasMap = r.hasMap;
    e[k].pdfaCID = r.cid;
    e[k].pdfaComplete = r.complete;
    for (size_t i = firsts[k]; i < records.size() && records[i].font == r.font; i++) e[k].pages[records[i].page] = 1;
  }
  const int32_t count = static_cast<int32_t>(firsts.size());
  int rc = 0;
  if (ipDocCollectSubsetValues(doc, count, e, nullptr) == 0) {
    for (int32_t k = 0; k < count && rc == 0; k++) {
      kvoProgressMessage(progress, 0, ipGStrTranslate("converting document font %d to PDF/A"), k + 1);
      uint16_t* v = e[k].values ? reinterpret_cast<uint16_t*>(kvoBufferGetData(e[k].values)) : nullptr;
      if (v) std::sort(v, v + e[k].valueCount);
      if (e[k].pdfaCID) {
        rc = ipFontAddCIDSet(doc, &e[k]);
        // An existing stream or name is kept; only a missing or otherwise typed map is set to
        // Identity.
        if (rc == 0 && !e[k].pdfaHasMap) rc = ipdm::putName(descendantOf(e[k].font), "CIDToGIDMap", "Identity");
      }
      if (rc == 0 && e[k].pdfaComplete) {
        e[k].pdfa = 1;
        e[k].wholeFont = 1;
        // No new font is asked back here, unlike in reembedTrueType.
        e[k].keepResult = 0;
        rc = ipSubsetFont(doc, &e[k], 0, 0);
      }
      if (rc == 0 && e[k].pdfaSimple) rc = ipFontWriteCharSet(doc, e[k].font);
    }
  }
  // Clears leftover errors from the probes; a failure is still reported through rc.
  kvoClearError();
  ipSubSetFontDataFree(e, count);
  kvoProgressMessage(progress, 0, "%hs", "");
  return rc;
}
