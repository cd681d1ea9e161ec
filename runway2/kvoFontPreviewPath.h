// The file name a font preview request gives a font list entry (see kvoFontPreview in
// kvoPage.h), for callers that look for an earlier preview before asking for a rendering.
#pragma once
#include <cstddef>
#include <string>

struct FontListEntry;
struct KVOFontPreview;

// The preview file of the entry under the request's folder, example flag and sub-family name
// (as kvoFontPreviewRender names it); false when it does not fit in size bytes.
bool kvoFontPreviewPath(const KVOFontPreview* request, const FontListEntry* entry, char* out, size_t size);
// A font or style name as one file-name component: the names come from documents and font
// files, so a path separator, a control byte or a leading dot (".", "..", a hidden file)
// becomes "_"; an empty name "_".
std::string kvoFontFileComponent(const char* text);
