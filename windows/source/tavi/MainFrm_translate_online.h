// Steps the online translation commands share with other commands.
#pragma once

class CMainFrame;

// Save As before the document leaves the program: a "Save Document" file dialog; the document
// is saved under the chosen name. True when it was saved (false on cancel or failure).
bool saveDocumentBeforeUpload(CMainFrame* frame);
