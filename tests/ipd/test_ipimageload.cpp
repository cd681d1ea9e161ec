// Image XObjects: the description made from the XObject, samples loaded on demand with the
// inversions a Decode of [1 0] asks for, short streams, pixel colours, conversion to an output
// colour space and the memory check; pages built from content text with one image resource.
#include "ipd/ipimageload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contentfixture.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfstream.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipimage.h"
#include "ipd/ipvisual.h"
#include "ipd/ipfdict.h"
#include "global/file.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "support/testsupport.h"
#include <unistd.h>

namespace {

class Images : public contenttest::ContentPage {
 protected:
  // A page drawing one image XObject (object 5) of the dictionary entries and data.
  IPVis* image(const std::string& entries, const std::string& data) {
    std::string dict = "<< /Type /XObject /Subtype /Image " + entries + " >>";
    EXPECT_EQ(load("q 10 0 0 10 0 0 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", {{dict, data}}), 0)
        << kvoErrorMessage();
    for (IPVis* v = page ? page->first : nullptr; v; v = ipVisNextInOrder(v))
      if (v->type == IP_VIS_IMAGE) return v;
    return nullptr;
  }
  static std::string bytes(const IPVis* v) {
    const IPImageData& d = v->u.image->data;
    return std::string(reinterpret_cast<const char*>(d.data), d.length);
  }
};

// The description: size, bits, components and the colour space's family.
TEST_F(Images, DescribedFromTheXObject) {
  IPVis* v = image("/Width 3 /Height 2 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 2",
                   std::string(2, '\0'));
  ASSERT_NE(v, nullptr);
  IPVis* made = ipImageFromXObject(page, v->u.image->stream, v->u.image->name);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->u.image->width, 3);
  EXPECT_EQ(made->u.image->height, 2);
  EXPECT_EQ(ipImageDataGetBitsPerComponent(&made->u.image->data), 2);
  EXPECT_EQ(ipImageDataGetComponentCount(&made->u.image->data), 1);
  EXPECT_EQ(made->u.image->data.colour.kind, IP_COLOUR_INDEXED);
  EXPECT_EQ(ipImageFromXObject(page, nullptr, nullptr), nullptr);
}

// Decode [1 0] inverts 1-bit data and 8-bit components whose maximum is 0; [0 1] and no Decode
// leave the samples as read.
TEST_F(Images, DecodeInversion) {
  struct Case {
    const char* entries;
    std::string data;
    std::string loaded;
  } cases[] = {
      {"/Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", "\x0F\xF0", "\xF0\x0F"},
      {"/Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [0 1]", "\x0F\xF0", "\x0F\xF0"},
      {"/Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1", "\x0F\xF0", "\x0F\xF0"},
      {"/Width 1 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [0 1 1 0 0 1]",
       std::string("\x10\x20\x30\x40\x50\x60", 6), std::string("\x10\xDF\x30\x40\xAF\x60", 6)},
  };
  for (const Case& c : cases) {
    IPVis* v = image(c.entries, c.data);
    ASSERT_NE(v, nullptr) << c.entries;
    ASSERT_EQ(ipImagePreLoad(page, v, nullptr), 0) << kvoErrorMessage();
    EXPECT_EQ(bytes(v), c.loaded) << c.entries;
    // Loading again does nothing.
    EXPECT_EQ(ipImagePreLoad(page, v, nullptr), 0);
    EXPECT_EQ(bytes(v), c.loaded);
  }
}

