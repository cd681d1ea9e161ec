// Printers of the desktop (see printers.h).
#include "platform/ui/printers.h"

#include <cairo.h>
#include <dlfcn.h>

#include <wx/cmndata.h>
#include <wx/dc.h>
#include <wx/gtk/print.h>

#include <cstdint>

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

void UiPrintImages::Clear() {
  for (void* image : images_) cairo_surface_destroy(static_cast<cairo_surface_t*>(image));
  images_.clear();
}

bool uiPrintDrawRgb(wxDC* dc, const unsigned char* rgb, int width, int height, int stride, int x, int y,
                    UiPrintImages* kept) {
  if (!dc || !kept || !rgb || width <= 0 || height <= 0 || !wxDynamicCast(dc->GetImpl(), wxGtkPrinterDCImpl)) return false;
  auto* cr = static_cast<cairo_t*>(dc->GetImpl()->GetCairoContext());
  if (!cr) return false;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return false;
  }
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int rowBytes = cairo_image_surface_get_stride(image);
  for (int row = 0; row < height; row++) {
    const unsigned char* src = rgb + static_cast<size_t>(row) * static_cast<size_t>(stride);
    auto* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * static_cast<size_t>(rowBytes));
    for (int i = 0; i < width; i++, src += 3) dst[i] = uint32_t{src[0]} << 16 | uint32_t{src[1]} << 8 | src[2];
  }
  cairo_surface_mark_dirty(image);
  // As the toolkit draws a bitmap on a print page: device placement, the logical scale, pixels
  // taken as they are.
  cairo_save(cr);
  cairo_translate(cr, dc->LogicalToDeviceX(x), dc->LogicalToDeviceY(y));
  cairo_scale(cr, static_cast<double>(dc->LogicalToDeviceXRel(width)) / width,
              static_cast<double>(dc->LogicalToDeviceYRel(height)) / height);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  kept->Keep(image);
  return true;
}

void uiCancelPrintJob(wxPrintData& data) {
  auto* native = wxDynamicCast(data.GetNativeData(), wxGtkPrintNativeData);
  GtkPrintOperation* job = native ? native->GetPrintJob() : nullptr;
  using Cancel = void (*)(GtkPrintOperation*);
  auto cancel = reinterpret_cast<Cancel>(dlsym(RTLD_DEFAULT, "gtk_print_operation_cancel"));
  if (job && cancel) cancel(job);
}
