// Annotation queries: border widths from BS, Border and the default, link kinds and targets
// (plain, UTF-16 and file-specification strings, the Launch platform dictionary), and the
// new-window wish.
#include <cstdlib>
#include <string>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipannot.h"

using dmtest::DocTest;

namespace {

std::string take(char* s) {
  std::string out = s ? s : "(null)";
  free(s);
  return out;
}

class Annot : public DocTest {};

TEST_F(Annot, BordersKindsAndTargets) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(
      1, "",
      {
          "<< /Subtype /Link /BS << /W 3 >> /Border [0 0 1] /A << /S /URI /URI (http://a.example/) >> >>",  // 4
          "<< /Subtype /Link /Border [0 0 -2] /A << /S /GoToR /F <FEFF00E9002E007000640066> /NewWindow false >> >>",
          "<< /Subtype /Link /A << /S /Launch /Unix << /F (run.sh) >> /NewWindow true >> >>",               // 6
          "<< /Subtype /Link /Border [0 0] /A << /S /JavaScript /JS (x) >> >>",                              // 7
          "<< /Subtype /Link /Dest [3 0 R /Fit] /IID (Box 1) >>",                                           // 8
      })));
  ASSERT_NE(doc, nullptr);
  struct Case {
    uint32_t obj;
    float border;
    int kind;
    const char* target;
    int newWindow;
  } cases[] = {
      {4, 3, IP_LINK_WEB, "http://a.example/", 0},  // BS wins over Border
      {5, 0, IP_LINK_FILE, "\xC3\xA9.pdf", 2},       // a negative width reads as none; UTF-16 name
      {6, 1, IP_LINK_LAUNCH, "run.sh", 1},
      {7, 0, IP_LINK_NONE, "(null)", 0},             // a short Border array: no width
      {8, 1, IP_LINK_GOTO, "(null)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obj);
    IPDict* a = dict(doc, c.obj);
    EXPECT_EQ(ipAnnotGetBorderWidth(a), c.border);
    EXPECT_EQ(ipLinkGetKind(a), c.kind);
    EXPECT_EQ(take(ipLinkGetTarget(a)), c.target);
    EXPECT_EQ(linkWantsNewWindow(a), c.newWindow);
  }
  EXPECT_EQ(take(ipAnnotGetIID(dict(doc, 8))), "Box 1");
  EXPECT_EQ(ipAnnotHasURIAction(dict(doc, 4)), 1);
  EXPECT_EQ(ipAnnotHasFileAction(dict(doc, 4)), 0);
  EXPECT_EQ(ipAnnotHasFileAction(dict(doc, 5)), 1);
  KVORect r;
  EXPECT_EQ(ipAnnotGetRectEntry(dict(doc, 4), &r), 0);
  EXPECT_EQ(kvoErrorCode(), 0);
}

}  // namespace
