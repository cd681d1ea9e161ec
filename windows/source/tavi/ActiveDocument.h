// The open document, its engine document and its view, reached from anywhere in the program
// (and, through the engine's callback table, from engine-side code), the main window, the
// wait cursor, and two helpers for dialogs: a font that shows any script and the repair of
// list texts filled in the wrong code page. User-interface thread only. Every answer is null,
// -1 or "" when there is no application, frame, document or view.
#pragma once
#include <cstddef>

class CCorvanTaviDoc;
class CCorvanTaviView;
class wxFont;
class wxWindow;
struct IPDoc;

CCorvanTaviDoc* getActiveDocument(void);
IPDoc* docGetPDDoc(CCorvanTaviDoc* document);
CCorvanTaviView* docGetView(CCorvanTaviDoc* document);
int viewGetCurrentPage(CCorvanTaviView* view);
// The file-name part (or the whole path) of the active document in size bytes, cut to fit
// and always terminated; "" without a document. Returns the bytes copied.
size_t getActiveDocFileName(char* buffer, size_t size);
size_t getActiveDocPathCopy(char* buffer, size_t size = 512);
wxWindow* getMainWindowHandle(void);
// Shows the wait cursor on the first call, removes it on the next, and so on.
void toggleWaitCursor(void);
// Gives the dialog's control (by id) a font that shows any script, made once from the
// dialog's font into *font (kept by the caller for the dialog's life).
void setUnicodeFont(int controlId, wxWindow* dialog, wxFont* font);
// Re-decodes the items of every combo box and choice of the dialog with the user's code page
// when their characters hold bytes of it (nothing for UTF-8 and 1252).
void fixComboBoxCodePage(wxWindow* dialog);
// Installs the engine's callback table of the active document and view.
void installActiveDocumentShell(void);
