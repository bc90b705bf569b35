# The build configurations of the suite. A configuration is what its code does to the loops: its flags
# below, and the form of the nest that SUITE_BUILD selects in a program's source.
#   unoptimised  every statement as written, nothing kept from one statement to the next
#   scalar       optimised for size, one element per step, no vector instructions, no unrolling
#   vector       explicit two-lane SSE2 code; the compiler's own vectoriser stays off
#   blocked      as vector, with the blocked form of the nest
set(SUITE_FLAGS_unoptimised -O0)
set(SUITE_FLAGS_scalar -Os -fno-tree-vectorize -fno-unroll-loops)
set(SUITE_FLAGS_vector -O2 -fno-tree-vectorize -fno-unroll-loops)
set(SUITE_FLAGS_blocked ${SUITE_FLAGS_vector})

function(suite_configure target configuration)
  if(NOT DEFINED SUITE_FLAGS_${configuration})
    message(FATAL_ERROR "unknown build configuration '${configuration}' for ${target}")
  endif()
  target_compile_options(${target} PRIVATE ${SUITE_FLAGS_${configuration}})
  target_compile_definitions(${target} PRIVATE SUITE_BUILD=${configuration})
endfunction()

# Every executable of the suite, in the order in which the suite runs them.
function(suite_executable target)
  set_property(GLOBAL APPEND PROPERTY SUITE_EXECUTABLES ${target})
endfunction()
