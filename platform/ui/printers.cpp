// Printers of the desktop (see printers.h).
#include "platform/ui/printers.h"

#include <cairo.h>
#include <dlfcn.h>

#include <wx/cmndata.h>
#include <wx/dc.h>
#include <wx/gtk/print.h>

#include <cstdint>
#include <cstring>

namespace {

struct PrinterList {
  std::vector<std::string>* names;
  std::string* defaultName;
};

using PrinterGetName = const char* (*)(void*);
using PrinterIsDefault = int (*)(void*);

// Called for each printer the backends find; false goes on to the next.
int addPrinter(void* printer, void* data) {
  auto* list = static_cast<PrinterList*>(data);
  auto getName = reinterpret_cast<PrinterGetName>(dlsym(RTLD_DEFAULT, "gtk_printer_get_name"));
  auto isDefault = reinterpret_cast<PrinterIsDefault>(dlsym(RTLD_DEFAULT, "gtk_printer_is_default"));
  const char* name = getName ? getName(printer) : nullptr;
  if (!name || !*name) return 0;
  list->names->push_back(name);
  if (isDefault && isDefault(printer) && list->defaultName->empty()) *list->defaultName = name;
  return 0;
}

}  // namespace

void uiListPrinters(std::vector<std::string>* names, std::string* defaultName) {
  names->clear();
  defaultName->clear();
  using Enumerate = void (*)(int (*)(void*, void*), void*, void (*)(void*), int);
  auto enumerate = reinterpret_cast<Enumerate>(dlsym(RTLD_DEFAULT, "gtk_enumerate_printers"));
  if (!enumerate) return;
  PrinterList list{names, defaultName};
  enumerate(addPrinter, &list, nullptr, 1);
}

namespace {

// One image drawn on a print page, kept as compactly as its pixels allow (one byte a pixel
// when they are all grey, R, G, B otherwise) until the print system reads it, when the page
// is done: only then is it spread into the four bytes a pixel the print system reads, one
// image at a time. The print system's copies of the pattern share it; the last one frees it.
struct PrintPart {
  int width = 0, height = 0;
  bool grey = true;
  int refs = 1;
  std::vector<unsigned char> pixels;
};

cairo_surface_t* acquirePart(cairo_pattern_t*, void* data, cairo_surface_t*, const cairo_rectangle_int_t*) {
  auto* part = static_cast<PrintPart*>(data);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, part->width, part->height);
  // Read after its page was done: nothing left to give (an error for the print system).
  if (part->pixels.empty()) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return image;
  cairo_surface_flush(image);
  unsigned char* out = cairo_image_surface_get_data(image);
  const int rowBytes = cairo_image_surface_get_stride(image);
  const unsigned char* src = part->pixels.data();
  for (int row = 0; row < part->height; row++) {
    auto* dst = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(row) * static_cast<size_t>(rowBytes));
    if (part->grey) {
      for (int i = 0; i < part->width; i++, src++) dst[i] = uint32_t{*src} * 0x010101u;
    } else {
      for (int i = 0; i < part->width; i++, src += 3) dst[i] = uint32_t{src[0]} << 16 | uint32_t{src[1]} << 8 | src[2];
    }
  }
  cairo_surface_mark_dirty(image);
  return image;
}

void releasePart(cairo_pattern_t*, void*, cairo_surface_t* image) { cairo_surface_destroy(image); }

cairo_status_t copyPart(cairo_pattern_t*, void* data, const cairo_pattern_t*) {
  static_cast<PrintPart*>(data)->refs++;
  return CAIRO_STATUS_SUCCESS;
}

void finishPart(cairo_pattern_t*, void* data) {
  auto* part = static_cast<PrintPart*>(data);
  if (--part->refs == 0) delete part;
}

}  // namespace

void UiPrintImages::Clear() {
  for (void* image : images_) {
    auto* part = static_cast<PrintPart*>(image);
    part->pixels.clear();
    part->pixels.shrink_to_fit();
    finishPart(nullptr, part);
  }
  images_.clear();
}

bool uiPrintDrawRgb(wxDC* dc, const unsigned char* rgb, int width, int height, int stride, int x, int y,
                    UiPrintImages* kept) {
  if (!dc || !kept || !rgb || width <= 0 || height <= 0 || !wxDynamicCast(dc->GetImpl(), wxGtkPrinterDCImpl)) return false;
  auto* cr = static_cast<cairo_t*>(dc->GetImpl()->GetCairoContext());
  if (!cr) return false;
  auto* part = new PrintPart;
  part->width = width;
  part->height = height;
  for (int row = 0; row < height && part->grey; row++) {
    const unsigned char* p = rgb + static_cast<size_t>(row) * static_cast<size_t>(stride);
    for (int i = 0; i < width; i++, p += 3)
      if (p[0] != p[1] || p[1] != p[2]) {
        part->grey = false;
        break;
      }
  }
  const size_t bytes = part->grey ? 1 : 3;
  part->pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * bytes);
  unsigned char* dst = part->pixels.data();
  for (int row = 0; row < height; row++) {
    const unsigned char* src = rgb + static_cast<size_t>(row) * static_cast<size_t>(stride);
    if (part->grey) {
      for (int i = 0; i < width; i++) *dst++ = src[3 * i];
    } else {
      memcpy(dst, src, static_cast<size_t>(width) * 3);
      dst += static_cast<size_t>(width) * 3;
    }
  }
  cairo_pattern_t* pattern = cairo_pattern_create_raster_source(part, CAIRO_CONTENT_COLOR, width, height);
  if (cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(pattern);
    delete part;
    return false;
  }
  cairo_raster_source_pattern_set_acquire(pattern, acquirePart, releasePart);
  cairo_raster_source_pattern_set_copy(pattern, copyPart);
  cairo_raster_source_pattern_set_finish(pattern, finishPart);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  // As the toolkit draws a bitmap on a print page: device placement, the logical scale, pixels
  // taken as they are.
  cairo_save(cr);
  cairo_translate(cr, dc->LogicalToDeviceX(x), dc->LogicalToDeviceY(y));
  cairo_scale(cr, static_cast<double>(dc->LogicalToDeviceXRel(width)) / width,
              static_cast<double>(dc->LogicalToDeviceYRel(height)) / height);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
  part->refs++;
  kept->Keep(part);
  return true;
}

void uiCancelPrintJob(wxPrintData& data) {
  auto* native = wxDynamicCast(data.GetNativeData(), wxGtkPrintNativeData);
  GtkPrintOperation* job = native ? native->GetPrintJob() : nullptr;
  using Cancel = void (*)(GtkPrintOperation*);
  auto cancel = reinterpret_cast<Cancel>(dlsym(RTLD_DEFAULT, "gtk_print_operation_cancel"));
  if (job && cancel) cancel(job);
}
