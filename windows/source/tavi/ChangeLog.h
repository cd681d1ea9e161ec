// The document's change log: one row per editing session that the log records (user, date,
// pages changed), read-only. The least form of the change-log dialog: it lists the entries.
#pragma once
#include "windows/source/tavi/StyledBases.h"

struct IPDoc;

class CChangeLog : public CBCGPDialogStyled {
 public:
  CChangeLog(IPDoc* doc, wxWindow* parent);
};
