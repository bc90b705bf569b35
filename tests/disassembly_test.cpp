// What each build configuration's machine code does: a build is defined by the shape of its loops
// (scalar or two-lane, what is hoisted, what is stored at every step), and only the code shows it.
// The timed product is what lies between the harness's two clock readings.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "disassembly.hpp"
#include "process.hpp"

namespace {

using namespace testing_support;

// Demangled spelling, as a listing shows it between angle brackets. It has to match the target
// symbol of a clock call, so a change to etime's signature has to be made here too.
constexpr const char* clock_function = "suite::etime(float*)";

// Disassembles an executable on first request and keeps the result for the process, so the tests
// on one build share one listing. The returned reference stays valid because a std::map does not
// move its elements when others are inserted. If disassemble throws, nothing is stored and the
// next request tries again.
const instructions& program_code(const std::string& executable) {
  static std::map<std::string, instructions> cache;
  auto it = cache.find(executable);
  if (it == cache.end()) it = cache.emplace(executable, disassemble(executable_path(executable))).first;
  return it->second;
}

// gtest accepts only letters, digits and underscores in a parameter name, and names within one
// instantiation must differ. Other characters become underscores, so dravenkolt0-vector gives
// dravenkolt0_vector; two executables differing only in such characters would collide.
std::string test_name(std::string executable) {
  for (char& c : executable)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return executable;
}

// ---------------------------------------------------------------------------------------------
// Parsing and the loop finder, on small listings where a misreading would hide a fault.

constexpr const char* listing_fixture =
    "\n"
    "prog:     file format elf64-x86-64\n"
    "\n"
    "Disassembly of section .text:\n"
    "\n"
    "0000000000001299 <void bench::run_benchmark<prog>()>:\n"
    "    1299:\tpush   %r13\n"
    "    129b:\trep stos %eax,%es:(%rdi)\n"
    "    129d:\tcall   1fe0 <suite::etime(float*)>\n"
    "    12a2:\tjmp    12c0 <void bench::run_benchmark<prog>()+0x27>\n"
    "    12a4:\tmovl   $0x1,-0x60(%rbp)\n"                            // outer loop
    "    12ab:\tcvtss2sd (%rsi),%xmm1\n"
    "    12af:\tmovsd  (%rdi,%rax,8),%xmm0\n"                         // top-tested inner loop
    "    12b4:\tmulsd  %xmm1,%xmm0\n"
    "    12b8:\tmovsd  %xmm0,-0x8(%rdx)\n"
    "    12bd:\tcmpl   $0x800,-0x64(%rbp)\n"
    "    12be:\tjle    12af <void bench::run_benchmark<prog>()+0x16>\n"
    "    12c0:\tlea    0x4e7e(%rip),%rdi        # 61e0 <bench::report::opening>\n"
    "    12c3:\tjne    12a4 <void bench::run_benchmark<prog>()+0xb>\n"
    "    12c5:\tjmp    *%rax\n"
    "    12c7:\tcall   1fe0 <suite::etime(float*)>\n"
    "    12cc:\tcs nopw 0x0(%rax,%rax,1)\n"
    "\t...\n";

TEST(DisassemblyReader, ReadsFunctionsPrefixesTargetsAndOperands) {
  const instructions code = parse_objdump(listing_fixture);
  // Sixteen counts the instruction lines alone: blank lines, the section and function headings and
  // the closing dots yield no entry.
  ASSERT_EQ(code.size(), 16u);
  EXPECT_EQ(code[0].function, "void bench::run_benchmark<prog>()");
  EXPECT_EQ(code[1].prefixes, "rep");
  EXPECT_EQ(code[1].mnemonic, "stos");
  EXPECT_EQ(code[2].target, 0x1fe0u);
  EXPECT_EQ(code[2].target_symbol, clock_function);
  EXPECT_EQ(code[3].target, 0x12c0u);
  // The +0x27 offset is dropped, so a jump within a function carries the plain function name.
  EXPECT_EQ(code[3].target_symbol, "void bench::run_benchmark<prog>()");
  EXPECT_EQ(code[11].operands, "0x4e7e(%rip),%rdi");  // the comment is not an operand
  EXPECT_FALSE(code[13].target.has_value());         // indirect
  EXPECT_EQ(code[15].mnemonic, "nopw");
  EXPECT_EQ(code[15].prefixes, "cs");
  // The split keeps the operands in AT&T order, destination last; the store checks further down
  // rely on that when they take the last operand.
  EXPECT_EQ(code[8].operand_list(), (std::vector<std::string>{"%xmm0", "-0x8(%rdx)"}));
}

// The arrays' traffic against the rest: %rsp always addresses the frame, %rbp only in a function that
// keeps its frame pointer there (the unoptimised build); optimised code addresses A, B and C through
// %rbp as through any other register.
TEST(DisassemblyReader, TellsStoresFromReadsAndTheArraysFromTheFrame) {
  struct insn_case {
    const char* text;
    bool frame_pointer;  // the function sets %rbp from %rsp
    bool store;
    bool xmm_store;
    bool array_store;
    bool array_load;
  };
  // clang-format off
  const insn_case cases[] = {
      // instruction                          fp     store  xmm    A/B/C st  A/B/C ld
      {"movsd  %xmm0,-0x8(%rdx)",             false, true,  true,  true,  false},
      {"movaps %xmm3,-0x30(%rax)",            false, true,  true,  true,  false},
      {"movsd  (%rdi,%rax,8),%xmm0",          false, false, false, false, true},
      {"addpd  -0x30(%rax),%xmm3",            false, false, false, false, true},   // load folded in
      {"cvtss2sd 0x4000c00(%rbp,%rdx,1),%xmm11", false, false, false, false, true},
      {"movapd %xmm0,0x10(%rbp)",             false, true,  true,  true,  false},
      {"movapd %xmm0,0x10(%rbp)",             true,  true,  true,  false, false},
      {"addl   $0x1,-0x64(%rbp)",             true,  true,  false, false, false},  // read-modify-write
      {"cmpl   $0x800,-0x64(%rbp)",           true,  false, false, false, false},
      {"movaps %xmm1,(%rsp)",                 false, true,  true,  false, false},  // spill
      {"movaps %xmm1,0x20(%rsp,%rax,8)",      false, true,  true,  false, false},
      {"mulpd  0x10(%rsp),%xmm0",             false, false, false, false, false},  // reload
      {"lea    0x10(%rax),%rdx",              false, false, false, false, false},
      {"rep stos %eax,%es:(%rdi)",            false, true,  false, true,  false},
      {"nopw   0x0(%rax,%rax,1)",             false, false, false, false, false},
      {"mov    %eax,%fs:0x28",                false, true,  false, false, false},  // thread-local
      {"movsd  0x2f10(%rip),%xmm1",           false, false, false, false, false},  // a constant
      {"call   *0x10(%rax)",                  false, false, false, false, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::string function = "0000000000001000 <f()>:\n";
    const std::string frame = c.frame_pointer ? "    1000:\tmov    %rsp,%rbp\n" : "";
    const instructions code = parse_objdump(function + frame + "    1003:\t" + c.text + "\n");
    ASSERT_EQ(code.size(), c.frame_pointer ? 2u : 1u) << c.text;
    const instruction& insn = code.back();
    const std::string shown = std::string(c.text) + (c.frame_pointer ? " with a frame pointer" : "");
    EXPECT_EQ(is_store(insn), c.store) << shown;
    EXPECT_EQ(stores_xmm(insn), c.xmm_store) << shown;
    EXPECT_EQ(is_array_store(insn), c.array_store) << shown;
    EXPECT_EQ(is_array_load(insn), c.array_load) << shown;
  }
}

// The frame pointer belongs to the function that sets it up, not to the functions after it.
TEST(DisassemblyReader, KeepsTheFramePointerToTheFunctionThatSetsItUp) {
  const instructions code = parse_objdump(
      "0000000000001000 <with_frame()>:\n"
      "    1000:\tmov    %rsp,%rbp\n"
      "    1003:\tmovapd %xmm0,0x10(%rbp)\n"
      "0000000000001010 <without_frame()>:\n"
      "    1010:\tmovapd %xmm0,0x10(%rbp)\n"
      "    1015:\tmovapd 0x20(%rbp),%xmm1\n");
  ASSERT_EQ(code.size(), 4u);
  EXPECT_FALSE(is_array_store(code[1])) << "a store to the frame of with_frame()";
  EXPECT_TRUE(is_array_store(code[2])) << "a store through %rbp in without_frame()";
  EXPECT_TRUE(is_array_load(code[3])) << "a load through %rbp in without_frame()";
}

// The clock calls themselves belong to neither part: push and rep stos come before, and the eleven
// instructions from the jmp at 12a2 to the indirect jmp at 12c5 lie between.
TEST(DisassemblyReader, FindsTheTimedRegionAndItsInnermostLoop) {
  const timed_region region = find_timed_region(parse_objdump(listing_fixture), clock_function);
  ASSERT_EQ(region.before.size(), 2u);
  ASSERT_EQ(region.between.size(), 11u);
  EXPECT_EQ(region.second_call, 0x12c7u);
  // The direct jumps go to 12c0, 12af and 12a4, all inside the region. The indirect one has no
  // known target and is not counted as leaving.
  EXPECT_EQ(jumps_leaving(region.between, region.second_call).size(), 0u);

  const auto loops = innermost_loops(region.between);
  ASSERT_EQ(loops.size(), 1u) << "the outer loop holds the inner one's backward jump";
  // A loop runs from the target of its backward jump to the jump itself, both included: movsd,
  // mulsd, movsd, cmpl and jle make the five instructions. The entry jump at 12a2 goes forward and
  // forms no loop.
  EXPECT_EQ(loops[0].first, 0x12afu);
  EXPECT_EQ(loops[0].last, 0x12beu);
  EXPECT_EQ(loops[0].body.size(), 5u);
}

TEST(DisassemblyReader, RefusesAClockThatIsNotReadExactlyTwiceByOneFunction) {
  const std::string helper = "0000000000001000 <helper()>:\n    1000:\tcall   1fe0 <suite::etime(float*)>\n";
  // Appended without a heading, the extra call falls to the function above it, which then reads
  // the clock three times.
  const std::string three_readings =
      std::string(listing_fixture) + "    12d0:\tcall   1fe0 <suite::etime(float*)>\n";
  // Here the fixture's function still has its own two readings, but a second function reads the
  // clock as well, so the interval is no longer certain. The last case has a single reading and
  // thus no end.
  EXPECT_THROW(find_timed_region(parse_objdump(helper + listing_fixture), clock_function), std::runtime_error);
  EXPECT_THROW(find_timed_region(parse_objdump(three_readings), clock_function), std::runtime_error);
  EXPECT_THROW(find_timed_region(parse_objdump(helper), clock_function), std::runtime_error);
}

// An unaligned 16-byte load or store of the arrays, which their alignment makes needless.
bool moves_arrays_unaligned(const instruction& i) {
  return is_unaligned_vector_move(i) && (is_array_load(i) || is_array_store(i));
}

// ---------------------------------------------------------------------------------------------
// The benchmark builds.

enum class lanes { scalar, two_lane };

struct build_shape {
  const char* executable;
  lanes product;
  // The hot loop: the innermost loop of the product that holds its multiplications. Loads and stores
  // are those of the arrays; the compiler's spills and reloads in the stack frame are not counted.
  int multiplies;        // mulsd in a scalar build, mulpd in a two-lane build
  int additions;         // addsd or addpd
  int loads;             // of B, C and A, whether by a move or as an operand of the arithmetic
  int stores;            // the updates of A
  // Checked both ways: true demands a widening conversion in the hot loop, false forbids one.
  bool widens;           // C is read and widened inside it
  // Rows that leave this out get true; only the unoptimised build sets it to false.
  bool sets_mode = true;  // calls set_flush_to_zero first
};

// clang-format off
const build_shape builds[] = {
    // executable               lanes            mul add  ld  st  widens C in the hot loop
    {"dravenkolt0-unoptimised", lanes::scalar,    1,  1,  3,  1,  true, false},  // every statement as written
    {"dravenkolt0-scalar",      lanes::scalar,    1,  1,  2,  1,  false},
    {"dravenkolt1_jki",         lanes::scalar,    1,  1,  2,  1,  false},
    {"dravenkolt1_kji",         lanes::scalar,    1,  1,  2,  1,  false},
    {"dravenkolt1_ijk",         lanes::scalar,    1,  1,  2,  1,  true },  // the running sum stored each k
    {"dravenkolt0_3_2",         lanes::scalar,    4,  4,  5,  1,  false},
    {"dravenkolt0-vector",      lanes::two_lane,  4,  4,  8,  4,  false},  // eight rows per step
    {"dravenkolt2_jk4i_org",    lanes::two_lane, 16, 16, 20,  4,  false},
    {"dravenkolt2_j4k4i",       lanes::two_lane, 16, 16,  8,  4,  false},  // tile formed before the loop
    {"dravenkolt3_blk",         lanes::two_lane, 16, 16,  8,  4,  false},
    {"dravenkolt0-blocked",     lanes::two_lane, 16, 16,  8,  4,  false},
};
// clang-format on

void PrintTo(const build_shape& shape, std::ostream* os) { *os << shape.executable; }

// Each test runs once per row of builds. The listing comes from the cache, while region() searches
// it again at every call and returns a copy; if the clock is not read exactly twice by one
// function, the exception fails the test.
class BuildMachineCode : public testing::TestWithParam<build_shape> {
 protected:
  const instructions& code() const { return program_code(GetParam().executable); }
  timed_region region() const { return find_timed_region(code(), clock_function); }
  bool two_lane() const { return GetParam().product == lanes::two_lane; }
  const char* multiply() const { return two_lane() ? "mulpd" : "mulsd"; }
  const char* add() const { return two_lane() ? "addpd" : "addsd"; }

  // The innermost loop of the product with the most multiplications.
  loop hot_loop() const {
    const auto loops = innermost_loops(region().between);
    const loop* hot = nullptr;
    std::size_t most = 0;
    for (const auto& l : loops) {
      // Both forms are counted whatever the build should use, so a build with the wrong lanes
      // still yields its hot loop and the shape test can show it.
      const std::size_t n = with_mnemonic(l.body, "mulsd").size() + with_mnemonic(l.body, "mulpd").size();
      // The strict comparison keeps the first loop on a tie and never picks one without
      // multiplications, so hot stays null when no loop multiplies.
      if (n > most) most = n, hot = &l;
    }
    // ADD_FAILURE records the failure but does not leave the function, so an empty loop is
    // returned and callers have to test for an empty body.
    if (hot == nullptr) {
      ADD_FAILURE() << "no innermost loop of the product multiplies; product:\n" << listing(region().between);
      return {};
    }
    return *hot;
  }
};

// Checks that hold only for builds of one kind of lanes, instantiated only for those builds.
class ScalarBuildMachineCode : public BuildMachineCode {};
class VectorBuildMachineCode : public BuildMachineCode {};

// Searches the whole listing of the executable, set-up and output code included, not just the
// timed product.
TEST_P(BuildMachineCode, Uses128BitVectorsAndNoFusedMultiplyAdd) {
  const instructions wide = select(code(), mentions_wide_vector_register);
  const instructions fused = select(code(), is_fused_multiply_add);
  EXPECT_TRUE(wide.empty()) << "ymm/zmm registers:\n" << listing(wide);
  EXPECT_TRUE(fused.empty()) << "fused multiply-adds:\n" << listing(fused);
}

// A row step holds the operations of its shape and nothing more: no call, and no hint either, which
// would hide the memory behaviour that the shape exists to show.
TEST_P(BuildMachineCode, ProductCallsNothingHintsNothingAndStaysBetweenTheClockReadings) {
  const timed_region r = region();
  ASSERT_FALSE(r.between.empty()) << "nothing between the clock readings in " << r.function;
  const instructions calls = select(r.between, is_call);
  const instructions hints =
      select(r.between, [](const instruction& i) { return i.mnemonic.starts_with("prefetch"); });
  const instructions leaving = jumps_leaving(r.between, r.second_call);
  EXPECT_TRUE(calls.empty()) << "calls in the product:\n" << listing(calls);
  EXPECT_TRUE(hints.empty()) << "prefetch hints in the product:\n" << listing(hints);
  EXPECT_TRUE(leaving.empty()) << "jumps out of the product, to code outside the timed interval:\n"
                               << listing(leaving);
}

TEST_P(BuildMachineCode, ProductArithmeticHasTheLanesOfItsBuild) {
  const instructions product = region().between;
  if (!two_lane()) {
    const instructions packed = select(product, is_packed_double_arithmetic);
    EXPECT_TRUE(packed.empty()) << "packed arithmetic in a scalar build:\n" << listing(packed);
    return;
  }
  const auto on_xmm = [](const instruction& i) { return i.operands.find("%xmm") != std::string::npos; };
  EXPECT_FALSE(select(with_mnemonic(product, "mulpd"), on_xmm).empty()) << "no mulpd:\n" << listing(product);
  EXPECT_FALSE(select(with_mnemonic(product, "addpd"), on_xmm).empty()) << "no addpd:\n" << listing(product);
  const instructions unaligned = select(product, moves_arrays_unaligned);
  EXPECT_TRUE(unaligned.empty()) << "unaligned vector moves on 16-byte aligned arrays:\n" << listing(unaligned);
}

TEST_P(BuildMachineCode, HotLoopHasTheShapeOfItsNest) {
  const build_shape& shape = GetParam();
  const loop hot = hot_loop();
  if (hot.body.empty()) return;
  const std::string shown = "\nhot loop:\n" + listing(hot.body);

  EXPECT_EQ(with_mnemonic(hot.body, multiply()).size(), static_cast<std::size_t>(shape.multiplies))
      << multiply() << shown;
  EXPECT_EQ(with_mnemonic(hot.body, add()).size(), static_cast<std::size_t>(shape.additions)) << add() << shown;
  // Lanes are never combined and never split: a build does all its arithmetic in one form.
  const char* other_multiply = two_lane() ? "mulsd" : "mulpd";
  const char* other_add = two_lane() ? "addsd" : "addpd";
  EXPECT_TRUE(with_mnemonic(hot.body, other_multiply).empty()) << other_multiply << shown;
  EXPECT_TRUE(with_mnemonic(hot.body, other_add).empty()) << other_add << shown;

  EXPECT_EQ(select(hot.body, is_array_load).size(), static_cast<std::size_t>(shape.loads))
      << "loads of the arrays" << shown;
  const instructions stores = select(hot.body, is_array_store);
  EXPECT_EQ(stores.size(), static_cast<std::size_t>(shape.stores)) << "stores of A" << shown;
  for (const auto& s : stores)
    EXPECT_TRUE(two_lane() ? is_aligned_vector_move(s) : sse_mnemonic(s) == "movsd")
        << "store of A not " << (two_lane() ? "an aligned 16-byte" : "an 8-byte scalar") << " store: " << s.line;

  const instructions widening = select(hot.body, is_widening);
  if (shape.widens)
    EXPECT_FALSE(widening.empty()) << "C is not widened inside the hot loop" << shown;
  else
    EXPECT_TRUE(widening.empty()) << "C widened inside the hot loop instead of before it:\n" << listing(widening)
                                  << shown;
}

// set_flush_to_zero first (not in the unoptimised build), then the single-thread declaration, then
// the set-up, then the opening statement.
TEST_P(BuildMachineCode, RunStartsWithTheModeThenTheDeclarationThenTheSetUp) {
  const instructions setup = region().before;
  // Keeps the calls to these three functions in listing order and ignores others. write_record is
  // matched by prefix because its demangled name goes on with the parameter types.
  const instructions calls = select(setup, [](const instruction& i) {
    const std::string& f = i.target_symbol;
    return is_call(i) && (f == "suite::set_flush_to_zero()" || f == "suite::declare_single_thread()" ||
                          f.starts_with("suite::write_record("));
  });
  std::vector<std::string> expected;
  if (GetParam().sets_mode) expected.push_back("suite::set_flush_to_zero()");
  expected.push_back("suite::declare_single_thread()");
  // The extra one is the opening statement. Stopping here keeps the indexing below in range: a
  // build that sets the mode needs three calls, the unoptimised one two.
  ASSERT_GE(calls.size(), expected.size() + 1) << listing(calls);
  for (std::size_t n = 0; n < expected.size(); ++n)
    EXPECT_EQ(calls[n].target_symbol, expected[n]) << listing(calls);
  const instruction& opening = calls[expected.size()];
  EXPECT_TRUE(opening.target_symbol.starts_with("suite::write_record(")) << listing(calls);

  // The last expected call is the single-thread declaration in either case: index 1 with the mode
  // call, index 0 without it.
  const std::uint64_t declared = calls[expected.size() - 1].address;
  for (const auto& l : innermost_loops(setup)) {
    // A conversion marks a loop as set-up, since the starting values are made from integers; loops
    // without one are passed over.
    if (select(l.body, [](const instruction& i) { return i.mnemonic.starts_with("cvt"); }).empty()) continue;
    // Order is judged by address, so the loop has to be laid out between the two calls.
    EXPECT_TRUE(l.first > declared && l.last < opening.address)
        << "set-up loop outside the declaration and the opening statement:\n" << listing(l.body);
  }
}

// The vectorised set-up: per column, A and B eight rows per step (two four-lane integer vectors,
// four two-lane conversions, eight aligned stores), then C sixteen rows per step (four conversions,
// four aligned stores). Every store to the arrays is an aligned 16-byte one.
TEST_P(VectorBuildMachineCode, VectorSetUpStepsEightRowsOfAAndBThenSixteenOfC) {
  int ab_loops = 0, c_loops = 0;
  for (const auto& l : innermost_loops(region().before)) {
    const std::size_t to_double = with_mnemonic(l.body, "cvtdq2pd").size();
    const std::size_t to_float = with_mnemonic(l.body, "cvtdq2ps").size();
    const instructions array_stores = select(l.body, is_array_store);
    const std::size_t stores = array_stores.size();
    for (const auto& s : array_stores)
      EXPECT_TRUE(stores_xmm(s) && is_aligned_vector_move(s)) << "not an aligned 16-byte store: " << s.line;
    if (to_double > 0) {
      ++ab_loops;
      EXPECT_EQ(to_double, 4u) << listing(l.body);
      EXPECT_EQ(stores, 8u) << listing(l.body);
    }
    if (to_float > 0) {
      ++c_loops;
      EXPECT_EQ(to_float, 4u) << listing(l.body);
      EXPECT_EQ(stores, 4u) << listing(l.body);
    }
  }
  EXPECT_EQ(ab_loops, 1);
  EXPECT_EQ(c_loops, 1);
}

TEST_P(BuildMachineCode, SetUpConvertsInTheLanesOfItsBuild) {
  const instructions setup = region().before;
  const auto has = [&](const char* m) { return !with_mnemonic(setup, m).empty(); };
  if (two_lane()) {
    EXPECT_TRUE(has("cvtdq2pd")) << "B not converted two lanes at a time:\n" << listing(setup);
    EXPECT_TRUE(has("cvtdq2ps")) << "C not converted four lanes at a time:\n" << listing(setup);
  } else {
    // Both scalar conversions have to be present, the one to double for B and the one to float for
    // C.
    EXPECT_TRUE(has("cvtsi2sd") && has("cvtsi2ss")) << "no scalar conversions in the set-up:\n" << listing(setup);
    const instructions packed = select(setup, [](const instruction& i) {
      return sse_mnemonic(i) == "cvtdq2pd" || sse_mnemonic(i) == "cvtdq2ps";
    });
    EXPECT_TRUE(packed.empty()) << "packed conversions in a scalar set-up:\n" << listing(packed);
  }
}

// The scalar set-up writes A, B and C of one element in the same step; the zeroing of A is not a
// fill of its own ahead of the loop.
TEST_P(ScalarBuildMachineCode, ScalarSetUpWritesABAndCInOneLoop) {
  const instructions setup = region().before;
  const instructions fills = select(setup, [](const instruction& i) {
    return i.mnemonic.starts_with("stos") || i.target_symbol.starts_with("memset");
  });
  EXPECT_TRUE(fills.empty()) << "A filled apart from B and C:\n" << listing(fills);
  // Stores to the arrays, not to the unoptimised build's loop counters in the frame.
  for (const auto& l : innermost_loops(setup)) {
    if (with_mnemonic(l.body, "cvtsi2sd").empty()) continue;
    EXPECT_EQ(select(l.body, is_array_store).size(), 3u) << "set-up loop:\n" << listing(l.body);
  }
}

std::vector<build_shape> builds_with(lanes product) {
  std::vector<build_shape> chosen;
  for (const build_shape& b : builds)
    if (b.product == product) chosen.push_back(b);
  return chosen;
}

const auto executable_name = [](const auto& info) { return test_name(info.param.executable); };
INSTANTIATE_TEST_SUITE_P(EveryBuild, BuildMachineCode, testing::ValuesIn(builds), executable_name);
INSTANTIATE_TEST_SUITE_P(ScalarBuilds, ScalarBuildMachineCode, testing::ValuesIn(builds_with(lanes::scalar)),
                         executable_name);
INSTANTIATE_TEST_SUITE_P(VectorBuilds, VectorBuildMachineCode, testing::ValuesIn(builds_with(lanes::two_lane)),
                         executable_name);

// ---------------------------------------------------------------------------------------------
// The exercise programs' gathers: groups of one aligned 16-byte store, or single elements.

struct exercise_shape {
  const char* executable;
  bool vector_groups;
};

const exercise_shape exercises[] = {{"tovrel_4_vec", true}, {"tovrel_4_org", false}};

void PrintTo(const exercise_shape& shape, std::ostream* os) { *os << shape.executable; }

// To the arrays: a spill of a vector register to the stack is no group.
bool is_16_byte_store(const instruction& i) {
  return is_array_store(i) && stores_xmm(i) &&
         (is_aligned_vector_move(i) || is_unaligned_vector_move(i) || i.mnemonic.starts_with("movnt") ||
          i.mnemonic.starts_with("vmovnt"));
}

class GatherMachineCode : public testing::TestWithParam<exercise_shape> {};

TEST_P(GatherMachineCode, GroupsAreAligned16ByteStoresOrSingleElements) {
  const exercise_shape& shape = GetParam();
  const instructions& code = program_code(shape.executable);

  const instructions wide = select(code, mentions_wide_vector_register);
  EXPECT_TRUE(wide.empty()) << "ymm/zmm registers:\n" << listing(wide);

  for (const char* gather : {"gather(int*)", "gather(double*)"}) {
    const std::string_view name = gather;
    const instructions body = functions_where(code, [&](std::string_view f) {
      return f == name || (f.ends_with(name) && f.substr(0, f.size() - name.size()).ends_with("::"));
    });
    if (body.empty()) {
      std::string names;
      for (const auto& f : function_names(code)) names += "  " + f + "\n";
      ADD_FAILURE() << "no function " << gather << " (not kept out of line?); functions:\n" << names;
      continue;
    }
    const instructions wide_stores = select(body, is_16_byte_store);
    if (shape.vector_groups) {
      const instructions groups = select(wide_stores, is_aligned_vector_move);
      const instructions unaligned = select(body, moves_arrays_unaligned);
      EXPECT_FALSE(groups.empty()) << gather << " stores no group with one aligned 16-byte store:\n"
                                   << listing(body);
      EXPECT_TRUE(unaligned.empty()) << gather << " moves its arrays unaligned:\n" << listing(unaligned);
    } else {
      EXPECT_TRUE(wide_stores.empty()) << gather << " stores 16 bytes at once instead of single elements:\n"
                                       << listing(wide_stores);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, GatherMachineCode, testing::ValuesIn(exercises),
                         [](const auto& info) { return test_name(info.param.executable); });

}  // namespace
