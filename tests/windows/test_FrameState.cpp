// Frame state without a window: the status bar's 250 ms rule (the last text sent is the one
// the bar ends with), the look chosen at the first and later runs, the decoration settings
// records, the user-defined stamps handed to the engine and the current signature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippagelabel.h"
#include "ipd/ipsettings.h"
#include "support/testsupport.h"
#include "tests/support/blankpdf.h"
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/FrameState.h"
#include "windows/source/utils/profile.h"

namespace {

// Plays texts at given times through the gate, firing the pending text when its delay is up
// (before the next text when that comes later), and answers what the pane showed in order.
struct Step {
  long long at;
  const char* text;
};

std::vector<std::string> play(StatusTextGate& gate, const std::vector<Step>& steps, long long end) {
  std::vector<std::string> shown;
  long long due = -1;  // when the kept text is asked for
  auto fire = [&](long long until) {
    while (due >= 0 && due <= until) {
      long long at = due;
      due = -1;
      StatusTextGate::Result r = gate.TakePending(at);
      if (r.action == StatusTextGate::kShow) shown.push_back(r.text);
      if (r.action == StatusTextGate::kLater) due = at + r.delayMs;
    }
  };
  for (const Step& s : steps) {
    fire(s.at);
    StatusTextGate::Result r = gate.Offer(s.text, s.at);
    if (r.action == StatusTextGate::kShow) shown.push_back(r.text);
    if (r.action == StatusTextGate::kBlank) shown.push_back("<blank>");
    if (r.action == StatusTextGate::kLater && due < 0) due = s.at + r.delayMs;
  }
  fire(end);
  return shown;
}

struct ProfileScope {
  tarvotest::TempDir dir;
  ProfileScope() { profileSetPath(dir.file("config/profile.ini").c_str()); }
  ~ProfileScope() { profileSetPath(""); }
};

}  // namespace

TEST(StatusTextGate, TheLastTextSentIsTheOneShown) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> shown;
  } cases[] = {
      // The same text twice within 250 ms goes up once, and not again after 300 ms.
      {"same text", {{1000, "Saving"}, {1100, "Saving"}, {1400, "Saving"}}, {"Saving"}},
      // A final text sent within 250 ms of the one before is shown when the time is up.
      {"ready kept", {{1000, "Saving"}, {1050, "Ready"}}, {"Saving", "Ready"}},
      // Of several texts within the interval only the newest goes up, once.
      {"newest wins", {{1000, "A"}, {1010, "B"}, {1020, "C"}, {1030, "D"}}, {"A", "D"}},
      // A kept text superseded by the one on show again: nothing more goes up.
      {"back to shown", {{1000, "A"}, {1010, "B"}, {1020, "A"}}, {"A"}},
      // Texts far enough apart go up at once.
      {"apart", {{1000, "A"}, {1300, "B"}, {1600, "C"}}, {"A", "B", "C"}},
      // Backspaces are removed; a null-like empty text is a blank that goes up at once
      // without becoming the last text (the same text again is still not repeated).
      {"backspace and blank", {{1000, "Sa\bving"}, {1010, ""}, {1400, "Saving"}}, {"Saving", "<blank>"}},
      // A blank is newer than a kept text: the kept one no longer goes up.
      {"blank drops kept", {{1000, "A"}, {1010, "B"}, {1020, " "}}, {"A", "<blank>"}},
  };
  for (const Case& c : cases) {
    StatusTextGate gate;
    EXPECT_EQ(play(gate, c.steps, 5000), c.shown) << c.name;
    EXPECT_FALSE(gate.HasPending()) << c.name;
  }
}

TEST(StatusTextGate, FrozenKeepsTheBarAsItIs) {
  StatusTextGate gate;
  EXPECT_EQ(gate.Offer("Saving", 1000).action, StatusTextGate::kShow);
  gate.SetFrozen(true);
  EXPECT_EQ(gate.Offer("Page 3", 2000).action, StatusTextGate::kIgnored);
  EXPECT_EQ(gate.Offer("", 2000).action, StatusTextGate::kIgnored);
  gate.SetFrozen(false);
  EXPECT_EQ(gate.Last(), "Saving");
  EXPECT_EQ(gate.Offer("Page 3", 2000).action, StatusTextGate::kShow);
}

