// Task-dialog prompts without a window: a recording presenter answers; the suppression flags
// live in a temporary profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global/appshell.h"
#include "support/testsupport.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

struct PromptScope {
  tarvotest::TempDir dir;
  std::vector<TaskDialogConfig> shown;
  std::vector<std::string> messages;
  int answer = 0;
  bool tick = false;
  PromptScope() {
    strTableInit();
    profileSetPath(dir.file("profile.ini").c_str());
    // Both callbacks capture this, so the scope must stay at its address and outlive every prompt;
    // the destructor detaches them before the members go.
    setTaskDialogPresenter(
        [this](void*, const TaskDialogConfig& c, int* button, bool* ticked) {
          shown.push_back(c);
          *button = answer;
          *ticked = tick;
          return 0;
        },
        [this](void*, const std::string& text) { messages.push_back(text); });
  }
  ~PromptScope() {
    setTaskDialogPresenter(nullptr, nullptr);
    profileSetPath("");
  }
  // at() throws when fewer prompts were shown than the test expects, instead of reading past the
  // vector.
  std::vector<int> buttonIds(size_t i) const {
    std::vector<int> ids;
    for (const TaskDialogButton& b : shown.at(i).buttons) ids.push_back(b.id);
    return ids;
  }
};

}  // namespace

TEST(TaskDialogs, SuppressedPromptsAnswerWithoutShowing) {
  PromptScope s;
  struct Case {
    const char* key;
    int (*prompt)();
    int suppressed;
  } cases[] = {
      {"cropTaskDlg", [] { return showCropTaskDlg(nullptr); }, 1},
      {"redactTaskDlg", [] { return showRedactTaskDlg(nullptr, "a backup.pdf"); }, 1},
      {"missCharTaskDlg", [] { return showMissCharTaskDlg(nullptr); }, 2},
      {"ocrTaskDlg", [] { return showOcrTaskDlg(nullptr, false, 0); }, 1},
  };
  // All flags are set before the first prompt runs, so the loop below also shows that each prompt
  // answers from its own key: three give 1, the missing-character one gives 2.
  for (const Case& c : cases) profileWriteInt("TaskDialog", c.key, 1);
  for (const Case& c : cases) EXPECT_EQ(c.prompt(), c.suppressed) << c.key;
  EXPECT_TRUE(s.shown.empty());
  resetMissCharTaskDlg();  // each search asks again
  s.answer = 7;
  EXPECT_EQ(showMissCharTaskDlg(nullptr), 7);
  // The four suppressed calls left shown empty, so the single entry belongs to the call after the
  // reset.
  EXPECT_EQ(s.shown.size(), 1u);
}

TEST(TaskDialogs, TickedBoxSuppressesTheNextShowing) {
  PromptScope s;
  s.answer = TD_IDOK;
  s.tick = true;
  EXPECT_EQ(showSaveFinalTaskDlg(nullptr), TD_IDOK);
  ASSERT_EQ(s.shown.size(), 1u);
  EXPECT_EQ(s.shown[0].heading, "Save Final Version");
  EXPECT_EQ(s.shown[0].verification, "Don't tell me again");
  EXPECT_TRUE(s.shown[0].flags & TDF_VERIFICATION_FLAG_CHECKED);  // starts ticked
  EXPECT_TRUE(s.shown[0].commonOk);
  EXPECT_EQ(profileGetInt("TaskDialog", "saveFinalTaskDlg", 0), 1);
  // The scripted answer is still in place here; the unchanged count on the next line is what
  // proves that the flag answered and not the presenter.
  EXPECT_EQ(showSaveFinalTaskDlg(nullptr), 1);
  EXPECT_EQ(s.shown.size(), 1u);
  // A prompt without a flag never writes one.
  s.answer = 57600;
  EXPECT_EQ(showNewDocumentTaskDlg(nullptr), 57600);
  // Index 1 is the second prompt shown, since the suppressed call in between recorded nothing.
  EXPECT_EQ(s.buttonIds(1), (std::vector<int>{57600, 4727, 40005}));
  EXPECT_EQ(s.shown[1].verification, "");
}

TEST(TaskDialogs, OcrPromptRewritesItsFlagAndCanBeForced) {
  PromptScope s;
  s.answer = 6;
  s.tick = true;
  // The page argument counts from zero: 4 appears as "Page 5" in the heading.
  EXPECT_EQ(showOcrTaskDlg(nullptr, false, 4), 6);
  EXPECT_EQ(s.shown[0].heading, "Page 5 already contains editable text.");
  EXPECT_EQ(profileGetInt("TaskDialog", "ocrTaskDlg", 0), 1);
  s.tick = false;
  EXPECT_EQ(showOcrTaskDlg(nullptr, true, 0), 6);  // forced past the flag
  // The default is the opposite of the expected value, so a missing key would fail here: the 0
  // must have been written by the forced showing, whose box was not ticked.
  EXPECT_EQ(profileGetInt("TaskDialog", "ocrTaskDlg", 1), 0);
  EXPECT_EQ(s.shown.size(), 2u);
}

