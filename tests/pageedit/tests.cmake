# Page list edits through `ipdtool pages`, checked with qpdf, pdftotext and pdfinfo on a
# 20-page corpus file.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME ipdtool_pages_edit
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/pages_check.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus)
  set_tests_properties(ipdtool_pages_edit PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Selection edits then their undo (tests/pageedit/edit_ops.sh) on a fixed sample: a page of
# shapes and text, and a corpus file of plain pages. qpdf --check and renders against
# ipdtool rewrite --content.
add_test(NAME ipdtool_edit_ops_sample
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/edit_ops.sh $<TARGET_FILE:ipdtool>
                 ${CMAKE_CURRENT_LIST_DIR}/data/edit_shapes.pdf ${TARVO_SHARED_DIR}/corpus/qpdf/11-pages.pdf)
set_tests_properties(ipdtool_edit_ops_sample PROPERTIES TIMEOUT 600
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