TEST(FrameState, ApplicationLookOfFirstAndLaterRuns) {
  ProfileScope scope;
  std::string section = workspaceSection(3);
  EXPECT_EQ(section, "Settings3");
  // A look asked for on the command line is taken as it is and counts no run.
  EXPECT_EQ(chooseApplicationLook(4402, section.c_str()), 4402);
  EXPECT_EQ(profileGetInt("FirstBoot", "NofRuns", 0), 0);
  // First run: 4408, and the run is counted; later runs read the workspace value.
  EXPECT_EQ(chooseApplicationLook(-1, section.c_str()), 4408);
  EXPECT_EQ(profileGetInt("FirstBoot", "NofRuns", 0), 1);
  EXPECT_EQ(chooseApplicationLook(-1, section.c_str()), 4408);
  ASSERT_EQ(profileWriteInt(section.c_str(), "ApplicationLook", 4405), 0);
  EXPECT_EQ(chooseApplicationLook(-1, section.c_str()), 4405);
}

TEST(FrameState, DecorationSettingsAreCopiesPerKind) {
  DecorationSettings settings;
  for (int kind = -1; kind <= 3; kind++) EXPECT_EQ(settings.Get(kind), nullptr) << kind;
  IPTextDecoration underline{};
  underline.half[IP_DECORATION_UNDERLINE].on = 1;
  underline.half[IP_DECORATION_UNDERLINE].width = 0.5f;
  settings.Set(0, underline);
  settings.Set(3, underline);   // no such kind: ignored
  settings.Set(-1, underline);
  underline.half[IP_DECORATION_UNDERLINE].width = 2.0f;  // the kept record is a copy
  ASSERT_NE(settings.Get(0), nullptr);
  EXPECT_EQ(settings.Get(0)->half[IP_DECORATION_UNDERLINE].width, 0.5f);
  EXPECT_EQ(settings.Get(1), nullptr);
  EXPECT_EQ(settings.Get(3), nullptr);
  settings.Set(0, underline);  // replaces the previous record
  EXPECT_EQ(settings.Get(0)->half[IP_DECORATION_UNDERLINE].width, 2.0f);
}

