// ipdtool picture: exports one image XObject of a PDF as a picture file through the picture
// record made from its stream and the format's exporter: own size by default, 72 dpi, the
// picture-style flags given in hexadecimal (the format bit is added). With --scan: every
// picture that page analysis finds on the pages, one file and one line each.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPic.h"
#include "runway2/kvoStyle.h"
#include "tests/tools/ipdtool_kvodoc.h"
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

int scanPictures(int argc, char** argv);

int exportPicture(int argc, char** argv) {
  // The two forms take different options and operands, so --scan is looked for first and
  // scanPictures then parses the whole command line itself.
  for (int i = 2; i < argc; i++)
    if (!strcmp(argv[i], "--scan")) return scanPictures(argc, argv);
  const char* password = nullptr;
  int page = 1, format = KVO_IMAGE_PNG, dpi = 72, quality = 85;
  unsigned width = 0, height = 0;
  uint32_t flags = 0;
  const char* rest[3];
  int n = 0;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    // An option that ends the command line has no value to take; it matches none of the branches
    // below and, starting with "-", falls through to the usage message.
    bool more = i + 1 < argc;
    if (a == "--password" && more) password = argv[++i];
    else if (a == "--page" && more) page = atoi(argv[++i]);
    else if (a == "--format" && more) {
      if (!(format = ipdtool::imageFormatCode(argv[++i]))) return usagePicture();
    } else if (a == "--size" && more) {
      // "640x480" gives 640 and 480, while "640" or "640x0" is refused. A width of 0 further down
      // therefore means that no --size was given.
      if (sscanf(argv[++i], "%ux%u", &width, &height) != 2 || !width || !height) return usagePicture();
    } else if (a == "--dpi" && more) dpi = atoi(argv[++i]);
    else if (a == "--quality" && more) quality = atoi(argv[++i]);
    else if (a == "--flags" && more) flags = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 16));
    else if (n < 3 && (a.empty() || a[0] != '-')) rest[n++] = argv[i];
    else return usagePicture();
  }
  char* end = nullptr;
  long long objNum = n == 3 ? strtoll(rest[1], &end, 10) : 0;
  // The test of n comes first because end stays null unless there are three operands. "12a" leaves
  // end at "a" and is refused; an empty operand parses as 0 and is refused too. The upper bound on
  // dpi keeps the uint16_t cast for JPEG from losing bits.
  if (n != 3 || *end || objNum <= 0 || objNum > static_cast<long long>(IP_MAX_OBJNUM) || page < 1 || dpi < 1 ||
      dpi > 65535)
    return usagePicture();
  // This check and the usage checks return directly, as nothing needs undoing yet. Once the engine
  // has started, failures must go through done.
  if (!ipdtool::outputFolderExists("picture", rest[2])) return 2;
  int code = ipdtool::engineStart();
  if (code) return code;
  ichar* units = password ? utf8toistrAlloc(password) : nullptr;
  int32_t length = 0;
  while (units && units[length]) length++;
  // The passwords have to be in place before ipDocOpen; without --password the user password is
  // set to null with length 0.
  ipSetUserPassword(units, length);
  ipSetOwnerPassword(nullptr, 0);
  int result = 0;
  IPDoc* doc = ipDocOpen(rest[0]);
  // These pointers are declared and nulled before the first goto, since C++ forbids jumping past
  // an initialisation into its scope, and done reads them all.
  IPPage* pg = nullptr;
  PictureInfo* pic = nullptr;
  KVOPicStyle* style = nullptr;
  KVOStyle* outStyle = nullptr;
  if (!doc) {
    result = ipdtool::imageFailure("picture");
    goto done;
  }
  if (page > ipDocGetPageCount(doc) || !(pg = ipDocGetPageOfRef(doc, ipDocGetPageRef(doc, page - 1)))) {
    // An error already recorded by the page lookup is kept, as it tells more than the page number;
    // a page past the end has none and gets this one.
    if (!kvoErrorCode()) KVO_SET_ERROR(KVO_ERR_RANGE, "No page %d", page);
    result = ipdtool::imageFailure("picture");
    goto done;
  }
  {
    // The command line gives only an object number, so the lookup key is packed with 0. If the
    // table has an entry, its own stored ref is used from then on; otherwise the packed ref is
    // tried as it is. The braces end the scope of these variables before done, which the gotos
    // above need.
    int32_t at = doc->xref ? ipXRefFind(doc->xref, ipRefPack(static_cast<uint32_t>(objNum), 0)) : -1;
    uint32_t ref = at >= 0 ? doc->xref->entries[at].ref : ipRefPack(static_cast<uint32_t>(objNum), 0);
    IPObj* obj = ipDocGetObj(doc, ref);
    if (!obj || obj->type != IP_STREAM) {
      // Whatever the object lookup recorded is dropped in favour of a message naming the object.
      kvoClearError();
      KVO_SET_ERROR(KVO_ERR_TYPE_CHECK, "Object %lld is not an image stream", objNum);
      result = ipdtool::imageFailure("picture");
      goto done;
    }
    pic = pictureFromStream(pg, obj);
  }
  style = kvoPicStyleCreate();
  // The output style is made only when the picture style exists, so testing outStyle below covers
  // the failure of either.
  outStyle = style ? kvoStyleCreate(nullptr) : nullptr;
  if (!pic || !outStyle) {
    result = ipdtool::imageFailure("picture");
    goto done;
  }
  kvoPicStyleSetFlags(style, flags | static_cast<uint32_t>(format));
  kvoPicStyleSetQuality(style, quality);
  kvoStyleSetPicStyle(outStyle, style);
  // Without --size the picture keeps its own pixel dimensions; both are taken together, since
  // --size never sets only one.
  if (!width) {
    width = pic->info.width;
    height = pic->info.height;
  }
  // Errors left over from the preparation are cleared so that they cannot be mistaken for the
  // exporter's.
  kvoClearError();
  switch (format) {
    case KVO_IMAGE_PNG:
      code = generatePNG(pg, pic, outStyle, rest[2], nullptr, width, height, static_cast<uint32_t>(dpi), 1.0f, 4, 0);
      break;
    case KVO_IMAGE_JPEG:
      code = generateJPEG(pic, outStyle, rest[2], nullptr, width, height, static_cast<uint16_t>(dpi), 1.0f, 4);
      break;
    case KVO_IMAGE_TIFF:
      code = generateTIFF(pg, pic, outStyle, rest[2], nullptr, width, height, static_cast<uint32_t>(dpi), 1.0f, 4, 0);
      break;
    default:
      code = generateBMP(pic, rest[2], nullptr, width, height, static_cast<uint32_t>(dpi), 1.0f, 4);
      break;
  }
  if (code) result = ipdtool::imageFailure("picture");
