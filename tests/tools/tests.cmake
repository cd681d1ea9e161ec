# ipdtool: the object engine's test driver (not installed), and the corpus checks that run it
# with qpdf as the reference. The corpus lives in TARVO_SHARED_DIR; each file gets a bounded
# time inside the script.
# One file per command (ipdtool_<name>.cpp), each registering itself with IPDTOOL_COMMAND.
file(GLOB ipdtool_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ipdtool*.cpp)
# Text recognition and scanning go through the program's Ocr (the document core).
if(NOT TARGET tarvo_ocrscan)
  list(REMOVE_ITEM ipdtool_sources ${CMAKE_CURRENT_LIST_DIR}/ipdtool_ocr.cpp)
endif()
# The view's mouse tools run headless from the program's document core.
if(NOT TARGET tarvo_tavicore)
  list(REMOVE_ITEM ipdtool_sources ${CMAKE_CURRENT_LIST_DIR}/ipdtool_tools.cpp
              ${CMAKE_CURRENT_LIST_DIR}/ipdtool_colours.cpp)
endif()
add_executable(ipdtool ${ipdtool_sources})
target_link_libraries(ipdtool PRIVATE tarvo_ipd tarvo_runway2 tarvo_corvan3 tarvo_rip tarvo_platform)
tarvo_std_pch(ipdtool)
if(TARGET tarvo_tavicore AND NOT TARGET tarvo_ocrscan)
  target_link_libraries(ipdtool PRIVATE tarvo_tavicore)
endif()
# The colour pickers' model conversions against independent formulas.
if(TARGET tarvo_tavicore)
  add_test(NAME tools_colour_models
           COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/windows/colour_models.py $<TARGET_FILE:ipdtool>)
  set_tests_properties(tools_colour_models PROPERTIES TIMEOUT 60)
endif()
if(TARGET tarvo_ocrscan)
  # The document core links libraries that only its other modules call (as-needed drops them),
  # among them libunwind, which would otherwise be the first to offer the exception unwinder's
  # entry points: the compiler's own unwinder comes first.
  target_link_libraries(ipdtool PRIVATE gcc_s tarvo_tavicore)
  target_link_options(ipdtool PRIVATE -Wl,--as-needed)
endif()

# The libraries loaded on first use (global/kvoLazyLib.cpp) stay out of the program's needed
# list: each one linked again costs every run its mapping and relocations at start.
find_program(TARVO_READELF readelf)
if(TARVO_READELF)
  add_test(NAME tools_ipdtool_lazy_libraries COMMAND ${TARVO_READELF} -d $<TARGET_FILE:ipdtool>)
  set_tests_properties(tools_ipdtool_lazy_libraries PROPERTIES
    PASS_REGULAR_EXPRESSION "NEEDED.*libc\\.so"
    FAIL_REGULAR_EXPRESSION "lib(crypto|icuuc|tiff|lcms2|openjp2|MagickWand|MagickCore|freetype|harfbuzz|png16|jpeg|curl|tesseract|lept|sane|aspell|cjson|tidy)[.-]")
  # Data with pointers in it is relocated, so written, page by page at every start: large
  # tables keep offsets into one text instead of pointers. Fails at 64 KiB. Measured where the
  # sanitizer leaves that section alone: clang's address sanitizer pads every global there.
