// Printing of the view: the print command shows the print dialog (fit to page, greyscale,
// print annotations, range, copies; the three options kept in the profile section
// "CTarvoPrintDialog"), then runs the toolkit's print job (GTK printing over CUPS) over the
// pages of the range. Each page is printed in horizontal stripes, their number growing with
// the printer's resolution: each stripe is rendered through the document engine into an
// anonymous memory file and read back from it row by row, its inked parts drawn onto the
// printer's page (white already) as plain colour rows. A failure inside a page ends the whole job after
// "Printing failed": the job is stopped there and nothing of it reaches the printer.
// User-interface thread.
#include "windows/source/tavi/CorvanTaviView.h"

#include <sys/mman.h>
#include <unistd.h>

#include <wx/dc.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/print.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "global/appshell.h"
#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "global/kvoPNG.h"
#include "global/utils.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/iptline.h"
#include "ipd/iptlselpara.h"
#include "platform/ui/printers.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TarvoPrintDialog.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// The printer resolution asked of the print system: its "high quality" means 1,200 dpi, a
// page image of 140 megapixels, where 300 dpi prints text and pictures alike sharply.
constexpr int kPrintResolution = 300;
// One stripe per this many dots per inch (a page at 600 dpi in 12 stripes).
constexpr int kStripeDpi = 50;
// The render band of a stripe, KiB: the renderer draws a stripe in bands of rows this large
// (a 300-dpi stripe of 2,550 x 550 pixels in five, 1.7 MB with its clip planes in place of
// 7 MB), the rows reaching the stripe's file one band after the other.
constexpr int kPrintBandKiB = 1024;
// The print permission bit of the document's permissions.
constexpr int32_t kPermPrint = 4;
// The document engine's flag for a render that goes to a printer.
constexpr uint32_t kDocFlagPrinting = 0x100;
constexpr const char* kSection = "CTarvoPrintDialog";

// The toolkit's print job over the view's print steps.
class TaviPrintout : public wxPrintout {
 public:
  TaviPrintout(CCorvanTaviView* view, TaviPrintInfo* info, wxPrinter* printer, const wxString& title)
      : wxPrintout(title), view_(view), info_(info), printer_(printer) {}

  bool HasPage(int page) override {
    return info_->continuePrinting && page >= info_->fromPage && page <= info_->toPage;
  }
  void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override {
    *minPage = info_->minPage;
    *maxPage = info_->maxPage;
    *from = info_->fromPage;
    *to = info_->toPage;
  }
  void OnBeginPrinting() override {
    Measure();
    view_->OnBeginPrinting(GetDC(), info_);
  }
  bool OnPrintPage(int page) override {
    info_->currentPage = page;
    Measure();
    view_->OnPrepareDC(GetDC(), info_);
    if (info_->continuePrinting) view_->OnPrint(GetDC(), info_);
    view_->OnPrepareDC(GetDC(), info_);
    if (info_->continuePrinting) return true;
    // The job goes no further: what it drew so far is dropped, nothing goes to the printer.
    uiCancelPrintJob(printer_->GetPrintDialogData().GetPrintData());
    return false;
  }
  void OnEndPrinting() override { view_->OnEndPrinting(GetDC(), info_); }

 private:
  // The printable area and the resolution of the printer's page.
  void Measure() {
    int w = 0, h = 0;
    GetPageSizePixels(&w, &h);
    info_->rectDraw = wxRect(0, 0, w, h);
    GetPPIPrinter(&info_->ppiX, &info_->ppiY);
  }

  CCorvanTaviView* view_;
  TaviPrintInfo* info_;
  wxPrinter* printer_;
};

// The printed size of a page of w x h points (turned as shown) on an area of W x H pixels.
void printedSize(bool fit, int W, int H, double w, double h, int xRes, int* width, int* height) {
  if (!fit) {
    *width = static_cast<int>(xRes * w / 72.0);
    *height = static_cast<int>(xRes * h / 72.0);
    return;
  }
  bool widthLimited = w >= h ? W / w * h <= H : H / h * w > W;
  if (widthLimited) {
    *width = W;
    *height = static_cast<int>(W / w * h);
  } else {
    *height = H;
    *width = static_cast<int>(H / h * w);
  }
}

