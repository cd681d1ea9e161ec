// Shared helpers of the cross-reference, stream and security tests: an engine context on the
// test thread, a temporary folder, a small writer of PDF files with correct offsets (classic
// tables, cross-reference streams, incremental updates), and opening a file as a document.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/ipxref.h"
#include "support/testsupport.h"

namespace xreftest {

// A PDF file under construction: objects are appended with their offsets remembered.
struct PdfText {
  std::string data;
  std::map<int, std::pair<int64_t, int>> objects;  // number -> (offset, generation)

  explicit PdfText(const std::string& header = "%PDF-1.4\n") : data(header) {}

  int64_t obj(int num, const std::string& body, int gen = 0) {
    int64_t at = static_cast<int64_t>(data.size());
    objects[num] = {at, gen};
    data += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
    return at;
  }

  static std::string entry(int64_t offset, int gen, char kind) {
    char line[32];
    snprintf(line, sizeof line, "%010lld %05d %c \n", static_cast<long long>(offset), gen, kind);
    return line;
  }

  // A classic section listing the given objects (one subsection each run of numbers) and the
  // trailer; returns the section's offset.
  int64_t classic(const std::vector<int>& nums, const std::string& trailer, bool withZero = true) {
    int64_t at = static_cast<int64_t>(data.size());
    data += "xref\n";
    std::vector<int> list = nums;
    if (withZero) list.insert(list.begin(), 0);
    for (size_t i = 0; i < list.size();) {
      size_t j = i;
      while (j + 1 < list.size() && list[j + 1] == list[j] + 1) j++;
      data += std::to_string(list[i]) + " " + std::to_string(j - i + 1) + "\n";
      for (size_t k = i; k <= j; k++) {
        if (list[k] == 0)
          data += entry(0, 65535, 'f');
        else
          data += entry(objects[list[k]].first, objects[list[k]].second, 'n');
      }
      i = j + 1;
    }
    data += "trailer\n" + trailer + "\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return at;
  }

  // Every object 1..max in one classic section.
  int64_t classicAll(const std::string& trailerExtra = "") {
    std::vector<int> nums;
    int max = objects.empty() ? 0 : objects.rbegin()->first;
    for (int i = 1; i <= max; i++) nums.push_back(i);
    return classic(nums, "<< /Size " + std::to_string(max + 1) + " /Root 1 0 R " + trailerExtra + " >>");
  }

  // An unfiltered cross-reference stream object (W [1 4 2]) listing (number, type, field 2,
  // field 3) rows, followed by startxref; returns its offset.
  int64_t xrefStream(int num, const std::vector<std::vector<int64_t>>& rows, const std::string& dictExtra,
                     bool startxref = true) {
    std::string bytes;
    std::string index;
    for (const auto& r : rows) {
      index += std::to_string(r[0]) + " 1 ";
      bytes += static_cast<char>(r[1]);
      for (int s = 24; s >= 0; s -= 8) bytes += static_cast<char>((r[2] >> s) & 0xff);
      bytes += static_cast<char>((r[3] >> 8) & 0xff);
      bytes += static_cast<char>(r[3] & 0xff);
    }
    int64_t at = static_cast<int64_t>(data.size());
    objects[num] = {at, 0};
    data += std::to_string(num) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Index [" + index + "] /Length " +
            std::to_string(bytes.size()) + " " + dictExtra + " >>\nstream\n" + bytes + "\nendstream\nendobj\n";
    if (startxref) data += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    return at;
  }
};

// The catalogue, page tree and one page that most test files share (objects 1 to 3).
inline void addPages(PdfText& pdf) {
  pdf.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
}

class Files : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  std::vector<IPDoc*> docs;
  int serial = 0;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    ipSetUserPassword(nullptr, 0);
    kvoClearError();
  }
  void TearDown() override {
    for (IPDoc* d : docs) ipDocFree(d);
    ipdTerminate();
  }

  std::string write(const std::string& data) {
    std::string path = dir.file("f" + std::to_string(serial++) + ".pdf");
    tarvotest::writeFile(path, data);
    return path;
  }
  // Opens the bytes as a document (freed at the end of the test); null when the open fails.
  IPDoc* open(const std::string& data) {
    IPDoc* d = ipDocOpen(write(data).c_str());
    if (d) docs.push_back(d);
    return d;
  }
  IPDoc* openFile(const std::string& path) {
    IPDoc* d = ipDocOpen(path.c_str());
    if (d) docs.push_back(d);
    return d;
  }
  static void setPassword(const std::u16string& pw) {
    ipSetUserPassword(pw.c_str(), static_cast<int32_t>(pw.size()));
  }
};

// The value of object num (its entry's generation), or null.
inline IPObj* object(IPDoc* doc, int num) {
  int32_t at = doc && doc->xref ? ipXRefFind(doc->xref, ipRefPack(static_cast<uint32_t>(num), 0)) : -1;
  uint32_t ref = at >= 0 ? doc->xref->entries[at].ref : ipRefPack(static_cast<uint32_t>(num), 0);
  return ipDocGetObj(doc, ref);
}

inline IPObj* key(IPDict* dict, const char* name) {
  IPName* n = ipNameFind(name);
  IPDictEntry* e = n && dict ? ipDictFindEntry(dict, n) : nullptr;
  return e ? &e->value : nullptr;
}

// The bytes of a string object, or "<none>".
inline std::string text(const IPObj* v) {
  if (!v || v->type != IP_STRING || !v->u.string) return "<none>";
  return std::string(reinterpret_cast<const char*>(v->u.string->bytes), v->u.string->length);
}

// All decoded data of a stream, or "<failed>".
inline std::string streamData(IPStream* s) {
  if (!s || ipStreamReset(s) != 0) return "<failed>";
  std::string out;
  char buffer[4096];
  for (;;) {
    int got = ipStreamRead(s, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  ipStreamCloseFeeds(s);
  return out;
}

inline int pageCount(IPDoc* doc) {
  IPObj* pages = key(doc->catalog, "Pages");
  if (!pages || pages->type != IP_REF) return -1;
  IPObj* node = ipDocGetObj(doc, pages->u.ref);
  IPObj* count = node && node->type == IP_DICT ? key(node->u.dict, "Count") : nullptr;
  return count && count->type == IP_INT ? count->u.i : -1;
}

}  // namespace xreftest