// Inline images load like XObjects: abbreviated keys and filters, Decode [1 0] applied.
TEST_F(Images, InlineImagesLoadTheirSamples) {
  struct Case {
    const char* content;
    std::string loaded;
  } cases[] = {
      {"q 10 0 0 10 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x10\x20 EI Q", "\x10\x20"},
      {"q 10 0 0 10 0 0 cm BI /W 8 /H 2 /CS /G /BPC 1 /D [1 0] ID \x0F\xF0 EI Q", "\xF0\x0F"},
      {"q 10 0 0 10 0 0 cm BI /W 2 /H 1 /CS /RGB /BPC 8 /F /AHx ID 102030405060> EI Q",
       std::string("\x10\x20\x30\x40\x50\x60", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    ASSERT_EQ(load(c.content), 0) << kvoErrorMessage();
    IPVis* v = page->first;
    while (v && v->type != IP_VIS_INLINE_IMAGE) v = ipVisNextInOrder(v);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(ipImagePreLoad(page, v, nullptr), 0) << kvoErrorMessage();
    EXPECT_EQ(bytes(v), c.loaded);
  }
}

// A stream that ends a few rows short keeps what it gave: from 90 % of the size on, the
// stated height becomes the rows read; at 80 % the height stays.
TEST_F(Images, ShortStreams) {
  struct Case {
    size_t given;
    int32_t height;
  } cases[] = {{38, 3}, {32, 4}, {40, 4}};
  for (const Case& c : cases) {
    IPVis* v = image("/Width 10 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string(c.given, 'a'));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(ipImagePreLoad(page, v, nullptr), 0) << kvoErrorMessage();
    EXPECT_EQ(v->u.image->data.length, c.given);
    EXPECT_EQ(v->u.image->height, c.height) << c.given;
  }
}

// Pixels of 4-bit gray samples, and their conversion to 8 bits: 15 gives 255, 8 gives 136; a
// one-component gray image asked for RGB stays gray.
TEST_F(Images, PixelsAndConversion) {
  IPVis* v = image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4", "\xF8");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(ipImagePreLoad(page, v, nullptr), 0);
  IPColour c{};
  ASSERT_EQ(ipImageGetPixelColour(v, &c, 1, 0, 2), 0);
  EXPECT_NEAR(c.c[0], 8.0 / 15, 1e-6);
  IPColour rgb{};
  ipColourSetRGB(&rgb, 0, 0, 0);
  ASSERT_EQ(ipImageConvertToOutputColourSpace(page, v, &rgb, 0), 0) << kvoErrorMessage();
  const IPImageData* conv = v->u.image->data.converted;
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(conv->colour.kind, IP_COLOUR_GRAY);
  EXPECT_EQ(conv->bitsPerComponent, 8);
  ASSERT_EQ(conv->length, 2u);
  EXPECT_EQ(conv->data[0], 255);
  EXPECT_EQ(conv->data[1], 136);
  int64_t before = doc->imageMemory;
  EXPECT_GE(before, 3);

  // An 8-bit RGB image converted to gray, and a colour converted to CMYK.
  IPVis* w = image("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", std::string("\xFF\xFF\xFF", 3));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(ipImagePreLoad(page, w, nullptr), 0);
  IPColour gray{};
  ipColourSetGray(&gray, 0);
  ASSERT_EQ(ipImageConvertToOutputColourSpace(page, w, &gray, 0), 0);
  ASSERT_NE(w->u.image->data.converted, nullptr);
  EXPECT_EQ(w->u.image->data.converted->data[0], 255);
  IPColour cmyk{}, red{};
  ipColourSetCMYK(&cmyk, 0, 0, 0, 0);
  ipColourSetRGB(&red, 1, 0, 0);
  ASSERT_EQ(ipColourConvertToSpace(page, &cmyk, &red), 0);
  EXPECT_EQ(red.kind, IP_COLOUR_CMYK);
  EXPECT_NEAR(red.c[1], 1, 1e-6);
}

// The memory check: inline images and images marked not counted are left out (31); a size
// below the cap fits; one at the cap or above never does.
TEST_F(Images, MemoryCheck) {
  IPVis* v = image("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "a");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(ipDocImageMemoryCheck(doc, v, 1000), 0);
  EXPECT_EQ(ipDocImageMemoryCheck(doc, v, 150ull * 1024 * 1024), 1);
  v->u.image->data.notCounted = 1;
  EXPECT_EQ(ipDocImageMemoryCheck(doc, v, 1000), 31);
  v->u.image->data.notCounted = 0;
  // Other images' samples are released to make room.
  ASSERT_EQ(load("q 1 0 0 1 0 0 cm /Im1 Do Q q 1 0 0 1 0 0 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                 {{"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                   "a"}}),
            0);
  IPVis* first = nullptr;
  IPVis* second = nullptr;
  for (IPVis* o = page->first; o; o = ipVisNextInOrder(o))
    if (o->type == IP_VIS_IMAGE) (first ? second : first) = o;
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(ipImagePreLoad(page, first, nullptr), 0);
  ASSERT_NE(first->u.image->data.data, nullptr);
  // As if other images held all but 30 bytes of the cap (the first image holds 1): 30 more
  // fit once the first image's samples are released.
  const int64_t others = 150ll * 1024 * 1024 - 31;
  doc->imageMemory += others;
  EXPECT_EQ(ipDocImageMemoryCheck(doc, second, 30), 0);
  EXPECT_EQ(first->u.image->data.data, nullptr);
  doc->imageMemory -= others;
  EXPECT_EQ(doc->imageMemory, 0);
}

}  // namespace

// The private picture keys, label, resolution and page array of an image object.
TEST_F(Images, PictureKeysLabelAndResolution) {
  // 300 x 300 samples drawn at 144 x 144 points: 150 by 150 dpi.
  std::string dict = "<< /Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 8 /Filter [/FlateDecode] >>";
  ASSERT_EQ(load("q 144 0 0 144 10 10 cm /Im1 Do Q q 144 0 0 144 200 10 cm /Im1 Do Q",
                 "<< /XObject << /Im1 5 0 R >> >>", {{dict, ""}}),
            0);
  int32_t count = 0;
  IPVis** images = ipPageGetImageArray(page, &count, 1);
  ASSERT_EQ(count, 2);
  IPVis* v = images[1];
  free(images);
  double x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(ipImageGetDPI(page, v, &x, &y, &w, &h), 0);
  EXPECT_NEAR(x, 150, 0.01);
  EXPECT_NEAR(y, 150, 0.01);
  EXPECT_NEAR(w, 2, 1e-6);
  // Defaults without the keys, then written and read back.
  EXPECT_EQ(ipImageGetScale(v), 1);
  EXPECT_EQ(ipImageGetAlignV(v), 77);
  EXPECT_EQ(ipImageGetAlignH(v), 67);
  EXPECT_EQ(ipImageGetName(v), nullptr);
  ASSERT_EQ(ipImageSetScale(v, 3), 0);
  ASSERT_EQ(ipImageSetAlignH(v, 'L'), 0);
  ASSERT_EQ(ipImageSetName(v, "Logo"), 0);
  EXPECT_EQ(ipImageGetScale(v), 3);
  EXPECT_EQ(ipImageGetAlignH(v), 'L');
  EXPECT_STREQ(ipImageGetName(v), "Logo");
  EXPECT_TRUE(ipPageHasImageNamed(page, "Logo"));
  EXPECT_FALSE(ipPageHasImageNamed(page, "Other"));
  EXPECT_STREQ(ipImageGetFilterName(v), "FlateDecode");
  EXPECT_FALSE(ipImageIsInline(v));
  EXPECT_EQ(ipImageGetBitsPerComponent(v), 8);
  char label[32];
  ASSERT_EQ(ipImageDefaultName(page, v, label, sizeof label), 0);
  EXPECT_STREQ(label, "image1-2");
  // A path has no picture keys to write.
  for (IPVis* p = page->first; p; p = p->next)
    if (p->type != IP_VIS_IMAGE) {
      EXPECT_EQ(ipImageSetScale(p, 2), KVO_ERR_INVALID_IMAGE);
      break;
    }
}

// An inline image's data read through its filters (none, a name, an abbreviated chain); an
// image XObject has no inline data to open.
TEST_F(Images, InlineDataReadThroughItsFilters) {
  const struct {
    const char* content;
    std::string samples;
  } cases[] = {
      {"BI /W 4 /H 1 /BPC 8 /CS /G ID \x01\x02\x03\xFA EI", "\x01\x02\x03\xFA"},
      {"BI /W 4 /H 1 /BPC 8 /CS /G /F /AHx ID 010203FA> EI", "\x01\x02\x03\xFA"},
      {"BI /W 4 /H 1 /BPC 8 /CS /G /F [/A85 /Fl] ID Gar8S@f?N2!=f,2~> EI", "\x01\x02\x03\xFA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    ASSERT_EQ(load(c.content, "<< >>", {}), 0) << kvoErrorMessage();
    ASSERT_NE(page->first, nullptr);
    IPStream* data = ipImageOpenInlineData(page->doc, page->first);
    ASSERT_NE(data, nullptr) << kvoErrorMessage();
    ASSERT_EQ(ipStreamReset(data), 0);
    char got[16] = {};
    int n = ipStreamRead(data, got, sizeof got);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), c.samples);
    ipStreamFreeOverString(data);
  }
  IPVis* xobject = image("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x01");
  ASSERT_NE(xobject, nullptr);
  EXPECT_EQ(ipImageOpenInlineData(page->doc, xobject), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_INVALID_IMAGE);
}