// The band of the shown page from v0 up to v1 (points from its bottom, as turned by rotation
// quarter turns) as a rectangle of the page's user space within its visible box.
KVORect userBand(const KVORect& box, int rotation, float v0, float v1) {
  KVORect r = box;
  switch (rotation & 3) {
    case 1: r.left = box.right - v1; r.right = box.right - v0; break;
    case 2: r.bottom = box.top - v1; r.top = box.top - v0; break;
    case 3: r.left = box.left + v0; r.right = box.left + v1; break;
    default: r.bottom = box.bottom + v0; r.top = box.bottom + v1; break;
  }
  return r;
}

// White rows between inked ones at or above which a stripe is drawn as separate parts.
constexpr int kWhiteGapRows = 8;

// The parts of a stripe holding every pixel that is not pure white, found as its rows come in
// (top first, 8-bit R, G, B): the runs of rows with ink (runs closer than kWhiteGapRows
// joined), each trimmed to its inked columns and handed to draw as soon as it ends, so that
// only the run being gathered is held, never the whole stripe. The printer's page is white
// already: only these parts need drawing (the print system holds every pixel it is handed
// until the page is done, and compresses it).
class InkedRuns {
 public:
  // draw(first pixel, bytes from one row to the next, the part within the stripe).
  using Draw = std::function<void(const unsigned char*, int, const wxRect&)>;
  InkedRuns(int width, Draw draw) : width_(width), row_(static_cast<size_t>(width) * 3), draw_(std::move(draw)) {}

  void Row(const unsigned char* rgb, int y) {
    const bool white = std::all_of(rgb, rgb + row_, [](unsigned char c) { return c == 0xFF; });
    if (top_ < 0) {
      if (white) return;
      top_ = bottom_ = y;
      gap_ = 0;
    } else if (white) {
      if (++gap_ >= kWhiteGapRows) {
        Finish();
        return;
      }
    } else {
      bottom_ = y;
      gap_ = 0;
    }
    rows_.insert(rows_.end(), rgb, rgb + row_);
  }
  // Hands on the run being gathered (at the stripe's end).
  void Finish() {
    if (top_ < 0) return;
    const int height = bottom_ - top_ + 1;
    int left = width_, right = -1;
    for (int r = 0; r < height; r++) {
      const unsigned char* p = rows_.data() + static_cast<size_t>(r) * row_;
      int x = 0;
      while (x < left && p[3 * x] == 0xFF && p[3 * x + 1] == 0xFF && p[3 * x + 2] == 0xFF) x++;
      left = std::min(left, x);
      x = width_ - 1;
      while (x > right && p[3 * x] == 0xFF && p[3 * x + 1] == 0xFF && p[3 * x + 2] == 0xFF) x--;
      right = std::max(right, x);
    }
    draw_(rows_.data() + static_cast<size_t>(left) * 3, static_cast<int>(row_), wxRect(left, top_, right - left + 1, height));
    rows_.clear();
    top_ = -1;
  }

 private:
  int width_;
  size_t row_;
  Draw draw_;
  std::vector<unsigned char> rows_;  // the run's rows from its top
  int top_ = -1, bottom_ = -1, gap_ = 0;
};

// Feeds the rows of a stripe decoded from PNG (grey or R, G, B) to the runs.
struct PngRows {
  InkedRuns* runs;
  int components;
  std::vector<unsigned char> rgb;
};

int pngRow(void* context, const uint8_t* row, int32_t y) {
  auto* rows = static_cast<PngRows*>(context);
  if (rows->components == 3) {
    rows->runs->Row(row, y);
    return 0;
  }
  for (size_t i = 0; i < rows->rgb.size(); i += 3) rows->rgb[i] = rows->rgb[i + 1] = rows->rgb[i + 2] = row[i / 3];
  rows->runs->Row(rows->rgb.data(), y);
  return 0;
}

