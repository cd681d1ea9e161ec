// Image box and table box export: an area the user drew on a page saved as a rendered picture,
// or the table inside it saved as tabbed text, HTML, RTF or SYLK. The file is chosen through
// the application's save dialogs (installed with corvanSetBoxDialogs; without them every box
// export is cancelled), a short export runs with the settings changed for the purpose, and the
// settings are put back afterwards. Failures are recorded for the calling thread and shown in
// the application's warning box.
#pragma once
#include <cstdint>
#include <string>

#include "global/ichar.h"

struct ExportSettings;
struct IPDoc;
struct KVORect;

// The application's side of a box export.
struct CorvanBoxDialogs {
  // Image file dialog: title, default name and the current "Image Format" in *format; 0 with
  // the chosen path and picture format, 31 when cancelled.
  int (*imageSave)(void* context, const char* title, const char* defaultName, int32_t* format, std::string* path);
  // Table file dialog: title, default name and the current "Output Format" in *format; 0 with
  // the chosen path and format code (0, 1, 2, 3, 7 or 11), 31 when cancelled.
  int (*tableSave)(void* context, const char* title, const char* defaultName, int32_t* format, std::string* path);
  // The warning box.
  void (*warning)(void* context, const char* text);
  // The active view's current page (0-based) and the active document's file name.
  int32_t (*activePage)(void* context);
  std::string (*activeFileName)(void* context);
  void* context;
};
void corvanSetBoxDialogs(const CorvanBoxDialogs* dialogs);

// "%s%02d-%02d": the active document's base name, the current page (1-based) and the box number.
std::string corvanBoxFileName(int32_t number);
// Renders the box's area of the current page into the chosen picture file (snapshot: the
// page's text stays in the picture). 0, 31 when cancelled, or the failure's code.
int corvanExportImageBox(ExportSettings* settings, const KVORect* rectangle, int32_t number, IPDoc* ipdoc, int snapshot);
// Writes the table of the box on pageCount pages from the current page (INT32_MAX: to the
// last page) into the chosen file. 0 (also when cancelled) or the failure's code.
int corvanExportTableBox(ExportSettings* settings, const KVORect* rectangle, int32_t number, int32_t pageCount,
                         IPDoc* ipdoc);
// Writes the table inside the rectangle on pageCount pages from first (0-based; INT32_MAX: to
// the last page) into path in the format (0, 1, 2, 3, 7 or 11): the export the table box runs
// once its file is chosen. 0 or the failure's code.
int corvanSaveTable(ExportSettings* settings, IPDoc* ipdoc, const KVORect* rectangle, int32_t first, int32_t pageCount,
                    const std::string& path, int32_t format);
// The tables of every page of the PDF at source as one SYLK table at target, without dialogs
// (the spreadsheet conversions). 0 or the failure's code, recorded.
int corvanSylkTables(const char* source, const char* target);
// The table text of the settings' page range inside the rectangle, through the style: a new
// istr, or null.
istr corvanTableText(ExportSettings* settings, const KVORect* rectangle);
int corvanWriteTable(ExportSettings* settings, const char* path, const KVORect* rectangle);
// The export text of that number with the current error code, its text and message, in the
// warning box.
void corvanShowExportError(int32_t textNumber);
