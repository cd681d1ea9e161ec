// FreeType glyph outlines as path objects, blank-glyph tests, and the page conversion of
// relative glyph outlines.
#include "ipd/ipfreetypeoutline.h"
#include "ipd/iptextops.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfreetype.h"
#include "ipd/ipglyph.h"
#include "ipd/ippath.h"
#include "ipd/iprawfont.h"
#include "ipd/iptext.h"
#include "ipd/iptype1.h"
#include "ipd/iptype1cparse.h"
#include "ipd/iptype3.h"
#include "ipd/ipvisual.h"

namespace {

// Turns glyphs into path objects and answers whether a character's glyph draws anything. A request
// carries code, position and scale; the lookup by code, then by glyph name, fills in the glyph
// index, and the shared loader puts the glyph in the face's slot, records its advance and converts
// the outline into nodes allocated from the caller's chain. The yes/no questions take the same
// route with no chain, so they build no path, and their results are kept in caches on the font.
// Separately, the last function rewrites relative glyph paths into positioned ones, in place.
IPFont* fontOf(const IPVis* text) { return text && text->type == IP_VIS_TEXT ? text->u.text.font : nullptr; }

// Builds a node list in a chain.
struct NodeList {
  KVOChain* chain;
  IPPathNode* head = nullptr;
  IPPathNode* tail = nullptr;
  // Once an allocation fails, later adds do nothing, so callers can build a whole outline and test
  // this once at the end.
  bool failed = false;
  void add(int kind, const float* v, int count) {
    if (failed) return;
    // The node is cut to its value count, with room for at least one float; v must not be read
    // beyond the count kept in the header.
    const size_t bytes = offsetof(IPPathNode, v) + sizeof(float) * static_cast<size_t>(count > 0 ? count : 1);
    auto* n = static_cast<IPPathNode*>(kvoChainAlloc(chain, bytes));
    if (!n) {
      failed = true;
      return;
    }
    // The kind sits in the top 8 bits and the value count in the low 24, so a curve's header is
    // its kind shifted left by 24, or'ed with 6.
    n->header = static_cast<uint32_t>(kind) << 24 | static_cast<uint32_t>(count);
    n->next = nullptr;
    for (int i = 0; i < count; i++) n->v[i] = v[i];
    if (tail) tail->next = n;
    else head = n;
    tail = n;
  }
};

// Outline contours to absolute nodes.
void convertOutline(const FT_Outline& o, const IPMatrix& m, float unit, NodeList* list) {
  auto pt = [&](int i, float* x, float* y) {
    ipMatrixTransformPoint(x, y, static_cast<float>(o.points[i].x) / unit, &m, static_cast<float>(o.points[i].y) / unit);
  };
  int first = 0;
  for (int c = 0; c < o.n_contours; c++) {
    const int last = o.contours[c];
    // contours[c] is the index of a contour's last point, so it must not run backwards or pass the
    // point array; the first bad entry ends the conversion and keeps the nodes made so far.
    if (last < first || last >= o.n_points) break;
    const int n = last - first + 1;
    if (n <= 1) {
      first = last + 1;
      continue;
    }
    auto on = [&](int i) { return (o.tags[i] & 1) != 0; };
    auto cubic = [&](int i) { return (o.tags[i] & 3) == 2; };
    float sx, sy;
    int from = first, to = last;
    // A contour may begin off the curve. The start is then its last point if that is on the curve,
    // and is taken out of the loop's range; otherwise it is the midpoint of the first and last
    // points, and both stay in the range as control points.
    if (on(first)) {
      pt(first, &sx, &sy);
      from = first + 1;
    } else if (on(last)) {
      pt(last, &sx, &sy);
      to = last - 1;
    } else {
      float ax, ay, bx, by;
      pt(first, &ax, &ay);
      pt(last, &bx, &by);
      sx = (ax + bx) / 2, sy = (ay + by) / 2;
    }
    float v[6] = {sx, sy};
    list->add(IP_PATH_NODE_MOVE, v, 2);
    float cx = sx, cy = sy;
    for (int i = from; i <= to;) {
      if (on(i)) {
        pt(i, &v[0], &v[1]);
        list->add(IP_PATH_NODE_LINE, v, 2);
        cx = v[0], cy = v[1];
        i++;
      } else if (cubic(i)) {
        pt(i, &v[0], &v[1]);
        // A cubic takes two controls and an end point. Where the contour runs out, the missing
        // points are replaced by the start point, which closes the curve.
        if (i + 1 <= to) pt(i + 1, &v[2], &v[3]);
        else v[2] = sx, v[3] = sy;
        if (i + 2 <= to) pt(i + 2, &v[4], &v[5]);
        else v[4] = sx, v[5] = sy;
        list->add(IP_PATH_NODE_CURVE, v, 6);
        cx = v[4], cy = v[5];
        i += 3;
      } else {
        // A run of conic points with implied on-curve midpoints.
        float qx, qy;
        pt(i, &qx, &qy);
        float ex, ey;
        int next = i + 1;
        if (next > to) {
          ex = sx, ey = sy;
        } else if (on(next)) {
          pt(next, &ex, &ey);
          next++;
        } else {
          float nx, ny;
          pt(next, &nx, &ny);
          // Two conic points in a row imply an on-curve point halfway: controls (10,20) and
          // (30,20) end this segment at (20,20). next is not advanced here, so the second control
          // opens the following segment.
          ex = (qx + nx) / 2, ey = (qy + ny) / 2;
        }
        v[0] = qx, v[1] = qy, v[2] = ex, v[3] = ey;
        list->add(IP_PATH_NODE_TWO, v, 4);
        cx = ex, cy = ey;
        i = next;
      }
    }
    // Exact comparison works because segments that wrap round copy sx and sy unchanged. A contour
    // ending elsewhere gets a line back to its start; no close node is added.
    if (cx != sx || cy != sy) {
      v[0] = sx, v[1] = sy;
      list->add(IP_PATH_NODE_LINE, v, 2);
    }
    first = last + 1;
  }
}

// A close node (no values) in the chain, followed by next.
IPPathNode* closeNode(KVOChain* chain, IPPathNode* next) {
  auto* close = static_cast<IPPathNode*>(kvoChainAlloc(chain, offsetof(IPPathNode, v) + sizeof(float)));
  if (!close) return nullptr;
  close->header = static_cast<uint32_t>(IP_PATH_NODE_CLOSE) << 24;
  close->next = next;
  return close;
}

}  // namespace

