// Steps the online translation commands share with other commands.
#include "windows/source/tavi/MainFrm_translate_online.h"

#include <string>

#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/MainFrm.h"

bool saveDocumentBeforeUpload(CMainFrame* frame) {
  CCorvanTaviDoc* doc = frame ? frame->GetDocument() : nullptr;
  if (!doc || !doc->GetPDDoc()) return false;
  std::string proposed = doc->GetTitle().empty() ? "Untitled.pdf" : doc->GetTitle();
  std::string path = frame->ChooseSavePath("Save Document", proposed, "PDF Document (*.pdf)|*.pdf");
  if (path.empty()) return false;
  if (doc->DoSave(path.c_str())) return true;
  AlertLastError();
  return false;
}
