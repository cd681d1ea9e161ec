// A one-page document built from content text and a Resources dictionary text, for the
// content reader and writer tests; load() reopens it with the new content and parses it.
#pragma once
#include <string>
#include <vector>

#include "dmtest.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfont.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"

namespace contenttest {

class ContentPage : public dmtest::DocTest {
 public:
  IPDoc* doc = nullptr;
  IPPage* page = nullptr;

  void TearDown() override {
    drop();
    DocTest::TearDown();
  }
  void drop() {
    if (page) {
      page->editCount = 0;
      ipPageRelease(page);
    }
    page = nullptr;
  }
  // The file: object 4 is the content; further stream objects (5, ...) may be given as
  // (dict, data); contents is the page's Contents value.
  static std::string pdf(const std::string& content, const std::string& resources = "<< >>",
                         const std::vector<std::pair<std::string, std::string>>& streams = {},
                         const std::string& contents = "4 0 R") {
    std::vector<std::string> more;
    more.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    for (const auto& s : streams) {
      std::string d = s.first;
      d.insert(d.rfind(">>"), " /Length " + std::to_string(s.second.size()) + " ");
      more.push_back(d + "\nstream\n" + s.second + "\nendstream");
    }
    std::vector<std::string> b = dmtest::pagesDoc(1, "", more);
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + contents + " /Resources " + resources + " >>";
    return dmtest::makePdf(b);
  }
  int load(const std::string& content, const std::string& resources = "<< >>",
           const std::vector<std::pair<std::string, std::string>>& streams = {},
           const std::string& contents = "4 0 R") {
    drop();
    doc = open(pdf(content, resources, streams, contents));
    if (!doc) return -1;
    page = ipDocGetPage(doc, 0);
    if (!page) return -1;
    return ipPageParse(page);
  }
  // A page whose Contents is an array of streams with these data (objects 4, 5, ...).
  int loadParts(const std::vector<std::string>& parts, const std::string& resources = "<< >>") {
    std::vector<std::pair<std::string, std::string>> more;
    std::string refs = "[4 0 R";
    for (size_t i = 1; i < parts.size(); i++) {
      more.emplace_back("<< >>", parts[i]);
      refs += " " + std::to_string(4 + i) + " 0 R";
    }
    return load(parts.empty() ? "" : parts[0], resources, more, refs + "]");
  }
  std::string write() {
    std::string out;
    EXPECT_EQ(ipPageWriteContent(page, &out), 0) << kvoErrorMessage();
    return out;
  }
  // The font object of the page's Font resource NAME (null when there is none).
  IPFont* resourceFont(const char* name) {
    IPDict* fonts = ipdm::probeDict(ipdm::probeDict(page->dict, "Resources"), "Font");
    return ipFontFromDict(page->doc, ipdm::probeDict(fonts, name), nullptr);
  }
};

}  // namespace contenttest
