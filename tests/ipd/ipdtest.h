// Shared fixture of the PDF engine tests: a thread with the global record and an engine
// context, a new document, and interpretation of PDF text through a string feed with the
// document's parse context.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipstring.h"
#include "support/testsupport.h"

namespace ipdtest {

// A heap stream over a copy of the text (freed with the object).
struct TextStream {
  IPSTRING* text = nullptr;
  IPStream* stream = nullptr;
  explicit TextStream(const std::string& data) {
    text = ipStringCreate(nullptr, data.data(), static_cast<uint32_t>(data.size()));
    stream = ipStreamCreate(nullptr, nullptr);
    ipStreamSetFeed(stream, ipStringFeedCreate(text, nullptr));
  }
  ~TextStream() {
    ipStreamFreeFeeds(stream);
    ipStreamFree(stream);
    free(text);
  }
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
};

class Engine : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  IPDoc* doc = nullptr;
  IPParseContext* ctx = nullptr;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    doc = ipDocNew();
    ASSERT_NE(doc, nullptr);
    ctx = doc->parseContext;
    kvoClearError();
  }
  void TearDown() override {
    ipDocFree(doc);
    ipdTerminate();
  }

  // Interprets the text with the document's parse context; returns the loop's result.
  int run(const std::string& text, int keepGoing = 1) {
    TextStream s(text);
    return ipInterpretFeed(ctx, s.stream, keepGoing);
  }
  // The operand at depth (0 = top), or null.
  IPObj* top(int depth = 0) { return ipParseContextPeek(ctx, depth); }
  int32_t count() { return ipParseContextCount(ctx); }
};

}  // namespace ipdtest
