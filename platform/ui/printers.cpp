// Printers of the desktop (see printers.h).
#include "platform/ui/printers.h"

#include <dlfcn.h>

#include <wx/cmndata.h>
#include <wx/gtk/print.h>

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

void uiCancelPrintJob(wxPrintData& data) {
  auto* native = wxDynamicCast(data.GetNativeData(), wxGtkPrintNativeData);
  GtkPrintOperation* job = native ? native->GetPrintJob() : nullptr;
  using Cancel = void (*)(GtkPrintOperation*);
  auto cancel = reinterpret_cast<Cancel>(dlsym(RTLD_DEFAULT, "gtk_print_operation_cancel"));
  if (job && cancel) cancel(job);
}
