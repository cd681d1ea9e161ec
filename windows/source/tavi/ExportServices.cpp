// The window-free side of the content export commands (see ExportServices.h).
#include "windows/source/tavi/ExportServices.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "corvan3/corvanExtract.h"
#include "global/appshell.h"
#include "global/global.h"
#include "ipd/ipthread.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/utils/strTable.h"

// Describes the export settings, decides between single-file and folder output, and handles the
// file system side of an export. The output rules build on exportFilePerPage, so a change there
// also alters whether a file or a folder is asked for. For cleanup, exportFolderState has to be
// taken before the export starts, and exportRemoveWritten later compares the folder with that
// snapshot. exportRemoveTree needs no snapshot and deletes everything under its folder.
std::string exportSettingsSummary(const ExportSettings* settings, int articles) {
  if (!settings) return std::string();
  // The thread export switches the layout off, and its files are one per article.
  ExportSettings copy = *settings;
  copy.threadCount = articles ? 1 : 0;
  return corvanOptionSummary(&copy, articles ? 1 : 0);
}

// Reads the preferences on each call, so calling it again picks up settings changed in the
// meantime.
std::u16string exportSettingsSummaryW(int articles) {
  ExportSettings settings;
  if (CorvanPreferences* prefs = getCorvanPreferences()) corvanSettingsFromValues(&settings, prefs->exportValues);
  return utf8ToU16(exportSettingsSummary(&settings, articles));
}

// The order of the tests matters: HTML 4 CSS with layout gives one file per page even when
// filePerPage is 0, and EPUB ignores that setting.
bool exportFilePerPage(const ExportSettings* s, int articles) {
  if (s->outputFormat == CORVAN_HTML4_CSS && s->retainLayout && !articles) return true;
  if (corvanIsEpubFormat(s->outputFormat)) return false;
  return s->filePerPage != 0;
}

bool exportWantsSingleFile(const ExportSettings* s, int articles) {
  if (corvanIsEpubFormat(s->outputFormat) && s->outputText) return true;
  // Images without text go to a folder even when filePerPage is 0; with text as well, one file is
  // enough.
  return !exportFilePerPage(s, articles) && (!s->outputImages || s->outputText);
}

bool exportArticlesWantFolder(const ExportSettings* s) {
  return exportFilePerPage(s, 1) || (s->outputImages && !s->outputText);
}

std::string exportFileFilter(const char* extension) {
  std::string bare = extension && extension[0] == '.' ? extension + 1 : (extension ? extension : "");
  std::string upper = bare;
  // toupper is undefined for negative values other than EOF, so the character is made unsigned
  // first.
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string format = getCorvanString(305);
  if (format.empty()) format = "%s Document (%s)|%s||";
  return strFormat(format, {upper, "*." + bare, "*." + bare});
}

int32_t countThreadsOnPage(IPDoc* doc, int32_t page) {
  if (!doc || page < 0) return 0;
  int32_t count = 0;
  const int32_t threads = ipDocGetThreadCount(doc);
  for (int32_t i = 0; i < threads; i++) {
    // A thread is counted once, by its first bead; one that only continues on this page is not
    // counted, and neither is one without beads.
    IPDict* first = ipThreadGetFirstBead(ipDocGetThread(doc, i));
    if (first && ipBeadGetPageIndex(doc, first) == page) count++;
  }
  return count;
}

const char* getQuickStartPath(char* out, size_t size) {
  if (!out || size == 0) return out;
  char folder[512] = "";
  const char* language = kvoGlobalGetLanguage();
  if (getInstallFolder(folder, sizeof folder) != 0 || !folder[0])
    snprintf(out, size, "quickstart");
  else
    snprintf(out, size, "%s/quickstart-%s.pdf", folder, language ? language : "");
  return out;
}

namespace {

// Recurses only while prefix is empty, so it stops one level down. lstat does not follow links, so
// links are not recorded and exportRemoveWritten leaves them alone. A folder that cannot be opened
// adds no entries of its own.
void listInto(const std::string& folder, const std::string& prefix, ExportFolderState* out) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> subfolders;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    const std::string path = folder + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      (*out)[prefix + e->d_name] = {static_cast<long long>(st.st_size),
                                    static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    } else if (S_ISDIR(st.st_mode) && prefix.empty()) {
      (*out)[std::string(e->d_name) + "/"] = {-1, -1};
      subfolders.push_back(e->d_name);
    }
  }
  closedir(d);
  // Runs after closedir, so only one folder is open at a time.
  for (const std::string& sub : subfolders) listInto(folder + "/" + sub, sub + "/", out);
}

}  // namespace

ExportFolderState exportFolderState(const std::string& folder) {
  ExportFolderState state;
  listInto(folder, "", &state);
  return state;
}

int exportRemoveWritten(const std::string& folder, const ExportFolderState& before) {
  int removed = 0;
  const ExportFolderState after = exportFolderState(folder);
  for (const auto& [name, state] : after) {
    if (state.first < 0) continue;
    auto was = before.find(name);
    // The same size and modification time count as untouched. A file that the export overwrote
    // differs and is deleted; its old content does not come back.
    if (was != before.end() && was->second == state) continue;
    if (unlink((folder + "/" + name).c_str()) == 0) removed++;
  }
  // Folders come after the files because rmdir removes only empty ones; a new folder that still
  // holds something stays.
  for (const auto& [name, state] : after)
    if (state.first < 0 && !before.count(name)) rmdir((folder + "/" + name).c_str());
  return removed;
}

void exportRemoveTree(const std::string& folder) {
  if (folder.empty()) return;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      const std::string path = folder + "/" + e->d_name;
      struct stat st;
      // lstat makes a link to a folder count as a link: it is unlinked, and the folder it points
      // to is not entered.
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        exportRemoveTree(path);
      else
        unlink(path.c_str());
    }
    closedir(d);
  }
  rmdir(folder.c_str());
}
