// The content export commands of the application: Export > Pages As... and Articles As...
// (the options dialog, the target file or folder, the page range and the run under a progress
// dialog with Stop), and the page-range choice of the image-box and table-box exports.
// User-interface thread.
#pragma once
#include <cstdint>

class wxWindow;

// Export > Pages As...: 0, 31 when a dialog was cancelled or the run stopped, or the export's
// error (shown). A failed or stopped run leaves none of the files it wrote.
int exportContent(void);
// Export > Articles As...: as exportContent, for the article threads.
int exportArticles(void);
// The box exports' page range: the current page (count 1), the current page to the end
// (INT32_MAX) or to a typed page (the count of pages); the "box is visible" flag and, for a
// table box (kind 1), the ignore-borders number. kind 2 image box, 3 crop box. True on OK.
bool choosePageRange(wxWindow* parent, int32_t* count, int* flag, int* number, int kind, int32_t currentPage,
                     int32_t pageCount);
// The same with the flag in bit 0 of flags (the other bits kept): 0 on OK, 31 when cancelled.
int runPageRangeChoice(wxWindow* parent, int32_t* count, uint32_t* flags, int* number, int kind, int32_t currentPage,
                       int32_t pageCount);
