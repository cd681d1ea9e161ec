// EPUB styles and the navigation file: the two EPUB formats take their markup from a style
// template file of the installation ("epub.cfg", "epubcss.cfg"), and the navigation file
// (NCX) is the document's bookmark list written through the template's BOOKMARKS markup.
#pragma once
#include <cstdint>

struct ExportSettings;
struct KVOStyle;
struct OutputMap;

// The style of the template of the settings' format with its character map (*outputMap);
// null when the template cannot be read or loaded.
KVOStyle* corvanStyleEpub(ExportSettings* settings, OutputMap** outputMap);
// Writes "OPS/[CLEAN_FILENAME].ncx" in the output folder: the outline, or the bookmarks made by
// analysis (a single "Start" entry when there are none). Page mode only (no thread list). 0, 5
// "Failed to open %s", or the bookmark text's code.
int corvanWriteNcx(ExportSettings* settings, int32_t count, const int32_t* threads);
