# The template of font fixes: "New Document.pdt" in the built-in fonts folder, one empty A4
# page (594 x 828 points), written at configure time with its cross-reference offsets.
set(_pdt_objects
  "<< /Type /Catalog /Pages 2 0 R >>"
  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 594 828] /Resources << >> /Contents 4 0 R >>"
  "<< /Length 0 >>\nstream\n\nendstream")
set(_pdt "%PDF-1.4\n")
set(_pdt_xref "")
set(_pdt_n 0)
foreach(_obj IN LISTS _pdt_objects)
  math(EXPR _pdt_n "${_pdt_n} + 1")
  string(LENGTH "${_pdt}" _pdt_off)
  string(LENGTH "${_pdt_off}" _pdt_digits)
  math(EXPR _pdt_pad "10 - ${_pdt_digits}")
  string(REPEAT "0" ${_pdt_pad} _pdt_zeros)
  string(APPEND _pdt_xref "${_pdt_zeros}${_pdt_off} 00000 n \n")
  string(APPEND _pdt "${_pdt_n} 0 obj\n${_obj}\nendobj\n")
endforeach()
string(LENGTH "${_pdt}" _pdt_start)
math(EXPR _pdt_size "${_pdt_n} + 1")
string(APPEND _pdt "xref\n0 ${_pdt_size}\n0000000000 65535 f \n${_pdt_xref}")
string(APPEND _pdt "trailer\n<< /Size ${_pdt_size} /Root 1 0 R >>\nstartxref\n${_pdt_start}\n%%EOF\n")
file(WRITE "${TARVO_RESOURCES_DIR}/fonts/New Document.pdt.tmp" "${_pdt}")
file(COPY_FILE "${TARVO_RESOURCES_DIR}/fonts/New Document.pdt.tmp" "${TARVO_RESOURCES_DIR}/fonts/New Document.pdt" ONLY_IF_DIFFERENT)
file(REMOVE "${TARVO_RESOURCES_DIR}/fonts/New Document.pdt.tmp")
