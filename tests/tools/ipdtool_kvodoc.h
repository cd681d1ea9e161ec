// Runway documents for the ipdtool commands over the document engine: one Runway instance and
// one document opened with the user password, freed in reverse order.
#pragma once
#include <cstdlib>

#include "ipd/ipdoc.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"
#include "tests/tools/ipdtool.h"

namespace ipdtool {

struct RunwaySession {
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  ~RunwaySession() {
    kvoDocFree(doc);
    runwayFree(runway);
  }
  // False after printing the error (one line).
  bool open(const char* path, const char* password) {
    runway = runwayCreate(nullptr);
    if (!runway) {
      printError("runway");
      return false;
    }
    IPDoc* ipdoc = openDocument(path, password);
    if (!ipdoc) return false;
    doc = kvoDocCreateFromIPDoc(runway, ipdoc, 0);
    if (!doc) {
      printError(path);
      return false;
    }
    kvoDocSetOwnsIPDoc(doc, 1);
    return true;
  }
};

}  // namespace ipdtool
