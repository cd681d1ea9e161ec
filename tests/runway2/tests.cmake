# Unit tests of the document engine: tests/runway2/test_<module>.cpp, linked with tarvo_runway2.
tarvo_add_tests(runway2 tarvo_runway2)

# ipdtool macros against the golden template, the error table, buffer growth, a real
# document and an RTF reader.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME runway2_macros_cli
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/macros_cli.py
                   --tool $<TARGET_FILE:ipdtool> --data ${CMAKE_CURRENT_LIST_DIR}/data
                   --corpus ${TARVO_SHARED_DIR}/corpus)
  set_tests_properties(runway2_macros_cli PROPERTIES TIMEOUT 300)
endif()
