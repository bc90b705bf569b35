# The machine code of every build, read back from the built executables.
suite_test(disassembly_test disassembly_test.cpp)
