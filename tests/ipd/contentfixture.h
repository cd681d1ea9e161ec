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
  // (dict, data).
  static std::string pdf(const std::string& content, const std::string& resources = "<< >>",
                         const std::vector<std::pair<std::string, std::string>>& streams = {}) {
    std::vector<std::string> more;
    more.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    for (const auto& s : streams) {
      std::string d = s.first;
      d.insert(d.rfind(">>"), " /Length " + std::to_string(s.second.size()) + " ");
      more.push_back(d + "\nstream\n" + s.second + "\nendstream");
    }
    std::vector<std::string> b = dmtest::pagesDoc(1, "", more);
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources " + resources + " >>";
    return dmtest::makePdf(b);
  }
  int load(const std::string& content, const std::string& resources = "<< >>",
           const std::vector<std::pair<std::string, std::string>>& streams = {}) {
    drop();
    doc = open(pdf(content, resources, streams));
    if (!doc) return -1;
    page = ipDocGetPage(doc, 0);
    if (!page) return -1;
    return ipPageParse(page);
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
