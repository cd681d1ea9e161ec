// The start folder of the file dialogs: the last folder while it exists, else the document's
// folder, else the Documents folder the user-dirs file names (absolute or "$HOME/..."), else
// home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/ui/folders.h"
#include "tests/support/testsupport.h"

namespace {

// Sets an environment variable for the test's lifetime.
struct EnvSet {
  EnvSet(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    // Remembers unset apart from set-but-empty, so the destructor removes a variable that was not
    // there instead of leaving it empty.
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvSet() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }
  // Only the pointer is kept, so the name must outlive the object; the test passes literals.
  const char* name_;
  bool had_;
  std::string old_;
};

TEST(FileDialogFolders, RuleInOrder) {
  tarvotest::TempDir dir;
  const std::string home = dir.file("home"), config = dir.file("config"), docs = home + "/Docs", last = dir.file("last"),
                    docFolder = dir.file("papers");
  // "gone" and "Missing", used below, are deliberately not created.
  for (const std::string& f : {home, config, docs, last, docFolder}) ASSERT_EQ(mkdir(f.c_str(), 0755), 0) << f;
  EnvSet homeVar("HOME", home), configVar("XDG_CONFIG_HOME", config);
  // Opening truncates, so each call replaces the previous setting, and the temporary stream closes
  // at the end of the statement, before the next lookup reads the file.
  auto userDirs = [&](const std::string& line) { std::ofstream(config + "/user-dirs.dirs") << "# made by the test\n" << line << "\n"; };

  // $HOME is written literally; the lookup has to expand it through homeVar to reach docs.
  userDirs("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"");
  struct Case {
    const char* what;
    std::string last, document, want;
  } cases[] = {
      {"the last folder", last, docFolder + "/a.pdf", last},
      {"a vanished last folder gives the document's", dir.file("gone"), docFolder + "/a.pdf", docFolder},
      {"a document in a vanished folder gives Documents", "", dir.file("gone/a.pdf"), docs},
      {"neither gives Documents", "", "", docs},
  };
  for (const Case& c : cases) EXPECT_EQ(uiFileDialogFolder(c.last, c.document), c.want) << c.what;

  userDirs("XDG_DOCUMENTS_DIR=\"" + docFolder + "\"");
  EXPECT_EQ(uiDocumentsFolder(), docFolder) << "an absolute Documents folder";
  userDirs("XDG_DOCUMENTS_DIR=\"$HOME/Missing\"");
  EXPECT_EQ(uiDocumentsFolder(), home) << "a Documents folder that does not exist gives home";
  // home/Docs still exists here, but with no file naming it the answer is home itself.
  unlink((config + "/user-dirs.dirs").c_str());
  EXPECT_EQ(uiDocumentsFolder(), home) << "no user-dirs file gives home";
}

}  // namespace