// Converts the outline now in the face's glyph slot, so the glyph must be loaded first and no
// other loaded in between. Null when there are no nodes or memory runs out. The path and its nodes
// belong to the chain.
IPVis* ipFTOutlineToPath(void* f, const IPVis* text, const IPGlyphRequest* req, IPFont* font, KVOChain* chain) {
  FT_Face face = static_cast<FT_Face>(f);
  if (!face || !face->glyph || !req || !chain) return nullptr;
  IPMatrix m;
  // Tricky faces are loaded scaled, so their points are in 1/64 pixel units: 640 at scale 2
  // becomes 5. The font and text matrices are not applied to them.
  if (face->face_flags & FT_FACE_FLAG_TRICKY) {
    ipMatrixSetIdentity(&m);
    const float s = req->scale ? req->scale : 1.0f;
    m.a = m.d = 1.0f / 64.0f / s;
  } else {
    IPMatrix tm;
    if (text && text->type == IP_VIS_TEXT) tm = text->u.text.matrix;
    else ipMatrixSetIdentity(&tm);
    // Only the linear parts of both matrices are used; the position comes from the request, added
    // after the product.
    tm.e = tm.f = 0;
    IPMatrix fm = font ? font->fontMatrix : IPMatrix{0.001f, 0, 0, 0.001f, 0, 0};
    fm.e = fm.f = 0;
    ipMatrixConcat(&m, &fm, &tm);
  }
  m.e += req->x;
  m.f += req->y;
  // Brings font units to 1000 per em, which the usual 0.001 font matrix expects. With 2048 units
  // per em, unit is 2.048, so x = 1024 becomes 500, then 0.5 through the font matrix and 6 through
  // a 12-point text matrix.
  const float unit = (face->face_flags & FT_FACE_FLAG_TRICKY) || !face->units_per_EM ? 1.0f : face->units_per_EM / 1000.0f;
  NodeList list{chain};
  convertOutline(face->glyph->outline, m, unit, &list);
  if (list.failed || !list.head) return nullptr;
  IPVis* vis = ipVisCreate(nullptr, chain, IP_VIS_PATH);
  if (!vis) return nullptr;
  vis->u.path.nodes = list.head;
  vis->u.path.flatness = 1.0f;
  ipMatrixSetIdentity(&vis->u.path.matrix);
  ipMatrixSetIdentity(&vis->u.path.readMatrix);
  ipPathSetPaintKind(vis, IP_PATH_FILL);
  return vis;
}

