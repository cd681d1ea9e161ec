// Writes the UniFont glyph file (resources/fonts/UniFont) from an outline font through
// FreeType: one glyph entry per character the font's Unicode charmap maps, each the glyph's
// outline as page-content path operators in font units (conic runs become cubics), then the
// cross-reference of (code, offset) lines, a trailer dictionary with the FontMatrix and, in
// the last 8 bytes, the offset of the cross-reference line in hexadecimal.
//   g++ -O2 gen_unifont.cpp $(pkg-config --cflags --libs freetype2) -o gen_unifont
//   ./gen_unifont /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf resources/fonts/UniFont
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string num(double v) {
  char b[32];
  const double r = std::round(v);
  if (std::fabs(v - r) < 1e-6) snprintf(b, sizeof(b), "%.0f", r);
  else snprintf(b, sizeof(b), "%.1f", v);
  return b;
}

struct Writer {
  std::string ops;
  double x = 0, y = 0;
  bool open = false;
};

int moveTo(const FT_Vector* to, void* u) {
  auto* w = static_cast<Writer*>(u);
  if (w->open) w->ops += "h\n";
  w->ops += num(to->x) + " " + num(to->y) + " m\n";
  w->x = to->x, w->y = to->y, w->open = true;
  return 0;
}
int lineTo(const FT_Vector* to, void* u) {
  auto* w = static_cast<Writer*>(u);
  w->ops += num(to->x) + " " + num(to->y) + " l\n";
  w->x = to->x, w->y = to->y;
  return 0;
}
int conicTo(const FT_Vector* c, const FT_Vector* to, void* u) {
  auto* w = static_cast<Writer*>(u);
  const double c1x = w->x + 2.0 / 3 * (c->x - w->x), c1y = w->y + 2.0 / 3 * (c->y - w->y);
  const double c2x = to->x + 2.0 / 3 * (c->x - to->x), c2y = to->y + 2.0 / 3 * (c->y - to->y);
  w->ops += num(c1x) + " " + num(c1y) + " " + num(c2x) + " " + num(c2y) + " " + num(to->x) + " " + num(to->y) + " c\n";
  w->x = to->x, w->y = to->y;
  return 0;
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
  auto* w = static_cast<Writer*>(u);
  w->ops += num(c1->x) + " " + num(c1->y) + " " + num(c2->x) + " " + num(c2->y) + " " + num(to->x) + " " + num(to->y) + " c\n";
  w->x = to->x, w->y = to->y;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: gen_unifont FONTFILE OUT\n");
    return 2;
  }
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE)) {
    fprintf(stderr, "gen_unifont: cannot read %s\n", argv[1]);
    return 2;
  }
  FILE* out = fopen(argv[2], "wb");
  if (!out) {
    fprintf(stderr, "gen_unifont: cannot write %s\n", argv[2]);
    return 2;
  }
  std::string file = "UniFont Format File 1.0 (" + std::string(face->family_name) + ")\n";
  std::vector<std::pair<unsigned long, size_t>> xref;
  FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
  FT_UInt gid = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &gid); gid != 0; code = FT_Get_Next_Char(face, code, &gid)) {
    if (code > 0xFFFF) continue;
    if (FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) continue;
    Writer w;
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &w)) continue;
    w.ops += "h f\n";
    char line[64];
    snprintf(line, sizeof(line), "U+%04lX %zX\n", code, w.ops.size());
    xref.emplace_back(code, file.size());
    file += line + w.ops;
  }
  const size_t xrefAt = file.size();
  char line[64];
  snprintf(line, sizeof(line), "xref:%zX\n", xref.size());
  file += line;
  for (const auto& [code, at] : xref) {
    snprintf(line, sizeof(line), "%lX %zX\n", code, at);
    file += line;
  }
  char trailer[128];
  snprintf(trailer, sizeof(trailer), "<< /FontMatrix [%.10g 0 0 %.10g 0 0] >>\n", 1.0 / face->units_per_EM,
           1.0 / face->units_per_EM);
  file += trailer;
  snprintf(line, sizeof(line), "%08zX", xrefAt);
  file += line;
  fwrite(file.data(), 1, file.size(), out);
  fclose(out);
  printf("%zu glyphs, %zu bytes\n", xref.size(), file.size());
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return 0;
}
