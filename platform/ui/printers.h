// The desktop's printers as the toolkit's print system (GTK printing over CUPS) sees them:
// their names with the default one, the drawing of pixel rows onto a job's page, and the
// stop of a print job that is being drawn. The
// toolkit's functions are looked up at run time, like the rest of this layer's GTK calls; a
// program without them sees no printers. User-interface thread only.
#pragma once
#include <string>
#include <vector>

class wxDC;
class wxPrintData;

// The names of the print queues in the order the print system reports them, and the name of
// the default one ("" without a default). Waits until every print backend has answered.
void uiListPrinters(std::vector<std::string>* names, std::string* defaultName);
// The images drawn on a print job's page. The print system reads them only once the page is
// done, so their pixels are kept here until the page has gone out (Clear, at the next page or
// the job's end), as compactly as they allow: one byte a pixel when all are grey, three
// otherwise. The print system is handed each one in its own four bytes a pixel only while it
// reads it.
class UiPrintImages {
 public:
  UiPrintImages() = default;
  UiPrintImages(const UiPrintImages&) = delete;
  UiPrintImages& operator=(const UiPrintImages&) = delete;
  ~UiPrintImages() { Clear(); }
  void Clear();
  void Keep(void* image) { images_.push_back(image); }

 private:
  std::vector<void*> images_;
};

// Draws width x height pixels of 8-bit R, G, B (rows stride bytes apart) as an opaque image
// onto the print job's page of the DC, its top-left corner at the logical point (x, y), one
// pixel a logical unit: the image reaches the print system as plain colour rows, with no
// alpha for it to analyse and undo. The image is kept in kept until the page is done (read
// after Clear, it fails the job rather than print blank). False, nothing drawn, when the DC
// draws no print job page.
bool uiPrintDrawRgb(wxDC* dc, const unsigned char* rgb, int width, int height, int stride, int x, int y,
                    UiPrintImages* kept);
// Stops the print job that the data's print operation is running: nothing drawn so far goes
// to the printer. Nothing happens when no job runs.
void uiCancelPrintJob(wxPrintData& data);
