// Shared pieces of the document and page tests: a thread with the global record and an engine
// context, a temporary folder, and a builder of small PDF files (numbered objects, a classic
// cross-reference table with exact offsets, a trailer) so that each test states the page tree
// or page dictionary it needs in a few lines.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"
#include "support/testsupport.h"

namespace doctest {

// Objects are numbered from 1 in the order they are added; bodies are PDF text.
struct PdfBuilder {
  std::vector<std::string> bodies;
  int add(const std::string& body) {
    bodies.push_back(body);
    return static_cast<int>(bodies.size());
  }
  void set(int num, const std::string& body) { bodies.at(static_cast<size_t>(num - 1)) = body; }
  static std::string stream(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  }
  // The file: prefix (junk before the header), header, objects, table and trailer.
  std::string build(int root, const std::string& prefix = "", const std::string& trailerExtra = "") const {
    std::string out = prefix + "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); i++) {
      offsets.push_back(out.size() - prefix.size());
      out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    size_t xref = out.size() - prefix.size();
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (size_t off : offsets) {
      snprintf(line, sizeof(line), "%010zu 00000 n \n", off);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root " + std::to_string(root) + " 0 R " +
           trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }
};

// A file of square pages `side` points wide, one content stream each, Helvetica as /F1:
// Catalog 1, Pages 2, then each page followed by its content stream.
inline std::string textPagesPdf(const std::vector<std::string>& contents, int side) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < contents.size(); i++) kids += std::to_string(3 + 2 * i) + " 0 R ";
  b.add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  std::string box = std::to_string(side);
  for (size_t i = 0; i < contents.size(); i++) {
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box + " " + box + "] /Contents " +
          std::to_string(4 + 2 * i) +
          " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
    b.add(PdfBuilder::stream("", contents[i]));
  }
  return b.build(1);
}

// A page dictionary body with the given extra entries and parent.
inline std::string page(int parent, const std::string& extra = "") {
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R " + extra + " >>";
}

class DocTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  std::vector<IPDoc*> docs;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    kvoClearError();
  }
  void TearDown() override {
    for (IPDoc* d : docs) ipDocFree(d);
    ipdTerminate();
  }
  // Writes the file and opens it; the document is freed at the end of the test.
  IPDoc* open(const std::string& data, const std::string& name = "t.pdf") {
    std::string path = dir.file(name);
    tarvotest::writeFile(path, data);
    return openPath(path);
  }
  IPDoc* openPath(const std::string& path) { return keep(ipDocOpen(path.c_str())); }
  IPDoc* fresh() { return keep(ipDocNew()); }
  IPDoc* keep(IPDoc* d) {
    if (d) docs.push_back(d);
    return d;
  }

 public:
  // Object n of the document (generation 0).
  static IPObj* obj(IPDoc* d, uint32_t n) { return ipDocGetObj(d, ipRefPack(n, 0)); }
  static IPDict* dict(IPDoc* d, uint32_t n) {
    IPObj* v = obj(d, n);
    return v && v->type == IP_DICT ? v->u.dict : nullptr;
  }
  // The text of a string value, or "<none>".
  static std::string text(const IPObj* v) {
    if (!v || v->type != IP_STRING || !v->u.string) return "<none>";
    return std::string(reinterpret_cast<const char*>(v->u.string->bytes), v->u.string->length);
  }
};

}  // namespace doctest
