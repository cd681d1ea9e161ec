// The local translation commands of the main frame (Translate, Local): export the document or
// the story being edited to a translation file, import a translated file, refresh a story from
// the last file, font substitutions, marking text boxes for export and the word count. The
// workers run beside the long-operation progress dialog. User-interface thread only.
#pragma once
#include <string>

struct IPTranslate;
struct KVOPage;
struct MTSettings;
class CMainFrame;
struct KVOEditHooks;
class CCorvanTaviDoc;

// One export run: the context, the document and the pages, for the workers.
struct TransExportJob {
  IPTranslate* context = nullptr;
  CCorvanTaviDoc* document = nullptr;
  KVOEditHooks* hooks = nullptr;
  int firstPage = 0, lastPage = 0;
  int slicePages = 150;  // pages between two saves of a long export
};
// Exports the pages in slices, saving the document under the next numbered name after each
// slice but the last. 0 or the error code.
int transExportDocumentWorker(TransExportJob* job);
// Exports the context's selection (the story). 0 or the error code.
int transExportStoryWorker(TransExportJob* job);

struct TransImportRequest;
// One import run: the driver's request and the translated file.
struct TransImportJob {
  TransImportRequest* request = nullptr;
  std::string path;
};
// Runs the import with the overset remedy off. 0 or the error code.
int transImportWorker(TransImportJob* job);

// The export routine of the active document: a save dialog, then the whole document (pages
// first..last, 0-based) or the story being edited, in the format (1 XML, 2 plain text); true
// on success.
bool transExport(bool wholeDocument, int format, bool markedOnly, int firstPage, int lastPage);
// The import routine: the whole document or the story of the caret; the dialog is shown
// unless a story is refreshed from a remembered file and alwaysAsk is false.
void transImport(bool wholeDocument, bool alwaysAsk);

// The chosen path with "." and the extension appended unless the lower-cased path ends in them
// (the first occurrence of ".ext" starting four characters before the end).
std::string transWithExtension(const std::string& path, const std::string& extension);

// Translates the page through the machine-translation client under a progress dialog whose
// title shows the detected source language; the page is flipped first when the settings ask.
// Messages for a failure are shown. True when the translation succeeded.
bool instantTransRun(CMainFrame* frame, MTSettings* settings, KVOPage* page);
