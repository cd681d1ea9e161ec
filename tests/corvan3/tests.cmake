# Unit tests of the content exporter: tests/corvan3/test_<module>.cpp, linked with tarvo_corvan3.
tarvo_add_tests(corvan3 tarvo_corvan3 1)

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  # The HTML and RTF exports of six fixed files (one with a picture, one with a picture under a
  # web link and accented text, one in Arabic) against tidy, xmllint, unrtf and the text export's
  # words, and a copy without the extraction permission; the corpus on demand with
  # scripts/export-sweep.
  add_test(NAME corvan3_export_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/export_check.py
                   --tool $<TARGET_FILE:ipdtool>
                   ${TARVO_SHARED_DIR}/corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
                   ${TARVO_SHARED_DIR}/corpus/samples/016-libre-office-link_libre-office-link.pdf
                   ${TARVO_SHARED_DIR}/corpus/samples/006-pdflatex-outline_pdflatex-outline.pdf
                   ${TARVO_SHARED_DIR}/corpus/samples/003-pdflatex-image_pdflatex-image.pdf
                   ${TARVO_SHARED_DIR}/corpus/samples/015-arabic_habibi.pdf
                   ${CMAKE_CURRENT_LIST_DIR}/data/picture-link.pdf)
  set_tests_properties(corvan3_export_check PROPERTIES TIMEOUT 900
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

if(Python3_Interpreter_FOUND)
  # Article threads of a two-column, two-thread fixture: files per article, index, title order,
  # bead order of the words.
  add_test(NAME corvan3_threads_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/threads_check.py
                   --tool $<TARGET_FILE:ipdtool> ${CMAKE_CURRENT_LIST_DIR}/data/threads.pdf)
  set_tests_properties(corvan3_threads_check PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

if(Python3_Interpreter_FOUND)
  # Heading bookmarks of a document without an outline: the list names each heading once and
  # links to its anchor, in one file and with a file per page.
  add_test(NAME corvan3_headings_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/headings_check.py
                   --tool $<TARGET_FILE:ipdtool> ${CMAKE_CURRENT_LIST_DIR}/data/headings.pdf)
  set_tests_properties(corvan3_headings_check PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

if(Python3_Interpreter_FOUND)
  # Table and image boxes over the ruled 3 x 4 table of the analysis ground-truth file.
  add_test(NAME corvan3_boxes_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/boxes_check.py
                   --tool $<TARGET_FILE:ipdtool> ${CMAKE_SOURCE_DIR}/tests/runway2/data/analysis/ground.pdf)
  set_tests_properties(corvan3_boxes_check PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

if(Python3_Interpreter_FOUND)
  # Picture references of HTML and pictures inside RTF over a one-picture sample.
  add_test(NAME corvan3_pictures_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/pictures_check.py --tool $<TARGET_FILE:ipdtool>
                   ${TARVO_SHARED_DIR}/corpus/samples/003-pdflatex-image_pdflatex-image.pdf)
  set_tests_properties(corvan3_pictures_check PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

find_program(TARVO_EPUBCHECK epubcheck)
if(Python3_Interpreter_FOUND AND TARVO_EPUBCHECK)
  # Both EPUB kinds against epubcheck: a nested outline naming one page twice, words under a
  # page link (written as a link in HTML and EPUB), a page's anchor at its head, pictures under
  # a page link and under a web link, and a document without an outline whose headings come in
  # two sizes (a nested heading tree).
  # One CTest entry a file: the files are checked independently, side by side.
  foreach(epub epub-nav picture-link nested-headings)
    string(REPLACE "-" "_" name ${epub})
    add_test(NAME corvan3_epub_check_${name}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/export_check.py --epub
                     --tool $<TARGET_FILE:ipdtool> ${CMAKE_CURRENT_LIST_DIR}/data/${epub}.pdf)
    set_tests_properties(corvan3_epub_check_${name} PROPERTIES TIMEOUT 900
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endforeach()
endif()
