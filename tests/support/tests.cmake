# The rule for tests without the shared corpus: the gate's skip and a test program's skipped
# cases (runway2_tests: documents opened from the corpus beside styles made in memory).
add_test(NAME support_corpus_skip
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/corpus_skip_check.sh ${CMAKE_CURRENT_LIST_DIR}/corpus_gate.sh
                 $<TARGET_FILE:runway2_tests> "DocTest.*:StyleTest.*")
set_tests_properties(support_corpus_skip PROPERTIES TIMEOUT 120
  ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1")
