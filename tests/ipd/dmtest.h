// Fixture of the document-level tests (trees, destinations, document information, imports,
// resource pages, private catalogue data, guides): the document test fixture of docfixture.h
// and files written from a list of object bodies whose object 1 is the Catalog.
#pragma once
#include <string>
#include <vector>

#include "docfixture.h"

namespace dmtest {

using doctest::DocTest;

// A PDF file whose objects 1..n are the bodies (object 1 is the Catalog), with a classic
// cross-reference table and a trailer holding Size, Root 1 0 R and the extra entries.
inline std::string makePdf(const std::vector<std::string>& bodies, const std::string& trailerExtra = "") {
  doctest::PdfBuilder b;
  b.bodies = bodies;
  return b.build(1, "", trailerExtra);
}

// Catalog (object 1, with the extra entries) and a Pages node (object 2) over `pages` page
// objects 3.. of the given size; further bodies follow from object 3 + pages.
inline std::vector<std::string> pagesDoc(int pages, const std::string& catalogExtra = "",
                                         const std::vector<std::string>& more = {}, const char* box = "0 0 612 792") {
  std::vector<std::string> b;
  b.push_back("<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
  std::string kids;
  for (int i = 0; i < pages; i++) kids += std::to_string(3 + i) + " 0 R ";
  b.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; i++) b.push_back(std::string("<< /Type /Page /Parent 2 0 R /MediaBox [") + box + "] >>");
  for (const std::string& m : more) b.push_back(m);
  return b;
}

}  // namespace dmtest
