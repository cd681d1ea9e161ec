/*
 * Checks a progress record that turns steps into percents, formats messages and reports
 * cancelling, all through callbacks. Most tests hang a Recorder on the record by way of Bar and
 * compare what the callbacks received. Cancelling only sets a flag; the next check on the record
 * turns it into a return value of 1 and an error. The last percent shown in a message is shared
 * through the global record, so it carries over from one progress record to another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "global/global.h"
#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "support/testsupport.h"

namespace {

// Collects what the callbacks deliver. It is passed as the user pointer, so it must live until the
// progress record is freed, which calls the finish callback.
struct Recorder {
  std::vector<int> percents;
  std::vector<std::pair<int, std::string>> messages;
  std::vector<std::pair<int, std::u16string>> wide;
  int finished = 0;
  int queries = 0;
  int cancelAfter = -1;  // the query answers "cancel" from this query on; -1 never
};

// The text is copied, so that it can be compared after the callback has returned.
void onMessage(void* u, int kind, const char* text) { static_cast<Recorder*>(u)->messages.emplace_back(kind, text); }
void onPercent(void* u, int percent) { static_cast<Recorder*>(u)->percents.push_back(percent); }
void onWide(void* u, int kind, const char16_t* text) { static_cast<Recorder*>(u)->wide.emplace_back(kind, text); }
void onFinish(void* u) { static_cast<Recorder*>(u)->finished++; }
int onQuery(void* u) {
  Recorder* r = static_cast<Recorder*>(u);
  // Counts from 0 and is taken before the increment: with cancelAfter 2 the first two questions
  // get "go on" and the third gets "cancel".
  int n = r->queries++;
  return r->cancelAfter >= 0 && n >= r->cancelAfter;
}

// The progress record holds the address of rec, so a Bar has to stay where it was built. The
// destructor body frees the record while rec still exists, as the finish callback writes to it.
struct Bar {
  ProgBar* bar;
  Recorder rec;
  explicit Bar(int total) : bar(kvoProgressCreate(total)) {
    kvoProgressSetCallbacks(bar, onMessage, onPercent, onQuery, onFinish, &rec);
    kvoProgressSetWideMessageFn(bar, onWide);
  }
  ~Bar() { kvoProgressFree(bar); }
};

std::vector<std::string> texts(const Recorder& r) {
  std::vector<std::string> out;
  for (const auto& m : r.messages) out.push_back(m.second);
  return out;
}

}  // namespace

TEST(Progress, StepsReportWholePercentsUpToTheTotal) {
  tarvotest::GlobalScope g;
  Bar b(10);
  for (int i = 0; i < 10; i++) EXPECT_EQ(kvoProgressStep(b.bar, 1), 0);
  // Each step of 1 in 10 adds ten percent, and the last one reports the full 100.
  EXPECT_EQ(b.rec.percents, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(kvoProgressStep(b.bar, 1), 0);  // done is no longer below the total
  EXPECT_EQ(kvoProgressGetDone(b.bar), 10.0f);
  EXPECT_EQ(b.rec.percents.size(), 10u);

  Bar h(10);
  for (int i = 0; i < 6; i++) kvoProgressStep(h.bar, 0.5f);
  // Half steps pass through 5, 15 and 25 percent without a report.
  EXPECT_EQ(h.rec.percents, (std::vector<int>{10, 20, 30}));  // every second step
  kvoProgressStep(h.bar, 0);
  kvoProgressStep(h.bar, -2);
  EXPECT_EQ(kvoProgressGetDone(h.bar), 3.0f);  // amounts that are not positive do nothing

  Bar over(3);
  kvoProgressStep(over.bar, 2);
  kvoProgressStep(over.bar, 5);  // overshoot: capped at 100
  // 2 of 3 is 66.7 percent, cut to 66 and not rounded.
  EXPECT_EQ(over.rec.percents, (std::vector<int>{66, 100}));
}

TEST(Progress, ResetMakesTheRecordReusable) {
  tarvotest::GlobalScope g;
  Bar b(4);
  for (int i = 0; i < 4; i++) kvoProgressStep(b.bar, 1);
  kvoProgressMessage(b.bar, 0, "first");
  kvoProgressCancel(b.bar);
  kvoProgressReset(b.bar);
  EXPECT_EQ(kvoProgressGetDone(b.bar), 0.0f);
  // Reset has withdrawn the cancel as well as the amount done.
  EXPECT_EQ(kvoProgressCheckCancel(b.bar), 0);
  b.rec.percents.clear();
  for (int i = 0; i < 4; i++) EXPECT_EQ(kvoProgressStep(b.bar, 1), 0);
  EXPECT_EQ(b.rec.percents, (std::vector<int>{25, 50, 75, 100}));  // the first report is not lost
  kvoProgressMessage(b.bar, 0, "first");  // the last message was cleared
  // One message came before the reset and one after. Had the last text been kept, the second would
  // have been dropped as a repeat.
  EXPECT_EQ(b.rec.messages.size(), 2u);
}

TEST(Progress, SetPercentUsesTheGivenWhole) {
  tarvotest::GlobalScope g;
  Bar b(1);
  // The percent is cut to a whole number and held within 0 to 100. A whole of 0 does not divide:
  // it gives 0 when the part is 0 too, and 100 for a part of 5.
  struct {
    float part, whole;
    int percent;
  } cases[] = {{50, 200, 25}, {1, 3, 33}, {300, 200, 100}, {0, 0, 0}, {5, 0, 100}, {-5, 10, 0}};
  for (const auto& c : cases) kvoProgressSetPercent(b.bar, c.part, c.whole);
  std::vector<int> want;
  for (const auto& c : cases) want.push_back(c.percent);
  EXPECT_EQ(b.rec.percents, want);
  // Although SetPercent computes from its own arguments, it reports nothing while the record's
  // total is 0.
  kvoProgressSetTotal(b.bar, 0);  // the record's own total must be positive
  kvoProgressSetPercent(b.bar, 1, 2);
  EXPECT_EQ(b.rec.percents.size(), want.size());
  EXPECT_EQ(kvoProgressGetTotal(b.bar), 0);
}

TEST(Progress, MessagePercentIsThrottledAcrossRecords) {
  tarvotest::GlobalScope g;
  // The shared value may come from earlier work, and the first case depends on starting at 0.
  kvoGlobalGet()->lastPercent = 0;
  Bar b(1);
  // Of 200 the parts are 1, 7, 10, 13, 0 and 0 percent. 1 is too near the starting 0 and 10 too
  // near the shown 7, while 13 is far enough from 7. A return to 0 is shown once.
  struct {
    int part;
    const char* shown;  // null when skipped
  } cases[] = {{2, nullptr}, {14, "Page 7%"}, {20, nullptr}, {26, "Page 13%"}, {0, "Page 0%"}, {0, nullptr}};
  for (const auto& c : cases) EXPECT_EQ(kvoProgressMessagePercent(b.bar, 3, "Page ", 200, c.part), 0);
  std::vector<std::string> want;
  for (const auto& c : cases)
    if (c.shown) want.push_back(c.shown);
  EXPECT_EQ(texts(b.rec), want);  // the second 0 % is the same text as the last: not repeated
  EXPECT_EQ(b.rec.messages[0].first, 3);
  // The percent callback runs only along with a message that is shown, so the skipped cases are
  // absent here too.
  EXPECT_EQ(b.rec.percents, (std::vector<int>{7, 13, 0}));

  // The last percent is shared: another record starts from it.
  Bar other(1);
  kvoProgressMessagePercent(other.bar, 0, "x", 100, 3);
  // The first record ended at 0 percent; 3 is too close to that, and 6 below is not.
  EXPECT_TRUE(other.rec.messages.empty());
  kvoProgressMessagePercent(other.bar, 0, "x", 100, 6);
  EXPECT_EQ(texts(other.rec), (std::vector<std::string>{"x6%"}));
  EXPECT_EQ(kvoGlobalGet()->lastPercent, 6);

  // A whole of 0 does nothing, not even the cancel check.
  kvoProgressCancel(other.bar);
  kvoClearError();
  EXPECT_EQ(kvoProgressMessagePercent(other.bar, 0, "x", 0, 5), 0);
  EXPECT_EQ(kvoErrorCode(), 0);
  EXPECT_EQ(kvoProgressMessagePercent(other.bar, 0, "x", 100, 6), 1);  // skipped, but checked
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_CANCEL);

  // A long text is cut so that the percent still fits.
  std::string longText(600, 'a');
  kvoGlobalGet()->lastPercent = 0;
  kvoProgressMessagePercent(b.bar, 0, longText.c_str(), 100, 50);
  ASSERT_EQ(b.rec.messages.size(), 4u);
  // 508 letters and "50%" make 511 characters, which with the terminator is 512.
  EXPECT_EQ(b.rec.messages.back().second, std::string(508, 'a') + "50%");
}

TEST(Progress, CancelIsReportedAsError31AtEveryCheck) {
  tarvotest::GlobalScope g;
  Bar b(10);
  kvoProgressStep(b.bar, 1);
  kvoProgressCancel(b.bar);
  // Clears the error so that the code seen next can only come from the step that follows.
  kvoClearError();
  EXPECT_EQ(kvoProgressStep(b.bar, 1), 1);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_CANCEL);
  EXPECT_STREQ(kvoErrorMessage(), "User cancelled operation");
  kvoClearError();
  EXPECT_EQ(kvoProgressCheckCancel(b.bar), 1);  // again at the next check
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_CANCEL);

  Bar q(10);
  // The first check and the step after it use up the two refusals, so the second step is the one
  // that gets the cancel.
  q.rec.cancelAfter = 2;
  kvoClearError();
  EXPECT_EQ(kvoProgressCheckCancel(q.bar), 0);
  EXPECT_EQ(kvoProgressStep(q.bar, 1), 0);
  EXPECT_EQ(kvoErrorCode(), 0);
  EXPECT_EQ(kvoProgressStep(q.bar, 1), 1);  // the query said cancel: the flag stays set
  EXPECT_EQ(q.bar->cancelled, 1);
  int asked = q.rec.queries;
  EXPECT_EQ(kvoProgressCheckCancel(q.bar), 1);
  EXPECT_EQ(q.rec.queries, asked);  // no further question once cancelled
}

TEST(Progress, CancelMessageIsTranslated) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  std::string path = dir.file("gstr-FI.txt");
  tarvotest::writeFile(path, "User cancelled operation\tToiminto peruttu\n");
  KVOGlobal* rec = kvoGlobalGet();
  // The table has to be in place before the cancel is checked, since the check is what looks up
  // the message and stores the error.
  rec->messages = ipGStrInit(path.c_str());
  ASSERT_NE(rec->messages, nullptr);
  Bar b(1);
  kvoProgressCancel(b.bar);
  EXPECT_EQ(kvoProgressCheckCancel(b.bar), 1);
  EXPECT_STREQ(kvoErrorMessage(), "Toiminto peruttu");
}

TEST(Progress, FormattedMessagesFollowTheWidePrintfRules) {
  tarvotest::GlobalScope g;
  Bar b(1);
  // In the narrow format %s takes UTF-16 text, while %hs and %S take UTF-8. Precision cuts before
  // the width pads: "abc" under %4.2s becomes two spaces and "ab". A byte that is not valid UTF-8
  // turns into U+FFFD, and a null string prints as "(null)". Each text differs from the one before
  // it, so none is dropped as a repeat.
  struct {
    std::string want;
    int (*call)(ProgBar*);
  } cases[] = {
      {"Saving résumé 😀.pdf, page 3 of 12",
       [](ProgBar* p) { return kvoProgressMessage(p, 1, "Saving %s, page %d of %u", u"r\u00e9sum\u00e9 \U0001F600.pdf", 3, 12u); }},
      {"narrow ä and [  ab] [x   ] 0007 -12 ff 3.14 2.5e+00 100%",
       [](ProgBar* p) { return kvoProgressMessage(p, 1, "narrow %hs and [%4.2s] [%-4c] %04d %ld %x %.2f %.1e 100%%", "\xc3\xa4", u"abc", 'x', 7, -12L, 255u, 3.14159, 2.5); }},
      {"%S narrow: ö, null: (null)",
       [](ProgBar* p) { return kvoProgressMessage(p, 1, "%%S narrow: %S, null: %s", "\xc3\xb6", static_cast<const char16_t*>(nullptr)); }},
      {"width * [   42] [7  ]", [](ProgBar* p) { return kvoProgressMessage(p, 1, "width * [%*d] [%-*d]", 5, 42, 3, 7); }},
      {"bad \xef\xbf\xbd byte", [](ProgBar* p) { return kvoProgressMessage(p, 1, "bad \xff byte"); }},
      // A 4-byte sequence is one character; an ill-formed one (its longest valid start) is one U+FFFD.
      {"pair \xf0\x9f\x98\x80, cut \xef\xbf\xbd" "A",
       [](ProgBar* p) { return kvoProgressMessage(p, 1, "pair %hs, cut \xe2\x82" "A", "\xf0\x9f\x98\x80"); }},
      {"", [](ProgBar* p) { return kvoProgressMessage(p, 1, ""); }},
  };
  for (const auto& c : cases) {
    size_t before = b.rec.messages.size();
    EXPECT_EQ(c.call(b.bar), 0);
    ASSERT_EQ(b.rec.messages.size(), before + 1) << c.want;
    EXPECT_EQ(b.rec.messages.back().second, c.want);
    EXPECT_EQ(b.rec.messages.back().first, 1);
  }
  // Floating point ignores a decimal-comma locale.
  std::string keep = setlocale(LC_NUMERIC, nullptr);
  // Returns null where this locale is not installed, and the check is then left out.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    kvoProgressMessage(b.bar, 0, "%.2f", 1.5);
    EXPECT_EQ(b.rec.messages.back().second, "1.50");
  }
  setlocale(LC_NUMERIC, keep.c_str());
}

TEST(Progress, RepeatsAreSuppressedAndLongMessagesCut) {
  tarvotest::GlobalScope g;
  Bar b(1);
  kvoProgressMessage(b.bar, 0, "Reading %d", 5);
  kvoProgressMessage(b.bar, 0, "Reading %d", 5);
  EXPECT_EQ(b.rec.messages.size(), 1u);
  kvoProgressMessage(b.bar, 0, "Reading %d", 6);
  EXPECT_EQ(b.rec.messages.size(), 2u);

  // 500 units of text: cut to 399 units, no surrogate pair split.
  std::u16string longWide(500, u'x');
  kvoProgressMessage(b.bar, 0, "%s", longWide.c_str());
  EXPECT_EQ(b.rec.messages.back().second, std::string(399, 'x'));
  std::u16string pairs;
  for (int i = 0; i < 250; i++) pairs += u"\U0001F600";  // 500 units
  kvoProgressMessage(b.bar, 0, "ab%s", pairs.c_str());
  std::string got = b.rec.messages.back().second;
  // "ab" and 198 pairs take 2 + 396 = 398 units. The text sent is 794 bytes long, as each
  // character has four bytes in UTF-8.
  EXPECT_EQ(got.size(), 2u + 198u * 4u);  // "ab" and 198 whole pairs: the 399th unit would split one
  // Over 511 bytes: the stored last message is cut on a character boundary, and the same
  // message again is still recognised as a repeat.
  EXPECT_EQ(strlen(b.bar->lastMessage), 2u + 127u * 4u);
  size_t n = b.rec.messages.size();
  kvoProgressMessage(b.bar, 0, "ab%s", pairs.c_str());
  EXPECT_EQ(b.rec.messages.size(), n);

  Bar silent(1);
  // Replaces the callbacks that the Bar constructor set, leaving only the percent one.
  kvoProgressSetCallbacks(silent.bar, nullptr, onPercent, nullptr, nullptr, &silent.rec);
  kvoProgressCancel(silent.bar);
  kvoClearError();
  EXPECT_EQ(kvoProgressMessage(silent.bar, 0, "nobody listens"), 0);  // no callback: nothing at all
  EXPECT_EQ(kvoErrorCode(), 0);
}

TEST(Progress, WideMessagesAndFinish) {
  tarvotest::GlobalScope g;
  // A bare Recorder instead of a Bar, because the test needs a record without a wide callback at
  // first and has to read the finish count after the record is freed.
  Recorder rec;
  ProgBar* bar = kvoProgressCreate(5);
  kvoProgressSetCallbacks(bar, onMessage, onPercent, onQuery, onFinish, &rec);
  kvoProgressMessageW(bar, 2, u"Tiedosto \u00e4");  // no wide callback yet: debug trace only
  EXPECT_TRUE(rec.wide.empty());
  kvoProgressSetWideMessageFn(bar, onWide);
  kvoProgressMessageW(bar, 2, u"Tiedosto \u00e4");
  ASSERT_EQ(rec.wide.size(), 1u);
  EXPECT_EQ(rec.wide[0].first, 2);
  EXPECT_EQ(rec.wide[0].second, u"Tiedosto \u00e4");
  kvoProgressCancel(bar);
  kvoClearError();
  kvoProgressMessageW(bar, 0, u"x");
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_CANCEL);  // checked, though nothing is returned

  EXPECT_EQ(kvoProgressGetPercentFn(bar), onPercent);
  EXPECT_STREQ(kvoProgressGetDetail(bar), "");
  EXPECT_EQ(kvoProgressGetTotal(bar), 5);
  kvoProgressSetDone(bar, 2.5f);
  EXPECT_EQ(kvoProgressGetDone(bar), 2.5f);
  kvoProgressFree(bar);
  // The finish callback is called by the release itself, so rec must outlive the progress record.
  EXPECT_EQ(rec.finished, 1);
}

// Each call accepts a null record and leaves the error code at 0, so code that reports progress
// needs no test of its own for a missing record. A total of -1 tells no record apart from a total
// of 0.
TEST(Progress, NullRecordDoesNothing) {
  tarvotest::GlobalScope g;
  kvoClearError();
  kvoProgressSetCallbacks(nullptr, onMessage, onPercent, onQuery, onFinish, nullptr);
  kvoProgressSetPercentFn(nullptr, onPercent);
  kvoProgressSetWideMessageFn(nullptr, onWide);
  kvoProgressReset(nullptr);
  kvoProgressSetTotal(nullptr, 3);
  kvoProgressSetDone(nullptr, 3);
  kvoProgressCancel(nullptr);
  kvoProgressSetPercent(nullptr, 1, 2);
  kvoProgressMessageW(nullptr, 0, u"x");
  kvoProgressFree(nullptr);
  EXPECT_EQ(kvoProgressGetTotal(nullptr), -1);
  EXPECT_EQ(kvoProgressGetDone(nullptr), 0.0f);
  EXPECT_EQ(kvoProgressGetPercentFn(nullptr), nullptr);
  EXPECT_EQ(kvoProgressGetDetail(nullptr), nullptr);
  EXPECT_EQ(kvoProgressCheckCancel(nullptr), 0);
  EXPECT_EQ(kvoProgressStep(nullptr, 1), 0);
  EXPECT_EQ(kvoProgressMessage(nullptr, 0, "x"), 0);
  EXPECT_EQ(kvoProgressMessagePercent(nullptr, 0, "x", 10, 5), 0);
  EXPECT_EQ(kvoErrorCode(), 0);
}

TEST(Progress, CancelFromAnotherThreadStopsTheWorker) {
  tarvotest::GlobalScope g;
  // The worker attaches to this same record, so both threads work with one set of global state.
  KVOGlobal* record = kvoGlobalGet();
  ProgBar* bar = kvoProgressCreate(1000000000);
  std::atomic<bool> started{false};
  int workerCode = 0;
  long steps = 0;
  std::thread worker([&] {
    kvoGlobalAttach(record);
    // Set only after attaching, so the cancel below cannot come before the worker is ready to
    // step.
    started = true;
    while (kvoProgressStep(bar, 1) == 0) steps++;
    // The error is read on the worker's own thread and before it detaches.
    workerCode = kvoErrorCode();
    kvoGlobalThreadDetach();
  });
  while (!started) std::this_thread::yield();
  // Only the cancel can end the worker's loop, because a step past the total still returns 0.
  kvoProgressCancel(bar);
  worker.join();
  // The code and the step count are plain variables; reading them here is in order only because
  // the join has ended the worker.
  EXPECT_EQ(workerCode, KVO_ERR_CANCEL);
  EXPECT_LT(steps, 1000000000L);
  kvoProgressFree(bar);
}
