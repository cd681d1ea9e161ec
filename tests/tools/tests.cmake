# ipdtool: the object engine's test driver (not installed), and the corpus checks that run it
# with qpdf as the reference. The corpus lives in TARVO_SHARED_DIR; each file gets a bounded
# time inside the script.
# One file per command (ipdtool_<name>.cpp), each registering itself with IPDTOOL_COMMAND.
file(GLOB ipdtool_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ipdtool*.cpp)
add_executable(ipdtool ${ipdtool_sources})
target_link_libraries(ipdtool PRIVATE tarvo_ipd tarvo_runway2)

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  foreach(mode check pages streams encryption damaged)
    add_test(NAME ipdtool_corpus_${mode}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ipd/ipdtool_corpus.py ${mode}
                     --tool $<TARGET_FILE:ipdtool> --corpus ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(ipdtool_corpus_${mode} PROPERTIES TIMEOUT 900
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endforeach()
endif()
