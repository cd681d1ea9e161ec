// Colours of page content: the colour operators over every family of colour space, resolution
// to device colours (tint transforms of each function type, Indexed tables, ICC alternates,
// Lab), the malformed spaces, and Ghostscript's drawing of a page of such colours as the
// reference for the resolved values.
#include "ipd/ipcolor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "contentfixture.h"
#include "global/kvoColor.h"
#include "ipd/ipimage.h"
#include "ipd/ipimageload.h"
#include "ipd/ipparsecontext.h"

namespace {

using contenttest::ContentPage;

// A minimal ICC gray display profile (version 2.1, D50 white, an identity gray curve): its
// components are linear light, which sRGB shows lighter (0.5 as about 0.735).
std::string linearGrayProfile() {
  std::string p(188, '\0');
  auto put32 = [&p](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) p[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  auto putTag = [&p](size_t at, const char* sig) { p.replace(at, 4, sig, 4); };
  put32(0, 188);
  put32(8, 0x02100000);
  putTag(12, "mntr");
  putTag(16, "GRAY");
  putTag(20, "XYZ ");
  putTag(36, "acsp");
  put32(68, 0x0000F6D6), put32(72, 0x00010000), put32(76, 0x0000D32D);  // D50 illuminant
  put32(128, 2);                                                       // tags
  putTag(132, "wtpt"), put32(136, 156), put32(140, 20);
  putTag(144, "kTRC"), put32(148, 176), put32(152, 12);
  putTag(156, "XYZ "), put32(164, 0x0000F6D6), put32(168, 0x00010000), put32(172, 0x0000D32D);
  putTag(176, "curv");  // no entries: the identity
  return p;
}

// Colour spaces of the tests; streams 5.. follow in kStreams' order.
const char* kResources =
    "<< /ColorSpace <<"
    " /Ix [/Indexed /DeviceRGB 1 <FF000000FF00>]"
    " /IxBig [/Indexed /DeviceRGB 300 <FF0000>]"
    " /IxNeg [/Indexed /DeviceRGB -3 <00FF00>]"
    " /IxStream [/Indexed /DeviceRGB 3 5 0 R]"
    " /IxLab [/Indexed /Lab 0 <FF8080>]"
    " /None [/Separation /None /DeviceCMYK 6 0 R]"
    " /SepExp [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0.5 0] /N 1 >>]"
    " /SepCalc [/Separation /Spot /DeviceRGB 6 0 R]"
    " /SepStitch [/Separation /Spot /DeviceGray << /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1]"
    "   /Functions [<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"
    "               << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>] >>]"
    " /DevN [/DeviceN [/A /B] /DeviceRGB 7 0 R]"
    " /DevNSampled [/DeviceN [/A /B] /DeviceRGB 8 0 R]"
    " /DevN11 [/DeviceN [/A /B /C /D /E /F /G /H /I /J /K] /DeviceCMYK /Identity]"
    " /IxSep [/Indexed /SepExp 1 <00FF>]"
    " /Lab [/Lab << /WhitePoint [0.9642 1 0.8249] >>]"
    " /ICC4 [/ICCBased 9 0 R] /ICC3 [/ICCBased 10 0 R] /ICCLin [/ICCBased 11 0 R] /ICCLinIx [/Indexed /ICCLin 1 <0080>]"
    " /Gray /DeviceGray /BadName /Junk /NotArray 5 /BadFamily [/Foo] /NoStream [/ICCBased 5]"
    " /RealHival [/Indexed /DeviceRGB 1.5 <00>] /SepNum [/Separation 5 /DeviceGray /Identity]"
    " /SelfIx [/Indexed /SelfIx 1 <00>]"
    " /DevN6 [/DeviceN [/A /B /C /D /E /F] /DeviceCMYK 12 0 R]"
    " >> >>";

const std::vector<std::pair<std::string, std::string>> kStreams = {
    {"<< >>", std::string("\xff\x00\x00\x00\x00\xff", 6)},  // 5: two of the four entries
    {"<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] >>", "{ 0 exch 0 }"},  // 6
    {"<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", "{ 0 }"},     // 7: (a, b, 0)
    // 8: two inputs, Size [2 2]; the sample at (a=1, b=0) is green, at (0, 1) blue.
    {"<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [2 2] /BitsPerSample 8 >>",
     std::string("\x00\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12)},
    {"<< /N 4 >>", "not a profile"},                      // 9
    {"<< /N 3 /Alternate /DeviceRGB >>", "not a profile"},  // 10
    {"<< /N 1 /Alternate /DeviceGray >>", linearGrayProfile()},  // 11
    // 12: six inks to CMYK, the black the sum of the last three.
    {"<< /FunctionType 4 /Domain [0 1 0 1 0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>", "{ add add }"},
};

// The fill colour of the first object drawn by the content.
const IPColour* firstFill(IPPage* page) { return page && page->first ? &page->first->fill : nullptr; }

TEST_F(ContentPage, ColoursResolveToDeviceColours) {
  struct Case {
    const char* content;
    uint8_t kind;  // of the resolved colour
    std::vector<float> want;
  } cases[] = {
      {"0.25 g", IP_COLOUR_GRAY, {0.25f}},
      {"1 0.5 0 rg", IP_COLOUR_RGB, {1, 0.5f, 0}},
      {"0 0 0 1 k", IP_COLOUR_CMYK, {0, 0, 0, 1}},
      {"/Gray cs 0.75 sc", IP_COLOUR_GRAY, {0.75f}},
      // Indexed: the index truncated and held to the table.
      {"/Ix cs 0.7 sc", IP_COLOUR_RGB, {1, 0, 0}},
      {"/Ix cs 5 sc", IP_COLOUR_RGB, {0, 1, 0}},
      {"/Ix cs -1 sc", IP_COLOUR_RGB, {1, 0, 0}},
      // hival above 255 is held to 255 and the short table is zero-filled.
      {"/IxBig cs 0 sc", IP_COLOUR_RGB, {1, 0, 0}},
      {"/IxBig cs 200 sc", IP_COLOUR_RGB, {0, 0, 0}},
      {"/IxNeg cs 7 sc", IP_COLOUR_RGB, {0, 1, 0}},
      {"/IxStream cs 1 sc", IP_COLOUR_RGB, {0, 0, 1}},
      {"/IxStream cs 3 sc", IP_COLOUR_RGB, {0, 0, 0}},
      // Indexed over an Lab base: its table converted to RGB (L 100, a 0, b 0 is white).
      {"/IxLab cs 0 sc", IP_COLOUR_RGB, {1, 1, 1}},
      // Tint transforms: exponential, calculator, stitching, and DeviceN with every input.
      {"/SepExp cs 0.5 sc", IP_COLOUR_CMYK, {0.5f, 0, 0.25f, 0}},
      {"/SepCalc cs 0.4 scn", IP_COLOUR_RGB, {0, 0.4f, 0}},
      {"/SepStitch cs 0.25 sc", IP_COLOUR_GRAY, {0.5f}},
      {"/SepStitch cs 0.75 sc", IP_COLOUR_GRAY, {0.5f}},
      {"/DevN cs 0.2 0.6 scn", IP_COLOUR_RGB, {0.2f, 0.6f, 0}},
      {"/DevNSampled cs 1 0 scn", IP_COLOUR_RGB, {0, 1, 0}},
      {"/DevNSampled cs 0 1 scn", IP_COLOUR_RGB, {0, 0, 1}},
      {"/DevN11 cs 1 1 1 1 1 1 1 1 1 1 1 scn", IP_COLOUR_GRAY, {0}},
      // Indexed over a Separation: the table goes through the tint transform.
      {"/IxSep cs 1 sc", IP_COLOUR_CMYK, {1, 0, 0.5f, 0}},
      // ICCBased: N 4 without Alternate is CMYK as it is; N 3 takes its alternate.
      {"/ICC4 cs 0.1 0.2 0.3 0.4 sc", IP_COLOUR_CMYK, {0.1f, 0.2f, 0.3f, 0.4f}},
      {"/ICC3 cs 0.1 0.2 0.3 scn", IP_COLOUR_RGB, {0.1f, 0.2f, 0.3f}},
      // A Separation named None without the painted flag: black.
      {"/None cs 1 sc", IP_COLOUR_RGB, {0, 0, 0}},
      // A stray name after the components of scn is dropped.
      {"/DeviceRGB cs 1 0 0 /Junk scn", IP_COLOUR_RGB, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    std::string content = std::string(c.content) + " 0 0 10 10 re f";
    ASSERT_EQ(load(content, kResources, kStreams), 0) << c.content;
    const IPColour* fill = firstFill(page);
    ASSERT_NE(fill, nullptr) << c.content;
    EXPECT_TRUE(page->contentComplete) << c.content;
    IPColour out;
    EXPECT_EQ(ipColourResolve(page, fill, &out, nullptr), 0);
    EXPECT_EQ(out.kind, c.kind) << c.content;
    ASSERT_EQ(out.count, c.want.size()) << c.content;
    for (size_t i = 0; i < c.want.size(); i++) EXPECT_NEAR(out.c[i], c.want[i], 1.5 / 255) << c.content << " #" << i;
  }
}

// The managed resolution converts through an embedded profile that can be read (directly and
// under an Indexed table) and falls back to the alternate otherwise; the plain one never uses it.
// The profile transforms are shared per profile's bytes.
TEST_F(ContentPage, ManagedResolutionAppliesEmbeddedProfiles) {
  struct Case {
    const char* content;
    uint8_t plainKind, managedKind;
    float managed;  // every component of the managed result
  } cases[] = {
      {"/ICCLin cs 0.5 sc", IP_COLOUR_GRAY, IP_COLOUR_RGB, 0.735f},
      {"/ICCLin cs 1 sc", IP_COLOUR_GRAY, IP_COLOUR_RGB, 1.0f},
      {"/ICCLinIx cs 1 sc", IP_COLOUR_GRAY, IP_COLOUR_RGB, 0.737f},  // entry 0x80
      {"/ICC3 cs 0.25 0.25 0.25 scn", IP_COLOUR_RGB, IP_COLOUR_RGB, 0.25f},  // not a profile
      {"0.3 g", IP_COLOUR_GRAY, IP_COLOUR_GRAY, 0.3f},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(load(std::string(c.content) + " 0 0 10 10 re f", kResources, kStreams), 0) << c.content;
    const IPColour* fill = firstFill(page);
    ASSERT_NE(fill, nullptr) << c.content;
    IPColour plain, managed;
    EXPECT_EQ(ipColourResolve(page, fill, &plain, nullptr), 0);
    EXPECT_EQ(plain.kind, c.plainKind) << c.content;
    EXPECT_EQ(ipColourResolveManaged(page, fill, &managed, nullptr), 0);
    EXPECT_EQ(managed.kind, c.managedKind) << c.content;
    for (int i = 0; i < managed.count; i++) EXPECT_NEAR(managed.c[i], c.managed, 0.01) << c.content << " #" << i;
  }
  // The transforms themselves: one per profile's bytes, none for bytes that are no profile.
  std::string gray = linearGrayProfile();
  int n = 0;
  const void* a = kvoColorProfileTransform(reinterpret_cast<const uint8_t*>(gray.data()), gray.size(), &n);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(n, 1);
  std::string copy = gray;
  EXPECT_EQ(kvoColorProfileTransform(reinterpret_cast<const uint8_t*>(copy.data()), copy.size(), &n), a);
  float rgb[3];
  const float half = 0.5f;
  kvoColorProfileToRGB(a, &half, rgb);
  for (float v : rgb) EXPECT_NEAR(v, 0.735f, 0.01);
  std::string junk = "not a profile";
  EXPECT_EQ(kvoColorProfileTransform(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(kvoColorProfileTransform(nullptr, 0, &n), nullptr);
}

TEST_F(ContentPage, SeparationNoneIsNotPaintedAndLabIsNormalised) {
  ASSERT_EQ(load("/None cs 1 sc 0 0 10 10 re f /Lab cs 50 0 0 sc 0 0 5 5 re f /Lab cs 50 0 0 scn 1 1 2 2 re f",
                 kResources, kStreams),
            0);
  IPVis* none = page->first;
  ASSERT_NE(none, nullptr);
  IPColour out;
  ipColourSetRGB(&out, 0.5f, 0.5f, 0.5f);
  int painted = 1;
  ipColourResolve(page, &none->fill, &out, &painted);
  EXPECT_EQ(painted, 0);
  EXPECT_EQ(out.kind, IP_COLOUR_RGB);  // untouched
  for (IPVis* lab = none->next; lab; lab = lab->next) {
    EXPECT_EQ(lab->fill.kind, IP_COLOUR_LAB);
    EXPECT_NEAR(lab->fill.c[0], 0.5f, 1e-6);
    EXPECT_NEAR(lab->fill.c[1], 128 / 255.0f, 1e-6);
    EXPECT_NEAR(lab->fill.c[2], 128 / 255.0f, 1e-6);
  }
}

TEST_F(ContentPage, MalformedSpacesGiveTheirErrors) {
  ASSERT_EQ(load("", kResources, kStreams), 0);
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"Missing", KVO_ERR_NOT_EXIST},   {"BadName", KVO_ERR_SYNTAX},   {"NotArray", KVO_ERR_SYNTAX},
      {"BadFamily", KVO_ERR_SYNTAX},    {"NoStream", KVO_ERR_SYNTAX},  {"RealHival", KVO_ERR_TYPE_CHECK},
      {"SepNum", KVO_ERR_TYPE_CHECK},   {"SelfIx", KVO_ERR_LIMIT},     {"Ix", 0},
  };
  for (const Case& c : cases) {
    IPObj name;
    ipObjSetName(c.name, &name);
    IPColour colour{};
    EXPECT_EQ(ipColourFromSpaceObj(page, &name, &colour), c.code) << c.name;
  }
  // cs wants a name; the colour is cleared first.
  IPParseContext* ctx = page->parser;
  IPObj five;
  ipParseContextPush(ctx, ipObjSetInt(5, &five));
  IPColour colour;
  ipColourSetRGB(&colour, 1, 1, 1);
  EXPECT_EQ(ipColourSetSpace(ctx, &colour), KVO_ERR_TYPE_CHECK);
  EXPECT_EQ(colour.kind, IP_COLOUR_BAD);
}

TEST_F(ContentPage, ColoursSurviveTheWriter) {
  std::string content =
      "/Ix cs 1 sc /SepExp CS 0.5 SC 2 w 0 0 10 10 re B /Lab cs 50 20 -30 sc 10 10 5 5 re f "
      "/DevN cs 0.2 0.6 scn 20 20 5 5 re f 0.1 0.2 0.3 0.4 k 1 0 0 RG 30 30 5 5 re B";
  // The fill and stroke of every object, resolved and packed.
  auto colours = [this] {
    std::vector<uint32_t> out;
    for (IPVis* v = page->first; v; v = v->next) {
      uint32_t fill = 0, stroke = 0;
      ipColourGetRGB24(page, &v->fill, &fill);
      ipColourGetRGB24(page, &v->stroke, &stroke);
      out.push_back(fill);
      out.push_back(stroke);
    }
    return out;
  };
  ASSERT_EQ(load(content, kResources, kStreams), 0);
  std::vector<uint32_t> first = colours();
  std::string written = write();
  ASSERT_EQ(load(written, kResources, kStreams), 0);
  EXPECT_TRUE(page->contentComplete);
  EXPECT_EQ(colours(), first) << written;
}

// Colours of more than four components keep every one: each object's own values after later
// scn operators, q / Q and the writer; copies of either kind, the copying setter and pixel
// colours never write another record's components.
TEST_F(ContentPage, ManyInkColoursKeepTheirComponents) {
  const std::vector<std::vector<float>> want = {
      {0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f}, {0, 0.6f, 0, 0, 0, 0.5f}, {0.7f, 0.1f, 0, 0, 0.1f, 0}, {0, 0.6f, 0, 0, 0, 0.5f}};
  auto check = [&](const char* what) {
    int k = 0;
    for (IPVis* v = page->first; v; v = v->next, k++) {
      ASSERT_LT(k, static_cast<int>(want.size())) << what;
      ASSERT_EQ(v->fill.count, 6) << what;
      for (int i = 0; i < 6; i++) EXPECT_NEAR(v->fill.c[i], want[k][i], 1e-6) << what << " object " << k << " #" << i;
      IPColour out;
      ASSERT_EQ(ipColourResolve(page, &v->fill, &out, nullptr), 0);
      ASSERT_EQ(out.kind, IP_COLOUR_CMYK) << what;
      const float cmyk[4] = {want[k][0], want[k][1], want[k][2], want[k][3] + want[k][4] + want[k][5]};
      for (int i = 0; i < 4; i++) EXPECT_NEAR(out.c[i], cmyk[i], 1e-5) << what << " object " << k << " ink " << i;
    }
    EXPECT_EQ(k, static_cast<int>(want.size())) << what;
  };
  const std::string content =
      "/DevN6 cs 0.1 0.2 0.3 0.1 0.2 0.3 scn 0 0 10 10 re f 0 0.6 0 0 0 0.5 scn 10 10 5 5 re f "
      "q 0.7 0.1 0 0 0.1 0 scn 20 20 5 5 re f Q 30 30 5 5 re f";
  ASSERT_EQ(load(content, kResources, kStreams), 0);
  check("read");

  // A by-value copy given new values through the setter leaves the object as it was.
  IPColour copy = page->first->fill;
  const float values[6] = {1, 1, 1, 1, 1, 1};
  ASSERT_EQ(ipColourSetValues(&copy, ipDocGetArena(doc), values, 6), 0);
  EXPECT_EQ(copy.c[5], 1.0f);
  // Four or fewer need no block; more without an arena cannot be held.
  IPColour gray{};
  ipColourSetGray(&gray, 0);
  EXPECT_EQ(ipColourSetValues(&gray, nullptr, values, 1), 0);
  EXPECT_EQ(gray.c[0], 1.0f);
  EXPECT_EQ(ipColourSetValues(&copy, nullptr, want[2].data(), 6), KVO_ERR_MEMORY);
  kvoClearError();
  // The owned deep copy holds its own components.
  IPColour* owned = ipColourCopy(&page->first->next->fill);
  ASSERT_NE(owned, nullptr);
  for (int i = 0; i < 6; i++) EXPECT_EQ(owned->c[i], want[1][i]);
  EXPECT_NE(owned->c.more, page->first->next->fill.c.more);
  ipColourFree(owned);
  check("after the copies");

  // A six-ink pixel needs room of its own and leaves the data's colour untouched.
  IPImageData data{};
  data.bitsPerComponent = 8;
  data.colour = page->first->fill;
  const uint8_t pixel[6] = {0, 0, 0, 0, 255, 51};
  data.data = const_cast<uint8_t*>(pixel);
  data.length = sizeof pixel;
  IPColour px{};
  EXPECT_EQ(ipImageDataGetPixelColour(&data, &px, 0, 0, 1), KVO_ERR_RANGE);
  kvoClearError();
  float room[IP_COLOUR_MORE_ROOM];
  ipColourUseBuffer(&px, room);
  ASSERT_EQ(ipImageDataGetPixelColour(&data, &px, 0, 0, 1), 0);
  EXPECT_EQ(px.c[4], 1.0f);
  EXPECT_NEAR(px.c[5], 0.2f, 1e-6);
  check("after a pixel");

  std::string written = write();
  ASSERT_EQ(load(written, kResources, kStreams), 0);
  check("written and read again");
}

TEST(Colours, ComparePackAndConvert) {
  IPColour a, b;
  ipColourSetRGB(&a, 0.5f, 0.5f, 0.5f);
  ipColourSetRGB(&b, 0.5004f, 0.5f, 0.5f);
  EXPECT_EQ(ipColourCompare(&a, &b), 0);
  ipColourSetRGB(&b, 0.5006f, 0.5f, 0.5f);
  EXPECT_EQ(ipColourCompare(&a, &b), 1);
  a.inUse = b.inUse = IP_COLOUR_NOT_USED;
  EXPECT_EQ(ipColourCompare(&a, &b), 0);

  uint32_t packed = 0;
  ipColourSetRGB(&a, 1.0f, 0.5f, 0.0f);
  EXPECT_EQ(ipColourGetRGB24(nullptr, &a, &packed), 0);
  EXPECT_EQ(packed, 0xFF8000u);
  // Components beyond 0..1 (sc stores them as given) are clamped, not carried into the next byte.
  a.c[0] = 1.7f;
  a.c[2] = -0.3f;
  ipColourGetRGB24(nullptr, &a, &packed);
  EXPECT_EQ(packed, 0xFF8000u);
  ipColourFromRGB24(&b, 0x336699);
  EXPECT_NEAR(b.c[1], 0x66 / 255.0f, 1e-6);

  IPColour cmyk, gray;
  ipColourSetCMYK(&cmyk, 0, 0, 0, 1);
  ipColourToRGB(&a, &cmyk);
  EXPECT_EQ(a.kind, IP_COLOUR_RGB);
  EXPECT_NEAR(a.c[0] + a.c[1] + a.c[2], 0, 1e-6);
  ipColourSetRGB(&b, 1, 0, 0);
  ipColourToCMYK(&a, &b);
  EXPECT_EQ(a.kind, IP_COLOUR_CMYK);
  EXPECT_NEAR(a.c[1], 1, 1e-6);
  EXPECT_NEAR(a.c[3], 0, 1e-6);
  ipColourToGray(&gray, &b);
  EXPECT_NEAR(gray.c[0], 0.3f, 1e-6);
  ipColourSetGray(&gray, 0.25f);
  ipColourToCMYK(&a, &gray);
  EXPECT_NEAR(a.c[3], 0.75f, 1e-6);

  EXPECT_TRUE(ipColourIsBlack(&cmyk));
  ipColourSetCMYK(&cmyk, 0.005f, 0.5f, 0.5f, 0);
  EXPECT_FALSE(ipColourIsBlack(&cmyk));
  ipColourSetCMYK(&cmyk, 1, 1, 1, 0);
  EXPECT_TRUE(ipColourIsBlack(&cmyk));

  IPColour chain[3];
  ipColourSetRGB(&chain[2], 0, 0, 1);
  chain[1] = chain[2];
  chain[1].kind = IP_COLOUR_ICC;
  chain[1].base = &chain[2];
  chain[0] = chain[1];
  chain[0].base = &chain[1];
  IPColour* copy = ipColourCopy(&chain[0]);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->base, nullptr);
  EXPECT_NE(copy->base, &chain[1]);
  ASSERT_NE(copy->base->base, nullptr);
  EXPECT_EQ(copy->base->base->base, nullptr);
  ipColourFree(copy);
}

// ---- Ghostscript as the reference ----

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The pixel at (x, y) of a binary PNM/PAM file of the given bytes a pixel.
std::vector<int> pixelAt(const std::string& image, int x, int y, int channels) {
  // Header: magic, then numbers (PAM: "WIDTH w" ... "ENDHDR").
  size_t pos = 0;
  int width = 0;
  if (image.compare(0, 2, "P7") == 0) {
    size_t w = image.find("WIDTH ");
    width = atoi(image.c_str() + w + 6);
    pos = image.find("ENDHDR\n") + 7;
  } else {
    int fields = 0;
    pos = 2;
    int values[3] = {0, 0, 0};
    while (fields < 3) {
      while (pos < image.size() && (image[pos] == ' ' || image[pos] == '\n' || image[pos] == '\r')) pos++;
      if (image[pos] == '#') {
        while (pos < image.size() && image[pos] != '\n') pos++;
        continue;
      }
      values[fields++] = atoi(image.c_str() + pos);
      while (pos < image.size() && image[pos] >= '0' && image[pos] <= '9') pos++;
    }
    pos++;
    width = values[0];
  }
  std::vector<int> out;
  size_t at = pos + (static_cast<size_t>(y) * width + x) * channels;
  for (int i = 0; i < channels && at + i < image.size(); i++) out.push_back(static_cast<unsigned char>(image[at + i]));
  return out;
}

std::string profile(const char* path) {
  std::string bytes = slurp(path);
  return bytes;
}

TEST_F(ContentPage, ResolvedColoursMatchTheReferenceRenderer) {
  if (system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "gs not installed";
  const char* srgbPath = "/usr/share/color/icc/colord/sRGB.icc";
  const char* cmykPath = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  std::string srgb = profile(srgbPath), cmykProfile = profile(cmykPath);
  if (srgb.empty() || cmykProfile.empty()) GTEST_SKIP() << "ICC profiles not installed";
  // Lab converts through the ICC transforms, as the program sets them up.
  ASSERT_EQ(kvoColorInit(nullptr), 0);
  std::string res =
      "<< /ColorSpace <<"
      " /S2C [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.1 0.9 0.3 0.05] /N 1 >>]"
      " /S2R [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0.2 0.4 0.9] /N 1 >>]"
      " /S4C [/Separation /Spot /DeviceCMYK 5 0 R]"
      " /S4R [/Separation /Spot /DeviceRGB 6 0 R]"
      " /DN [/DeviceN [/Cyan /Magenta /Spot] /DeviceCMYK 7 0 R]"
      " /IxStr [/Indexed /DeviceRGB 2 <FF000020A040302080>]"
      " /IxStm [/Indexed /DeviceCMYK 1 8 0 R]"
      " /Lab [/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-128 127 -128 127] >>]"
      " /ICC4 [/ICCBased 9 0 R] /ICC3 [/ICCBased 10 0 R] /ICCLin [/ICCBased 11 0 R] /ICCLinIx [/Indexed /ICCLin 1 <0080>]"
      " >> >>";
  std::vector<std::pair<std::string, std::string>> streams = {
      {"<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] >>", "{ dup 0.5 mul exch dup 0.2 mul exch 0 exch }"},
      {"<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] >>", "{ dup 1 exch sub exch dup 0.5 mul }"},
      {"<< /FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>", "{ 0 }"},
      {"<< >>", std::string("\x00\xC0\x40\x10\x80\x00\xFF\x00", 8)},
      {"<< /N 4 >>", cmykProfile},
      {"<< /N 3 /Alternate /DeviceRGB >>", srgb},
  };
  struct Square {
    const char* colour;
    bool cmyk;  // compared on the CMYK device
    int tolerance;
  } squares[] = {
      {"/S2C cs 0.6 sc", true, 2},        {"/S2R cs 0.7 sc", false, 2},      {"/S4C cs 0.8 sc", true, 2},
      {"/S4R cs 0.3 sc", false, 2},       {"/DN cs 0.2 0.7 0.5 scn", true, 2}, {"/IxStr cs 1 sc", false, 2},
      {"/IxStr cs 2 sc", false, 2},       {"/IxStm cs 1 sc", true, 2},       {"/Lab cs 60 30 -40 sc", false, 8},
      {"/Lab cs 85 -20 50 sc", false, 8}, {"/ICC4 cs 0.2 0.4 0.1 0.3 sc", true, 2},
      {"/ICC3 cs 0.3 0.6 0.2 sc", false, 2},
  };
  std::string content;
  int n = 0;
  for (const Square& s : squares) {
    char box[64];
    snprintf(box, sizeof box, " %d 700 40 40 re f\n", 10 + 50 * n++);
    content += std::string(s.colour) + box;
  }
  ASSERT_EQ(load(content, res, streams), 0);
  char dir[] = "/tmp/colourrefXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/squares.pdf";
  std::ofstream(file, std::ios::binary) << ContentPage::pdf(content, res, streams);
  std::string rgbOut = std::string(dir) + "/rgb.ppm", cmykOut = std::string(dir) + "/cmyk.pam";
  std::string gs = "timeout 60 gs -q -dNOPAUSE -dBATCH -dSAFER -r72 ";
  ASSERT_EQ(system((gs + "-sDEVICE=ppmraw -o " + rgbOut + " " + file + " >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(system((gs + "-sDEVICE=pamcmyk32 -o " + cmykOut + " " + file + " >/dev/null 2>&1").c_str()), 0);
  std::string rgbImage = slurp(rgbOut), cmykImage = slurp(cmykOut);
  std::vector<IPVis*> objects;
  for (IPVis* v = page->first; v; v = v->next) objects.push_back(v);
  ASSERT_EQ(objects.size(), std::size(squares));
  for (size_t i = 0; i < objects.size(); i++) {
    const Square& s = squares[i];
    int x = static_cast<int>(30 + 50 * i), y = 792 - 720;
    IPColour out;
    ipColourResolve(page, &objects[i]->fill, &out, nullptr);
    std::vector<int> mine;
    if (s.cmyk) {
      ASSERT_EQ(out.kind, IP_COLOUR_CMYK) << s.colour;
      for (int k = 0; k < 4; k++) mine.push_back(static_cast<int>(std::lround(out.c[k] * 255)));
    } else {
      float rgb[3];
      ipColourGetRGB(page, &objects[i]->fill, rgb);
      for (float v : rgb) mine.push_back(static_cast<int>(std::lround(v * 255)));
    }
    std::vector<int> ref = pixelAt(s.cmyk ? cmykImage : rgbImage, x, y, s.cmyk ? 4 : 3);
    ASSERT_EQ(ref.size(), mine.size()) << s.colour;
    for (size_t k = 0; k < ref.size(); k++) EXPECT_NEAR(mine[k], ref[k], s.tolerance) << s.colour << " #" << k;
  }
  kvoColorTerm();
  system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
