// Unpacking a downloaded file that is a ZIP archive into the archive's own folder.
#pragma once
#include <string>

class TaviDocUi;

// Size of the blocks an entry's data is copied in.
constexpr int TAVI_ZIP_BLOCK = 8192;

// Unpacks the archive at archivePath into its folder, which also becomes the current folder.
// *extracted is cleared first; a file that is no readable archive leaves it clear without a
// message. The entries are unpacked in archive order under the window side's wait cursor: a
// name ending in "/" or "\" makes that folder (and missing parents), any other entry becomes a
// file of that name below the folder (missing folders made when the first try fails; a file
// that still cannot be made is skipped). An entry that cannot be opened, read or written ends
// the extraction there; *extracted is then set as when all entries were done. When the entry
// count cannot be read or the next entry cannot be reached, string 2489 is shown as a warning
// and *extracted stays clear. A name that is absolute or climbs out of the folder ("..") is
// skipped: an archive cannot write outside its folder. ui may be null (no message, no cursor).
void openZipArchive(TaviDocUi* ui, const char* archivePath, bool* extracted);
// The name below the destination folder an entry named raw is written to: "\" read as "/";
// "" when the name is empty, absolute ("/...", a drive letter) or has a ".." part.
std::string zipEntryFileName(const char* raw);
