// ZIP archives of downloads, read with minizip.
#include "windows/source/tavi/TaviZipArchive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/utils/strTable.h"

namespace {

constexpr int kZipErrorString = 2489;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Makes the folder and its missing parents (below base). True when it exists afterwards.
bool makeFolders(const std::string& base, const std::string& relative) {
  std::string path = base;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (end > start) {
      path += "/" + relative.substr(start, end - start);
      if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    start = end + 1;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes the open entry to path. False when it cannot be read or written.
bool copyEntry(unzFile zip, FILE* out) {
  char block[TAVI_ZIP_BLOCK];
  for (;;) {
    int got = unzReadCurrentFile(zip, block, sizeof block);
    if (got < 0) return false;
    if (got == 0) return true;
    if (fwrite(block, 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) return false;
  }
}

// Unpacks the current entry below folder. False when the extraction must end here.
bool extractEntry(unzFile zip, const std::string& folder) {
  char raw[1024];
  unz_file_info info;
  if (unzGetCurrentFileInfo(zip, &info, raw, sizeof raw, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  std::string name = zipEntryFileName(raw);
  if (name.empty()) return true;  // nothing to make, or a name pointing outside the folder
  if (isSeparator(raw[strlen(raw) - 1])) {
    makeFolders(folder, name);
    return true;
  }
  std::string path = folder + "/" + name;
  FILE* out = fopen(path.c_str(), "wb");
  size_t slash = name.rfind('/');
  if (!out && slash != std::string::npos && makeFolders(folder, name.substr(0, slash))) out = fopen(path.c_str(), "wb");
  if (!out) return true;  // skipped
  bool ok = unzOpenCurrentFile(zip) == UNZ_OK;
  if (ok) {
    ok = copyEntry(zip, out);
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  }
  if (fclose(out) != 0) ok = false;
  return ok;
}

}  // namespace

std::string zipEntryFileName(const char* raw) {
  std::string name(raw ? raw : "");
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.empty() || name[0] == '/' || (name.size() > 1 && name[1] == ':')) return "";
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return "";
    start = end + 1;
  }
  return name;
}

void openZipArchive(TaviDocUi* ui, const char* archivePath, bool* extracted) {
  if (extracted) *extracted = false;
  if (!archivePath) return;
  unzFile zip = unzOpen(archivePath);
  if (!zip) return;
  std::string folder(archivePath);
  size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : folder.substr(0, slash);
  // The destination becomes the current folder too; the files are written by full path, so a
  // folder that cannot be entered still takes them.
  if (chdir(folder.c_str()) != 0) errno = 0;
  unz_global_info global;
  bool walked = unzGetGlobalInfo(zip, &global) == UNZ_OK;
  if (walked) {
    if (ui) ui->BeginWait();
    if (global.number_entry > 0 && unzGoToFirstFile(zip) != UNZ_OK) walked = false;
    for (uLong i = 0; walked && i < global.number_entry; i++) {
      if (!extractEntry(zip, folder)) break;
      if (i + 1 < global.number_entry && unzGoToNextFile(zip) != UNZ_OK) walked = false;
    }
    if (ui) ui->EndWait();
  }
  unzClose(zip);
  if (!walked) {
    if (ui) ui->MessageBox(getCorvanString(kZipErrorString), TAVI_MB_OK | TAVI_MB_ICONWARNING);
    return;
  }
  if (extracted) *extracted = true;
}
