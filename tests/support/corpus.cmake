# Tests whose command line names the shared corpus (TARVO_SHARED_DIR) run through
# support/corpus_gate.sh, which skips them at once (exit 77) when the corpus folder is missing
# and follows TARVO_SHARED_DIR of the environment at run time. add_test itself is wrapped, so
# every folder's tests (fuzz/ too) get the rule as they are written.
function(add_test)
  string(FIND "${ARGV}" "${TARVO_SHARED_DIR}" at)
  if(at EQUAL -1 OR NOT ARGV0 STREQUAL "NAME")
    _add_test(${ARGV})
    return()
  endif()
  set(args)
  set(first FALSE)
  foreach(a IN LISTS ARGV)
    if(first AND TARGET "${a}")
      # A target named first stands for its program; behind the gate it must be spelled out.
      set(a "$<TARGET_FILE:${a}>")
    endif()
    set(first FALSE)
    list(APPEND args "${a}")
    if(a STREQUAL "COMMAND")
      list(APPEND args bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/corpus_gate.sh ${ARGV1} ${TARVO_SHARED_DIR})
      set(first TRUE)
    endif()
  endforeach()
  _add_test(${args})
  set_tests_properties(${ARGV1} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
