// ipdtool extractpictures: writes every image of every page to a picture file.
//   ipdtool extractpictures [--password PW] IN DIR [--format png|jpeg|tiff|bmp] [--scale MODE V1 V2]
//                           [--name TEMPLATE]
// Images in drawing order, inline images too; an image's soft mask or mask image follows it as
// a file of its own. TEMPLATE (default "p{N}-[IMAGE_NUM]") names each file: {N} the page
// number, [IMAGE_NUM] the file's number on its page ("%02d", from 1); the format's extension is
// added. Prints "FILE W H DPI" per file written. Exit 0; 3 when an image could not be written
// (named on stderr); 2 with one line on stderr when the file cannot be read or DIR is missing.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfobject.h"
#include "ipd/ipimage.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "runway2/kvoPic.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/picEnum.h"
#include "tests/tools/ipdtool.h"

namespace {

const char* extension(int format) {
  return format == KVO_PIC_JPEG ? ".jpg" : format == KVO_PIC_TIFF ? ".tif" : format == KVO_PIC_BMP ? ".bmp" : ".png";
}

std::string expand(const std::string& tmpl, int page, int number) {
  std::string out;
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl.compare(i, 3, "{N}") == 0) {
      out += std::to_string(page);
      i += 3;
    } else if (tmpl.compare(i, 11, "[IMAGE_NUM]") == 0) {
      char n[16];
      snprintf(n, sizeof n, "%02d", number);
      out += n;
      i += 11;
    } else {
      out += tmpl[i++];
    }
  }
  return out;
}

struct Job {
  std::string dir;
  std::string tmpl;
  int format = KVO_PIC_PNG;
  int mode = -1;
  int32_t v1 = 0, v2 = 0;
  int status = 0;
};

// Writes the picture of one stream; prints its line.
void writeOne(Job& job, IPPage* page, IPVis* image, IPStream* stream, int number, const IPVis* placed) {
  IPObj value{};
  ipObjSetStream(stream, &value);
  PictureInfo* pic = pictureFromStream(page, &value);
  std::string name = job.dir + "/" + expand(job.tmpl, page->index + 1, number);
  char* path = static_cast<char*>(kvoMalloc(name.size() + 1, "extractpictures name"));
  if (path) memcpy(path, name.c_str(), name.size() + 1);
  path = addSuffixToImageName(path, extension(job.format));
  int rc = pic && path ? 0 : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY);
  KVOPicStyle* style = nullptr;
  if (!rc) {
    pic->image = image;
    // The soft mask follows as a file of its own: the image's file holds its samples alone.
    pic->maskApart = 1;
    // A mask image has no object of its own: it is shown on its image's place.
    if (!image && placed) {
      KVORect b = ipRectNormalised(placed->bbox);
      pic->displayWidth = std::max(1, static_cast<int>(b.right - b.left + 0.5f));
      pic->displayHeight = std::max(1, static_cast<int>(b.top - b.bottom + 0.5f));
    }
    style = kvoPicStyleCreate();
    if (!style) rc = KVO_ERR_MEMORY;
  }
  if (!rc) {
    uint32_t flags = job.format == KVO_PIC_JPEG ? 0x3001 : job.format == KVO_PIC_TIFF ? 0x4 : job.format == KVO_PIC_BMP ? 0x20 : 0x10;
    kvoPicStyleSetFlags(style, flags);
    if (job.mode >= 0) kvoPicStyleSetScaling(style, job.mode, job.v1, job.v2);
    if (job.mode < 0) {
      rc = kvoImageExtract(nullptr, image, pic, path, job.format, nullptr, nullptr, 0, 0);
    } else {
      KVOStyle* out = kvoStyleCreate(nullptr);
      if (!out) rc = KVO_ERR_MEMORY;
      else {
        kvoStyleSetPicStyle(out, style);
        rc = kvoPicWriteFile(pic, out, path);
        kvoStyleSetPicStyle(out, nullptr);
        kvoStyleFree(out);
      }
    }
  }
  struct stat st{};
  if (!rc && pic && path && stat(path, &st) == 0) {
    int32_t w = static_cast<int32_t>(pic->info.width), h = static_cast<int32_t>(pic->info.height), r = 72;
    kvoPicOutputSize(style, pic, &w, &h, &r);
    printf("%s %d %d %d\n", path, w, h, r);
  } else {
    fprintf(stderr, "page %d image %d: %s: %s\n", page->index + 1, number, kvoErrorText(rc ? rc : kvoErrorCode()),
            kvoErrorMessage());
    job.status = 3;
  }
  kvoPicStyleFree(style);
  pictureFree(pic);
  free(path);
  kvoClearError();
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"format", 1}, {"scale", 3}, {"name", 1}}, &line))
    return 2;
  if (line.operands.size() != 2) {
    fprintf(stderr, "ipdtool: extractpictures: usage: ipdtool extractpictures [--password PW] IN DIR [options]\n");
    return 2;
  }
  Job job;
  job.dir = line.operands[1];
  job.tmpl = line.value("name", "p{N}-[IMAGE_NUM]");
  std::string format = line.value("format", "png");
  job.format = format == "jpeg" || format == "jpg" ? KVO_PIC_JPEG : format == "tiff" ? KVO_PIC_TIFF
               : format == "bmp"                   ? KVO_PIC_BMP
               : format == "png"                   ? KVO_PIC_PNG
                                                   : -1;
  if (job.format < 0) {
    fprintf(stderr, "ipdtool: extractpictures: bad value for --format\n");
    return 2;
  }
  if (const ipdtool::Option* s = line.last("scale")) {
    job.mode = atoi(s->values[0]);
    job.v1 = atoi(s->values[1]);
    job.v2 = atoi(s->values[2]);
    if (job.mode < 0 || job.mode > 4) {
      fprintf(stderr, "ipdtool: extractpictures: bad value for --scale\n");
      return 2;
    }
  }
  struct stat st{};
  if (stat(job.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "ipdtool: extractpictures: %s: no such folder\n", job.dir.c_str());
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(line.operands[0], line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  for (int32_t i = 0; i < ipDocGetPageCount(doc); i++) {
    kvoClearError();
    IPPage* page = ipDocGetPage(doc, i);
    // Only the pictures are wanted: the page's drawings are not made.
    if (!page || ipPageParsePictures(page)) {
      fprintf(stderr, "page %d: %s: %s\n", i + 1, kvoErrorText(kvoErrorCode()), kvoErrorMessage());
      job.status = 3;
      if (page) ipPageRelease(page);
      continue;
    }
    int32_t n = 0;
    IPVis** images = ipPageGetImageArray(page, &n, 1);
    int number = 0;
    for (int32_t k = 0; k < n; k++) {
      IPVis* image = images[k];
      if (IPStream* s = ipImageGetStreamObj(image)) writeOne(job, page, image, s, ++number, image);
      IPObj* mask = ipImageGetSMaskStream(image);
      if (!mask) mask = ipImageGetMask(image, 0);
      if (mask && mask->type == IP_STREAM) writeOne(job, page, nullptr, mask->u.stream, ++number, image);
    }
    free(images);
    page->editCount = 0;
    ipPageUnparse(page);
    ipPageRelease(page);
  }
  ipDocFree(doc);
  ipdtool::engineEnd();
  return job.status;
}

}  // namespace

IPDTOOL_COMMAND("extractpictures", run,
                "ipdtool extractpictures [--password PW] IN DIR [--format png|jpeg|tiff|bmp] [--scale MODE V1 V2]\n"
                "                        [--name TEMPLATE]   every image of every page as a picture file");
