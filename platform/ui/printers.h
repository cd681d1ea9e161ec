// The desktop's printers as the toolkit's print system (GTK printing over CUPS) sees them:
// their names with the default one, and the stop of a print job that is being drawn. The
// toolkit's functions are looked up at run time, like the rest of this layer's GTK calls; a
// program without them sees no printers. User-interface thread only.
#pragma once
#include <string>
#include <vector>

class wxPrintData;

// The names of the print queues in the order the print system reports them, and the name of
// the default one ("" without a default). Waits until every print backend has answered.
void uiListPrinters(std::vector<std::string>* names, std::string* defaultName);
// Stops the print job that the data's print operation is running: nothing drawn so far goes
// to the printer. Nothing happens when no job runs.
void uiCancelPrintJob(wxPrintData& data);
