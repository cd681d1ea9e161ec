/*
 * Checks a growable byte buffer through both its calls and its raw fields. Capacity starts at 800
 * and grows on append, while zero bytes kept beyond the counted length let the data be read as a C
 * string, even when empty. Copies belong to the caller, who frees them with free(). File loading
 * returns 0 or an error code, with the details in kvoErrorMessage().
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "support/testsupport.h"

TEST(Buffer, GrowthAndTerminators) {
  tarvotest::GlobalScope g;
  KVOBuffer* b = kvoBufferCreateX();
  EXPECT_EQ(kvoBufferGetLength(b), 0u);
  EXPECT_STREQ(reinterpret_cast<char*>(kvoBufferGetData(b)), "");
  EXPECT_EQ(b->capacity, 800u);
  ASSERT_EQ(kvoBufferAppendStr(b, "abc"), 0);
  EXPECT_EQ(b->length, 3u);
  EXPECT_EQ(memcmp(b->data, "abc\0\0", 5), 0);
  kvoBufferFree(b);

  b = kvoBufferCreateX();
  std::string big(2000, 'q');
  ASSERT_EQ(kvoBufferAppend(b, big.data(), big.size()), 0);
  // 800 doubled to 1600 is still short of 2000 bytes; doubled again it is enough.
  EXPECT_EQ(b->capacity, 3200u);
  kvoBufferAppendByte(b, 'z');
  EXPECT_EQ(b->length, 2001u);
  kvoBufferGetData(b);
  EXPECT_EQ(b->length, 2001u);
  EXPECT_EQ(b->data[2001], 0);
  uint32_t len = 0;
  uint8_t* copy = kvoBufferCopyData(b, &len, "test");
  EXPECT_EQ(len, 2001u);
  EXPECT_EQ(copy[2001], 0);
  free(copy);
  kvoBufferFree(b);

  KVOBuffer* empty = kvoBufferCreateX();
  copy = kvoBufferCopyData(empty, &len, "test");
  EXPECT_EQ(len, 0u);
  EXPECT_STREQ(reinterpret_cast<char*>(copy), "");
  free(copy);
  kvoBufferFree(empty);
}

TEST(Buffer, LoadFile) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir d;
  std::string data(100000, 'x');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  tarvotest::writeFile(d.file("a.bin"), data);
  tarvotest::writeFile(d.file("empty"), "");
  KVOBuffer* b = kvoBufferCreateX();
  ASSERT_EQ(kvoBufferLoadFile(b, d.file("a.bin").c_str()), 0);
  // The pattern holds zero bytes, the first at i = 0, so the comparison goes by length and not by
  // terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), b->length), data);
  kvoBufferClear(b);
  EXPECT_EQ(kvoBufferLoadFile(b, d.file("empty").c_str()), 0);
  EXPECT_EQ(b->length, 0u);
  EXPECT_EQ(kvoBufferLoadFile(b, d.file("missing").c_str()), 5);
  EXPECT_NE(strstr(kvoErrorMessage(), "missing"), nullptr);
  // A folder opens but cannot be read: an error, never an empty success.
  EXPECT_EQ(kvoBufferLoadFile(b, d.path.c_str()), 11);
  kvoBufferFree(b);
}
