// Stream objects read from files: the data's start after each kind of line end, Length given
// directly, by reference, missing, too long or too short, damaged "endstream" words and data
// on the keyword's line, damaged object ends, filter chains in order and with
// decoders stacked on decoders, names outside the decoder table, crypt filter names, CCITT
// parameters, the private KestuDecrypt filter and a file that ends right after "stream".
#include <zlib.h>

#include "ipd/ipparsecontext.h"
#include "xreftest.h"

namespace {

using xreftest::addPages;
using xreftest::Files;
using xreftest::object;
using xreftest::PdfText;
using xreftest::streamData;

class Streams : public Files {
 protected:
  // A file whose object 4 is the stream `dict` + "stream" + eol + data + "endstream".
  IPDoc* withStream(const std::string& dict, const std::string& eol, const std::string& data,
                    const std::string& more = "") {
    PdfText pdf;
    addPages(pdf);
    pdf.obj(4, dict + "\nstream" + eol + data + "\nendstream");
    if (!more.empty()) pdf.obj(5, more);
    pdf.classicAll();
    return open(pdf.data);
  }
  IPStream* stream4(IPDoc* doc) {
    IPObj* v = object(doc, 4);
    return v && v->type == IP_STREAM ? v->u.stream : nullptr;
  }
};

std::string deflate(const std::string& in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(in.data()),
           static_cast<uLong>(in.size()));
  out.resize(size);
  return out;
}

std::string hex(const std::string& in) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : in) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

TEST_F(Streams, DataStartsAfterTheLineEnd) {
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    IPDoc* doc = withStream("<< /Length 5 >>", eol, "hello");
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    IPStream* s = stream4(doc);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(streamData(s), "hello");
    EXPECT_EQ(s->length, 5);
  }
}

TEST_F(Streams, LengthIsResolvedOrCorrected) {
  // A wrong Length is corrected to end at "endstream": the line end before it and the word
  // are not data.
  struct Case {
    const char* dict;
    int64_t length;  // after the end check
  } cases[] = {
      {"<< /Length 5 0 R >>", 5},  // by reference
      {"<< >>", 5},                // missing
      {"<< /Length 50 >>", 5},     // too long
      {"<< /Length 2 >>", 5},      // too short
      {"<< /Length -7 >>", 5},     // negative
      {"<< /Length 99999999999 >>", 5},
  };
  for (const Case& c : cases) {
    IPDoc* doc = withStream(c.dict, "\n", "hello", "5");
    ASSERT_NE(doc, nullptr) << c.dict << ": " << kvoErrorMessage();
    IPStream* s = stream4(doc);
    ASSERT_NE(s, nullptr) << c.dict;
    EXPECT_EQ(s->length, c.length) << c.dict;
    EXPECT_EQ(streamData(s), "hello") << c.dict;
  }
}

TEST_F(Streams, DamagedEnds) {
  // Object 4's stream as written after its dictionary, object 5 a stream after it: a damaged
  // "endstream" must not take object 5 in.
  struct Case {
    const char* object;
    const char* data;  // null: the object is refused
  } cases[] = {
      {"<< /Length 3 >>\nstream\r\nabc\r\nendstream", "abc"},
      {"<< /Length 9 >>\nstream\r\nabc\r\nendstream", "abc"},        // CR LF before the word
      {"<< /Length 3 >>\nstream\nabc\nendstreXm", "abc"},              // damaged word: Length kept
      {"<< /Length 30 >>\nstream\nabc\nendstreXm", "abc\nendstreXm"},  // ... and wrong: up to endobj
      {"<< /Length 7 >>\nstream (a) Tj\nendstream", " (a) Tj"},         // data on the keyword's line
      {"<< /Length 9 >>\nstream%comment\nendstream", "%comment\n"},
      {"<< /Length 11 >>\nstream \r\n%comment\nET\nendstream", "%comment\nET"},
  };
  for (const Case& c : cases) {
    PdfText pdf;
    addPages(pdf);
    pdf.obj(4, c.object);
    pdf.obj(5, "<< /Length 3 >>\nstream\nxyz\nendstream");
    pdf.classicAll();
    IPDoc* doc = open(pdf.data);
    ASSERT_NE(doc, nullptr) << c.object;
    IPStream* s = stream4(doc);
    ASSERT_NE(s, nullptr) << c.object;
    EXPECT_EQ(streamData(s), c.data) << c.object;
    IPObj* five = object(doc, 5);
    ASSERT_NE(five, nullptr) << c.object;
    EXPECT_EQ(streamData(five->u.stream), "xyz") << c.object;
  }
}

