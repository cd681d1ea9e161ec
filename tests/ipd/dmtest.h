// Fixture of the document-level tests (trees, destinations, document information, imports,
// resource pages, private catalogue data, guides): a thread with the global record and an
// engine context, small PDF files written from object bodies with a correct cross-reference
// table, opened through ipDocOpen, and access to objects by number.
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
#include "ipd/ipstring.h"
#include "support/testsupport.h"

namespace dmtest {

// A PDF file whose objects 1..n are the bodies (object 1 is the Catalog), with a classic
// cross-reference table and a trailer holding Size, Root 1 0 R and the extra entries.
inline std::string makePdf(const std::vector<std::string>& bodies, const std::string& trailerExtra = "") {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); i++) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R " + trailerExtra + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Catalog (object 1, with the extra entries) and a Pages node (object 2) over `pages` page
// objects 3.. of the given size; further bodies follow from object 3 + pages.
inline std::vector<std::string> pagesDoc(int pages, const std::string& catalogExtra = "",
                                         const std::vector<std::string>& more = {}, const char* box = "0 0 612 792") {
  std::vector<std::string> b;
  b.push_back("<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
  std::string kids;
  for (int i = 0; i < pages; i++) kids += std::to_string(3 + i) + " 0 R ";
  b.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; i++) b.push_back(std::string("<< /Type /Page /Parent 2 0 R /MediaBox [") + box + "] >>");
  for (const std::string& m : more) b.push_back(m);
  return b;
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
  // Writes the file and opens it (freed at the end of the test).
  IPDoc* open(const std::string& data, const std::string& name = "t.pdf") {
    std::string path = dir.file(name);
    tarvotest::writeFile(path, data);
    return openPath(path);
  }
  IPDoc* openPath(const std::string& path) {
    IPDoc* d = ipDocOpen(path.c_str());
    if (d) docs.push_back(d);
    return d;
  }
  IPDoc* fresh() {
    IPDoc* d = ipDocNew();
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

}  // namespace dmtest
