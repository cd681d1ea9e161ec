// The window-free side of the content export commands: the one-line summary of the export
// settings, the rules that decide whether an export asks for one file or a folder, the save
// dialog's filter, the count of article threads that start on a page, and the quick-start
// manual's path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

struct ExportSettings;
struct IPDoc;

// The summary of an export context: the format name and the chosen options. With articles the
// layout is never kept and one file per page means one per article.
std::string exportSettingsSummary(const ExportSettings* settings, int articles);
// The summary of the preferences record's export settings.
std::u16string exportSettingsSummaryW(int articles);
// Whether the export writes one file per page (or article): HTML 4 - CSS with layout outside
// the articles export, never for EPUB, otherwise the "File Per Page" setting.
bool exportFilePerPage(const ExportSettings* settings, int articles);
// Whether the export asks for one output file (else a folder): EPUB with text, or not one
// file per page and either no images or text.
bool exportWantsSingleFile(const ExportSettings* settings, int articles);
// The articles export asks for a folder when it writes one file per article or images only.
bool exportArticlesWantFolder(const ExportSettings* settings);
// The save dialog's filter for an extension with its full stop: "HTML Document (*.html)|*.html".
std::string exportFileFilter(const char* extension);
// The number of article threads whose first bead lies on page (0-based); 0 without a document.
int32_t countThreadsOnPage(IPDoc* doc, int32_t page);
// "quickstart-LANG.pdf" in the install folder (the interface language's code), or the bare
// "quickstart" without an install folder, into out (cut to size); returns out.
const char* getQuickStartPath(char* out, size_t size = 512);

// The files of a folder and of its folders one level down (as "SUB/NAME"), each with its size
// and modification time in nanoseconds; folders as "SUB/" with -1, -1.
using ExportFolderState = std::map<std::string, std::pair<long long, long long>>;
ExportFolderState exportFolderState(const std::string& folder);
// After a failed or stopped export into folder: deletes the files that are new or changed
// against before, and the new folders left empty; the number of files deleted.
int exportRemoveWritten(const std::string& folder, const ExportFolderState& before);
// Removes a folder with everything in it (an export's temporary folder).
void exportRemoveTree(const std::string& folder);
