// Shared fixture of the text-line tests: one-glyph chars like those of a split text object,
// built by hand on a real page, gathered into lines of text boxes or into free lines.
#pragma once
#include <cstdlib>
#include <string>

#include "global/icharconv.h"
#include "ipd/ipsettings.h"
#include "support/testsupport.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "pageopsfixture.h"

namespace tlinetest {

using pageopstest::PageOps;

class TextLines : public PageOps {
 protected:
  // A one-glyph char like a split text object: its glyph runs from (x, y) half the size wide.
  // '\n', '\r' and '\x01' become markers 10, 13 and 1.
  IPVis* ch(char16_t u, float x, float y, float size = 12) {
    IPVis* v = ipVisCreate(page, nullptr, IP_VIS_TEXT);
    IPText& t = v->u.text;
    float w = size / 2;
    t.codes = codeStringCreate(1, page->objectArena);
    uint16_t code = u == u'\x01' ? 1 : u;
    t.codes->chars[0] = CodeChar{code, code, x, y, x + w, y, 0};
    t.codes->count = 1;
    t.fontSize = t.setSize = size;
    v->fontSize = size;
    t.matrix = IPMatrix{size, 0, 0, size, x, y};
    KVORect r{y + 0.8f * size, x, y - 0.2f * size, x + w};
    kvoQuadFromRect(&v->quad, &r);
    v->bbox = r;
    v->ownFont = u == u'\n' || u == u'\r' || u == u'\x01';
    return v;
  }
  // A line holding one char per unit of text from (x, y), appended to the galley's lines or,
  // without a galley, after `after`.
  tline* line(galley* gal, const std::u16string& text, float x, float y, float size = 12, tline* after = nullptr) {
    tline* l = gal ? ipTLGalleyAddLine(gal) : ipTLCreate(page);
    for (size_t i = 0; i < text.size(); i++) EXPECT_EQ(ipTLAppendChar(l, ch(text[i], x + size / 2 * i, y, size)), 0);
    if (after) ipTLLink(after, l);
    l->baseline = y;
    l->origin = KVOPoint{x, y};
    ipTLComputeBox(l);
    l->size = ipTLGetFontSize(l);
    return l;
  }
  galley* box(float l, float b, float r, float t) {
    KVORect rc{t, l, b, r};
    return ipTLGalleyNew(page, &rc);
  }
  // Installed fonts for lookups by character: the Liberation and DejaVu folders of the system,
  // listed in a cache of the test's own (undone at tear-down by installedFontsOff).
  void installedFontsOn(tarvotest::TempDir& dir) {
    const char* folders[] = {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/dejavu"};
    ASSERT_EQ(ipSetSystemFontPath(folders, 2), 0);
    ipSetFontCachePath(dir.file("fontcache").c_str());
  }
  static void installedFontsOff() {
    ipSetSystemFontPath(nullptr, 0);
    ipSetFontCachePath("");
  }
  static std::u16string text(const tline* l) {
    istr s = ipTLGetText(l);
    std::u16string out = s ? std::u16string(s) : u"";
    free(s);
    return out;
  }
};

}  // namespace tlinetest
