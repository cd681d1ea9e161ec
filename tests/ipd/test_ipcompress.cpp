// Content compression: the stream made over a compressed file reads back the original bytes
// as it is (its decoder in place), under the source file's name; an empty file gives no stream.
#include "ipd/ipcompress.h"

#include <cstdio>
#include <string>

#include "global/file.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipdtest.h"

namespace {

using ipdtest::Engine;

class Compress : public Engine {
 protected:
  std::string writeTemp(const std::string& data) {
    char path[512];
    EXPECT_EQ(kvoTmpName(path, sizeof path), 0);
    FILE* f = fopen(path, "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return path;
  }
  std::string readAll(IPStream* s) {
    std::string out;
    EXPECT_EQ(ipStreamReset(s), 0);
    char buf[4096];
    int n;
    while ((n = ipStreamRead(s, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ipStreamCloseFeeds(s);
    return out;
  }
};

TEST_F(Compress, StreamReadsBackTheContent) {
  std::string content;
  for (int i = 0; i < 2000; i++) content += "0 0 m " + std::to_string(i) + " 10 l S\n";
  char path[512];
  snprintf(path, sizeof path, "%s", writeTemp(content).c_str());
  IPStream* s = _compressFile(doc, path, nullptr, "test");
  ASSERT_NE(s, nullptr) << kvoErrorMessage();
  EXPECT_GT(ipDictGetRef(s->dict), 0u);
  EXPECT_STREQ(ipNameGetStr(ipDictGet(s->dict, "Filter", IP_NAME)->u.name), "FlateDecode");
  EXPECT_LT(ipDictGet(s->dict, "Length", IP_INT)->u.i, static_cast<int32_t>(content.size()));
  EXPECT_EQ(readAll(s), content);
  EXPECT_EQ(kvoFileSize(path), ipDictGet(s->dict, "Length", IP_INT)->u.i);  // the source's name holds the data
}

// Text compressed from memory: each stream of a run (the thread's deflate state reused, inputs
// of different sizes, one larger than the output chunk, one empty) reads back its own bytes,
// and its file holds exactly Length bytes.
TEST_F(Compress, DataFromMemoryReadsBackThroughTheReusedState) {
  std::string big;
  for (int i = 0; i < 40000; i++) big += std::to_string(i * 7919 % 100003) + " 0 m\n";  // > 64 KiB compressed
  const std::string texts[] = {"q 1 0 0 1 5 5 cm Q\n", big, "", "BT (x) Tj ET\n"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    char path[512];
    IPStream* s = ipCompressData(doc, text.data(), text.size(), path, nullptr, "test");
    ASSERT_NE(s, nullptr) << kvoErrorMessage();
    EXPECT_EQ(kvoFileSize(path), ipDictGet(s->dict, "Length", IP_INT)->u.i);
    EXPECT_EQ(readAll(s), text);
  }
}

// Without a path the deflated bytes stay with the stream: each reads back its own text, its
// stored bytes are Length long, and the document gains no temporary file; an existing stream
// given again takes the new bytes under its own number.
TEST_F(Compress, DataKeptInMemoryReadsBackWithoutAFile) {
  std::string big;
  for (int i = 0; i < 40000; i++) big += std::to_string(i * 7919 % 100003) + " 0 m\n";
  IPTempFile* filesBefore = doc->tempFiles;
  IPStream* last = nullptr;
  for (const std::string& text : {std::string("q\n"), big, std::string()}) {
    SCOPED_TRACE(text.size());
    IPStream* s = ipCompressData(doc, text.data(), text.size(), nullptr, nullptr, "test");
    ASSERT_NE(s, nullptr) << kvoErrorMessage();
    EXPECT_GT(ipDictGetRef(s->dict), 0u);
    int64_t stored = 0;
    uint8_t* raw = ipStreamReadEncoded(s, &stored);
    free(raw);
    EXPECT_EQ(stored, ipDictGet(s->dict, "Length", IP_INT)->u.i);
    EXPECT_EQ(readAll(s), text);
    last = s;
  }
  const uint32_t ref = ipDictGetRef(last->dict);
  IPStream* again = ipCompressData(doc, "0 g\n", 4, nullptr, last, "test");
  ASSERT_EQ(again, last);
  EXPECT_EQ(ipDictGetRef(again->dict), ref);
  EXPECT_EQ(readAll(again), "0 g\n");
  EXPECT_EQ(doc->tempFiles, filesBefore);
}

TEST_F(Compress, EmptyFileGivesNoStream) {
  char path[512];
  snprintf(path, sizeof path, "%s", writeTemp("").c_str());
  EXPECT_EQ(_compressFile(doc, path, nullptr, "test"), nullptr);
  EXPECT_LT(kvoFileSize(path), 1);
}

}  // namespace