int32_t ipFTGlyphIndexForCode(IPFont* font, uint32_t code) {
  if (!font) return -1;
  // The program is loaded on first use: a font no glyph was drawn from yet has none.
  if (!ipFontGetRawFont(font)) return -1;
  // The face call does not load the program itself, which is why the raw font is fetched before
  // it.
  void* face = ipFTGetFontFace(font->fontDict ? font->fontDict->doc : nullptr, font);
  return ipFTGlyphIndex(font, face, code, 0);
}

int ipFTLoadGlyphPath(void* f, const IPVis* text, IPGlyphRequest* request, IPFont* font, KVOChain* chain, IPVis** out) {
  FT_Face face = static_cast<FT_Face>(f);
  if (out) *out = nullptr;
  if (!face || !request) return IP_GLYPH_UNLOADABLE;
  // FT_LOAD_NO_SCALE also turns hinting off, and tricky fonts need their instructions run to get
  // correct shapes, so they are loaded scaled.
  const FT_Int32 flags = (face->face_flags & FT_FACE_FLAG_TRICKY) ? FT_LOAD_NO_BITMAP : FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(request->glyph), flags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    IP_ERR(36, "Unable to load Character");
    return IP_GLYPH_UNLOADABLE;
  }
  // Set before the blank test, so a space still reports its width. Units follow the load: font
  // units for ordinary faces, 1/64 pixels for tricky ones.
  request->advanceX = static_cast<float>(face->glyph->advance.x);
  request->advanceY = static_cast<float>(face->glyph->advance.y);
  if (face->glyph->outline.n_contours <= 0) return IP_GLYPH_BLANK;
  // The status does not depend on this conversion: out may stay null with IP_GLYPH_HAS_PATH when
  // no chain was given or the path could not be built.
  if (out && chain) *out = ipFTOutlineToPath(face, text, request, font, chain);
  return IP_GLYPH_HAS_PATH;
}

int ipFTGetCharPathByCode(const IPVis* text, void* face, IPGlyphRequest* request, KVOChain* chain, IPVis** out) {
  IPFont* font = fontOf(text);
  if (out) *out = nullptr;
  if (!font || !request) return IP_GLYPH_MISSING;
  // For text marked as raw codes, a CIDToGIDMap entry of 0 is kept as glyph 0 instead of counting
  // as no glyph.
  const int keepZero = (text->u.text.flags & IP_TEXT_RAW_CODES) ? 1 : 0;
  request->glyph = ipFTGlyphIndex(font, face, request->code, keepZero);
  if (request->glyph < 0) {
    request->advanceX = request->advanceY = 0;
    return IP_GLYPH_MISSING;
  }
  return ipFTLoadGlyphPath(face, text, request, font, chain, out);
}

int ipFTGetCharPathByName(const IPVis* text, void* f, IPGlyphRequest* request, KVOChain* chain, IPVis** out) {
  IPFont* font = fontOf(text);
  FT_Face face = static_cast<FT_Face>(f);
  if (out) *out = nullptr;
  if (!font || !request || !face) return IP_GLYPH_MISSING;
  const int kind = ipRawFontGetKind(font->rawFont);
  // Glyph names are tried for Type 1 and Type 1C programs with one-byte codes. Other fonts answer
  // blank here, not missing, and that becomes the final answer when this is the second attempt.
  if ((kind != IP_RAW_TYPE1 && kind != IP_RAW_TYPE1C) || request->code >= 256) return IP_GLYPH_BLANK;
  const char* name = ipFontGetGlyphName(font, request->code);
  if (!name) return IP_GLYPH_BLANK;
  request->glyph = static_cast<int32_t>(FT_Get_Name_Index(face, const_cast<char*>(name)));
  // FreeType returns 0 for a name it does not find, so index 0 counts as missing.
  if (request->glyph <= 0) return IP_GLYPH_MISSING;
  return ipFTLoadGlyphPath(face, text, request, font, chain, out);
}

