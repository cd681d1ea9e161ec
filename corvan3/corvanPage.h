// Page export: the pages firstPage..lastPage of the export settings written in the chosen
// format into one output file or one file per page, with the navigation bars and the frameset
// page of HTML output. Failures are recorded for the calling thread.
#pragma once
#include <cstdint>
#include <string>

struct ExportSettings;
struct nozzle;

// The whole export: opens the run (page mode), writes the pages, the frameset when bookmarks
// were written with frames, and closes the run. 0 or the error code.
int corvanExportPages(ExportSettings* settings);
int corvanExportPagesBody(ExportSettings* settings);
int corvanExportPage(ExportSettings* settings, nozzle* n, int32_t index, const char* path);
int corvanWritePageText(nozzle* n, int32_t index, ExportSettings* settings);
// The file name of page index (-1: the single file's name) in path (512 bytes), without folder.
int corvanPageFileName(char* path, int32_t index, ExportSettings* settings);
// The macro text a link to a page file starts with, the page number ([PAGEREF]) and the
// extension following: the document's clean name, or the settings' page-file stem and "-".
std::string corvanPageLinkBase(const ExportSettings* settings);
int corvanWriteNavigationBar(nozzle* n, int32_t index, ExportSettings* settings, int top);
int corvanWriteFrameset(ExportSettings* settings);
// Side file names (each may be null; 512 bytes): N + "-Index", "-Cover", "-BkMrk" + extension.
int corvanSideFileNames(ExportSettings* settings, char* indexName, char* coverName, char* bookmarkName);
// The bookmark list (the outline, or with automatic the heading tree) into the single file, or
// the bookmark page when the pages link to each other.
int corvanWriteBookmarks(ExportSettings* settings, int automatic, float share, int32_t count, nozzle* n);
int corvanWriteBookmarkFile(ExportSettings* settings, int automatic);
int corvanWriteAutoBookmarkFile(ExportSettings* settings, int automatic);
int corvanPutBookmarks(nozzle* n, ExportSettings* settings, int automatic);
bool corvanHasBookmarks(ExportSettings* settings, int automatic);
int corvanSetBookmarkLinkMarkup(ExportSettings* settings);
int corvanAnalyseRange(ExportSettings* settings, float share);
// Set when a non-empty bookmark list was written by the current page export.
extern bool bookmarkPageWritten;
