// Steps of the online translation commands that other modules call as well.
#pragma once
#include <string>

class CMainFrame;
class CCorvanTaviView;
struct IPDoc;

// Save As before the document leaves the program: a "Save Document" file dialog; the document
// is saved under the chosen name. True when it was saved (false on cancel or failure).
bool saveDocumentBeforeUpload(CMainFrame* frame);
// The document came from the service (or has its source attached for comparison) and the view
// does not grant changes.
bool isReadOnlyServiceDocument(CCorvanTaviView* view, IPDoc* doc);
// Shows the file selected in the desktop's file manager (else its folder).
void showFileInExplorer(const std::string& path);