endif()
if(TARVO_READELF AND NOT (TARVO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  add_test(NAME tools_ipdtool_relocated_data COMMAND ${TARVO_READELF} -S -W $<TARGET_FILE:ipdtool>)
  set_tests_properties(tools_ipdtool_relocated_data PROPERTIES
    PASS_REGULAR_EXPRESSION "\\.data\\.rel\\.ro +PROGBITS"
    FAIL_REGULAR_EXPRESSION "\\.data\\.rel\\.ro +PROGBITS +[0-9a-f]+ +[0-9a-f]+ +0*[1-9a-f][0-9a-f]*[0-9a-f][0-9a-f][0-9a-f][0-9a-f] ")
endif()

# The shared option parser on its own.
add_executable(tools_test_ipdtool_options ${CMAKE_CURRENT_LIST_DIR}/test_ipdtool_options.cpp
                                          ${CMAKE_CURRENT_LIST_DIR}/ipdtool_options.cpp)
target_link_libraries(tools_test_ipdtool_options PRIVATE tarvo_testsupport GTest::gtest GTest::gtest_main)
tarvo_register_gtests(tools_test_ipdtool_options 1 300)

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  foreach(mode check pages streams encryption damaged)
    add_test(NAME ipdtool_corpus_${mode}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ipd/ipdtool_corpus.py ${mode}
                     --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus --sample 3)
    set_tests_properties(ipdtool_corpus_${mode} PROPERTIES TIMEOUT 900
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endforeach()
endif()

# Page content parsed and written back on a fixed sample (text, an inline image, a
# right-to-left CID font), read a second time for stable operators; the whole corpus is run on
# demand with tests/ipd/content_roundtrip.py.
if(Python3_Interpreter_FOUND)
  set(content_sample)
  foreach(f 004-pdflatex-4-pages_pdflatex-4-pages 008-reportlab-inline-image_inline-image
            015-arabic_habibi)
    list(APPEND content_sample samples/${f}.pdf)
  endforeach()
  list(JOIN content_sample "," content_sample)
  add_test(NAME content_roundtrip_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ipd/content_roundtrip.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus --jobs 3 --second
                   --files ${content_sample})
  set_tests_properties(content_roundtrip_sample PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Image XObjects (size, components, bits and corner pixels) against pdfimages on a fixed sample:
# RGB JPEG, 1-bit fax, gray and CMYK palettes; tests/ipd/image_check.py without --files checks
# every sample on demand.
if(Python3_Interpreter_FOUND)
  set(image_sample)
  foreach(f 003-pdflatex-image_pdflatex-image 007-imagemagick-images_imagemagick-CCITTFaxDecode
            019-grayscale-image_grayscale-image 023-cmyk-image_cmyk-image)
    list(APPEND image_sample samples/${f}.pdf)
  endforeach()
  list(JOIN image_sample "," image_sample)
  add_test(NAME image_check_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ipd/image_check.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus --files ${image_sample})
  set_tests_properties(image_check_sample PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Font program readers against fontTools (tables) and FreeType (outlines) on a fixed sample of
# installed fonts; scripts/fontcheck/run.sh runs the whole set on demand.
if(EXISTS /usr/bin/python3)
  set(fontcheck_sample
      /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
      /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf
      /usr/share/fonts/type1/urw-base35/NimbusRoman-Italic.t1)
  add_test(NAME fontcheck_outlines
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/fontcheck/outlines.py
                   --tool $<TARGET_FILE:ipdtool> ${fontcheck_sample})
  # Type 1 programs run by the interpreter against FreeType.
  add_test(NAME fontcheck_type1_run
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/fontcheck/outlines.py --run
                   --tool $<TARGET_FILE:ipdtool> /usr/share/fonts/type1/urw-base35/NimbusRoman-Italic.t1
                   /usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1)
  add_test(NAME fontcheck_tables
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/fontcheck/tables.py
                   --tool $<TARGET_FILE:ipdtool> /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
                   /usr/share/fonts/truetype/wqy/wqy-microhei.ttc:1)
  # Document font lists against pdffonts on a few corpus files of every font kind.
  set(pdffonts_sample)
  foreach(f 004-pdflatex-4-pages_pdflatex-4-pages 011-google-doc-document_google-doc-document
            015-arabic_habibi 002-trivial-libre-office-writer_002-trivial-libre-office-writer
            009-pdflatex-geotopo_GeoTopo-komprimiert)
    list(APPEND pdffonts_sample ${TARVO_SHARED_DIR}/corpus/samples/${f}.pdf)
  endforeach()
  add_test(NAME fontcheck_pdffonts
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/fontcheck/pdffonts.py
                   --tool $<TARGET_FILE:ipdtool> ${pdffonts_sample})
  set_tests_properties(fontcheck_outlines fontcheck_type1_run fontcheck_tables fontcheck_pdffonts PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1")
  # Glyphs of the text of a few corpus files of every font kind against mutool trace, and the
  # engine's own outlines against FreeType's in page space.
  set(glyphs_sample)
  foreach(f 001-trivial_minimal-document 002-trivial-libre-office-writer_002-trivial-libre-office-writer
            011-google-doc-document_google-doc-document 015-arabic_habibi 021-pdfa_crazyones-pdfa
            022-pdfkit_pdfkit 026-latex-multicolumn_multicolumn 008-reportlab-inline-image_inline-image)
    list(APPEND glyphs_sample ${TARVO_SHARED_DIR}/corpus/samples/${f}.pdf)
  endforeach()
  add_test(NAME fontcheck_glyphs
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/fontcheck/glyphs.py
                   --tool $<TARGET_FILE:ipdtool> ${glyphs_sample})
  # Installed fonts embedded (Type 0 Identity-H and simple Type1C) and checked with qpdf,
  # pdffonts, pdftotext and fontTools.
  add_test(NAME fontcheck_embed
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/fontcheck/embed.py --tool $<TARGET_FILE:ipdtool>)
  # Character codes of the fonts of a few corpus files: Differences against qpdf, the code found
  # for each code's character against FreeType's glyph, and the character test against
  # fontTools; scripts/fontcheck/codes.py runs over the whole corpus on demand (run.sh).
  set(codes_sample)
  foreach(f 002-trivial-libre-office-writer_002-trivial-libre-office-writer 004-pdflatex-4-pages_pdflatex-4-pages
            011-google-doc-document_google-doc-document 021-pdfa_crazyones-pdfa 022-pdfkit_pdfkit)
    list(APPEND codes_sample ${TARVO_SHARED_DIR}/corpus/samples/${f}.pdf)
  endforeach()
  add_test(NAME fontcheck_codes
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/fontcheck/codes.py
                   --tool $<TARGET_FILE:ipdtool> ${codes_sample})
  set_tests_properties(fontcheck_codes PROPERTIES TIMEOUT 300 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1")
  set_tests_properties(fontcheck_glyphs fontcheck_embed PROPERTIES TIMEOUT 300
    ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1")
endif()

# Page text against pdftotext on a fixed sample where both must agree: right-to-left text whose
# ToUnicode maps some codes to nothing, and texts shown while no font was set;
# tests/tools/text_check.py without --files surveys the whole corpus on demand.
if(Python3_Interpreter_FOUND)
  add_test(NAME text_check_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/text_check.py --all-agree
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus --jobs 2
                   --files samples/015-arabic_habibi.pdf,qpdf/tokens.pdf,qpdf/appearances-a-more3.pdf)
  # Runs of one line (a letter at a time, kerned, a lowered letter) read as one line, as
  # pdftotext -raw reads them, on pages the script makes.
  add_test(NAME text_check_lines
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/text_check.py --lines
                   --tool $<TARGET_FILE:ipdtool>)
  set_tests_properties(text_check_sample text_check_lines PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Selection edits (move, rotate, recolour, undo) against pdftotext word boxes and pdftoppm
# renderings, on a page made by the script and corpus samples: an image page, an undecodable
# content stream kept as read, an inherited /Rotate, a page listed twice, a damaged object
# header and crop boxes inside the media box.
if(Python3_Interpreter_FOUND)
  add_test(NAME edit_check_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/edit_check.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus --jobs 2
                   --files samples/019-grayscale-image_grayscale-image.pdf,qpdf/bad-data.pdf,qpdf/inherited-rotate.pdf,qpdf/duplicate-page-inherited.pdf,qpdf/bad27.pdf,qpdf/boxes2.pdf)
  set_tests_properties(edit_check_sample PROPERTIES TIMEOUT 300)
endif()

# Point and rectangle hit tests of paths against Ghostscript's infill and instroke on a fixed
# small sample; tests/tools/hit_check.py without the counts runs 10,000 points and 2,000
# rectangles on demand.
if(Python3_Interpreter_FOUND AND EXISTS /usr/bin/gs)
  add_test(NAME hit_check_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/hit_check.py
                   --tool $<TARGET_FILE:ipdtool> --paths 12 --points 600 --rects 120)
  set_tests_properties(hit_check_sample PROPERTIES TIMEOUT 300)
endif()

# Page labels against qpdf --json and outlines against mutool show on a fixed sample;
# tests/ipd/docfeatures_corpus.py without --sample compares the whole corpus on demand.
if(Python3_Interpreter_FOUND)
  set(docfeatures_sample
      qpdf/11-pages-with-labels.pdf qpdf/page-labels-num-tree.pdf qpdf/page-labels-no-zero.pdf
      qpdf/merge-multiple-labels.pdf qpdf/page-labels-and-outlines.pdf qpdf/outlines-with-actions.pdf
      qpdf/outlines-with-old-root-dests.pdf qpdf/outlines-with-old-root-dests-dict.pdf qpdf/direct-outlines.pdf
      qpdf/outlines-with-loop.pdf samples/006-pdflatex-outline_pdflatex-outline.pdf
      samples/014-outlines_mistitled_outlines_example.pdf samples/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf)
  foreach(mode labels outline)
    add_test(NAME docfeatures_corpus_${mode}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ipd/docfeatures_corpus.py ${mode}
                     --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus --sample ${docfeatures_sample})
    set_tests_properties(docfeatures_corpus_${mode} PROPERTIES TIMEOUT 300
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endforeach()
endif()

# Joins of a few samples and two images checked with qpdf, pdfinfo, pdftotext and mutool;
# tests/ipd/join_check.py without --sample and --quick checks every sample and sample 009's
# named-destination links on demand.
if(Python3_Interpreter_FOUND)
  add_test(NAME docfeatures_join
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ipd/join_check.py --quick
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus
                   --sample samples/026-latex-multicolumn_multicolumn.pdf samples/006-pdflatex-outline_pdflatex-outline.pdf
                            samples/014-outlines_mistitled_outlines_example.pdf samples/016-libre-office-link_libre-office-link.pdf)
  set_tests_properties(docfeatures_join PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# PDF/A saving of a few samples (an attachment, a link annotation), a crafted titled file and
# crafted files whose transparency, shading and pattern paint are drawn into images (compared
# with the input by pdftoppm),
# checked with qpdf, pdftotext, xmllint, exiftool and transicc; tests/ipd/pdfa_check.py without
# --sample checks every sample whose fonts are embedded.
if(Python3_Interpreter_FOUND)
  add_test(NAME docextras_pdfa
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ipd/pdfa_check.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus
                   --sample samples/016-libre-office-link_libre-office-link.pdf samples/025-attachment_with-attachment.pdf)
  set_tests_properties(docextras_pdfa PROPERTIES TIMEOUT 300
    ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# ipdtool where a user goes wrong or the disk does: a full disk, missing output folders, page
# ranges outside the document, a wrong password, files of different page counts, headers in
# place (a backup kept, the default font from its installed metric twin).
if(Python3_Interpreter_FOUND)
  add_test(NAME ipdtool_user_errors
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/user_errors.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus)
  set_tests_properties(ipdtool_user_errors PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Text comparison of a texlive-base manual against copies edited by ipdtool replace (one word
# changed on page 2, a sentence added on page 3): compare --text lists exactly those
# paragraphs, and none for the file against itself (skipped without the manual).
if(Python3_Interpreter_FOUND)
  add_test(NAME tools_compare_text
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/compare_text_check.py --tool $<TARGET_FILE:ipdtool>
                   --skip-missing --file texlive:support/makeindex/makeindex.pdf --change 2:Wisconsin:Wiscnosin
                   "--add=3:subsubentries:subsubentries. This is new")
  set_tests_properties(tools_compare_text PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Page content written back (rewrite --content) on small files that show each fault it once had
# (a form drawn by reference that inherits the colour space and line width at its Do, a soft
# mask selected after a cm, kerning inside TJ arrays, a clip given before its path, opacity and
# line width set by gs inside q/Q), checked
# page by page against the input with pdftoppm, pdftotext -raw and ImageMagick; plus a slide of
# texlive-base's manuals with callouts in forms where the machine has them (skipped else).
# tests/tools/rewrite_check.py --corpus ... --texlive runs every page of every file on demand.
if(Python3_Interpreter_FOUND)
  set(rewrite_data ${CMAKE_CURRENT_LIST_DIR}/data)
  add_test(NAME tools_rewrite_content_fixtures
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/rewrite_check.py --tool $<TARGET_FILE:ipdtool>
                   --files ${rewrite_data}/form-inherits-state.pdf,${rewrite_data}/softmask-after-cm.pdf,${rewrite_data}/tj-kerning.pdf,${rewrite_data}/tj-word-gap.pdf,${rewrite_data}/clip-before-path.pdf,${rewrite_data}/state-save-restore.pdf)
  add_test(NAME tools_rewrite_content_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/rewrite_check.py --tool $<TARGET_FILE:ipdtool>
                   --files ${TARVO_SHARED_DIR}/corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf)
  add_test(NAME tools_rewrite_content_slide
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/rewrite_check.py --tool $<TARGET_FILE:ipdtool>
                   --skip-missing --files texlive:dvipdfmx/tug2005.pdf --pages 9)
  # A page made from a picture (insertimage --new) is the picture's size at the resolution its
  # PNG, JPEG (JFIF or EXIF), TIFF or BMP file states; pdfinfo and pdfimages -list judge.
  add_test(NAME tools_insertimage_resolution
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/insertimage_check.py --tool $<TARGET_FILE:ipdtool>)
  set_tests_properties(tools_insertimage_resolution PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # Layers' marked content through the rewrite: nested sections, sections inside text, a form
  # drawn inside a hidden section; qpdf counts the sections, poppler reads and draws the pages.
  add_test(NAME tools_rewrite_layers
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/layers_check.py --tool $<TARGET_FILE:ipdtool>)
  set_tests_properties(tools_rewrite_content_fixtures tools_rewrite_content_sample tools_rewrite_content_slide
    tools_rewrite_layers
    PROPERTIES TIMEOUT 300
    SKIP_RETURN_CODE 77
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

  # PDF/A saving draws what PDF/A-1 cannot keep (a translucent form group and path) into images
  # in place, turns CMYK colours (process black too) into the RGB readers show for them and
  # writes PDF 1.4 with a classic cross-reference table; every page within 2 % of the input's
  # pixels. tests/tools/pdfa_pages_check.py --corpus ... checks every sample on demand (and
  # --files texlive:dvipdfmx/tug2005.pdf --pages 9 the slide with translucent banners and labels).
  add_test(NAME tools_pdfa_pages_fixture
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/pdfa_pages_check.py --tool $<TARGET_FILE:ipdtool>
                   --files ${rewrite_data}/translucent-form.pdf,${rewrite_data}/process-black.pdf)
  set_tests_properties(tools_pdfa_pages_fixture PROPERTIES TIMEOUT 300
    ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Form values on a small office-style form the check writes itself (NeedAppearances, empty
# appearances, a check box with a caption): drawn by ipdtool render as pdftoppm draws them,
# filled with Western and Cyrillic/Greek values read back by pdftotext from the saved
# appearances (their font embedded where the standard ones lack the characters), the box's
# ZapfDingbats font where pdftoppm finds it, and saved as PDF/A with the appearances made
# before NeedAppearances goes (qpdf --json); the office form sample, where the corpus is, not
# called PDF/A while its fields' font stays unembedded.
if(Python3_Interpreter_FOUND)
  add_test(NAME tools_formdraw_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/formdraw_check.py --tool $<TARGET_FILE:ipdtool>
                   --corpus ${TARVO_SHARED_DIR}/corpus)
  set_tests_properties(tools_formdraw_check PROPERTIES TIMEOUT 300
    ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Form fields filled through ipdtool fill and read back by pdftk on one corpus file; signature
# verification against openssl-made RSA and ECDSA signers, pdfsig and the corpus's signed
# sample; signing one sample with both signers, appended, and with a SoftHSM token key. tests/ipd/forms_check.py without --files sweeps the form files on demand.
if(Python3_Interpreter_FOUND)
  find_program(TARVO_PDFTK pdftk)
  if(TARVO_PDFTK)
    add_test(NAME forms_check_sample
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ipd/forms_check.py
                     --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus --files qpdf/field-types.pdf)
    set_tests_properties(forms_check_sample PROPERTIES TIMEOUT 300 FAIL_REGULAR_EXPRESSION "FAIL "
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1")
  endif()
  add_test(NAME sign_check_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ipd/sign_check.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus
                   --sign samples/001-trivial_minimal-document.pdf)
  set_tests_properties(sign_check_sample PROPERTIES TIMEOUT 300 FAIL_REGULAR_EXPRESSION "FAIL "
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1")
endif()

# Annotation edits (colour, opacity, move) saved and checked with qpdf, pikepdf and pdftoppm on
# one file with notes, plus every kind added on a blank page; tests/ipd/annots_check.py without
# --files checks every corpus file with annotations on demand.
if(Python3_Interpreter_FOUND)
  add_test(NAME annots_check_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ipd/annots_check.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus --add
                   --files qpdf/annotations-no-acroform.pdf,qpdf/comment-annotation.pdf)
  set_tests_properties(annots_check_sample PROPERTIES TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Page analysis robustness on a fixed sample of good and damaged files: pages analysed twice
# give identical JSON, every format runs, exit codes 0/2/3, no sanitizer report;
# tests/tools/analyse_robust.py without --sample checks the whole corpus on demand; --complexity
# adds the 10,001-image and 10,001-path pages.
if(Python3_Interpreter_FOUND)
  add_test(NAME analyse_robust_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/analyse_robust.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus --sample --complexity)
  set_tests_properties(analyse_robust_sample PROPERTIES TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endif()

# Text export of analysed pages against pdftotext on a fixed sample, and hyphen joining on the
# ground-truth page; the corpus and the texlive-base manuals are the on-demand runs of the same
# script with --corpus and --texlive.
if(Python3_Interpreter_FOUND)
  add_test(NAME analyse_check_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/analyse_check.py --strict
                   --tool $<TARGET_FILE:ipdtool> --ground ${CMAKE_SOURCE_DIR}/tests/runway2/data/analysis
                   --files ${TARVO_SHARED_DIR}/corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
                           ${TARVO_SHARED_DIR}/corpus/samples/011-google-doc-document_google-doc-document.pdf,samples/015-arabic_habibi-rotated.pdf
                           ${TARVO_SHARED_DIR}/corpus/samples/021-pdfa_crazyones-pdfa.pdf)
  set_tests_properties(analyse_check_sample PROPERTIES TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Text recognition and scanning on a small fixture: three pages made into scans and a text
# page (searchable and editable output against the tesseract program, skipped text pages, a
# cancel, a language without data, a multi-page TIFF), and the scanner library's test backend
# configured by tests/tools/data/sane (feeder, flatbed passes, solid black at depths 1 and 8).
if(Python3_Interpreter_FOUND AND TARGET tarvo_ocrscan)
  add_test(NAME tools_ocr_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/ocr_check.py --tool $<TARGET_FILE:ipdtool>
                   --sane-config ${CMAKE_CURRENT_LIST_DIR}/data/sane)
  set_tests_properties(tools_ocr_check PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
    ENVIRONMENT "OMP_THREAD_LIMIT=1;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/data/sane/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Pictures of analysed pages (picture --scan) against pdfimages, pngcheck and tiffinfo, and
# rendered page areas against pdftoppm and Ghostscript, on fixtures the script makes.
if(Python3_Interpreter_FOUND)
  add_test(NAME ipdtool_picture_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/picture_check.py --tool $<TARGET_FILE:ipdtool>)
  set_tests_properties(ipdtool_picture_check PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Conversion through a kit folder of recording stand-ins: every keyword reaches its converter
# (spreadsheets through the SYLK tables), page ranges, images of pages without any, encrypted
# sources, the kit's failures, no program, no kit folder, a cancel that kills the program, and
# the OCR of one page (searchable and editable).
if(Python3_Interpreter_FOUND)
  add_test(NAME ipdtool_convert_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/convert_check.py --tool $<TARGET_FILE:ipdtool>
                   --tables ${CMAKE_SOURCE_DIR}/tests/runway2/data/analysis/ground.pdf)
  set_tests_properties(ipdtool_convert_check PROPERTIES TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# The view's mouse tools run headless on two samples: crop boxes on pages of every rotation,
# an image moved, scaled and undone (poppler and qpdf as the reference).
if(Python3_Interpreter_FOUND AND TARGET tarvo_tavicore)
  add_test(NAME tools_mousetools
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/mousetools_check.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus)
  set_tests_properties(tools_mousetools PROPERTIES TIMEOUT 300)
endif()

# Translation export and import of four sample files against xmllint, pdftotext and qpdf:
# well-formed XML with one id per paragraph, the document's words, a saved copy that keeps its
# text and fields and exports alike when read again, the plain-text form with its font table,
# word counts, a sliced export of 11 pages; a truncated file refused by the import; the XML
# export imported unchanged into the saved copy imports nothing and keeps its text (the outline
# sample's contents lines just fill their boxes), a link pointed elsewhere imports its paragraph.
# The Arabic sample's word is mapped whole to one glyph (pdftotext writes its letters reversed).
# The upper-case import (upper-case words) runs on demand with --import; five first pages get the
# imports in every run (the image sample's body font maps two codes to one letter: that alone
# stops no import; the two columns of the multicolumn sample, each fitted on its own, no longer
# share baselines and pdftotext reads their lines alternately: a word broken at a column's line
# end still counts as its pieces). A face the import puts in has every letter set in it: the
# installed cmr10 lacks the quotes and dashes of the pdflatex pages' CMR10, and the Arabic
# sample's DejaVuSerif run (Arabic and Latin letters) needs a face with both.
# Page 7 of the long pdflatex sample sets formula pieces side by side, each boxed alone: read
# back from the saved copy, each keeps its own box. On page 60 a heading run ends
# with a held line break after its space: read back, the break is one and the space stays.
# Pages 29 and 91 set big operators with limits, drawn in another order than their box's lines
# read: saved, the text follows its lines, so each line's marks come back with it. Page 9 sets a
# display formula whose braces reach far above its line: saved, the line stays on its baseline,
# so a bar drawn over a letter is not read back as an underline.
# Flags drawn as glyphs for pairs of regional indicators (one in the line's own font, one in a
# Type 3 font without a name): both forms name the fonts alike, the imports keep the flags, and a
# flag changed for another is refused naming that flag's characters whole.
# A hyphen that breaks a word at a line end of a paragraph is no part of the exported text (a
# capital after it keeps it), so a paragraph set again shows no hyphen inside a word.
# In the table of the Google Docs sample one cell changed and imported with fitting leaves the
# cell beside it alone (read back as one line, both cells were fitted as one box).
# A manual page upper-cased whole and imported with fitting: its body box is held apart by fixed
# leading, so the fonts alone could not make it fit; every word stays inside a box (the last
# lines used to run on below the body, over the page number).
# Two small files join the samples: one whose pages draw their text turned by a quarter or half
# turn, in lines ended by hand (saved, each line keeps its end), and one whose page draws forms
# that show text without a usable font (those forms stay as they are, the page's other text is
# saved with its fields).
# A minus sign drawn by a font without a hyphen (a maths font's) is exported as the minus sign:
# written as a hyphen, it came back as a code the font has no glyph for (or as a font problem).
# A space after a glyph of a font without a space glyph (a maths font's subset), set again by an
# import, stays a word gap: it was written as two bytes of a one-byte font's string, without an
# advance.
# The checks are independent: several CTest entries run them side by side (the samples, the
# fixtures made by the script, each imported page, the single pages and fits).
if(Python3_Interpreter_FOUND)
  set(translate_check ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/translate_check.py --tool $<TARGET_FILE:ipdtool>)
  set(translate_samples ${TARVO_SHARED_DIR}/corpus/samples)
  set(geotopo ${translate_samples}/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf)
  add_test(NAME ipdtool_translate_check
           COMMAND ${translate_check}
                   --corpus ${translate_samples}
                   --also ${TARVO_SHARED_DIR}/corpus/qpdf/boxes-flattened.pdf
                   --also ${TARVO_SHARED_DIR}/corpus/qpdf/appearances-a-more3.pdf
                   --pages-file ${translate_samples}/004-pdflatex-4-pages_pdflatex-4-pages.pdf)
  add_test(NAME ipdtool_translate_check_fixtures
           COMMAND ${translate_check} --files
                   --flag-glyph
                   --line-hyphens
                   --minus-glyph
                   --blank-space)
  set(translate_imports)
  foreach(page 004-pdflatex-4-pages_pdflatex-4-pages 003-pdflatex-image_pdflatex-image
          026-latex-multicolumn_multicolumn 015-arabic_habibi-rotated
          011-google-doc-document_google-doc-document)
    string(SUBSTRING ${page} 0 3 number)
    add_test(NAME ipdtool_translate_check_import_${number}
             COMMAND ${translate_check} --files --import-page ${translate_samples}/${page}.pdf)
    list(APPEND translate_imports ipdtool_translate_check_import_${number})
  endforeach()
  add_test(NAME ipdtool_translate_check_pages
           COMMAND ${translate_check} --files
                   --unchanged-page ${translate_samples}/026-latex-multicolumn_multicolumn.pdf:3
                   --unchanged-page ${geotopo}:7
                   --unchanged-page ${geotopo}:60
                   --unchanged-page ${geotopo}:29
                   --unchanged-page ${geotopo}:91
                   --unchanged-page ${geotopo}:14
                   --unchanged-page ${geotopo}:20
                   --unchanged-page ${geotopo}:63
                   --unchanged-page ${geotopo}:74
                   --unchanged-page ${geotopo}:4
                   --unchanged-page ${geotopo}:9
                   --fit-one ${translate_samples}/011-google-doc-document_google-doc-document.pdf:26
                   --fit-page ${TARVO_SHARED_DIR}/corpus/qpdf/deterministic-id-in.pdf:38)
  set_tests_properties(ipdtool_translate_check ipdtool_translate_check_fixtures ${translate_imports}
                       ipdtool_translate_check_pages PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
    ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Machine translation of a page against a local HTTPS stand-in service: the requests' shape,
# batches, the key header, the translated page text, refused requests, languages and usage.
if(Python3_Interpreter_FOUND)
  add_test(NAME ipdtool_translate_mt
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/mt_check.py --tool $<TARGET_FILE:ipdtool>
                   --corpus ${TARVO_SHARED_DIR}/corpus/samples)
  set_tests_properties(ipdtool_translate_mt PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Page flip: text lines at their mirrored place still reading left to right, an image page
# rendering as the mirror image of itself, a range past the end refused.
if(Python3_Interpreter_FOUND)
  add_test(NAME ipdtool_transflip
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/flip_check.py --tool $<TARGET_FILE:ipdtool>
                   --corpus ${TARVO_SHARED_DIR}/corpus/samples)
  set_tests_properties(ipdtool_transflip PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
    ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Copied text and its HTML against pdftotext, xmllint and mutool's structured text (each word's
# family, weight and size), and rich replacement from XML against pdftotext and pdffonts, on a
# styled page the script writes.
if(Python3_Interpreter_FOUND)
  add_test(NAME clip_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/clip_check.py --tool $<TARGET_FILE:ipdtool>)
  set_tests_properties(clip_check PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# ipdtool type --list / --tab on a word-processor page: list level, stops, one bullet, bad values.
if(Python3_Interpreter_FOUND)
  add_test(NAME ipdtool_type_tabs_lists
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/tabs_lists_check.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus)
  set_tests_properties(ipdtool_type_tabs_lists PROPERTIES TIMEOUT 300 ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR}")
endif()

# Page passes of ipdtool type on pages the script writes: a narrowed box's text runs around an
# image, table separators at the inner columns of a table without rules, overprinted bold
# merged; Hebrew and Arabic paragraphs reflowed untouched keep their text, pixels, logical text
# and levels; an Arabic word typed in an installed font is saved with hb-shape's glyphs and
# offsets, and reopened keeps their places; brackets typed in Hebrew show mirrored. The Arabic sample check (--corpus, --only arabic) runs on demand.
if(Python3_Interpreter_FOUND)
  add_test(NAME ipdtool_type_page_passes
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/scripts_check.py
                   --tool $<TARGET_FILE:ipdtool> --fixtures ${CMAKE_SOURCE_DIR}/tests/ipd/data/text
                   --only wrap,tables,bold,rtl-full,shaped)
  set_tests_properties(ipdtool_type_page_passes PROPERTIES TIMEOUT 300
    ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1")
endif()

# Tabs, lists and decorations on a word-processor page: leaders, list levels, underline and
# strike-through recognised, written with their marks and read back; the contents lines' page
# numbers end at their Right stop and the page renders as the input.
if(Python3_Interpreter_FOUND)
  add_test(NAME ipdtool_type_decorations
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/decor_check.py
                   --tool $<TARGET_FILE:ipdtool> --fixtures ${CMAKE_SOURCE_DIR}/tests/ipd/data/text --tab-layout)
  set_tests_properties(ipdtool_type_decorations PROPERTIES TIMEOUT 300 ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR}")
endif()

# Editable text (ipdtool type) on the text-layout fixtures and pages made by the script: typing
# into a justified paragraph and reopening, undo, chained boxes, autofit, split and join,
# vertical alignment, text drawn inside a form (not drawn twice), short lines ended by hand
# kept, text on a page turned a quarter turn (a new box, reopened, and text read turned with
# its page), hyphenation, letters a subset font lacks, letters a simple font's
# encoding lacks (new codes of the font), a pdfLaTeX page reflowed
# untouched keeping its line breaks, and the fixtures, a word-processor page with line
# backgrounds, an online editor's page, a right-to-left page turned each quarter turn and the
# Hebrew fixture turned upside down reflowed untouched (their text, pixels and a stable second
# reflow). The no-op reflow of other corpus files (--only noop, --files) runs on demand.
if(Python3_Interpreter_FOUND)
  add_test(NAME typing_check_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/typing_check.py
                   --tool $<TARGET_FILE:ipdtool> --fixtures ${CMAKE_SOURCE_DIR}/tests/ipd/data/text
                   --corpus ${TARVO_SHARED_DIR}/corpus --noop-fixtures paragraphs.pdf,columns.pdf,hebrew.pdf,arabic.pdf,features.pdf
                   --noop-turned hebrew.pdf:180 --files samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf,samples/011-google-doc-document_google-doc-document.pdf,samples/015-arabic_habibi-rotated.pdf
                   --only noop,typing,undo,chain,fit,join,valign,form,short,rotated,hyphen,glyphs,newcode,reopen,texlines)
  set_tests_properties(typing_check_sample PROPERTIES TIMEOUT 600)
endif()

# Text that keeps its look on pdfLaTeX manuals (texlive-base's where installed) and a corpus
# sample: an unchanged translation import imports nothing and keeps pdftotext -raw; a no-op
# reflow of every page keeps qpdf --check, pdftotext -raw and each page's pixels (0.5 %); one
# word replaced by a longer one changes no pixel outside its paragraph, and undone gives the
# page back; three typed steps undone four times give the page back and no more. Every
# texlive-base manual and more files run on demand (--texlive all, --list).
if(Python3_Interpreter_FOUND)
  add_test(NAME keeplook_check_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/keeplook_check.py
                   --tool $<TARGET_FILE:ipdtool> --only import,noop,word,undo --share 1 --texlive btxdoc.pdf,mflogo.pdf,btxhak.pdf
                   ${TARVO_SHARED_DIR}/corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf)
  # Text typed or imported past a box's foot is reported (type on stderr, transimport on stdout).
  add_test(NAME keeplook_check_overset
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/keeplook_check.py
                   --tool $<TARGET_FILE:ipdtool> --only overset ${CMAKE_SOURCE_DIR}/tests/ipd/data/text/paragraphs.pdf)
  # Fixtures made in the test: raised and lowered runs kept to 0.1 pt untouched, edited and
  # reopened; a page turned 90, 180 and 270 degrees reflowed and edited as upright; a word
  # struck twice for bold replaced leaves no copy; a mirrored line above an upright one stays.
  add_test(NAME keeplook_check_fixtures
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/keeplook_check.py
                   --tool $<TARGET_FILE:ipdtool> --only scripts,rotated,bold,mirrored)
  set_tests_properties(keeplook_check_sample keeplook_check_overset keeplook_check_fixtures PROPERTIES TIMEOUT 600
    SKIP_RETURN_CODE 77 ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR}")
endif()

# Character styles of a selected word (size, superscript, colour, family, bold, case) through
# ipdtool type, against mutool's structured text of the saved page and --query.
if(Python3_Interpreter_FOUND)
  add_test(NAME selstyle_check_sample
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/selstyle_check.py
                   --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus)
  set_tests_properties(selstyle_check_sample PROPERTIES TIMEOUT 300)
endif()

# Word redaction (text, document strings, XMP, an AES-256 copy, undo), the colour catalogue,
# fill-in blanks of a flat form and selection edits measured in mutool trace (align, distribute,
# a mirrored drag, dash, a border around a turned image, opacity), on fixtures the script
# writes; copy and paste of one corpus
# page (the copies and the clipboard file). The insertion, image and swatch checks run on
# demand (--all).
if(Python3_Interpreter_FOUND)
  add_test(NAME pageops_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/pageops_check.py --tool $<TARGET_FILE:ipdtool>
                   --corpus ${TARVO_SHARED_DIR}/corpus)
  set_tests_properties(pageops_check PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Headers, footers and Bates numbers on a texlive-base manual: text per page (pdftotext), the font
# embedded as a subset (pdffonts), blue header pixels and the rest of each page unchanged
# (pdftoppm), a second header keeping the first, Bates numbers over three files, non-Latin text.
if(Python3_Interpreter_FOUND)
  add_test(NAME ipdtool_headers_manual
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/headers_manual_check.py --tool $<TARGET_FILE:ipdtool>)
  set_tests_properties(ipdtool_headers_manual PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
