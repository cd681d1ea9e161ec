/*
 * Checks the life of the shared global record and the translations kept in it. Each init is
 * matched by its own term, and the record goes away only with the last one. A message table stored
 * in the record serves a worker thread too, once it attaches.
 */
#include <gtest/gtest.h>

#include <thread>

#include "global/global.h"
#include "global/gstr.h"
#include "support/testsupport.h"

TEST(Global, InitTermCounting) {
  kvoGlobalKeysCreate();
  EXPECT_EQ(kvoGlobalKeysCreate(), 0);
  EXPECT_STREQ(kvoGlobalGetLanguage(), "EN");
  KVOGlobal* a = kvoGlobalInit();
  KVOGlobal* b = kvoGlobalInit();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(kvoGlobalGetNumberFormat(), "%.3f");
  kvoGlobalSetLanguage("FRA");
  EXPECT_STREQ(kvoGlobalGetLanguage(), "FRA");
  kvoGlobalTerm();
  EXPECT_EQ(kvoGlobalGet(), a);
  kvoGlobalTerm();
  EXPECT_EQ(kvoGlobalGet(), nullptr);
  EXPECT_STREQ(kvoGlobalGetLanguage(), "EN");
}

TEST(Global, MessageTableSharedWithWorkers) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir d;
  // The sample mixes CRLF and LF line ends, an empty line and a line with no tab. A backslash
  // followed by n in a value comes back as a real newline.
  tarvotest::writeFile(d.file("gstr-FRA.txt"),
                       "Open failed\tOuverture impossible\r\n\r\nCancel\tAnnuler\n\tTab first\tX\\nY\nno tab here\n");
  KVOGlobal* rec = kvoGlobalGet();
  rec->messages = ipGStrInit(d.file("gstr-FRA.txt").c_str());
  ASSERT_NE(rec->messages, nullptr);
  EXPECT_STREQ(ipGStrTranslate("open FAILED"), "Ouverture impossible");
  EXPECT_STREQ(ipGStrTranslate("Write failed"), "Write failed");
  EXPECT_STREQ(ipGStrTranslate("\tTab first"), "X\nY");  // a leading tab is part of the key
  EXPECT_STREQ(kvoErrorText(5), "Ouverture impossible");
  EXPECT_STREQ(kvoErrorText(31), "Cancel");  // never translated
  std::thread t([&] {
    // Attach comes before the lookups because they take no record argument.
    kvoGlobalAttach(rec);
    EXPECT_STREQ(ipGStrTranslate("Cancel"), "Annuler");
    EXPECT_STREQ(kvoGlobalGetNumberFormat(), "%.3f");
    kvoGlobalThreadDetach();
  });
  t.join();
  EXPECT_EQ(ipGStrInit(d.file("missing").c_str()), nullptr);
  EXPECT_EQ(kvoErrorCode(), 5);
}
