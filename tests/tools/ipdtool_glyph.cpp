// ipdtool glyph: one glyph of a font file read by the engine's own font program readers
// (TrueType/OpenType faces, collections, bare CFF, Type 1 in PFB or cleartext form): its control
// box (every outline point, on and off the curve) and advance, in thousandths of an em.
//   ipdtool glyph FONTFILE [--face N] GID      GID: a glyph index or /name
//   ipdtool glyph FONTFILE [--face N] --all    one line per glyph: GID NAME XMIN YMIN XMAX YMAX|none ADVANCE NOTES
//   ipdtool glyph FONTFILE [--face N] --tables the TrueType record: "numGlyphs N", "cmap P E FORMAT",
//                                              "code C GID" per mapped code, "hmtx GID ADVANCE" per glyph
//   --run: a Type 1 program is run by the engine's interpreter (in an empty document) and the font
//   it defines is read, instead of the engine's own Type 1 reader
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/iprawfont.h"
#include "ipd/iptruetype.h"
#include "ipd/iptype1.h"
#include "tests/tools/ipdtool.h"

namespace {

bool readFile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Box and advance of one glyph in thousandths of an em; false when the glyph has no outline.
bool measure(RawFontStruct* raw, IPFontPath* rec, int32_t gid, float box[4], float* advance, int* rc) {
  *rc = ipFontGlyphOutline(raw, rec, gid);
  float unit = ipFontUnitScale(raw);
  *advance = rec->advX * unit;
  if (!ipFontPathControlBox(rec, box)) return false;
  for (int i = 0; i < 4; i++) box[i] *= unit;
  return true;
}

int run(int argc, char** argv) {
  const char* path = nullptr;
  const char* which = nullptr;
  int face = 0;
  bool all = false, tables = false, interpret = false;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--face") && i + 1 < argc) face = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--run")) interpret = true;
    else if (!strcmp(argv[i], "--all")) all = true;
    else if (!strcmp(argv[i], "--tables")) tables = true;
    else if (!path) path = argv[i];
    else if (!which) which = argv[i];
  }
  if (!path || (!which && !all && !tables)) {
    fprintf(stderr, "ipdtool: glyph: usage: ipdtool glyph FONTFILE [--face N] [--run] GID|/NAME|--all\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!readFile(path, &bytes)) {
    fprintf(stderr, "ipdtool: glyph: cannot read %s\n", path);
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  int status = 0;
  IPDoc* doc = interpret ? ipDocNew() : nullptr;
  RawFontStruct* raw = nullptr;
  if (!interpret)
    raw = ipRawFontLoadBytes(bytes.data(), bytes.size(), face, nullptr);
  else if (doc && ipType1RunProgram(doc, bytes.data(), bytes.size(), 2000000, path) == 0)
    raw = ipType1FontFromProgram(doc, path);  // the document's: freed with it
  IPFontPath* rec = raw ? ipFontPathCreate(nullptr, nullptr) : nullptr;
  if (!raw || !rec) {
    ipdtool::printError("glyph");
    status = 2;
  } else if (tables) {
    const TrueTypeTables* tt = &raw->tt;
    printf("numGlyphs %d\n", tt->numGlyphs);
    if (tt->hasCmapTable) {
      printf("cmap %d %d %d\n", tt->platform, tt->encoding, tt->cmapFormat);
      if (tt->cmapFormat == 4) {
        for (int32_t i = 0; i < tt->coveredCount; i++) {
          int32_t g = ipTTCmapLookup(tt, tt->coveredCodes[i]);
          if (g > 0) printf("code %u %d\n", tt->coveredCodes[i], g);
        }
      } else {
        uint32_t limit = tt->cmapFormat == 2 ? 65536 : static_cast<uint32_t>(tt->codeCount);
        for (uint32_t c = 0; c < limit; c++) {
          int32_t g = ipTTCmapLookup(tt, c);
          if (g > 0) printf("code %u %d\n", c, g);
        }
      }
    }
    for (int32_t g = 0; g < tt->numGlyphs && tt->hMetrics; g++) printf("hmtx %d %.3f\n", g, tt->hMetrics[2 * g]);
  } else if (all) {
    int32_t count = ipFontGlyphCount(raw);
    for (int32_t g = 0; g < count; g++) {
      float box[4], adv;
      int rc;
      bool has = measure(raw, rec, g, box, &adv, &rc);
      const char* name = ipFontGlyphName(raw, g);
      char notes[32] = "";
      if (rec->notes & IP_GLYPH_NOTE_FLEX) strcat(notes, ",flex");
      if (rec->notes & IP_GLYPH_NOTE_SEAC) strcat(notes, ",seac");
      if (rec->notes & IP_GLYPH_NOTE_ONEPOINT) strcat(notes, ",onepoint");
      if (has)
        printf("%d\t%s\t%.3f %.3f %.3f %.3f\t%.3f\t%s\n", g, name ? name : "-", box[0], box[1], box[2], box[3], adv,
               notes[0] ? notes + 1 : "-");
      else
        printf("%d\t%s\tnone\t%.3f\t%s\n", g, name ? name : "-", adv, notes[0] ? notes + 1 : "-");
    }
  } else {
    int32_t gid = -1;
    if (which[0] == '/') gid = ipFontGlyphByName(raw, which + 1);
    else {
      char* end;
      long v = strtol(which, &end, 10);
      if (*end == 0 && v >= 0 && v < ipFontGlyphCount(raw)) gid = static_cast<int32_t>(v);
    }
    if (gid < 0) {
      fprintf(stderr, "ipdtool: glyph: no glyph %s in %s\n", which, path);
      status = 2;
    } else {
      float box[4], adv;
      int rc;
      bool has = measure(raw, rec, gid, box, &adv, &rc);
      if (rc) {
        ipdtool::printError("glyph");
        status = 2;
      } else {
        if (has) printf("bbox: %.3f %.3f %.3f %.3f\n", box[0], box[1], box[2], box[3]);
        else printf("bbox: none\n");
        printf("advance: %.3f\n", adv);
      }
    }
  }
  ipFontPathFree(rec);
  if (doc) ipDocFree(doc);
  else ipRawFontFree(raw);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("glyph", run,
                "ipdtool glyph FONTFILE [--face N] GID|/NAME   control box and advance of one glyph\n"
                "ipdtool glyph FONTFILE [--face N] --all       the same for every glyph, one line each\n"
                "ipdtool glyph FONTFILE [--face N] --tables    glyph count, cmap codes and advances of the tables\n"
                "ipdtool glyph FONTFILE --run GID|/NAME|--all  a Type 1 program run by the interpreter instead");