// The result mixes two sets of numbers: the IP_GLYPH_ statuses and error codes such as 16 and 19.
// Callers must compare with the statuses before treating a value as an error.
int ipCharHasPath(IPFont* font, const IPVis* text, IPVis** out, int32_t index, KVOChain* chain) {
  if (out) *out = nullptr;
  RawFontStruct* raw = ipFontGetRawFont(font);
  if (!raw) return kvoErrorCode();
  const CodeString* codes = text && text->type == IP_VIS_TEXT ? text->u.text.codes : nullptr;
  // Type 3 glyphs are content procedures with no FreeType face, so they must be settled before a
  // face is asked for.
  if (raw->kind == IP_RAW_TYPE3) {
    if (!codes || index < 0 || index >= codes->count) return IP_GLYPH_MISSING;
    if (ipCodeIsLetterSpacingMarker(codes->chars[index])) return IP_GLYPH_MISSING;
    return ipType3HasCharProc(font, codes->chars[index].code, raw);
  }
  void* face = ipFTGetFontFace(font->fontDict ? font->fontDict->doc : nullptr, font);
  if (!face) return kvoErrorCode();
  if (!codes || codes->count == 0) {
    kvoSetError(__FILE__, __LINE__, 16, "%s", "Unable to get render CharString for ipCharHasPath");
    return 16;
  }
  if (index < 0 || index >= codes->count) {
    kvoSetError(__FILE__, __LINE__, 19, "%s", "IPText index out of range for _determineIfTextHasPath");
    return 19;
  }
  const CodeChar& c = codes->chars[index];
  if (ipCodeIsLetterSpacingMarker(c)) return IP_GLYPH_MISSING;  // a letter-spacing marker has no glyph
  IPGlyphRequest req{};
  req.code = c.code;
  req.x = c.startX;
  req.y = c.startY;
  req.scale = 1.0f;
  // The text object given may carry another font: ask with a view that has this font.
  IPVis view = *text;
  view.u.text.font = font;
  int status = ipFTGetCharPathByCode(&view, face, &req, chain, out);
  // The second result replaces the first: a TrueType code with no glyph goes from missing by code
  // to blank by name.
  if (status == IP_GLYPH_BLANK || status == IP_GLYPH_MISSING) status = ipFTGetCharPathByName(&view, face, &req, chain, out);
  return status;
}

int ipTextCharHasPath(const IPVis* text, int32_t index, KVOChain* chain, IPVis** out) {
  IPFont* font = fontOf(text);
  if (!font) return kvoErrorCode();
  return ipCharHasPath(font, text, out, index, chain);
}

namespace {

// Whether a code's glyph draws nothing, from the font's cache or settled by its outline and
// then remembered: codes below 256 in blankCache (0 draws, 1 draws nothing, 199 unknown),
// higher ones only when blank, in blankCodes (while there is room).
bool glyphIsBlank(IPFont* font, uint16_t code) {
  if (code < 256 && font->blankCache[code] != 199) return font->blankCache[code] == 1;
  if (code >= 256)
    for (int32_t i = 0; i < font->blankCount; i++)
      if (font->blankCodes[i] == code) return true;
  // Only the blank status counts as blank; any other result, errors included, is taken as drawing.
  bool blank = ipFontGlyphHasOutline(font, code, 0) == IP_GLYPH_BLANK;
  if (code < 256) font->blankCache[code] = blank ? 1 : 0;
  else if (blank && font->blankCount < 256) font->blankCodes[font->blankCount++] = code;
  return blank;
}

}  // namespace

// Overwrites the Unicode value of blank glyphs with 0xE001 in place and leaves the codes alone.
// Returns the number newly marked, so a second run over the same codes adds none.
int32_t ipFontMarkBlankGlyphs(IPFont* font, CodeString* codes) {
  if (!font || !codes) return 0;
  int32_t marked = 0;
  for (int32_t i = 0; i < codes->count; i++) {
    CodeChar& c = codes->chars[i];
    // spaces, marks already made and right-to-left characters are never looked at
    if (c.unicode <= 32 || c.unicode == 0xE001 || iisRTL(c.unicode)) continue;
    if (glyphIsBlank(font, c.code)) {
      c.unicode = 0xE001;
      marked++;
    }
  }
  // Probing glyphs may record errors that do not concern the caller. This also drops an error
  // recorded before the call.
  kvoClearError();
  return marked;
}

