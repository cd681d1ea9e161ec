# Tool-level checks of the PDF writer, run through ipdtool against qpdf and poppler: the round
# trip over a fixed sample of the corpus (dealt to shards that run in parallel; roundtrip_all.py
# runs the whole corpus on demand), the cross-reference kinds, encryption on save and saves
# onto links and special files. The corpus lives in TARVO_SHARED_DIR; each file's time is
# bounded inside the scripts.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(writer_env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set(writer_shards 4)
  math(EXPR writer_last "${writer_shards} - 1")
  foreach(shard RANGE ${writer_last})
    add_test(NAME writer_roundtrip_${shard}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/roundtrip.py $<TARGET_FILE:ipdtool>
                     ${TARVO_SHARED_DIR}/corpus ${shard} ${writer_shards}
                     ${CMAKE_BINARY_DIR}/writer-roundtrip-${shard}.tsv --sample)
    set_tests_properties(writer_roundtrip_${shard} PROPERTIES TIMEOUT 1200 ENVIRONMENT "${writer_env}")
  endforeach()
  foreach(check xrefkinds encrypt savetargets)
    add_test(NAME writer_${check}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/${check}.py $<TARGET_FILE:ipdtool>
                     ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(writer_${check} PROPERTIES TIMEOUT 900 ENVIRONMENT "${writer_env}")
  endforeach()
endif()