// Releasing a list's image data frees the samples of every image and soft mask once (an
// XObject drawn twice shares them), gives the document's total back and drops "PicInfo".
TEST_F(Images, ReleasingAListsImageDataFreesSharedSamplesOnce) {
  std::string mask = "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 8 >>";
  std::string img = "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 /SMask 6 0 R /PicInfo 1 >>";
  ASSERT_EQ(load("q 10 0 0 10 0 0 cm /Im1 Do Q q 10 0 0 10 20 0 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                 {{img, std::string("\x10\x20", 2)}, {mask, std::string("\xFF\x00", 2)}}),
            0)
      << kvoErrorMessage();
  int64_t start = doc->imageMemory;
  std::vector<IPVis*> images;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_IMAGE) images.push_back(v);
  ASSERT_EQ(images.size(), 2u);
  for (IPVis* v : images) {
    ASSERT_EQ(ipImagePreLoad(page, v, nullptr), 0) << kvoErrorMessage();
    if (v->u.image->mask) ASSERT_EQ(ipImagePreLoad(page, v->u.image->mask, nullptr), 0);
  }
  EXPECT_GT(doc->imageMemory, start);
  ipVisReleaseImageData(doc, page->first);
  for (IPVis* v : images) {
    EXPECT_EQ(v->u.image->data.data, nullptr);
    EXPECT_EQ(v->u.image->data.length, 0u);
    if (v->u.image->mask) EXPECT_EQ(v->u.image->mask->u.image->data.data, nullptr);
  }
  EXPECT_EQ(doc->imageMemory, start);
  EXPECT_EQ(ipdm::probeQuiet(images[0]->u.image->stream->dict, "PicInfo"), nullptr);
  ipVisReleaseImageData(doc, page->first);  // a second release finds nothing to free
  EXPECT_EQ(doc->imageMemory, start);
}

