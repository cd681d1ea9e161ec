# The renderer: unit tests of the library (tests/rip/test_<module>.cpp, linked with tarvo_rip)
# and the checks of "ipdtool render" against real tools (pngcheck, jpeginfo, identify,
# tiffinfo, pdftoppm, mutool) on a fixed small sample (--quick, a few files); the same script without them runs
# a mode over the whole corpus on demand.
tarvo_add_tests(rip tarvo_rip 1)

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(rip_checks ${CMAKE_CURRENT_LIST_DIR}/render_checks.py --tool $<TARGET_FILE:ipdtool>
                 --corpus ${TARVO_SHARED_DIR}/corpus)
  add_test(NAME rip_render_files COMMAND ${Python3_EXECUTABLE} ${rip_checks} files --quick)
  # The shapes are pages the script draws: no corpus needed.
  add_test(NAME rip_render_shapes COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/render_checks.py
           --tool $<TARGET_FILE:ipdtool> shapes --quick)
  add_test(NAME rip_render_bands COMMAND ${Python3_EXECUTABLE} ${rip_checks} bands --quick
           --files 003-pdflatex-image_pdflatex-image.pdf)
  add_test(NAME rip_render_robust COMMAND ${Python3_EXECUTABLE} ${rip_checks} robust
           --files bad-content.pdf,damaged-inline-image.pdf,fuzz-16214.pdf,issue-335a.pdf)
  set_tests_properties(rip_render_files rip_render_shapes rip_render_bands rip_render_robust
    PROPERTIES TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
