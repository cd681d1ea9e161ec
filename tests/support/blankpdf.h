// One-page PDFs built in memory (cross-reference offsets computed), for tests and ipdtool
// commands: an empty page of a given size to place content on, or a page drawing a content
// stream with one standard font as /F1.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace tarvotest {

// The objects (numbered from 1, the catalogue first) as a PDF file.
inline std::string pdfOfObjects(const std::vector<std::string>& objs) {
  std::string out = "%PDF-1.4\n";
  std::string xref = "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t i = 0; i < objs.size(); i++) {
    char row[32];
    snprintf(row, sizeof(row), "%010zu 00000 n \n", out.size());
    xref += row;
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t at = out.size();
  out += xref + "trailer\n<< /Root 1 0 R /Size " + std::to_string(objs.size() + 1) + " >>\nstartxref\n" +
         std::to_string(at) + "\n%%EOF\n";
  return out;
}

// A one-page PDF of the size with an empty page.
inline std::string blankPagePdf(double width, double height) {
  char page[160];
  snprintf(page, sizeof(page), "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Resources << >> >>", width,
           height);
  return pdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page});
}

// A one-page letter-size PDF drawing the content stream, with the standard font as /F1.
inline std::string textPagePdf(const std::string& content, const std::string& baseFont = "Helvetica") {
  return pdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
                       "/Contents 4 0 R >>",
                       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                       "<< /Type /Font /Subtype /Type1 /BaseFont /" + baseFont + " >>"});
}

}  // namespace tarvotest