// Damaged syntax at the end of an object's value (as in damaged files whose fonts poppler
// still reads): the value is the object, where it was lost and a page naming the font was
// saved without it. The stream after it reads as before.
TEST_F(Streams, DamagedObjectEndsKeepTheValue) {
  const char* font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica";
  const std::string cases[] = {
      std::string(font) + " >>\nendstream",  // "endstream" for "endobj"
      font,                                 // ">>" missing
      std::string(font) + " /Widths [1 2",  // "]" and ">>" missing
      std::string(font) + " >> ] ]",        // stray closers after the value
      std::string(font) + " >> >>",
  };
  for (const std::string& body : cases) {
    PdfText pdf;
    addPages(pdf);
    pdf.obj(4, body);
    pdf.obj(5, "<< /Length 3 >>\nstream\nxyz\nendstream");
    pdf.classicAll();
    IPDoc* doc = open(pdf.data);
    ASSERT_NE(doc, nullptr) << body;
    IPObj* four = object(doc, 4);
    ASSERT_TRUE(four && four->type == IP_DICT) << body << ": " << kvoErrorMessage();
    IPDictEntry* base = ipDictFindEntry(four->u.dict, ipNameFromStr("BaseFont"));
    ASSERT_NE(base, nullptr) << body;
    EXPECT_STREQ(ipNameGetStr(base->value.u.name), "Helvetica") << body;
    IPObj* five = object(doc, 5);
    ASSERT_NE(five, nullptr) << body;
    EXPECT_EQ(streamData(five->u.stream), "xyz") << body;
    EXPECT_EQ(ipParseContextCount(doc->parseContext), 0) << body;
  }
}

TEST_F(Streams, FilterChains) {
  std::string plain(300, 'a');
  for (int i = 0; i < 300; i++) plain[i] = static_cast<char>('a' + i % 26);
  // The first filter reads the file data.
  std::string data = hex(deflate(plain));
  IPDoc* doc = withStream("<< /Length " + std::to_string(data.size()) + " /Filter [/ASCIIHexDecode /FlateDecode] >>",
                          "\n", data);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(streamData(stream4(doc)), plain);
  // A decoder on a decoder is not cut at the encoded Length: hex text inflates to far more
  // than the compressed bytes.
  data = deflate(hex(plain));
  ASSERT_LT(data.size(), plain.size());
  doc = withStream("<< /Length " + std::to_string(data.size()) + " /Filter [/FlateDecode /AHx] >>", "\n", data);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(streamData(stream4(doc)), plain);
  // A name outside the decoder table passes the data unchanged, without an error.
  doc = withStream("<< /Length 5 /Filter /NoSuchFilter >>", "\n", "hello");
  ASSERT_NE(doc, nullptr);
  kvoClearError();
  EXPECT_EQ(streamData(stream4(doc)), "hello");
  EXPECT_EQ(kvoErrorCode(), 0);
  // A Filter that is neither a name nor an array, or holds a non-name, fails the object.
  doc = withStream("<< /Length 5 /Filter 7 >>", "\n", "hello");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(stream4(doc), nullptr);
  EXPECT_STREQ(kvoErrorMessage(), "stream:Filter must be name or array");
  doc = withStream("<< /Length 5 /Filter [/FlateDecode 3] >>", "\n", "hello");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(stream4(doc), nullptr);
}

TEST_F(Streams, CryptFilterNames) {
  struct Case {
    const char* dict;
    const char* name;  // null: none
  } cases[] = {
      {"<< /Filter [/Crypt /FlateDecode] >>", "Identity"},
      {"<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /StdCF >> null] >>", "StdCF"},
      {"<< /Filter /Crypt /DecodeParms << /Name /Other >> >>", "Other"},
      {"<< /Filter /Identity >>", "Identity"},
      {"<< /Filter /FlateDecode >>", nullptr},
      {"<< >>", nullptr},
  };
  PdfText pdf;
  addPages(pdf);
  for (int i = 0; i < 6; i++) pdf.obj(10 + i, cases[i].dict);
  pdf.classicAll();
  IPDoc* doc = open(pdf.data);
  ASSERT_NE(doc, nullptr);
  for (int i = 0; i < 6; i++) {
    IPObj* v = object(doc, 10 + i);
    ASSERT_NE(v, nullptr);
    IPName* n = ipStreamGetCryptFilter(v->u.dict);
    if (cases[i].name)
      EXPECT_STREQ(ipNameGetStr(n), cases[i].name) << cases[i].dict;
    else
      EXPECT_EQ(n, nullptr) << cases[i].dict;
  }
}

