// The clipboard owner mark (one random token per process, the same in every thread), the
// copied-objects data test and the combo-box history texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ipd/ipclipboard.h"
#include "windows/source/tavi/AppServices.h"

TEST(AppServices, OwnerMarkIsOnePerProcess) {
  const std::string token = appClipboardOwnerToken();
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(token, std::string(32, '0'));
  EXPECT_TRUE(appClipboardIsOwnMark(token.data(), token.size()));
  EXPECT_TRUE(appClipboardIsOwnMark(token.c_str(), token.size() + 1));  // with its zero
  // Another thread of this process has the same mark.
  std::string other;
  std::thread([&other] { other = appClipboardOwnerToken(); }).join();
  EXPECT_EQ(other, token);
  // Marks that are not this process's.
  std::string changed = token;
  changed[0] = changed[0] == 'a' ? 'b' : 'a';
  for (const std::string& mark : {changed, token.substr(0, 31), token + "0", std::string()})
    EXPECT_FALSE(appClipboardIsOwnMark(mark.data(), mark.size())) << mark;
  EXPECT_FALSE(appClipboardIsOwnMark(nullptr, 0));
}

TEST(AppServices, CopiedObjectsDataNamesOurClipboardFileOnly) {
  // A private clipboard folder of our own.
  char folder[] = "/tmp/tarvo-clipXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const char* was = getenv("XDG_RUNTIME_DIR");
  const std::string saved = was ? was : "";
  setenv("XDG_RUNTIME_DIR", folder, 1);
  char name[4096] = "";
  ASSERT_EQ(ipClipboardFileName(name, sizeof name), 0);
  const std::string own(name), other = std::string(folder) + "/other";
  for (const std::string& path : {own, other}) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fclose(f);
  }
  EXPECT_TRUE(appClipboardFileUsable(own.c_str(), own.size() + 1));
  EXPECT_TRUE(appClipboardFileUsable(own.data(), own.size()));
  std::u16string wide(own.begin(), own.end());
  EXPECT_TRUE(fileExists(wide.c_str()));
  // Another program's path, even an existing file, is not opened; nor a link in our file's place.
  EXPECT_FALSE(appClipboardFileUsable(other.c_str(), other.size() + 1));
  remove(own.c_str());
  ASSERT_EQ(symlink(other.c_str(), own.c_str()), 0);
  EXPECT_FALSE(appClipboardFileUsable(own.c_str(), own.size() + 1));
  remove(own.c_str());
  // Deleted: no data.
  EXPECT_FALSE(appClipboardFileUsable(own.c_str(), own.size() + 1));
  EXPECT_FALSE(fileExists(wide.c_str()));
  EXPECT_FALSE(appClipboardFileUsable("", 1));
  EXPECT_FALSE(appClipboardFileUsable(nullptr, 4));
  remove(other.c_str());
  const std::string sub = own.substr(0, own.rfind('/'));
  if (sub != folder) rmdir(sub.c_str());
  rmdir(folder);
  if (was) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(fileExists(u""));
  const char16_t lone[] = {u'/', 0xD800, u'x', 0};
  EXPECT_FALSE(fileExists(lone));
}

TEST(AppServices, ComboHistoryTexts) {
  EXPECT_STREQ(comboHistorySection(4034), "Find Replace");
  EXPECT_STREQ(comboHistorySection(4108), "Find Replace File");
  EXPECT_STREQ(comboHistorySection(4834), "DigitalSig");
  EXPECT_STREQ(comboHistorySection(1), "Watermark dialog");
  EXPECT_EQ(comboHistoryJoin({"one", "two words"}), "one\ttwo words\t");
  EXPECT_EQ(comboHistoryJoin({}), "");
  // Empty pieces give no items; a last piece without a separator is kept.
  EXPECT_EQ(comboHistorySplit("one\n\ntwo\n"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(comboHistorySplit("/a/b c.pdf\t/d e.png\t"), (std::vector<std::string>{"/a/b c.pdf", "/d e.png"}));
  EXPECT_EQ(comboHistorySplit("\nlast"), (std::vector<std::string>{"last"}));
  EXPECT_TRUE(comboHistorySplit("").empty());
  EXPECT_EQ(comboHistorySplit(comboHistoryJoin({"a", "b"})), (std::vector<std::string>{"a", "b"}));
}

// The copy sent by e-mail never overwrites a file: a counter goes before the extension, and
// with every counter taken nothing is sent.
TEST(AppServices, EmailCopyNames) {
  static std::set<std::string> taken;
  auto exists = [](const std::string& path) { return taken.count(path) > 0; };
  taken = {};
  EXPECT_EQ(emailCopyPath("/t", "a b.pdf", exists), "/t/a b.pdf");
  taken = {"/t/a b.pdf"};
  EXPECT_EQ(emailCopyPath("/t/", "a b.pdf", exists), "/t/a b (1).pdf");
  taken = {"/t/notes", "/t/notes (1)"};
  EXPECT_EQ(emailCopyPath("/t", "notes", exists), "/t/notes (2)");
  taken = {"/t/x.pdf"};
  for (int n = 1; n <= 999; n++) taken.insert("/t/x (" + std::to_string(n) + ").pdf");
  EXPECT_EQ(emailCopyPath("/t", "x.pdf", exists), "");
}

TEST(AppServices, RedactedDocumentsProposeAMarkedName) {
  EXPECT_EQ(proposeSaveName("report.pdf", true, "Redacted"), "report - Redacted.pdf");
  EXPECT_EQ(proposeSaveName("report - Redacted.pdf", true, "Redacted"), "report - Redacted.pdf");
  EXPECT_EQ(proposeSaveName("report.pdf", false, "Redacted"), "report.pdf");
  EXPECT_EQ(proposeSaveName("notes", true, "Redacted"), "notes - Redacted");
  EXPECT_EQ(proposeSaveName("/a.b/notes", true, "Redacted"), "/a.b/notes - Redacted");
}