// Streams the stripe's PNG file through the runs when it is 8-bit grey or R, G, B without
// alpha, width x height: false (nothing read) otherwise, with rc 0; a damaged file sets rc.
bool streamStripe(const std::string& file, int width, int height, InkedRuns* runs, int* rc) {
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) return false;
  KVOImageStream* s = kvoPNGFileDecompress(f, nullptr);
  bool streamed = s && !s->alpha && s->bits == 8 && (s->components == 1 || s->components == 3) &&
                  s->width == width && s->height == height;
  if (streamed) {
    PngRows rows{runs, s->components, std::vector<unsigned char>(static_cast<size_t>(width) * 3)};
    *rc = kvoPNGReadRows(s, pngRow, &rows);
    if (!*rc) runs->Finish();
  }
  kvoPNGDecompressFree(s, 0);
  fclose(f);
  return streamed;
}

// A test switch: the first stripe of this page (1-based) fails as a failed render does.
int injectedFailurePage() {
  const char* page = getenv("TARVO_TEST_PRINT_FAIL_PAGE");
  return page ? atoi(page) : 0;
}

}  // namespace

bool CCorvanTaviView::OnFilePrint(bool direct, const std::string& printerName) {
  if (!doc_ || !doc_->GetKvoDoc()) return false;
  TaviPrintInfo info;
  info.direct = direct;
  info.printer = printerName;
  bool printed = false;
  if (OnPreparePrinting(&info)) {
    wxPrintDialogData data;
    wxPrintData& print = data.GetPrintData();
    print.SetPrinterName(wxString::FromUTF8(info.printer.c_str()));
    print.SetQuality(kPrintResolution);
    print.SetNoCopies(info.copies);
    print.SetColour(!info.greyscale);
    data.SetMinPage(info.minPage);
    data.SetMaxPage(info.maxPage);
    data.SetFromPage(info.fromPage);
    data.SetToPage(info.toPage);
    wxPrinter printer(&data);
    TaviPrintout printout(this, &info, &printer, wxString::FromUTF8(doc_->GetTitle().c_str()));
    printed = printer.Print(frame_ ? static_cast<wxWindow*>(frame_) : this, &printout, false) && !printFailed_;
    uiEventLog("print-end printed=%d failed=%d", printed ? 1 : 0, printFailed_ ? 1 : 0);
  }
  // A job that never began (no printer) leaves its memory file here.
  if (printFile_ >= 0) close(printFile_);
  printFile_ = -1;
  return printed;
}

