// Helpers shared by ipdtool's translation commands: template paths and the save that keeps
// the documents' text fields.
#pragma once
#include <sys/stat.h>

#include <string>

#include "global/appshell.h"
#include "ipd/ipdoc.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "runway2/kvoDoc.h"
#include "tests/tools/ipdtool.h"

namespace ipdtool {

// A template path: the argument when it is a file, else the file of that name in the
// installation's translate folder.
inline std::string translateTemplatePath(const char* given, const char* fallback) {
  std::string name = given ? given : fallback;
  struct stat st {};
  if (given && stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return name;
  char folder[1024] = "";
  if (getInstallFolder(folder, sizeof folder) != 0) return name;
  return std::string(folder) + "/translate/" + name;
}

// Saves with the text boxes and their fields (layout level 2); 0, or 2 after one line.
inline int saveWithFields(const char* what, IPDoc* doc, const char* path) {
  int32_t level = ipGetLayoutInfoLevel();
  ipSetLayoutInfoLevel(2);
  int rc = ipDocSave(path, doc, 0, 0, 0, 0, 1);
  ipSetLayoutInfoLevel(level);
  if (rc) {
    printError((std::string(what) + ": cannot save " + path).c_str());
    return 2;
  }
  return 0;
}

}  // namespace ipdtool