TEST_F(Streams, CcittTwoDimensionalIsReported) {
  // One white row of 8 columns, one-dimensional: the code of a white run of 8 is 10011.
  std::string data = std::string(1, static_cast<char>(0x98));
  IPDoc* doc = withStream("<< /Length 1 /Filter /CCITTFaxDecode /DecodeParms << /K 1 /Columns 8 >> >>", "\n",
                          data);
  ASSERT_NE(doc, nullptr);
  kvoClearError();
  IPStream* s = stream4(doc);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_FORMAT);
  EXPECT_STREQ(kvoErrorMessage(), "2-Dimensional Fax-3 image format unsupported");
  EXPECT_EQ(ipStreamGetHeadKind(s), IP_FEED_FAX);
}

TEST_F(Streams, KestuDecrypt) {
  uint8_t bytes[3] = {255, 254, 253};
  IPSTRING* str = ipStringCreate(nullptr, bytes, 3);
  IPFeed* base = ipStringFeedCreate(str, nullptr);
  IPFeed* k = ipKestuDecryptFeed(base, 3);
  ASSERT_EQ(ipFeedReset(k), 0);
  uint8_t out[8];
  EXPECT_EQ(ipFeedRead(k, out, 8), 3);
  EXPECT_EQ(out[0] | out[1] | out[2], 0);
  EXPECT_EQ(ipFeedGetc(k), -1);
  ipFeedFreeChain(k);
  free(str);
  // Through a stream dictionary, with the private decoded length.
  IPDoc* doc = withStream("<< /Length 3 /Filter /KestuDecrypt /KestuLength2 2 >>", "\n", "\xff\xfe\xfd");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(streamData(stream4(doc)), std::string(2, '\0'));
}

TEST_F(Streams, DataEndingAfterTheKeyword) {
  // Object 4 is listed by the table and lies after it at the very end of the file.
  for (const std::string& tail : {std::string("4 0 obj\n<< /Length 10 >>\nstream"),
                                  std::string("4 0 obj\n<< /Length 10 >>\nstream\nsome data\n")}) {
    PdfText pdf;
    addPages(pdf);
    pdf.objects[4] = {0, 0};
    pdf.classicAll();
    std::string data = pdf.data;
    std::string placeholder = PdfText::entry(0, 0, 'n');
    size_t at = data.rfind(placeholder);
    ASSERT_NE(at, std::string::npos);
    data.replace(at, placeholder.size(), PdfText::entry(static_cast<int64_t>(data.size()), 0, 'n'));
    data += tail;
    IPDoc* doc = open(data);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    ASSERT_TRUE(ipXRefIsInUse(doc, ipRefPack(4, 0)));
    EXPECT_EQ(object(doc, 4), nullptr);  // no data, or no "endstream": the object is refused
  }
}

TEST_F(Streams, EncodedDataAndCopies) {
  IPDoc* doc = withStream("<< /Length 11 /Filter /ASCIIHexDecode >>", "\n", "68656C6C6F>");
  ASSERT_NE(doc, nullptr);
  IPStream* s = stream4(doc);
  ASSERT_NE(s, nullptr);
  int64_t length = 0;
  uint8_t* raw = ipStreamReadEncoded(s, &length);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), static_cast<size_t>(length)), "68656C6C6F>");
  free(raw);
  IPStream* copy = ipStreamCreate(nullptr, nullptr);
  ASSERT_EQ(ipStreamCopy(copy, s), 0);
  EXPECT_EQ(streamData(copy), "hello");
  EXPECT_EQ(streamData(s), "hello");
  ipStreamFreeFeeds(copy);
  ipStreamFree(copy);
}

}  // namespace
