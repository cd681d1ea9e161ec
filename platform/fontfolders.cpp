// Font folders and the font cache path from the XDG base directories.
#include "platform/fontfolders.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {
bool isFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
std::string home() {
  const char* h = getenv("HOME");
  // A relative or missing HOME gives an empty string, which the callers below take as no home
  // folder.
  return h && h[0] == '/' ? h : "";
}
}  // namespace

std::vector<std::string> platformFontFolders() {
  std::vector<std::string> out;
  std::string data;
  // The XDG standard holds relative paths invalid, so one falls back to HOME: /home/u gives
  // /home/u/.local/share.
  if (const char* d = getenv("XDG_DATA_HOME"); d && d[0] == '/') data = d;
  else if (!home().empty()) data = home() + "/.local/share";
  // A folder that cannot be derived is an empty string here, and isFolder drops it before stat.
  for (const std::string& f : {std::string("/usr/share/fonts"), std::string("/usr/local/share/fonts"),
                               data.empty() ? std::string() : data + "/fonts",
                               home().empty() ? std::string() : home() + "/.fonts"})
    if (isFolder(f)) out.push_back(f);
  return out;
}

std::string platformFontCachePath() {
  std::string cache;
  if (const char* c = getenv("XDG_CACHE_HOME"); c && c[0] == '/') cache = c;
  else if (!home().empty()) cache = home() + "/.cache";
  else return "";
  return cache + "/tarvo/fontcache";
}