namespace {

class ImageMasks : public contenttest::ContentPage {
 protected:
  // A 2 x 2 RGB image (object 5) with a soft mask (object 6) of the given size.
  IPVis* masked(int maskWidth) {
    std::string rgb = "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0";
    std::string grey = std::string("\x01\x02\x03\x04\x05\x06", static_cast<size_t>(maskWidth) * 2);
    std::string im = "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                     "/SMask 6 0 R >>";
    std::string sm = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(maskWidth) +
                     " /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>";
    EXPECT_EQ(load("q 144 0 0 144 0 0 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", {{im, rgb}, {sm, grey}}), 0)
        << kvoErrorMessage();
    return page ? page->first : nullptr;
  }
};

TEST_F(ImageMasks, ExportMaskInterleavesSamplesWithTheSoftMask) {
  IPVis* v = masked(2);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->type, IP_VIS_IMAGE);
  // The soft mask as an object of its own: a decoded grey image on the image's place.
  KVOChain* arena = nullptr;
  int kind = 0;
  IPVis* mask = ipVisMakeSoftMaskObject(page, v, nullptr, &arena, nullptr, &kind, nullptr, nullptr);
  ASSERT_NE(mask, nullptr) << kvoErrorMessage();
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(mask->u.image->data.length, 4u);
  EXPECT_FLOAT_EQ(ipRectNormalised(mask->bbox).right, 144);
  ipImageReleaseSamples(page, mask);
  kvoChainFree(arena);