TEST(FrameState, UserStampsAreThePdfsOfTheFolder) {
  tarvotest::GlobalScope global;
  ASSERT_EQ(ipdInit(), 0);
  tarvotest::TempDir dir;
  for (const char* f : {"Logo.pdf", "Seal.PDF", "notes.txt", "pdf"}) tarvotest::writeFile(dir.file(f), "x");
  std::filesystem::create_directories(dir.file("Folder.pdf"));
  ASSERT_TRUE(taviLoadUserStamps(dir.path.c_str()));
  EXPECT_EQ(std::string(ipGetUserStampFolder()), dir.path);
  int32_t count = 0;
  ipGetUserStamps(&count);
  std::vector<std::string> names;
  for (int32_t i = 0; i < count; i++) {
    char* name = ipGetUserStampUTF8(i);
    names.push_back(name ? name : "");
    free(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Logo", "Seal"}));
  // A folder without PDFs, or none at all, empties the list.
  tarvotest::TempDir empty;
  EXPECT_FALSE(taviLoadUserStamps(empty.path.c_str()));
  ipGetUserStamps(&count);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(taviLoadUserStamps(""));
  ipdTerminate();
}

TEST(FrameState, CurrentSignatureNeedsItsFile) {
  tarvotest::TempDir dir;
  std::vector<SignatureEntry> list(2);
  list[0].name = "Mine";
  list[0].identifier = "id-1";
  list[0].a = 2, list[0].b = 0, list[0].c = 0, list[0].d = 3, list[0].e = 0, list[0].f = 0;
  list[1].name = "Gone";
  tarvotest::writeFile(dir.file("Mine.pdf"), "x");
  CurrentSignature current;
  EXPECT_TRUE(taviSelectSignature(dir.path, list, -1, &current));  // none chosen
  EXPECT_TRUE(current.path.empty());
  ASSERT_TRUE(taviSelectSignature(dir.path, list, 0, &current));
  EXPECT_EQ(current.path, dir.file("Mine.pdf"));
  EXPECT_EQ(current.identifier, "id-1");
  EXPECT_EQ(current.matrix[0], 2.0f);
  EXPECT_EQ(current.matrix[3], 3.0f);
  for (int index : {1, 2, -2}) {  // missing file, outside the list
    EXPECT_FALSE(taviSelectSignature(dir.path, list, index, &current)) << index;
    EXPECT_TRUE(current.path.empty()) << index;
  }
}

// A turned copy of the current signature turns its placement and rewrites its info file; a
// move alone, or a signature the list does not know, leaves both as they were.
TEST(FrameState, SignatureTransformsFoldIntoThePlacement) {
  tarvotest::TempDir dir;
  std::vector<SignatureEntry> list(1);
  list[0].name = "Mine";
  list[0].identifier = "id-1";
  list[0].a = 2, list[0].b = 0, list[0].c = 0, list[0].d = 2, list[0].e = 0, list[0].f = 0;
  tarvotest::writeFile(dir.file("Mine.pdf"), "x");
  tarvotest::writeFile(dir.file("Mine.txt"), "id-1\n2.00\n0.00\n0.00\n2.00\n");
  CurrentSignature current;
  ASSERT_TRUE(taviSelectSignature(dir.path, list, 0, &current));
  const float moved[4] = {1, 0, 0, 1.0004f};
  EXPECT_FALSE(taviFoldSignatureTransform(dir.path, &list, 0, &current, moved));
  EXPECT_EQ(tarvotest::readFile(dir.file("Mine.txt")), "id-1\n2.00\n0.00\n0.00\n2.00\n");
  const float quarter[4] = {0, 1, -1, 0};
  ASSERT_TRUE(taviFoldSignatureTransform(dir.path, &list, 0, &current, quarter));
  EXPECT_EQ(tarvotest::readFile(dir.file("Mine.txt")), "id-1\n0.00\n2.00\n-2.00\n0.00\n");
  EXPECT_FLOAT_EQ(list[0].b, 2);
  EXPECT_FLOAT_EQ(current.matrix[2], -2);
  // Read back, the stored placement inserts the turned copy.
  ASSERT_TRUE(taviLoadSignatureList(dir.path, &list));
  EXPECT_FLOAT_EQ(list[0].c, -2);
  CurrentSignature stranger;
  stranger.identifier = "id-2";
  EXPECT_FALSE(taviFoldSignatureTransform(dir.path, &list, 0, &stranger, quarter));
}

// A typed signature name becomes two file names in the signatures folder: only plain names.
TEST(FrameState, SignatureNamesStayPlainFilesOfTheFolder) {
  for (const char* good : {"Mine", "Jo Bloggs 2", "Grüße", "a.b"}) EXPECT_TRUE(taviSignatureNameIsSafe(good)) << good;
  for (const char* bad : {"", "../x", "..", "a/b", "a\\b", ".hidden", "x..y", "tab\there", "line\n"})
    EXPECT_FALSE(taviSignatureNameIsSafe(bad)) << bad;
  EXPECT_EQ(storedSignature("/data/signatures", "Mine", ".txt"), "/data/signatures/Mine.txt");
}

// The page label pane: a document without labels gives "" (the frame shows "Page N of M");
// lower-case roman for the first two pages, then a prefixed decimal range starting at 5.
TEST(FrameState, PageLabelPaneTextFollowsTheLabelRanges) {
  tarvotest::GlobalScope global;
  ASSERT_EQ(ipdInit(), 0);
  tarvotest::TempDir dir;
  const std::string kids = "[3 0 R 4 0 R 5 0 R 6 0 R]";
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids " + kids + " /Count 4 >>"};
  for (int i = 0; i < 4; i++) objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const std::string path = dir.file("four.pdf");
  tarvotest::writeFile(path, tarvotest::pdfOfObjects(objs));
  IPDoc* doc = ipDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(taviPageLabelText(doc, 1), "");
  ASSERT_EQ(ipDocSetPageLabel(doc, 0, 1, nullptr, "r"), 0);
  ASSERT_EQ(ipDocSetPageLabel(doc, 2, 5, u"A-", "D"), 0);
  const char* want[] = {"i", "ii", "A-5", "A-6"};
  for (int i = 0; i < 4; i++) EXPECT_EQ(taviPageLabelText(doc, i), want[i]) << i;
  EXPECT_EQ(taviPageLabelText(doc, -1), "");
  EXPECT_EQ(taviPageLabelText(nullptr, 0), "");
  ipDocFree(doc);
  ipdTerminate();
}
