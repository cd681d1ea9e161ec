/* Reference figures for the outline check: every glyph of a font file loaded by FreeType
 * unscaled and unhinted, printed as "GID NAME XMIN YMIN XMAX YMAX|none ADVANCE" in thousandths
 * of an em (control box of the outline points; horizontal advance). */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: ftglyphs FONTFILE [FACE]\n");
    return 2;
  }
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], argc > 2 ? atoi(argv[2]) : 0, &face)) {
    fprintf(stderr, "ftglyphs: cannot open %s\n", argv[1]);
    return 2;
  }
  double em = face->units_per_EM ? face->units_per_EM : 1000;
  for (FT_Long g = 0; g < face->num_glyphs; g++) {
    char name[256] = "-";
    if (FT_HAS_GLYPH_NAMES(face)) FT_Get_Glyph_Name(face, (FT_UInt)g, name, sizeof name);
    if (!name[0]) name[0] = '-', name[1] = 0;
    if (FT_Load_Glyph(face, (FT_UInt)g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) {
      printf("%ld\t%s\terror\t0\n", g, name);
      continue;
    }
    double k = 1000.0 / em;
    double adv = face->glyph->metrics.horiAdvance * k;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) {
      printf("%ld\t%s\tnone\t%.3f\n", g, name, adv);
      continue;
    }
    FT_BBox b;
    FT_Outline_Get_CBox(&face->glyph->outline, &b);
    printf("%ld\t%s\t%.3f %.3f %.3f %.3f\t%.3f\n", g, name, b.xMin * k, b.yMin * k, b.xMax * k, b.yMax * k, adv);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return 0;
}
