// Document services for the program (see ipdocapp.h).
#include "ipd/ipdocapp.h"

#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"

int32_t ipDocGetUndoChangeCount(const IPDoc* doc) {
  IPSelect* select = doc ? ipDocGetSelect(doc) : nullptr;
  return select ? select->undoChangeCount : 0;
}

void ipDocResetChangeMarks(IPDoc* doc) {
  if (!doc) return;
  for (int32_t i = 0; doc->pages && i < doc->pageCount; i++)
    if (doc->pages[i]) ipPageClearModified(doc->pages[i]);
}
