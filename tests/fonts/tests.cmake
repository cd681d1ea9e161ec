# Font output checks with the reference tools: a fixed sample of the subsetting script.
add_test(NAME fonts_subset_sample
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/subset_corpus.sh $<TARGET_FILE:ipdtool> ${TARVO_SHARED_DIR}/corpus --sample 2)
set_tests_properties(fonts_subset_sample PROPERTIES TIMEOUT 600
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# Font output on files made by ipdtool itself: PDF/A width repair of CID-keyed CFF fonts and
# the like (see the script's header).
add_test(NAME fonts_output
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/font_output.sh $<TARGET_FILE:ipdtool> ${TARVO_SHARED_DIR}/corpus)
set_tests_properties(fonts_output PROPERTIES TIMEOUT 300
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
