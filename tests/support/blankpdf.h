// A one-page PDF with an empty page of a given size, built in memory (cross-reference offsets
// computed), for tests and ipdtool commands that need a blank document to place content on.
#pragma once
#include <cstdio>
#include <string>

namespace tarvotest {

// A one-page PDF of the size with an empty page (cross-reference offsets computed).
inline std::string blankPagePdf(double width, double height) {
  char page[160];
  snprintf(page, sizeof(page), "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Resources << >> >>", width,
           height);
  const std::string objs[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page};
  std::string out = "%PDF-1.4\n";
  std::string xref = "xref\n0 4\n0000000000 65535 f \n";
  for (int i = 0; i < 3; i++) {
    char row[32];
    snprintf(row, sizeof(row), "%010zu 00000 n \n", out.size());
    xref += row;
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t at = out.size();
  out += xref + "trailer\n<< /Root 1 0 R /Size 4 >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  return out;
}

}  // namespace tarvotest
