/*
 * Checks the text sinks behind the nozzle interface (memory, null and file) and a small histogram
 * that finds the most frequent value. Text goes in through kvoNozzlePut, kvoNozzlePutC or the
 * nozzle's own putC; results are read from the counters, the memory text or the file. A file
 * nozzle encodes units by the escape style set on the thread, so istrSetEscape must come before
 * the write it should affect. File contents are compared after kvoNozzleClose, since output may
 * stay buffered until then.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoFileNozzle.h"
#include "global/kvoMemNozzle.h"
#include "global/nozzle.h"
#include "support/testsupport.h"

TEST(Nozzle, MemoryNozzle) {
  tarvotest::GlobalScope g;
  nozzle* n = kvoMemNozzleCreate();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->kind, KVO_NOZZLE_MEM);
  EXPECT_EQ(n->open, 1);
  EXPECT_EQ(kvoNozzlePut(n, u"ab"), 2);
  EXPECT_EQ(n->putC(n, u'c'), 1);
  EXPECT_EQ(kvoNozzlePutC(n, "\xe9"), 1);
  EXPECT_EQ(kvoNozzlePut(n, u""), 0);
  int32_t units = -1;
  ichar* text = kvoMemNozzleGetText(n, &units);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"abc\u00e9");
  EXPECT_EQ(units, 4);
  // The four units are split between two counters: ab and the byte e9 count in total, the c sent
  // through putC counts in charCount.
  EXPECT_EQ(n->total, 3);
  EXPECT_EQ(n->charCount, 1);
  free(text);

  // Large amounts grow the buffer and keep every unit.
  std::u16string piece(1000, u'\u263a');
  for (int i = 0; i < 50; i++) ASSERT_EQ(kvoNozzlePut(n, piece.c_str()), 1000);
  text = kvoMemNozzleGetText(n, &units);
  // Taking the text does not empty the nozzle: the first 4 units stay, and 50 pieces of 1000
  // follow, giving 50004.
  EXPECT_EQ(units, 50004);
  EXPECT_EQ(text[50003], u'\u263a');
  free(text);
  EXPECT_EQ(kvoNozzleClose(n), 0);
}

TEST(Nozzle, NullNozzleAndWrongKind) {
  tarvotest::GlobalScope g;
  nozzle* n = kvoNullNozzleCreate();
  ASSERT_NE(n, nullptr);
  // The null nozzle reports the full length as accepted, though its counters stay at 0.
  EXPECT_EQ(kvoNozzlePut(n, u"hello"), 5);
  EXPECT_EQ(n->putC(n, u'x'), 1);
  EXPECT_EQ(n->total, 0);
  EXPECT_EQ(n->charCount, 0);
  int32_t units = 0;
  EXPECT_EQ(kvoMemNozzleGetText(n, &units), nullptr);
  EXPECT_EQ(kvoErrorCode(), 23);
  EXPECT_STREQ(kvoErrorMessage(), "Not a memory nozzle");
  EXPECT_EQ(kvoNozzleClose(n), 0);
  EXPECT_EQ(kvoNozzleClose(nullptr), 0);
  EXPECT_EQ(kvoNozzlePut(nullptr, u"x"), -1);
}

TEST(Nozzle, FileNozzleFollowsTheThreadsOutputStyle) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  std::string path = dir.file("out.txt");

  nozzle* n = kvoFileNozzleCreate(path.c_str());
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->kind, KVO_NOZZLE_FILE);
  EXPECT_STREQ(n->data.file.path, path.c_str());
  // Opened close-on-exec: programs the engine starts do not inherit the output.
  EXPECT_NE(fcntl(fileno(n->data.file.file), F_GETFD) & FD_CLOEXEC, 0);
  kvoFileNozzleSetType(n, 7);
  EXPECT_EQ(n->data.file.fileType, 7);
  EXPECT_EQ(memcmp(n->data.file.creator, "KVOI", 4), 0);

  ASSERT_EQ(istrSetEscape(16, "", ""), 0);  // UTF-8 output
  EXPECT_EQ(kvoNozzlePut(n, u"\u00e9\U0001F600"), 6);  // a surrogate pair is one sequence
  EXPECT_EQ(n->total, 6);
  ASSERT_EQ(istrSetEscape(2, "&#x", ";"), 0);
  // One byte for a and eight for the escape (prefix 3, digits 4, suffix 1) make 9, so total goes
  // from 6 to 15.
  EXPECT_EQ(kvoNozzlePut(n, u"a\u263a"), 9);
  EXPECT_EQ(n->total, 15);
  EXPECT_EQ(n->putC(n, u'\u263a'), 1);  // one unit, whatever bytes it became
  EXPECT_EQ(n->charCount, 1);
  EXPECT_EQ(kvoNozzlePutC(n, "z"), 1);
  EXPECT_EQ(kvoNozzleClose(n), 0);
  // The literal is split after \x80 because the hex escape would otherwise also take in the a that
  // follows.
  EXPECT_EQ(tarvotest::readFile(path), "\xc3\xa9\xf0\x9f\x98\x80" "a&#x263a;&#x263a;z");
}

TEST(Nozzle, FileNozzleFailures) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  std::string missing = dir.file("no/such/dir/out.txt");
  EXPECT_EQ(kvoFileNozzleCreate(missing.c_str()), nullptr);
  EXPECT_EQ(kvoErrorCode(), 5);
  std::string expected = "Failed to open file '" + missing + "' for output :" + strerror(ENOENT) + "\n";
  EXPECT_EQ(std::string(kvoErrorMessage()).substr(0, expected.size()), expected);

  // A failed write: -1, error 22 naming the nozzle and the write's reason.
  std::string path = dir.file("ro.txt");
  tarvotest::writeFile(path, "x");
  nozzle* w = kvoFileNozzleCreate(dir.file("w.txt").c_str());
  ASSERT_NE(w, nullptr);
  // The nozzle's own stream is swapped for one opened for reading, so the write fails with EBADF.
  // It is put back before the close, so each stream is closed once.
  FILE* own = w->data.file.file;
  w->data.file.file = fopen(path.c_str(), "rb");
  EXPECT_EQ(kvoNozzlePut(w, u"abc"), -1);
  EXPECT_EQ(kvoErrorCode(), 22);
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind(std::string("File nozzle: ") + strerror(EBADF), 0), 0u)
      << kvoErrorMessage();
  EXPECT_EQ(w->total, 0);
  fclose(w->data.file.file);
  w->data.file.file = own;
  EXPECT_EQ(kvoNozzleClose(w), 0);

  // A full device: the data cannot reach it, and closing says so rather than succeeding.
  nozzle* n = kvoFileNozzleCreate("/dev/full");
  if (!n) GTEST_SKIP() << "/dev/full not available";
  // A small piece stays in the stream's buffer, so the failure shows at the final flush.
  EXPECT_EQ(kvoNozzlePut(n, u"abc"), 3);
  // Clearing first shows that the code 22 seen below comes from the close.
  kvoClearError();
  EXPECT_EQ(kvoNozzleClose(n), 22);
  EXPECT_EQ(kvoErrorCode(), 22);
}

TEST(Nozzle, Histogram) {
  tarvotest::GlobalScope g;
  KVOHistogram h = kvoHistogramCreate(0.1f);
  EXPECT_EQ(kvoHistogramMode(&h), 0.0f);
  EXPECT_EQ(kvoHistogramAdd(&h, 10.0f), 0);
  EXPECT_EQ(kvoHistogramAdd(&h, 10.05f), 0);
  EXPECT_EQ(kvoHistogramAdd(&h, 12.0f), 0);
  // 10.05 lies within 0.1 of 10.0 and joins its entry, so that entry has count 2 against 1 for
  // 12.0.
  EXPECT_EQ(kvoHistogramMode(&h), 10.0f);
  kvoHistogramFree(&h);
  EXPECT_EQ(h.entries, nullptr);

  h = kvoHistogramCreate(0.1f);
  kvoHistogramAdd(&h, 1.0f);
  kvoHistogramAdd(&h, 2.0f);
  EXPECT_EQ(kvoHistogramMode(&h), 0.0f);  // no count above 1
  // Ties go to the first entry with the highest count.
  for (float v : {5.0f, 5.0f, 3.0f, 3.0f}) kvoHistogramAdd(&h, v);
  EXPECT_EQ(kvoHistogramMode(&h), 5.0f);
  kvoHistogramFree(&h);
  // A second free has nothing left to release, since the first sets entries to null.
  kvoHistogramFree(&h);
}