  IPImageExportMask rec;
  ASSERT_EQ(ipImagePrepareExportMask(page, v, 0, &rec), 1) << kvoErrorMessage();
  EXPECT_EQ(rec.channels, 4);
  EXPECT_EQ(rec.bufferLength, 16u);
  std::string file = tarvotest::readFile(rec.fileName);
  EXPECT_EQ(file, std::string("\x10\x20\x30\x01\x40\x50\x60\x02\x70\x80\x90\x03\xa0\xb0\xc0\x04", 16));
  std::string name = rec.fileName;
  ipImageRestoreExportMask(&rec, &v->u.image->data);
  // Samples decoded for the interleaving are not kept; samples loaded before are given back.
  EXPECT_EQ(v->u.image->data.data, nullptr);
  EXPECT_EQ(v->u.image->data.length, 0u);
  EXPECT_EQ(access(name.c_str(), F_OK), -1);  // the temporary file is gone
  ASSERT_EQ(ipImagePreLoad(page, v, nullptr), 0);
  ASSERT_EQ(ipImagePrepareExportMask(page, v, 0, &rec), 1) << kvoErrorMessage();
  ipImageRestoreExportMask(&rec, &v->u.image->data);
  EXPECT_EQ(v->u.image->data.length, 12u);
  // A mask of another size prepares nothing.
  v = masked(3);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(ipImagePrepareExportMask(page, v, 0, &rec), 0);
}

TEST_F(ImageMasks, DescriptionsFromObjectsAndStreams) {
  IPVis* v = masked(2);
  ASSERT_NE(v, nullptr);
  IPImageInfo info = ipImageGetInfo(v);
  EXPECT_EQ(info.width, 2u);
  EXPECT_FLOAT_EQ(info.matrix.a, 144);
  EXPECT_EQ(ipImageInfoGetSamples(&info), &v->u.image->data);
  // A stream without Width.
  IPStream* s = ipStreamCreate(doc, nullptr);
  s->dict = ipDictCreate(doc);
  ASSERT_EQ(ipdm::putInt(s->dict, "Height", 3), 0);
  EXPECT_EQ(ipImageInfoFromStream(page, s), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_MISSING_KEY);
  ipStreamFree(s);
}

TEST_F(Images, DescriptionOfAStreamRoundsRealSizesUp) {
  IPVis* v = image("/Width 10.2 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", std::string(33, 'a'));
  ASSERT_NE(v, nullptr);
  IPImageInfo* got = ipImageInfoFromStream(page, v->u.image->stream);
  ASSERT_NE(got, nullptr) << kvoErrorMessage();
  EXPECT_EQ(got->width, 11u);
  EXPECT_EQ(got->height, 3u);
  EXPECT_EQ(got->samples->bitsPerComponent, 8);
  EXPECT_FLOAT_EQ(got->samples->decode[0], 1);
  EXPECT_TRUE(ipMatrixIsIdentity(&got->matrix));
}

TEST_F(ImageMasks, TemporaryImageFilesGoWithThePage) {
  ASSERT_NE(masked(2), nullptr);
  int32_t n = -1;
  KVOBuffer* list = ipPageGetImageTempFiles(page, &n);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(n, 0);
  IPImageTempFile rec{};
  ASSERT_EQ(kvoTmpName(rec.fileName, sizeof rec.fileName), 0);
  ASSERT_EQ(kvoBufferAppend(list, &rec, sizeof rec), 0);
  page->imageTempCount = 1;
  EXPECT_EQ(ipPageListImageTempFiles(page, &n), list);
  EXPECT_EQ(n, 1);
  ipPageFreeImageTempFiles(page);
  EXPECT_EQ(access(rec.fileName, F_OK), -1);
  EXPECT_EQ(ipPageListImageTempFiles(page, &n), nullptr);
  EXPECT_EQ(n, 0);
}

}  // namespace
