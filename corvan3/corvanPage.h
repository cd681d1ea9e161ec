// Page export: the pages firstPage..lastPage of the export settings written in the chosen
// format into one output file or one file per page, with the navigation bars and the frameset
// page of HTML output. Failures are recorded for the calling thread.
#pragma once
#include <cstdint>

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
int corvanWriteNavigationBar(nozzle* n, int32_t index, ExportSettings* settings, int top);
int corvanWriteFrameset(ExportSettings* settings);
int corvanAnalyseRange(ExportSettings* settings, float share);
// Set when a non-empty bookmark list was written by the current page export.
extern bool bookmarkPageWritten;
