# The build configurations of the suite. A configuration is what its code does to the loops: its flags
# below, and the form of the nest that SUITE_BUILD selects in a program's source.
#   unoptimised  every statement as written, nothing kept from one statement to the next
#   scalar       optimised for size, one element per step, no vector instructions, no unrolling
#   vector       explicit two-lane SSE2 code; the compiler's own vectoriser stays off
#   blocked      as vector, with the blocked form of the nest
set(SUITE_FLAGS_unoptimised -O0)
# Optimised for size: -O2 without the padding that it puts before functions, jumps and labels, and
# with the heads of loops on 64-byte boundaries. -Os aligns no loop (and ignores -falign-loops), so
# a row loop of eight instructions lands wherever the code before it ends, often across two of the
# 64-byte blocks that the processor fetches and caches decoded, and then takes about a third
# longer. The padding costs at most 63 bytes a loop.
set(SUITE_FLAGS_scalar -O2 -falign-loops=64 -fno-align-functions -fno-align-jumps -fno-align-labels
    -fno-tree-vectorize -fno-unroll-loops -fno-tree-loop-distribute-patterns)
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
