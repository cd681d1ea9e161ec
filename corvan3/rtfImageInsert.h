// Pictures into an RTF file: the RTF style writes each picture's file name between two image
// tags, and the picture as a file beside the RTF file; this rewrite replaces each tagged name
// by the picture's bytes in hexadecimal and deletes the picture file. Only files this export
// wrote (the Runway's list of written images) inside the RTF file's folder are read; any other
// tagged name is dropped from the text, and its file is neither read nor deleted.
#pragma once
#include <cstddef>
#include <cstdint>

struct ExportSettings;

// The tags as the RTF style writes them.
constexpr const char* RTF_IMAGE_START_TAG = "*$aBY45$YPpu74FFd!!$";
constexpr const char* RTF_IMAGE_END_TAG = "$!!DFF47upPY$54YBa$*";

// Rewrites the RTF file at path with its pictures inserted. share is the progress share of
// the step, number -1 for a whole-document file, else the page index or the article's
// position (shown 1-based). 0 or the error code (3 a start tag without end tag, 5 a file that
// cannot be opened, 24 no tags, 31 cancelled). An empty file is left alone.
int corvanInsertRtfImages(ExportSettings* settings, const char* path, float share, int32_t number);

// The whole file in a new buffer (tag "RTF Buffer") and its length; null with length -1 for
// an empty file (no new error) or one that cannot be read (error 4 or 5).
char* corvanReadRtfFile(const char* path, int64_t* length);

// The two tags expanded through the export style as they appear in the file (new texts; the
// caller frees them). 0, 24 "Cannot create RTF image ident tags" without the style or
// document, 4, or the conversion's code.
int corvanRtfImageTags(char** start, char** end, ExportSettings* settings);
