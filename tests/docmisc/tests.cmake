# Corpus checks of document information and outline destinations through ipdtool, with
# pdfinfo and qpdf as the references. Each file gets a bounded time inside the script.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  foreach(mode info dests)
    add_test(NAME docmisc_corpus_${mode}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/docmisc_corpus.py ${mode}
                     --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(docmisc_corpus_${mode} PROPERTIES TIMEOUT 900
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endforeach()
endif()
