// ipdtool picture: exports one image XObject of a PDF as a picture file through the picture
// record made from its stream and the format's exporter: own size by default, 72 dpi, the
// picture-style flags given in hexadecimal (the format bit is added).
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoImageStream.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfobject.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipxref.h"
#include "runway2/exportBMP.h"
#include "runway2/exportJPEG.h"
#include "runway2/exportPNG.h"
#include "runway2/exportTIFF.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/picEnum.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_image.h"

namespace {

int usagePicture() {
  fprintf(stderr,
          "usage: ipdtool picture [--password PW] [--page N] [--format png|jpeg|tiff|bmp] [--size WxH] [--dpi N]\n"
          "                       [--quality Q] [--flags HEX] IN OBJNUM OUT\n");
  return 2;
}

int exportPicture(int argc, char** argv) {
  const char* password = nullptr;
  int page = 1, format = KVO_IMAGE_PNG, dpi = 72, quality = 85;
  unsigned width = 0, height = 0;
  uint32_t flags = 0;
  const char* rest[3];
  int n = 0;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--password" && more) password = argv[++i];
    else if (a == "--page" && more) page = atoi(argv[++i]);
    else if (a == "--format" && more) {
      if (!(format = ipdtool::imageFormatCode(argv[++i]))) return usagePicture();
    } else if (a == "--size" && more) {
      if (sscanf(argv[++i], "%ux%u", &width, &height) != 2 || !width || !height) return usagePicture();
    } else if (a == "--dpi" && more) dpi = atoi(argv[++i]);
    else if (a == "--quality" && more) quality = atoi(argv[++i]);
    else if (a == "--flags" && more) flags = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 16));
    else if (n < 3 && (a.empty() || a[0] != '-')) rest[n++] = argv[i];
    else return usagePicture();
  }
  char* end = nullptr;
  long long objNum = n == 3 ? strtoll(rest[1], &end, 10) : 0;
  if (n != 3 || *end || objNum <= 0 || objNum > static_cast<long long>(IP_MAX_OBJNUM) || page < 1 || dpi < 1 ||
      dpi > 65535)
    return usagePicture();
  if (!ipdtool::outputFolderExists("picture", rest[2])) return 2;
  int code = ipdtool::engineStart();
  if (code) return code;
  ichar* units = password ? utf8toistrAlloc(password) : nullptr;
  int32_t length = 0;
  while (units && units[length]) length++;
  ipSetUserPassword(units, length);
  ipSetOwnerPassword(nullptr, 0);
  int result = 0;
  IPDoc* doc = ipDocOpen(rest[0]);
  IPPage* pg = nullptr;
  PictureInfo* pic = nullptr;
  KVOPicStyle* style = nullptr;
  if (!doc) {
    result = ipdtool::imageFailure("picture");
    goto done;
  }
  if (page > ipDocGetPageCount(doc) || !(pg = ipDocGetPageOfRef(doc, ipDocGetPageRef(doc, page - 1)))) {
    if (!kvoErrorCode()) KVO_SET_ERROR(KVO_ERR_RANGE, "No page %d", page);
    result = ipdtool::imageFailure("picture");
    goto done;
  }
  {
    int32_t at = doc->xref ? ipXRefFind(doc->xref, ipRefPack(static_cast<uint32_t>(objNum), 0)) : -1;
    uint32_t ref = at >= 0 ? doc->xref->entries[at].ref : ipRefPack(static_cast<uint32_t>(objNum), 0);
    IPObj* obj = ipDocGetObj(doc, ref);
    if (!obj || obj->type != IP_STREAM) {
      kvoClearError();
      KVO_SET_ERROR(KVO_ERR_TYPE_CHECK, "Object %lld is not an image stream", objNum);
      result = ipdtool::imageFailure("picture");
      goto done;
    }
    pic = pictureFromStream(pg, obj);
  }
  style = kvoPicStyleCreate();
  if (!pic || !style) {
    result = ipdtool::imageFailure("picture");
    goto done;
  }
  kvoPicStyleSetFlags(style, flags | static_cast<uint32_t>(format));
  kvoPicStyleSetQuality(style, quality);
  if (!width) {
    width = pic->info.width;
    height = pic->info.height;
  }
  kvoClearError();
  switch (format) {
    case KVO_IMAGE_PNG:
      code = generatePNG(pg, pic, style, rest[2], nullptr, width, height, static_cast<uint32_t>(dpi), 1.0f, 4, 0);
      break;
    case KVO_IMAGE_JPEG:
      code = generateJPEG(pic, style, rest[2], nullptr, width, height, static_cast<uint16_t>(dpi), 1.0f, 4);
      break;
    case KVO_IMAGE_TIFF:
      code = generateTIFF(pg, pic, style, rest[2], nullptr, width, height, static_cast<uint32_t>(dpi), 1.0f, 4, 0);
      break;
    default:
      code = generateBMP(pic, rest[2], nullptr, width, height, static_cast<uint32_t>(dpi), 1.0f, 4);
      break;
  }
  if (code) result = ipdtool::imageFailure("picture");
done:
  kvoPicStyleFree(style);
  pictureFree(pic);
  if (pg) ipPageRelease(pg);
  if (doc) ipDocFree(doc);
  free(units);
  ipdtool::engineEnd();
  return result;
}

}  // namespace

IPDTOOL_COMMAND("picture", exportPicture,
                "ipdtool picture [--password PW] [--page N] [--format png|jpeg|tiff|bmp] [--size WxH] [--dpi N]\n"
                "                [--quality Q] [--flags HEX] IN OBJNUM OUT");
