#pragma once
// Reads a built program's machine code as objdump shows it (AT&T syntax, demangled names) and
// answers questions about it: which instructions a function holds, which lie between two calls of
// a function, which loops are innermost, and what kind of operation an instruction is.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct instruction {
  std::uint64_t address = 0;
  std::string prefixes;                 // "rep", "cs", "lock", ... as written, blank-separated
  std::string mnemonic;                 // the operation itself: "stos" of "rep stos"
  std::string operands;                 // source first, destination last; objdump's comment dropped
  std::string function;                 // demangled name of the function that holds it
  std::optional<std::uint64_t> target;  // of a direct jump or call
  std::string target_symbol;            // of a direct jump or call, without its "+0x.." offset
  std::string line;                     // objdump's own line, for failure messages
  bool frame_pointer = false;           // its function sets %rbp from %rsp: %rbp addresses the frame

  // The operands split at the commas that separate them (not those inside parentheses).
  std::vector<std::string> operand_list() const;
};

using instructions = std::vector<instruction>;

// objdump -d -C --no-show-raw-insn -w on path; throws std::runtime_error if objdump fails.
instructions disassemble(const std::string& path);

// Parses that output. Lines that are neither function headings nor instructions are skipped.
instructions parse_objdump(std::string_view text);

// Every instruction of the functions whose name satisfies the predicate, in address order.
instructions functions_where(const instructions& program,
                             const std::function<bool(std::string_view)>& name_matches);
instructions function_named(const instructions& program, std::string_view name);
std::vector<std::string> function_names(const instructions& program);

// The function that calls `clock` exactly twice, split at those calls: what comes before the first
// call, and what lies strictly between the two. Throws std::runtime_error unless exactly one
// function calls `clock` and it does so exactly twice.
struct timed_region {
  std::string function;
  instructions before;   // from the function's entry up to the first call
  instructions between;  // after the first call, up to the second
  std::uint64_t second_call = 0;
};
timed_region find_timed_region(const instructions& program, std::string_view clock);

// A loop closed by a backward jump (conditional or not) whose target lies in the region: every
// instruction from the target up to and including the jump.
struct loop {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // the backward jump
  instructions body;
};
// The loops of the region that hold no other backward jump of the region in their span.
std::vector<loop> innermost_loops(const instructions& region);

// Direct jumps of the region whose target lies neither in it nor at `exit` (where it ends).
instructions jumps_leaving(const instructions& region, std::uint64_t exit);

bool is_jump(const instruction& insn);  // jmp, jcc, loop*
bool is_call(const instruction& insn);
bool is_packed_double_arithmetic(const instruction& insn);  // addpd, mulpd, ..., packed fused forms
bool is_fused_multiply_add(const instruction& insn);        // vfmadd*, vfmsub*, vfnmadd*, vfnmsub*
bool mentions_wide_vector_register(const instruction& insn);  // any %ymm or %zmm
bool is_unaligned_vector_move(const instruction& insn);     // movupd, movups, movdqu, lddqu
bool is_aligned_vector_move(const instruction& insn);       // movapd, movaps, movdqa
bool is_widening(const instruction& insn);                  // cvtss2sd, cvtps2pd
bool is_store(const instruction& insn);                     // writes its memory destination
bool stores_xmm(const instruction& insn);                   // a store of an %xmm register
bool is_memory_operand(std::string_view operand);

// A memory operand that may address the arrays. Not one of the function's own stack frame, based on
// %rsp, or on %rbp where the function keeps its frame pointer there: spills, reloads and the
// unoptimised build's variables lie in the frame, while optimised code may well address the arrays
// through %rbp as through any other register. Nor one relative to the instruction (%rip), which
// reaches no element that a loop indexes, or thread-local storage (%fs:, %gs:).
bool is_array_operand(const instruction& insn, std::string_view operand);
// The loads and stores of the arrays A, B and C in a product or a set-up.
bool is_array_store(const instruction& insn);  // writes its memory destination there
bool is_array_load(const instruction& insn);   // reads a memory source operand there

// The mnemonic without the "v" of its AVX encoding ("vmulpd" -> "mulpd"), so that a check on an
// operation also sees it in the other encoding.
std::string_view sse_mnemonic(const instruction& insn);

instructions select(const instructions& code, const std::function<bool(const instruction&)>& keep);
// The instructions whose sse_mnemonic is `mnemonic`.
instructions with_mnemonic(const instructions& code, std::string_view mnemonic);

// One objdump line per instruction, each ending in a line feed.
std::string listing(const instructions& code);

}  // namespace testing_support