TEST(TaskDialogs, FormattedTexts) {
  PromptScope s;
  s.answer = 4;
  // The service's message: heading, then the rest after the line feeds; three buttons when
  // the storage is full.
  showLunvexErrorTaskDlg(nullptr, "Refused\n\nStorage full [-TMF-]", "old.pdf");
  // One line feed separates heading and content as well as two do. Without the bracketed mark in
  // the text the delete button (6) is left out, which leaves 4 and 7.
  showLunvexErrorTaskDlg(nullptr, "Refused\nTry later", "old.pdf");
  // With no line feed the whole text counts as heading: it is cut from 300 to 199 characters, and
  // the rest does not spill into the content.
  showLunvexErrorTaskDlg(nullptr, std::string(300, 'x').c_str(), "old.pdf");
  EXPECT_EQ(s.shown[0].heading, "Refused");
  EXPECT_EQ(s.shown[0].content, "Storage full [-TMF-]");
  EXPECT_EQ(s.buttonIds(0), (std::vector<int>{6, 4, 7}));
  EXPECT_EQ(s.shown[0].buttons[0].text, "Delete oldest PDF\nold.pdf");
  EXPECT_EQ(s.buttonIds(1), (std::vector<int>{4, 7}));
  EXPECT_EQ(s.shown[2].heading.size(), 199u);
  EXPECT_EQ(s.shown[2].content, "");

  int major = 0, minor = 0, build = 0;
  // The running version is read here so that the expected text follows the build.
  getProductVersion(&major, &minor, &build);
  std::string running = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
  showNewVersionTaskDlg(nullptr, "7.5:notes", 0, "Linux");
  // The version offered is the number before the colon less the third argument: 7.5 - 6.0 gives
  // 1.50, while the call above passes 0 and offers 7.5.
  showNewVersionTaskDlg(nullptr, "7.5:notes", 6.0f, "Mac");
  EXPECT_EQ(s.shown[3].content, "You are currently running version " + running +
                                    ".\nWould you like to download and install version 7.5?");
  EXPECT_NE(s.shown[4].content.find("install version 1.50?"), std::string::npos);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(s.shown[3].buttons[0].text.rfind("&Download and Install Now", 0), 0u);
  EXPECT_EQ(s.shown[4].buttons[0].text.rfind("&Visit", 0), 0u);  // the Mac download page
  EXPECT_EQ(s.shown[3].expandLabel, "See details");

  showCompareSaveTaskDlg(nullptr, "/tmp/work/report.pdf");
  // The prompt names the file without its directories.
  EXPECT_EQ(s.shown[5].content, "Do you want to Save report.pdf before refreshing the comparison?");
  showRedactTaskDlg(nullptr, "report backup.pdf");
  EXPECT_NE(s.shown[6].content.find("called 'report backup.pdf'"), std::string::npos);
  // The presenter is still set to answer 4, so 557 is not the scripted button handed through.
  EXPECT_EQ(showOversetTextTaskDlg(), 557);
}

TEST(TaskDialogs, APromptThatCannotShowGivesItsSafeAnswer) {
  PromptScope s;
  std::vector<std::string> messages;
  // This replaces both callbacks of the scope, so error texts go to the local vector and
  // s.messages stays empty. The vector dies before s does, so no prompt may run after the test
  // body.
  setTaskDialogPresenter(nullptr, [&](void*, const std::string& text) { messages.push_back(text); });
  // The flag has to be clear: a set one would answer 1 without ever trying the presenter.
  profileWriteInt("TaskDialog", "cropTaskDlg", 0);
  EXPECT_EQ(showCropTaskDlg(nullptr), 0);
  EXPECT_EQ(showRedactTaskDlg(nullptr, "b.pdf"), 40146);     // the save is cancelled
  EXPECT_EQ(showSignatureRevertTaskDlg(nullptr), 6);       // the signed original is kept
  // Each of the three failed prompts reports exactly one message, besides returning its own
  // fallback value.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "The TaskDialog returned an error, Error Code:80070002");
  // Nothing was ticked, so nothing is suppressed afterwards.
  EXPECT_EQ(profileGetInt("TaskDialog", "cropTaskDlg", 0), 0);
}

TEST(TaskDialogs, ClippedTextSuppressionLastsOneDocument) {
  PromptScope s;
  // Names the current document first; later resets compare their path with it and clear the flag
  // only when it differs.
  resetDelTextClipTaskDlg("/docs/a.pdf");
  s.answer = 6;
  s.tick = true;
  EXPECT_EQ(showDelTextClipTaskDlg(nullptr), 6);
  EXPECT_EQ(showDelTextClipTaskDlg(nullptr), 1);  // suppressed
  resetDelTextClipTaskDlg("/docs/a.pdf");          // the same file again (after a save)
  EXPECT_EQ(profileGetInt("TaskDialog", "delTextClipTaskDlg", 0), 1);
  resetDelTextClipTaskDlg("/docs/b.pdf");          // another document asks again
  EXPECT_EQ(profileGetInt("TaskDialog", "delTextClipTaskDlg", 0), 0);
  EXPECT_EQ(s.shown.size(), 1u);
}