bool ipFontDrawsAnyGlyph(IPFont* font, const CodeString* codes) {
  if (!codes) return false;
  bool any = false;
  for (int32_t i = 0; i < codes->count && !any; i++) {
    const CodeChar& c = codes->chars[i];
    if (c.unicode <= 32 || c.unicode == 0xE001) continue;
    // Without a font, or for right-to-left characters, a visible character is taken to draw. The
    // null test must come first, as glyphIsBlank reads the font's caches.
    any = !font || iisRTL(c.unicode) || !glyphIsBlank(font, c.code);
  }
  kvoClearError();
  return any;
}

namespace {

// The first code below 256 whose character is the one Unicode unit, or -1: through the font's
// table of the codes' Unicode values, made on first use.
int32_t codeOfUnicode(IPFont* font, uint32_t unicode) {
  if (unicode == 0 || unicode > 0xFFFF) {
    // U+0000 stands for "none" in the table: ask the font itself.
    for (uint32_t c = 0; c < 256 && unicode == 0; c++) {
      char16_t u[2];
      if (ipFontGetUnicode(font->fontDict ? font->fontDict->doc : nullptr, font, c, u, 2) == 1 && u[0] == 0)
        return static_cast<int32_t>(c);
    }
    return -1;
  }
  if (!font->unicodeOfCodesKnown) {
    for (uint32_t c = 0; c < 256; c++) {
      char16_t u[2];
      const int n = ipFontGetUnicode(font->fontDict ? font->fontDict->doc : nullptr, font, c, u, 2);
      // Codes that map to several units, such as a ligature giving "fi", are stored as 0 and so
      // cannot be found by a single character.
      font->unicodeOfCodes[c] = n == 1 ? u[0] : 0;
    }
    font->unicodeOfCodesKnown = 1;
  }
  for (int32_t c = 0; c < 256; c++)
    if (font->unicodeOfCodes[c] == unicode) return c;
  return -1;
}

}  // namespace

int ipFontGlyphHasOutline(IPFont* font, uint32_t code, int codeIsUnicode) {
  if (!font) return IP_GLYPH_MISSING;
  if (codeIsUnicode) {
    const int32_t found = codeOfUnicode(font, code);
    if (found < 0) {
      IP_ERR(26, "Font has no raw Font");
      return 26;
    }
    code = static_cast<uint32_t>(found);
  }
  // Answers are remembered: a line's box asks for every character again. Codes below 256 have
  // a place each; two-byte codes share the places of their low byte.
  uint8_t* answer = nullptr;
  if (code < 256) {
    answer = &font->outlineAnswers[code];
  } else if (code <= 0xFFFF) {
    // Codes 0x3041 and 0x4E41 both use slot 0x41. The stored full code tells them apart, and a
    // different code evicts the old answer.
    const uint32_t slot = code & 0xFF;
    if (font->wideAnswerCodes[slot] != code) {
      font->wideAnswerCodes[slot] = static_cast<uint16_t>(code);
      font->wideAnswers[slot] = 0;
    }
    answer = &font->wideAnswers[slot];
  }
  if (answer && *answer) {
    // Answers are stored as status + 1, so that 0 means not asked yet: error 36 is kept as 37. A
    // remembered error is raised again, so repeat callers see an error as the first one did.
    const int status = *answer - 1;
    if (status != IP_GLYPH_HAS_PATH && status != IP_GLYPH_BLANK && status != IP_GLYPH_MISSING)
      IP_ERR(status, "Font glyph unavailable");
    return status;
  }
  // A temporary one-character text object at 12 points.
  alignas(CodeString) unsigned char store[sizeof(CodeString) + sizeof(CodeChar)] = {};
  auto* codes = reinterpret_cast<CodeString*>(store);
  codes->count = codes->capacity = 1;
  codes->chars[0].code = static_cast<uint16_t>(code);
  IPVis text{};
  text.type = IP_VIS_TEXT;
  text.u.text.font = font;
  text.u.text.codes = codes;
  text.u.text.fontSize = 12;
  text.u.text.matrix = IPMatrix{12, 0, 0, 12, 0, 0};
  const int status = ipCharHasPath(font, &text, nullptr, 0, nullptr);
  // Running out of memory is no answer about the glyph.
  if (answer && status >= 0 && status < 255 && status != KVO_ERR_MEMORY) *answer = static_cast<uint8_t>(status + 1);
  return status;
}

