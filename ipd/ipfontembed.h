// Installed fonts: the list of the TrueType, OpenType and collection faces found below the
// system font folders, built under the utility library's "global" lock, either from the font
// cache file or by reading each face's naming table, and kept by the document that asked for
// it. The cache file's first two lines fingerprint the font file list, so adding or removing a
// font file discards it. Folders without fonts give no list and no error.
#pragma once
#include <cstddef>
#include <cstdint>

struct FontListEntry;
struct IPDoc;

// The installed list (kept in the document when one is given; otherwise the caller frees it
// with ipFontListFree). Null when there are no font folders or no fonts, or the lock failed.
FontListEntry* ipGetInstalledFontList(IPDoc* doc, int32_t* count);
FontListEntry* _ipCreateInstalledFontList(IPDoc* doc, int32_t* count);

// Fingerprint of the font file list (-1 without memory).
int32_t createFontCacheHash(char* const* files, int32_t count);
// The list from the cache file when its fingerprint and file count match the files; a stale
// cache is deleted. Null (and error 5 "Font Cache entry-'%s'" for a vanished font file).
FontListEntry* ipFontListLoadFromCache(IPDoc* doc, const char* path, char* const* files, int32_t fileCount,
                                       int32_t* count);
// Writes the cache file (atomically: a temporary file renamed over it). 0 or the error code.
int ipFontListWriteToCache(const char* path, const FontListEntry* list, int32_t count, char* const* files,
                           int32_t fileCount);

// Offset of face `face`'s table directory in the font bytes: in a collection the face's entry
// of the offset table, 0 for face 0 of a single font. -1 with error 19 when there is no such
// face or its directory lies outside the bytes.
int64_t ipTTCSeekFace(const uint8_t* data, size_t length, int32_t face);
// Fills entry index of the list: the name (copied), a copy of the path, family and subFamily
// taken over (freed on failure), a copy of the family as display family, the face and the
// symbol-map flag. 0, 24 for no list, 4 for memory.
int ipFontListAddInstalled(FontListEntry* list, const char* name, const char* path, char* family, char* subFamily,
                           int32_t index, int32_t faceIndex, int symbolic);
// Adds one entry per readable face of the collection file from entry first on, at most room
// entries; the number added.
int32_t ipFontListAddCollection(FontListEntry* list, const char* path, int32_t first, int32_t room);
// The sum over the ".ttc" files of their face count less one.
int32_t ipCountExtraCollectionFaces(char* const* files, int32_t count);
// Face count of a ".ttc" file (0 for other or unreadable files).
int32_t ipTTCGetFaceCount(const char* path);
// Whether the face (of a ".otf" file or a collection) has CFF outlines ("OTTO").
bool ipFontFileIsCFF(const char* path, int32_t faceIndex);
// Full name, family, style (allocated, null when none) and symbol-cmap flag of one face.
int ipReadFontFileNames(const char* path, int32_t faceIndex, char** name, char** family, char** subFamily,
                        int* symbolic);
