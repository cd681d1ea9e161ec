// Article thread export: every thread of the document, or the threads that start on the
// current page, each article written as one unit of text and pictures into one output file or
// into one file per article, with an index of the articles for HTML. Failures are recorded for
// the calling thread. One thread export runs at a time (the index path and the document the
// title sort reads are process-wide).
#pragma once
#include <cstdint>

struct ExportSettings;
struct nozzle;

// Opens a run of kind 1, writes the threads and closes the run. With allThreads clear, the
// threads starting on the active view's page (without an application, settings->firstPage).
// 0, 31 on cancel, or the failing step's code; the RTF family leaves no pictures on failure.
int corvanExportThreads(ExportSettings* settings, int allThreads);
int corvanExportThreadsBody(ExportSettings* settings, int allThreads);
// One article: list[position] is its thread index.
int corvanExportThread(ExportSettings* settings, int32_t position, const int32_t* list, int32_t count,
                       float textShare, float pictureShare, float mergeShare);
// A file nozzle typed for the format and pushed on the Runway's stack; null with 16.
nozzle* corvanCreateThreadFile(ExportSettings* settings, const char* path);
// The style's DOCUMENT start (start 1) or end, written to the Runway's top nozzle.
int corvanPutDocumentMarkup(ExportSettings* settings, int start);
// The article's start (start 1) or end text, written the same way.
int corvanPutThreadMarkup(ExportSettings* settings, int start);
// With "Page Breaks": the page-break text (escapes turned into characters), else "<HR>\n".
int corvanPutPageBreak(ExportSettings* settings);
// The article file path of thread number (1-based) into path (512 bytes).
int corvanThreadFileName(char* path, int32_t number, ExportSettings* settings);
int corvanWriteThreadIndexFile(ExportSettings* settings, int32_t count, const int32_t* list);
int corvanWriteThreadIndex(nozzle* n, ExportSettings* settings, int32_t count, const int32_t* list);
int corvanWriteThreadNavigationBar(int32_t position, const int32_t* list, int32_t count, ExportSettings* settings);
// Sort order of thread indexes by title, case ignored (reads the document of the running sort).
int corvanCompareThreadTitles(const void* a, const void* b);