done:
  // Success and failure both end here, with any later pointers still null after an early failure.
  // The styles and the picture go first, then the page, then its document, and the engine ends
  // last.
  kvoStyleFree(outStyle);
  kvoPicStyleFree(style);
  pictureFree(pic);
  if (pg) ipPageRelease(pg);
  if (doc) ipDocFree(doc);
  free(units);
  ipdtool::engineEnd();
  return result;
}


const char kScanUsage[] =
    "ipdtool picture --scan [--password PW] [--pages RANGE] [--format png|jpeg|tiff|bmp] [--dpi N] [--flags HEX]\n"
    "                IN OUTDIR\n";

int scanUsage() {
  fprintf(stderr, "usage: %s", kScanUsage);
  return 2;
}

// Every picture that the page analysis finds on the pages, written into OUTDIR as
// pPAGE-INDEX.EXT in a picture style of the format (own size, or the resolution given) with
// the caption "Taken from page [PAGENUM]": one line PAGE<TAB>INDEX<TAB>WxH<TAB>FLIPS<TAB>FILE
// a picture (FLIPS and FILE "-" for a picture that could not be written: exit 2 at the end).
int scanPictures(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"scan", 0}, {"password", 1}, {"pages", 1}, {"format", 1}, {"dpi", 1}, {"flags", 1}},
                                 &line) ||
      line.operands.size() != 2)
    return scanUsage();
  int format = ipdtool::imageFormatCode(line.value("format", "png"));
  // Zero stands for no --dpi and leaves the scaling alone below. When the option is present, text
  // that is not a number parses as 0 and is refused by the range check.
  long dpi = line.has("dpi") ? strtol(line.value("dpi"), nullptr, 10) : 0;
  if (!format || (line.has("dpi") && (dpi < 1 || dpi > 2400))) return scanUsage();
  uint32_t flags = line.has("flags") ? static_cast<uint32_t>(strtoul(line.value("flags"), nullptr, 16)) : 0;
  const char* in = line.operands[0];
  std::string folder = line.operands[1];
  struct stat st;
  // The folder is not created here, so it must exist before the scan starts.
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "ipdtool: picture: %s: no such folder\n", folder.c_str());
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  int result = 0;
  {
    // The enclosing block makes the session's destructor run before engineEnd.
    ipdtool::RunwaySession s;
    KVOStyle* style = nullptr;
    KVOPicStyle* pic = nullptr;
    std::vector<int32_t> pages;
    // Each step needs the one before: the page range is bounded by the page count of the opened
    // document, and the styles are made last. Both style pointers start null, so the cleanup after
    // the chain serves every way out of it.
    if (!s.open(in, line.value("password"))) {
      result = 2;
    } else if (!ipdtool::pageRangeIndexes("picture", line.value("pages", "1-#"), kvoDocGetNumPages(s.doc), &pages)) {
      result = 2;
    } else if (!(style = kvoStyleCreate(s.runway)) || !(pic = kvoPicStyleCreate())) {
      ipdtool::printError("picture");
      result = 2;
    } else {
      // Format bits replace the style's (JPEG's 0x3001 carries its progressive and CMYK bits).
      kvoPicStyleSetFlags(pic, (flags & ~0x35u) | static_cast<uint32_t>(format));
      if (dpi) kvoPicStyleSetScaling(pic, 4, static_cast<int32_t>(dpi), static_cast<int32_t>(dpi));
      // The document-information macros of the default captions are not in this engine yet.
      kvoPicStyleSetCaptions(pic, "Taken from page [PAGENUM]", "");
      kvoStyleSetPicStyle(style, pic);
      kvoStyleSetOutputMap(style, kvoDocGetOutputMap(s.doc));
      const char* ext = format == KVO_IMAGE_JPEG ? "jpg" : format == KVO_IMAGE_TIFF ? "tif"
                        : format == KVO_IMAGE_BMP ? "bmp" : "png";
      for (int32_t index : pages) {
        KVOPage* page = kvoDocGetPage(s.doc, index);
        // The analysis must succeed before page->pictures is read; a page that cannot be loaded or
        // analysed ends the scan.
        if (!page || kvoPageAnalyse(page) != 0) {
          ipdtool::printError("picture");
          kvoPageFree(page);
          result = 2;
          break;
        }
        // The list is walked to its end before any picture is written; items without vis are left
        // out.
        std::vector<DItemPicture*> items;
        for (DItemPicture* p = page->pictures; p; p = p->nextPicture)
          if (p->vis) items.push_back(p);
        for (DItemPicture* item : items) {
          PictureInfo* picture = pictureFromPageItem(page, item);
          char path[4096];
          // Index and displayNumber count from 0 but are shown from 1: index 2 with displayNumber
          // 0 gives "p3-1.png" for PNG.
          snprintf(path, sizeof path, "%s/p%d-%d.%s", folder.c_str(), index + 1, item->displayNumber + 1, ext);
          // A picture that could not be made is listed as 0x0. Otherwise these start as its own
          // size, and kvoPicOutputSize may replace them with the size the style gives.
          int32_t w = static_cast<int32_t>(picture ? picture->info.width : 0), h = w ? static_cast<int32_t>(picture->info.height) : 0, r = 72;
          if (picture) kvoPicOutputSize(pic, picture, &w, &h, &r);
          if (!picture || kvoPicWriteFile(picture, style, path) != 0) {
            // A picture that cannot be written (damaged data, a colour space no file holds) is
            // listed without a file; the scan goes on.
            char what[64];
            snprintf(what, sizeof what, "picture %d of page %d", item->displayNumber + 1, index + 1);
            ipdtool::printError(what);
            printf("%d\t%d\t%dx%d\t-\t-\n", index + 1, item->displayNumber + 1, w, h);
            pictureFree(picture);
            result = 2;
            continue;
          }
          // The picture is not null here, as that case took the branch above. Both flips give
          // "vh", neither gives "-".
          const char* flips = picture->flipVertical ? (picture->flipHorizontal ? "vh" : "v")
                              : picture->flipHorizontal ? "h" : "-";
          printf("%d\t%d\t%dx%d\t%s\t%s\n", index + 1, item->displayNumber + 1, w, h, flips, path);
          pictureFree(picture);
        }
        // The items point into the page's own list, so the page must outlive the loop over them.
        kvoPageFree(page);
        if (result) break;
      }
    }
    kvoStyleFree(style);
    kvoPicStyleFree(pic);
  }
  ipdtool::engineEnd();
  return result;
}

}  // namespace

// Only exportPicture is registered; the scan form is reached through it.
IPDTOOL_COMMAND("picture", exportPicture,
                "ipdtool picture [--password PW] [--page N] [--format png|jpeg|tiff|bmp] [--size WxH] [--dpi N]\n"
                "                [--quality Q] [--flags HEX] IN OBJNUM OUT\n"
                "ipdtool picture --scan [--password PW] [--pages RANGE] [--format F] [--dpi N] [--flags HEX] IN OUTDIR");