// Rewrites the records' own nodes, so a path must be passed only while it is still relative; a
// second pass would add the steps up again. The caller frees the returned array, but its paths
// still belong to the records. After a failure, glyphs already converted stay converted.
IPVis** ipFontPathArrayConvertToAbsolute(const IPVis* text, IPFont* font, const CodeString* codes,
                                         IPFontPath* const* glyphs, int32_t count) {
  RawFontStruct* raw = ipFontGetRawFont(font);
  if (!raw) {
    IP_ERR(15, "RawFont pointer is NULL");
    return nullptr;
  }
  IPMatrix fm = font->fontMatrix;
  // The program's own matrix, when there is one, takes the place of the font's.
  if (raw->program) {
    const float* p = raw->program->fontMatrix;
    fm = IPMatrix{p[0], p[1], p[2], p[3], 0, 0};
  }
  // Node values are steps, not positions, so a translation would be added again at every point.
  fm.e = fm.f = 0;
  IPMatrix tm;
  if (text && text->type == IP_VIS_TEXT) tm = text->u.text.matrix;
  else ipMatrixSetIdentity(&tm);
  tm.e = tm.f = 0;
  IPMatrix m;
  ipMatrixConcat(&m, &fm, &tm);
  // At least one slot is allocated, so a count of 0 still returns an array and null keeps meaning
  // failure.
  auto** out = static_cast<IPVis**>(kvoCalloc(sizeof(IPVis*) * static_cast<size_t>(count > 0 ? count : 1),
                                              "ipFontPathArrayConvertToAbsolute"));
  if (!out) return nullptr;
  for (int32_t i = 0; i < count; i++) {
    IPFontPath* rec = glyphs ? glyphs[i] : nullptr;
    IPVis* path = rec ? rec->path : nullptr;
    if (!path) continue;
    out[i] = path;
    float penX = codes && i < codes->count ? codes->chars[i].startX : 0;
    float penY = codes && i < codes->count ? codes->chars[i].startY : 0;
    bool converted = false;
    IPPathNode* last = nullptr;
    IPPathNode* prev = nullptr;
    for (IPPathNode* n = path->u.path.nodes; n; prev = n, n = n->next) {
      const int kind = ipPathNodeKind(n);
      int points = 0;
      switch (kind) {
        case IP_PATH_NODE_MOVE:
          // Such a move neither advances the pen nor becomes last, so the final close is placed
          // ahead of it.
          if (!n->next) continue;  // a move that ends the path stays as it is
          if (converted && !(prev && ipPathNodeKind(prev) == IP_PATH_NODE_CLOSE)) {
            // Close the subpath before the next one starts.
            IPPathNode* close = closeNode(rec->chain, n);
            if (!close) {
              free(out);
              return nullptr;
            }
            if (prev) prev->next = close;
            else path->u.path.nodes = close;
          }
          points = 1;
          break;
        case IP_PATH_NODE_LINE: points = 1; break;
        case IP_PATH_NODE_CURVE: points = 3; break;
        case IP_PATH_NODE_TWO: points = 2; break;
        case IP_PATH_NODE_CLOSE:
          // Steps are taken from the last point drawn, which a close does not move.
          last = n;
          continue;
        default: continue;
      }
      for (int k = 0; k < points; k++) {
        float dx, dy;
        ipMatrixTransformPoint(&dx, &dy, n->v[2 * k], &m, n->v[2 * k + 1]);
        // Each point is a step from the one before, control points included. With a pen at
        // (100,700) and a combined scale of 0.012, a step of (500,0) gives (106,700).
        penX += dx, penY += dy;
        n->v[2 * k] = penX, n->v[2 * k + 1] = penY;
      }
      converted = true;
      last = n;
    }
    // last stays null for a path that is empty or a lone move, and no close is added then.
    if (last) {
      IPPathNode* close = closeNode(rec->chain, last->next);
      if (!close) {
        free(out);
        return nullptr;
      }
      last->next = close;
    }
  }
  return out;
}
