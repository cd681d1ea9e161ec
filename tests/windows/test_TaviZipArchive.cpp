// ZIP archives of downloads: entries unpacked into the archive's folder (folders made, names
// with "\" taken as folders, names reaching outside the folder skipped), a file that is no
// archive left alone without a message, and a damaged entry list reported once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/TaviZipArchive.h"
#include "windows/source/utils/strTable.h"

namespace {

struct MessagesUi : TaviDocUi {
  std::vector<std::string> messages;
  std::vector<int> flags;
  int waits = 0;
  int MessageBox(const std::string& text, int f) override {
    messages.push_back(text);
    flags.push_back(f);
    return TAVI_IDOK;
  }
  bool AskPassword(int, std::u16string*) override { return false; }
  bool AskUserName(std::string*) override { return false; }
  std::string ChooseSavePath(const std::string&, const std::string&, const std::string&) override { return ""; }
  void SetStatusText(const std::string&) override {}
  void DocumentLoaded() override {}
  void DocumentClosing() override {}
  void PostCommand(int, int) override {}
  TaviViewState GetViewState() override { return {}; }
  void SetViewState(const TaviViewState&) override {}
  void Repaint() override {}
  void BeginWait() override { waits++; }
};

// Writes a ZIP archive of (name, data) entries with Python's zipfile; a name ending in "/" is
// a folder entry. extraCount > 0 makes the end record claim that many more entries.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
              int extraCount = 0) {
  std::string program =
      "import sys, zipfile, struct\n"
      "path, extra = sys.argv[1], int(sys.argv[2])\n"
      "items = sys.argv[3:]\n"
      "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for i in range(0, len(items), 2):\n"
      "        z.writestr(zipfile.ZipInfo(items[i]), items[i + 1])\n"
      "if extra:\n"
      "    b = bytearray(open(path, 'rb').read())\n"
      "    at = b.rfind(b'PK\\x05\\x06')\n"
      "    n = struct.unpack_from('<H', b, at + 10)[0] + extra\n"
      "    struct.pack_into('<HH', b, at + 8, n, n)\n"
      "    open(path, 'wb').write(bytes(b))\n";
  std::vector<std::string> argv = {"python3", "-c", program, path, std::to_string(extraCount)};
  for (const auto& e : entries) {
    argv.push_back(e.first);
    argv.push_back(e.second);
  }
  ASSERT_EQ(tarvotest::runProgram(argv).status, 0);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

struct CwdScope {
  char saved[PATH_MAX];
  CwdScope() { EXPECT_NE(getcwd(saved, sizeof saved), nullptr); }
  ~CwdScope() { EXPECT_EQ(chdir(saved), 0); }
};

}  // namespace

TEST(TaviZipArchive, EntriesGoBelowTheArchivesFolderOnly) {
  if (!tarvotest::haveProgram("python3")) GTEST_SKIP() << "python3 missing";
  strTableInit();
  CwdScope cwd;
  tarvotest::TempDir top;
  std::string folder = top.file("dl");
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  std::string zip = folder + "/download.zip";
  writeZip(zip, {{"docs/", ""},
                 {"docs/a.txt", "alpha"},
                 {"deep/er/b.txt", std::string(20000, 'b')},  // no folder entries: made on retry
                 {"win\\c.txt", "gamma"},
                 {"../escape.txt", "no"},
                 {"docs/../../escape2.txt", "no"},
                 {"/abs.txt", "no"},
                 {"top.pdf", "%PDF-1.4"}});
  MessagesUi ui;
  bool extracted = false;
  openZipArchive(&ui, zip.c_str(), &extracted);
  EXPECT_TRUE(extracted);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.waits, 1);
  EXPECT_EQ(tarvotest::readFile(folder + "/docs/a.txt"), "alpha");
  EXPECT_EQ(tarvotest::readFile(folder + "/deep/er/b.txt"), std::string(20000, 'b'));
  EXPECT_EQ(tarvotest::readFile(folder + "/win/c.txt"), "gamma");
  EXPECT_EQ(tarvotest::readFile(folder + "/top.pdf"), "%PDF-1.4");
  EXPECT_FALSE(exists(top.file("escape.txt")));
  EXPECT_FALSE(exists(top.file("escape2.txt")));
  EXPECT_FALSE(exists("/abs.txt"));
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  char real[PATH_MAX];
  ASSERT_NE(realpath(folder.c_str(), real), nullptr);
  EXPECT_EQ(std::string(here), std::string(real));  // the archive's folder is the current one
}

TEST(TaviZipArchive, NoArchiveIsLeftAloneAndABrokenListIsReported) {
  if (!tarvotest::haveProgram("python3")) GTEST_SKIP() << "python3 missing";
  strTableInit();
  CwdScope cwd;
  tarvotest::TempDir dir;
  MessagesUi ui;
  bool extracted = true;
  std::string pdf = dir.file("plain.pdf");
  tarvotest::writeFile(pdf, "%PDF-1.4\n%%EOF\n");
  openZipArchive(&ui, pdf.c_str(), &extracted);
  EXPECT_FALSE(extracted);
  EXPECT_TRUE(ui.messages.empty());

  // The end record claims a third entry the list does not hold: the two are unpacked, then the
  // walk fails and is reported.
  std::string broken = dir.file("broken.zip");
  writeZip(broken, {{"one.txt", "1"}, {"two.txt", "2"}}, 1);
  openZipArchive(&ui, broken.c_str(), &extracted);
  EXPECT_FALSE(extracted);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "An Error occurred extracting the zip file.");
  EXPECT_EQ(ui.flags[0], TAVI_MB_OK | TAVI_MB_ICONWARNING);
  EXPECT_EQ(tarvotest::readFile(dir.file("one.txt")), "1");
  EXPECT_EQ(tarvotest::readFile(dir.file("two.txt")), "2");
}
