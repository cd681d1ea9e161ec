// The markup of the HTML-text tree: runs and their styles, entities that cannot start tags,
// FONT colours in the three notations, links and their extents along the line, the plain
// text, and which link targets reach the desktop's opener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows/source/tavi/XHtmlMarkup.h"

namespace {

// Every byte is 10 pixels wide, 12 in bold.
class FixedMeasurer : public XHtmlMeasurer {
 public:
  int RunWidth(const XHtmlRun& run) override { return static_cast<int>(run.text.size()) * (run.bold ? 12 : 10); }
};

std::string describe(const std::vector<XHtmlRun>& runs) {
  std::string out;
  for (const XHtmlRun& r : runs) {
    out += "[" + r.text;
    if (r.bold) out += " b";
    if (r.italic) out += " i";
    if (r.underline) out += " u";
    if (r.strikeOut) out += " s";
    if (r.script) out += r.script > 0 ? " sup" : " sub";
    if (r.link) out += " link";
    if (r.plainRest) out += " plain";
    out += "]";
  }
  return out;
}

TEST(XHtmlMarkup, RunsAndStyles) {
  struct Case {
    const char* text;
    const char* runs;
  } cases[] = {
      {"a<B>b</B><I>z", "[a][b b][z i]"},
      {"&lt;B&gt;x&amp;y", "[<B>x&y]"},  // decoded entities start no tag
      {"<b><B>x</b>y</B>z</b>w", "[x b][y b][z][w]"},  // counts, not below 0
      {"<u>u</U><s>s</s>x<sub>2</sub><sup>3</sup>", "[u u][s s][x][2 sub][3 sup]"},
      {"a<br>b", "[a][ ][b]"},
      {"a<unknown>b<B>c", "[a][<unknown>b<B>c plain]"},
      {"<A>x</A>y", "[>x][y]"},  // "<A" without a target: only its two characters go
      {"&copy;&nbsp;&euro;&bogus;", "[\u00A9 \u20AC&bogus;]"},
      {"", ""},
  };
  for (const Case& c : cases) {
    HtmlDrawState state;
    EXPECT_EQ(describe(xhtmlParseRuns(c.text, &state)), c.runs) << c.text;
  }
  // The starting counts of the state apply.
  HtmlDrawState bold;
  bold.bold = 1;
  EXPECT_EQ(describe(xhtmlParseRuns("x</b>y", &bold)), "[x b][y]");
}

TEST(XHtmlMarkup, FontColours) {
  HtmlDrawState state;
  std::vector<XHtmlRun> runs = xhtmlParseRuns("<font color=\"Red\">x</font>y<FONT COLOR='#00ff00'>g</FONT>"
                                              "<font color=\"0,0,255\" face=\"Serif\" size=\"2\">b</font>",
                                              &state);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].colour, 0x0000FF);  // red in the low byte
  EXPECT_EQ(runs[1].colour, -1);        // back to the text colour
  EXPECT_EQ(runs[2].colour, 0x00FF00);
  EXPECT_EQ(runs[3].colour, 0xFF0000);
  EXPECT_EQ(runs[3].face, "Serif");
  EXPECT_EQ(runs[3].sizeChange, -2);
  // Colour attributes ignored (a selected or disabled item).
  state.ignoreColourAttributes = true;
  EXPECT_EQ(xhtmlParseRuns("<font color=red>x", &state)[0].colour, -1);

  EXPECT_EQ(CXNamedColors("NoSuchColour").GetRGB(), 0);
  EXPECT_EQ(CXNamedColors("#12345").GetRGB(), 0);  // not six digits: black
  EXPECT_EQ(CXNamedColors("lightgoldenrodyellow").GetRGB(), 0xD2FAFA);
  EXPECT_EQ(CXNamedColors("10,20").GetRGB(), 10 | (20 << 8));  // a missing blue is 0
  CXNamedColors window("Window");
  EXPECT_TRUE(window.IsSystemColour());
  EXPECT_EQ(window.GetRGB([](int index) { return index == 5 ? 0xFFFFFF : 1; }), 0xFFFFFF);
}

TEST(XHtmlMarkup, LinksAlongTheLine) {
  HtmlDrawState state;
  state.linkUnderline = true;
  std::vector<XHtmlRun> runs = xhtmlParseRuns("go <b>to</b> <a href=\"https://example.org/\">site</a>!", &state);
  EXPECT_EQ(describe(runs), "[go ][to b][ ][site u link][!]");
  EXPECT_EQ(state.linkTarget, "https://example.org/");
  EXPECT_TRUE(state.linkSeen);
  EXPECT_EQ(runs[3].colour, state.linkColour);
  FixedMeasurer measurer;
  EXPECT_EQ(xhtmlLayoutRuns(&runs, &measurer, 5, &state), 5 + 30 + 24 + 10 + 40 + 10);
  EXPECT_EQ(state.linkLeft, 69);
  EXPECT_EQ(state.linkRight, 109);
  EXPECT_EQ(state.rightEdge, 119);
  EXPECT_EQ(runs[4].x, 109);
}

TEST(XHtmlMarkup, PlainText) {
  EXPECT_EQ(CXHtmlDraw::StripMarkup(std::string("a<B>b</B> &lt;c&gt; <a href=\"x\">y</a>")), "ab <c> y");
  // Escaped text comes back whole through the markup: no tag, entity or link of its own.
  const std::string name = "<a href=\"x\">y</a> &amp; R&D";
  EXPECT_EQ(CXHtmlDraw::StripMarkup(CXHtmlDraw::EscapeText(name)), name);
  HtmlDrawState state;
  for (const XHtmlRun& run : xhtmlParseRuns(CXHtmlDraw::EscapeText(name), &state)) EXPECT_FALSE(run.link);
  char small[4];
  EXPECT_EQ(CXHtmlDraw::StripMarkup("<i>\u00e9\u00e9</i>", small, sizeof small), 2u);  // cut on a whole character
  EXPECT_STREQ(small, "\u00e9");
  EXPECT_EQ(CXHtmlDraw::StripMarkup("x<unclosed", small, sizeof small), 1u);
}

std::vector<std::string> launched;
int recordLaunch(const std::string& target) {
  launched.push_back(target);
  return 42;
}

TEST(XHtmlMarkup, LinksReachOnlyTheOpener) {
  CXHtmlDrawLink link;
  link.launch = recordLaunch;
  launched.clear();
  EXPECT_TRUE(link.OpenLink("\"https://example.org/a b\"", nullptr));
  EXPECT_TRUE(link.OpenLink("mailto:someone@example.org", nullptr));
  for (const char* refused : {"x", "file:///etc/passwd", "APP:quit", "\"app:quit", "javascript:alert(1)",
                              "/usr/bin/xterm", "-e", "https://a\nb", ""})
    EXPECT_FALSE(link.OpenLink(refused, nullptr)) << refused;
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_EQ(launched[0], "https://example.org/a b");  // one argument, quotes taken off
}

}  // namespace
