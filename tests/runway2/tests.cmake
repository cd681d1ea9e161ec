# Unit tests of the document engine: tests/runway2/test_<module>.cpp, linked with tarvo_runway2.
tarvo_add_tests(runway2 tarvo_runway2 4)

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  # ipdtool macros against the golden template, the error table, buffer growth, a real
  # document and an RTF reader.
  add_test(NAME runway2_macros_cli
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/macros_cli.py
                   --tool $<TARGET_FILE:ipdtool> --data ${CMAKE_CURRENT_LIST_DIR}/data
                   --corpus ${TARVO_SHARED_DIR}/corpus)
  set_tests_properties(runway2_macros_cli PROPERTIES TIMEOUT 300)
  # Picture export: a fixed small sample of the corpus through "ipdtool picture" in four
  # formats, checked with pngcheck, jpeginfo, tiffinfo, identify and against pdfimages and
  # cjpeg. The whole corpus is the on-demand run of the same script without --files.
  add_test(NAME picture_corpus_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/runway2/picture_corpus.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus
                   --files 007-imagemagick-images_imagemagick-CCITTFaxDecode.pdf,003-pdflatex-image_pdflatex-image.pdf,007-imagemagick-images_imagemagick-lzw.pdf)
  set_tests_properties(picture_corpus_sample PROPERTIES TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # Picture extraction against pdfimages on a fixed sample (a file per listed image, 8-bit grey
  # and RGB samples equal, pngcheck clean; 011's image has a soft mask of its own file, not
  # merged into the image's; 008's inline image); --corpus sweeps every sample on demand.
  add_test(NAME runway2_extract_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/extract_check.py
                   --tool $<TARGET_FILE:ipdtool>
                   ${TARVO_SHARED_DIR}/corpus/samples/003-pdflatex-image_pdflatex-image.pdf
                   ${TARVO_SHARED_DIR}/corpus/samples/007-imagemagick-images_imagemagick-images.pdf
                   ${TARVO_SHARED_DIR}/corpus/samples/018-base64-image_base64image.pdf
                   ${TARVO_SHARED_DIR}/corpus/samples/011-google-doc-document_google-doc-document.pdf
                   ${TARVO_SHARED_DIR}/corpus/samples/008-reportlab-inline-image_inline-image.pdf)
  set_tests_properties(runway2_extract_check PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # The image commands end to end: imgwrite, imgread and picture against ImageMagick, pngcheck,
  # tiffinfo, djpeg and cjpeg.
  add_test(NAME image_commands
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/runway2/image_commands.py
                   --tool $<TARGET_FILE:ipdtool>)
  set_tests_properties(image_commands PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # Words and find against pdftotext on a fixed sample (four pages for the wrap-round and the
  # odd-page fetch checks); the sweep over the samples and the texlive manuals is the
  # on-demand run of the same script with --corpus and --texlive.
  add_test(NAME runway2_find_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/find_check.py --strict
                   --tool $<TARGET_FILE:ipdtool>
                   --files ${TARVO_SHARED_DIR}/corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
                           ${TARVO_SHARED_DIR}/corpus/samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf
                           ${TARVO_SHARED_DIR}/corpus/samples/021-pdfa_crazyones-pdfa.pdf)
  set_tests_properties(runway2_find_check PROPERTIES TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # Replace against qpdf and poppler on one sample (text, fonts, unmatched pages, a link
  # target); the sweep over the samples is the on-demand run of the same script with --corpus.
  add_test(NAME runway2_replace_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/replace_check.py
                   --tool $<TARGET_FILE:ipdtool>
                   --files ${TARVO_SHARED_DIR}/corpus/samples/021-pdfa_crazyones-pdfa.pdf)
  set_tests_properties(runway2_replace_check PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

if(Python3_Interpreter_FOUND)
  # Zone renders: the middle half of page 1 of one sample through "ipdtool zone" (plain and
  # smoothed) against pdftoppm and mutool; every sample is the on-demand run of the same
  # script without --files.
  add_test(NAME runway2_zone_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/zone_check.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus
                   --files 006-pdflatex-outline_pdflatex-outline.pdf)
  set_tests_properties(runway2_zone_check PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

if(Python3_Interpreter_FOUND)
  # Document statistics of one sample through "ipdtool stats" against mutool's character sizes
  # and pdffonts; skipped (77) while the build has no page analysis. Every sample (and with
  # --texlive the texlive-base manuals) is the on-demand run of the same script.
  add_test(NAME runway2_stats_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/stats_check.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus
                   --files 006-pdflatex-outline_pdflatex-outline.pdf)
  set_tests_properties(runway2_stats_check PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

if(Python3_Interpreter_FOUND)
  # Link items and boxes through "ipdtool boxes" against pdfinfo -url and qpdf's explicit
  # destinations, and an image box added, saved and listed again; every sample with links is
  # the on-demand run of the same script.
  add_test(NAME runway2_boxes_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/boxes_check.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus
                   --files 009-pdflatex-geotopo_GeoTopo-komprimiert.pdf)
  set_tests_properties(runway2_boxes_check PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

if(Python3_Interpreter_FOUND)
  # Page, position and font macros and the RTF tables on the committed letter-size groff
  # document (data/letter3.ms), read back with unrtf; skipped (77) without page analysis.
  add_test(NAME runway2_letter_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/letter_check.py
                   --tool $<TARGET_FILE:ipdtool> --data ${CMAKE_CURRENT_LIST_DIR}/data)
  set_tests_properties(runway2_letter_check PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # Tagged tables through "ipdtool analyse --format json" against the Table/TR/TD elements that
  # qpdf --json reads from the fixture.
  add_test(NAME runway2_tagged_tables
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/tagged_tables_check.py
                   --tool $<TARGET_FILE:ipdtool>)
  set_tests_properties(runway2_tagged_tables PROPERTIES TIMEOUT 120
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # Right-to-left analysis of the Hebrew fixture (made by make_rtl_fixture.py) against
  # pdftotext and its source text.
  add_test(NAME runway2_rtl_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/rtl_check.py
                   --tool $<TARGET_FILE:ipdtool> --pdf ${CMAKE_CURRENT_LIST_DIR}/data/rtl_hebrew.pdf
                   --source ${CMAKE_CURRENT_LIST_DIR}/data/rtl_hebrew.txt)
  set_tests_properties(runway2_rtl_check PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
