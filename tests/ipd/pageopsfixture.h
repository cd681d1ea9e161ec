// Shared fixture of the page-operation tests: a real document whose first page (MediaBox
// 0 0 612 792, CropBox 0 0 600 700) gets display lists built by hand, with helpers for
// rectangle paths, clip paths, boxed objects and groups. Objects 4 and 5 are a span property
// dictionary with an integer CI and one whose CI is a string. A derived fixture may ask for
// further pages (objects 6 on), loaded and marked parsed as `others`.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "dmtest.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipvisual.h"

namespace pageopstest {

using dmtest::DocTest;

// A colour of the kind with the components as given.
inline IPColour colour(uint8_t kind, std::initializer_list<float> c) {
  IPColour out{};
  out.kind = kind;
  for (float v : c) out.c[out.count++] = v;
  return out;
}

class PageOps : public DocTest {
 protected:
  IPDoc* doc = nullptr;
  IPPage* page = nullptr;
  void SetUp() override {
    DocTest::SetUp();
    std::vector<std::string> b = dmtest::pagesDoc(1);
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [0 0 600 700] >>";
    b.push_back("<< /CI 7 >>");     // 4: a span with a character index
    b.push_back("<< /CI (7) >>");   // 5: the index is not an integer
    int extra = extraPages();
    if (extra > 0) {
      std::string kids = "3 0 R ";
      for (int i = 0; i < extra; i++) {
        kids += std::to_string(6 + i) + " 0 R ";
        b.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
      }
      b[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(1 + extra) + " >>";
    }
    doc = open(dmtest::makePdf(b));
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    page = ipDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr) << kvoErrorMessage();
    page->parsed = 1;  // the lists below are built by hand
    for (int i = 0; i < extra; i++) {
      IPPage* p = ipDocGetPage(doc, 1 + i);
      ASSERT_NE(p, nullptr) << kvoErrorMessage();
      p->parsed = 1;
      others.push_back(p);
    }
  }
  void TearDown() override {
    for (IPPage* p : others) {
      p->editCount = 0;
      ipPageRelease(p);
    }
    if (page) {
      page->editCount = 0;
      ipPageRelease(page);
    }
    DocTest::TearDown();
  }
  // Pages after the first that the test wants loaded.
  virtual int extraPages() const { return 0; }
  std::vector<IPPage*> others;
  // A rectangle path; appended to the top level unless a group is given.
  IPVis* rect(float l, float b, float r, float t, uint8_t paint = IP_PAINT_FILL, IPVis* group = nullptr) {
    KVOPoint pts[5] = {{l, b}, {r, b}, {r, t}, {l, t}, {l, b}};
    IPVis* v = ipPathCreate(page, 1, pts, 5, paint);
    v->lineWidth = 0;
    ipVisUpdateBounds(nullptr, v);
    place(v, group);
    return v;
  }
  IPVis* clipRect(IPVis* group, float l, float b, float r, float t) {
    IPVis* v = rect(l, b, r, t, IP_PAINT_NONE, group);
    v->clip = 1;
    return v;
  }
  IPVis* box(uint8_t type, float l, float b, float r, float t, IPVis* group = nullptr) {
    IPVis* v = ipVisCreate(page, nullptr, type);
    v->bbox = KVORect{t, l, b, r};
    place(v, group);
    return v;
  }
  IPVis* group(uint8_t kind, IPVis* parent = nullptr) {
    IPVis* g = ipGroupCreate(page, kind);
    place(g, parent);
    return g;
  }
  void place(IPVis* v, IPVis* group) {
    if (group)
      ipGroupAppendChild(group, v);
    else
      ipPageAppendVisObject(page, v);
  }
  std::vector<IPVis*> order() {
    std::vector<IPVis*> out;
    for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) out.push_back(v);
    return out;
  }
};

inline std::string str(const KVORect& r) {
  char buf[96];
  snprintf(buf, sizeof buf, "%g %g %g %g", r.left, r.bottom, r.right, r.top);
  return buf;
}

}  // namespace pageopstest
