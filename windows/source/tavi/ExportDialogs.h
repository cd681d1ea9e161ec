// The save dialogs of single-file exports of the page view's boxes: an image box or snapshot
// saved as a picture file, and a table box saved in one of the table formats. Both start in
// the folder of the last file chosen and remember the folder chosen.
#pragma once
#include <cstdint>
#include <string>

class CMainFrame;

// Picture file of the image format code *format (the filter "JPG(*.jpg)|*.jpg||" kind): 0 with
// the chosen path, 31 when cancelled.
int saveExportDialog(std::string* path, const char* title, const char* proposed, int32_t* format);
// Table file in one of the table formats (tabbed text, simple HTML, HTML 3.2, HTML 4, RTF,
// SYLK); *format is the export format code in and out. 0 with the chosen path, 31 when
// cancelled.
int saveTableDialog(std::string* path, const char* title, const char* proposed, int32_t* format);
// Installs these dialogs, the warning box, the view's current page and the document's file
// name as the box exports' side of the program (the frame as their owner); null removes them.
void installBoxDialogs(CMainFrame* frame);