bool CCorvanTaviView::OnPreparePrinting(TaviPrintInfo* info) {
  info->fitToPage = profileGetInt(kSection, "fitToPage", 0) != 0;
  info->greyscale = profileGetInt(kSection, "greyscale", 0) != 0;
  info->printAnnots = profileGetInt(kSection, "printannots", 1) != 0;
  info->minPage = 1;
  info->maxPage = std::max(1, doc_->GetPageCount());
  info->fromPage = info->minPage;
  info->toPage = info->maxPage;
  if (!CheckPermission(kPermPrint)) {
    kvoClearError();
    uiMessageBox(frame_, getCorvanString(2429), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return false;
  }
  // The stripes pass through a file that lives in memory only.
  if (printFile_ >= 0) close(printFile_);
  printFile_ = memfd_create("kvo", MFD_CLOEXEC);
  if (printFile_ < 0) {
    uiMessageBox(frame_, getCorvanString(2432), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return false;
  }
  std::vector<std::string> printers;
  std::string defaultPrinter;
  uiListPrinters(&printers, &defaultPrinter);
  uiEventLog("print-printers count=%zu default=%s", printers.size(), defaultPrinter.c_str());
  // Without a queue to name the print system would wait for one to appear.
  auto noPrinter = [this]() {
    uiEventLog("print-failed no-printer");
    uiMessageBox(frame_, getCorvanString(2433), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    close(printFile_);
    printFile_ = -1;
    return false;
  };
  if (info->direct) {
    if (info->printer.empty()) info->printer = defaultPrinter;
    return info->printer.empty() ? noPrinter() : true;
  }
  CTarvoPrintDialog dialog(frame_ ? static_cast<wxWindow*>(frame_) : this, info->fitToPage, info->greyscale,
                           info->printAnnots, info->minPage, info->maxPage, currentPage_ + 1, printers,
                           defaultPrinter);
  if (dialog.ShowModal() != wxID_OK) {
    close(printFile_);
    printFile_ = -1;
    return false;
  }
  info->fitToPage = dialog.fitToPage;
  info->greyscale = dialog.greyscale;
  info->printAnnots = dialog.printAnnots;
  info->fromPage = dialog.fromPage;
  info->toPage = dialog.toPage;
  if (dialog.currentPage) info->fromPage = info->toPage = currentPage_ + 1;
  info->copies = dialog.copies;
  info->printer = dialog.printer;
  if (info->printer.empty()) return noPrinter();
  profileWriteInt(kSection, "fitToPage", info->fitToPage ? 1 : 0);
  profileWriteInt(kSection, "greyscale", info->greyscale ? 1 : 0);
  profileWriteInt(kSection, "printannots", info->printAnnots ? 1 : 0);
  return true;
}

void CCorvanTaviView::OnBeginPrinting(wxDC* dc, TaviPrintInfo* info) {
  (void)dc, (void)info;
  // The invisible marks of the box being edited stay off the paper.
  if (mouseMode_ == kModeText && textEditor_ && textEditor_->GetCaretLine())
    ipTLHideInvisibles(ipTLGetFirst(textEditor_->GetCaretLine()));
  printFailed_ = false;
}

void CCorvanTaviView::OnPrint(wxDC* dc, TaviPrintInfo* info) {
  // The page on screen is not painted while it is printed.
  bool shown = info->currentPage - 1 == currentPage_;
  if (shown) drawing_ = true;
  PrintPage(dc, info);
  if (shown) drawing_ = false;
  Refresh();
}

void CCorvanTaviView::OnEndPrinting(wxDC* dc, TaviPrintInfo* info) {
  (void)dc, (void)info;
  printImages_.Clear();
  if (printFile_ >= 0) close(printFile_);
  printFile_ = -1;
  if (mouseMode_ == kModeText && textEditor_ && textEditor_->GetCaretLine()) {
    ipTLShowInvisibles(ipTLGetFirst(textEditor_->GetCaretLine()));
    InvalidateAll();
  }
}

void CCorvanTaviView::PrintPage(wxDC* dc, TaviPrintInfo* info) {
  const int n = info->currentPage - 1;
  // The page before this one has gone out: its stripes are no longer read.
  printImages_.Clear();
  const int W = info->rectDraw.width, H = info->rectDraw.height;
  wxBusyCursor wait;
  KVODoc* kdoc = doc_ ? doc_->GetKvoDoc() : nullptr;
  KVOPage* page = kdoc && Doc() && frame_ ? kvoDocGetPage(kdoc, n) : nullptr;
  auto failed = [this, n](int code) {
    uiEventLog("print-failed page=%d code=%d %s", n + 1, code, kvoErrorMessage() ? kvoErrorMessage() : "");
    kvoClearError();
    uiMessageBox(frame_, getCorvanString(2433), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    printFailed_ = true;
  };
  if (!page || printFile_ < 0) {
    failed(kvoErrorCode());
    return;
  }
  Runway* runway = kvoDocGetRunway(kdoc);
  char folder[512];
  if (runway && getInstallFolder(folder, sizeof folder) == 0) (void)runwaySetBaseDir(runway, (std::string(folder) + "/fonts").c_str());
  // The page's visible box in user space, and its size as shown (turned by /Rotate).
  IPPage* ip = page->ippage;
  KVORect box{}, media{};
  ipPageGetCropBox(ip, &box);
  ipPageGetMediaBox(ip, &media);
  kvoRectNormalise(&box);
  kvoRectNormalise(&media);
  KVORect visible;
  if (kvoRectIntersection(&visible, &box, &media)) box = visible;
  int rotation = ipPageGetRotation(ip) & 3;
  double w = box.right - box.left, h = box.top - box.bottom;
  if (rotation & 1) std::swap(w, h);
  // Fit to page turns a page whose orientation differs from the paper's by a quarter more.
  bool turned = info->fitToPage && ((W < H && w > h) || (W >= H && w < h));
  if (turned) std::swap(w, h);
  int width = 0, height = 0;
  printedSize(info->fitToPage, W, H, w, h, info->ppiX, &width, &height);
  const int left = (W - width) / 2, top = (H - height) / 2;
  int stripes = 1;
  if (info->ppiX > kStripeDpi || info->ppiY > kStripeDpi)
    stripes = static_cast<int>(std::max(info->ppiX, info->ppiY) / static_cast<double>(kStripeDpi) + 0.9);
  KVOStyle* style = runway ? kvoStyleCreate(runway) : nullptr;
  KVOPicStyle* pic = kvoPicStyleCreate();
  uint32_t flags1 = 0, flags2 = 0;
  kvoDocGetFlags(kdoc, &flags1, &flags2);
  kvoDocSetFlags(kdoc, flags1 | kDocFlagPrinting, flags2);
  // The printable area filled white as a plain rectangle: the print DC's background (set and
  // cleared) is painted under everything else, which the print system can only do by turning
  // the whole page into one large image.
  dc->SetPen(*wxTRANSPARENT_PEN);
  dc->SetBrush(*wxWHITE_BRUSH);
  dc->DrawRectangle(0, 0, W, H);
  if (readProductRegValue("PrintDiag", "") == "true")
    uiMessageBox(frame_,
                 wxString::Format("xRes = %d yRes = %d\nbmpWidth = %d, bmpHeight = %d\nrotated = %d\nfile format = %d, "
                                  "col format = %d\npage rect t = %.4f, l = %.4f, b = %.4f, r = %.4f\nwidth = %d, "
                                  "height = %d\nnumStripes = %d, fitToPage = %d\nxoffset = %d, yoffset = %d\nbmpInc = %d, "
                                  "pageInc = %.4f",
                                  info->ppiX, info->ppiY, width, height, turned ? 1 : 0, 16, info->greyscale ? 3 : 4,
                                  box.top, box.left, box.bottom, box.right, static_cast<int>(w), static_cast<int>(h),
                                  stripes, info->fitToPage ? 1 : 0, left, top, height / stripes, h / stripes)
                     .ToStdString(),
                 getCorvanString(2002), UI_MB_OK);
  int rc = style && pic ? 0 : KVO_ERR_MEMORY;
  if (!rc) {
    kvoPicStyleSetFlags(pic, 0x10);  // PNG
    rc = kvoPicStyleSetColourFormat(pic, info->greyscale ? 3 : 4);
    kvoStyleSetPicStyle(style, pic);
  }
  const std::string file = "/proc/self/fd/" + std::to_string(printFile_);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  const int stripeHeight = height / stripes;
  const double band = h / stripes;
  const double dpi = width * 72.0 / w;
  int drawn = 0;
  for (int i = 0; i < stripes && rc == 0; i++) {
    // Bands from the top of the shown page down; the last one ends at its bottom.
    float v1 = static_cast<float>(h - i * band);
    float v0 = i == stripes - 1 ? 0.0f : static_cast<float>(h - (i + 1) * band);
    int deviceHeight = i == stripes - 1 ? height - (stripes - 1) * stripeHeight : stripeHeight;
    if (deviceHeight <= 0) continue;
    kvoPicStyleSetScaling(pic, 1, width, deviceHeight);
    KVORect zone = userBand(box, turned ? (rotation + 1) & 3 : rotation, v0, v1);
    KVORect runwayZone;
    kvoRectCopySwapped(&runwayZone, &zone);
    KVOZoneRender request{};
    request.page = page;
    request.zone = &runwayZone;
    request.style = style;
    request.outputPath = file.c_str();
    request.resolution = dpi;
    request.printing = 1;
    request.skipAnnotations = info->printAnnots ? 0 : 1;
    request.bandBudget = kPrintBandKiB;
    if (ftruncate(printFile_, 0) != 0) {
      KVO_SET_ERROR(KVO_ERR_SYSTEM, "Print stripe file: %s", strerror(errno));
      rc = KVO_ERR_SYSTEM;
    }
    if (!rc) rc = kvoPageRenderZone(&request);
    if (!rc && i == 0 && injectedFailurePage() == n + 1) {
      KVO_SET_ERROR(KVO_ERR_SYSTEM, "Stripe 1 of page %d failed (test switch)", n + 1);
      rc = KVO_ERR_SYSTEM;
    }
    if (frame_) frame_->ShowStatusText(getCorvanString(2561));
    if (rc) break;
    // Only the inked parts go to the printer.
    const int stripeTop = top + i * stripeHeight;
    InkedRuns runs(width, [&](const unsigned char* rows, int stride, const wxRect& inked) {
      const int x = left + inked.x, y = stripeTop + inked.y;
      if (uiPrintDrawRgb(dc, rows, inked.width, inked.height, stride, x, y, &printImages_)) return;
      wxImage part(inked.width, inked.height);
      for (int r = 0; r < inked.height; r++)
        memcpy(part.GetData() + static_cast<size_t>(r) * inked.width * 3, rows + static_cast<size_t>(r) * stride,
               static_cast<size_t>(inked.width) * 3);
      dc->DrawBitmap(wxBitmap(part), x, y);
    });
    // The stripe's rows go from the file to the printer as they are decoded; a turned or
    // resized stripe (or one of another layout) is loaded whole first.
    if (!turned && streamStripe(file, width, deviceHeight, &runs, &rc)) {
      if (rc) {
        KVO_SET_ERROR(KVO_ERR_SYSTEM, "Stripe %d of page %d cannot be read back", i + 1, n + 1);
        break;
      }
      drawn++;
      continue;
    }
    wxImage stripe;
    if (!stripe.LoadFile(wxString::FromUTF8(file.c_str()), wxBITMAP_TYPE_PNG)) {
      KVO_SET_ERROR(KVO_ERR_SYSTEM, "Stripe %d of page %d cannot be read back", i + 1, n + 1);
      rc = KVO_ERR_SYSTEM;
      break;
    }
    // The renderer turns the band as the page shows; a page turned for the paper takes one
    // quarter turn more.
    if (turned) stripe = stripe.Rotate90(true);
    if (stripe.GetWidth() != width || stripe.GetHeight() != deviceHeight)
      stripe.Rescale(width, deviceHeight, wxIMAGE_QUALITY_BILINEAR);
    if (stripe.HasAlpha()) {
      dc->DrawBitmap(wxBitmap(stripe), left, stripeTop);
    } else {
      for (int r = 0; r < deviceHeight; r++) runs.Row(stripe.GetData() + static_cast<size_t>(r) * width * 3, r);
      runs.Finish();
    }
    drawn++;
  }
  kvoDocSetFlags(kdoc, flags1, flags2);
  if (style) kvoStyleSetPicStyle(style, nullptr);
  kvoStyleFree(style);
  kvoPicStyleFree(pic);
  kvoPageFree(page);
  if (frame_) frame_->ShowStatusText(getCorvanString(57345));
  if (rc) {
    failed(rc);
    return;
  }
  uiEventLog("print page=%d stripes=%d size=%dx%d area=%dx%d turned=%d", n + 1, drawn, width, height, W, H,
             turned ? 1 : 0);
}
