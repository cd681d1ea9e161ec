// Start folders of file dialogs (see folders.h).
#include "platform/ui/folders.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isFolder(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a folder counts.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string homeFolder() {
  const char* home = getenv("HOME");
  // A relative or unset HOME gives "/", so the result is always absolute.
  return home && *home == '/' ? std::string(home) : std::string("/");
}

// The value of XDG_DOCUMENTS_DIR in the user-dirs file, "$HOME" expanded; "" when absent.
std::string userDirsDocuments() {
  const char* config = getenv("XDG_CONFIG_HOME");
  std::string file = config && *config == '/' ? std::string(config) : homeFolder() + "/.config";
  file += "/user-dirs.dirs";
  FILE* f = fopen(file.c_str(), "r");
  if (!f) return std::string();
  std::string found;
  char line[4096];
  while (fgets(line, sizeof line, f)) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    static const char kKey[] = "XDG_DOCUMENTS_DIR=";
    // The size less one leaves out the closing zero byte, so only the key's prefix is compared; a
    // line starting with "#" fails here.
    if (strncmp(p, kKey, sizeof kKey - 1) != 0) continue;
    p += sizeof kKey - 1;
    // The value is one double-quoted text; an unquoted one is read to the end of the line.
    std::string value;
    if (*p == '"') {
      for (p++; *p && *p != '"'; p++) {
        // A backslash is dropped and the next character kept as it is, so \" does not end the
        // value.
        if (*p == '\\' && p[1]) p++;
        value += *p;
      }
    } else {
      for (; *p && *p != '\n' && *p != '\r'; p++) value += *p;
    }
    // With HOME=/home/ann, "$HOME/Docs" becomes /home/ann/Docs.
    if (value.compare(0, 5, "$HOME") == 0) value = homeFolder() + value.substr(5);
    // Relative values are ignored, and the last valid line wins.
    if (!value.empty() && value[0] == '/') found = value;
  }
  fclose(f);
  return found;
}

}  // namespace

std::string uiDocumentsFolder(void) {
  std::string documents = userDirsDocuments();
  // An absent entry comes back as "", which isFolder refuses.
  if (isFolder(documents)) return documents;
  return homeFolder();
}

std::string uiFileDialogFolder(const std::string& last, const std::string& documentPath) {
  if (isFolder(last)) return last;
  size_t slash = documentPath.rfind('/');
  if (slash != std::string::npos) {
    // For "/a.txt" the slash is at 0 and the cut would be empty, so the root is named outright;
    // "/home/ann/a.txt" gives /home/ann.
    std::string folder = slash == 0 ? std::string("/") : documentPath.substr(0, slash);
    if (isFolder(folder)) return folder;
  }
  return uiDocumentsFolder();
}
