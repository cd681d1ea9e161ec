// EPUB 2 container: completes a folder of exported content (the mimetype file,
// META-INF/container.xml and the OPF package with a manifest item per exported image, each
// book with a random urn:uuid identifier), packs it into the .epub archive ("mimetype" first
// and stored, the rest deflated) and deletes the folder. Any ZIP error fails the export and
// leaves no .epub behind. Also the article index file of thread exports. Texts pass through
// the Runway's macro expansion with the export style.
#pragma once
#include <cstddef>
#include <cstdint>

struct KVODoc;
struct KVOPicStyle;
struct KVORange;
struct KVOStyle;
struct ProgBar;
struct ZipHandle;
struct nozzle;

// Completes and packs the container. epubName and folder are texts with macros; imageTemplate
// (a path ending in the image file name, with picture macros) may be null for no image items;
// byThreads lists images per article thread (threadIds, threadCount), else per page of range.
// 0 or the error code; on failure no .epub is left.
int epubMake(KVODoc* doc, KVOStyle* style, KVOPicStyle* picStyle, const char* epubName, const char* imageTemplate,
             const char* folder, int byThreads, const KVORange* range, int32_t threadCount, const int32_t* threadIds,
             ProgBar* progress, float share);
// Writes one expanded text file: 0, 16 "Failed to create '%s'. %s", or the expansion's code.
int epubWriteFile(const char* path, KVODoc* doc, KVOStyle* style, const char* text);
// Expands a byte-string text with the style (no current page) and writes it to the nozzle.
int epubWriteText(nozzle* n, KVODoc* doc, KVOStyle* style, const char* text);
// The manifest item line for the image name template into buffer. 0, or 1 when it does not fit.
int epubImageItem(const char* imageTemplate, const char* imageType, char* buffer, size_t size);
// Packs the folder into the epub file: 0, 5 "Could not open %s", or 22 for any entry that
// cannot be added or an archive that cannot be completed (no .epub is left then).
int epubZip(const char* epubPath, const char* folder, float share, ProgBar* progress);
// Adds every entry of folder under prefix ("" for none), folders recursively; the epub file
// itself is skipped. 0 or the first error.
int epubZipAddTree(ZipHandle* zip, const char* folder, const char* epubPath, const char* prefix, ProgBar* progress,
                   float share);
// Adds one file with method 0 (stored) or 8 (deflated): 0 or 22 "error in saving %s to zipfile\n".
int epubZipAddFile(ZipHandle* zip, const char* name, const char* path, int method, ProgBar* progress, float share);
// Writes the article index of the threads through the style's bookmark markup. 0 or 5
// "Failed to open %s".
int epubWriteThreadIndex(const char* path, KVODoc* doc, KVOStyle* style, int32_t count, const int32_t* threadIds);
