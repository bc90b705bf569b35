#include "disassembly.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "process.hpp"

namespace testing_support {
namespace {

constexpr const char* objdump = "/usr/bin/objdump";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Callers test with this before std::stoull, which would throw on text such as "*%rax". An empty
// string fails, and so does a "0x" prefix, because of its x.
bool is_hex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Instruction prefixes that objdump writes before the operation.
bool is_prefix(std::string_view word) {
  static constexpr std::array<std::string_view, 22> prefixes{
      "rep",    "repz",   "repe",   "repnz", "repne",   "lock",     "cs",       "ds",
      "es",     "ss",     "fs",     "gs",    "data16",  "data32",   "addr16",   "addr32",
      "bnd",    "notrack", "rex",   "rex.W", "xacquire", "xrelease"};
  return std::find(prefixes.begin(), prefixes.end(), word) != prefixes.end();
}

// The mnemonic without the "v" of its AVX encoding, so that both encodings match one name.
std::string_view sse_name(std::string_view mnemonic) {
  // Names in "vf", such as vfmadd231pd, stay whole because the fused operations have no SSE form
  // to be matched with.
  if (mnemonic.size() > 1 && mnemonic[0] == 'v' && !starts_with(mnemonic, "vf")) return mnemonic.substr(1);
  return mnemonic;
}

template <std::size_t n>
bool one_of(std::string_view name, const std::array<std::string_view, n>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// "1431 <void f()+0x198>" -> 0x1431 and "void f()".
void read_direct_target(instruction& insn) {
  const std::string_view ops = insn.operands;
  const auto space = ops.find(' ');
  // With no blank, find gives npos and substr takes the whole operand text.
  const std::string_view address = ops.substr(0, space);
  if (!is_hex(address)) return;  // indirect: "*%rax", "*0x10(%rip)"
  insn.target = std::stoull(std::string(address), nullptr, 16);
  // The first '<' and the last '>' bound the symbol, so template brackets stay inside it: "1431
  // <void f<3>()+0x198>" gives "void f<3>()".
  const auto open = ops.find('<');
  const auto close = ops.rfind('>');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return;
  std::string_view symbol = ops.substr(open + 1, close - open - 1);
  const auto plus = symbol.rfind("+0x");
  // The suffix is cut only when hex digits alone follow the last "+0x". A call to the function's
  // first instruction has no suffix and keeps its symbol unchanged.
  if (plus != std::string_view::npos && is_hex(symbol.substr(plus + 3))) symbol = symbol.substr(0, plus);
  insn.target_symbol = symbol;
}

// Drops objdump's trailing "# <address> <symbol>" comment; symbols may not hold '#', but keep
// to the part outside angle brackets all the same.
std::string_view without_comment(std::string_view ops) {
  int depth = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i] == '<') ++depth;
    if (ops[i] == '>' && depth > 0) --depth;
    // "0x2ecb(%rip)        # 4010 <x>" becomes "0x2ecb(%rip)"; the trim removes the padding on
    // both sides.
    if (ops[i] == '#' && depth == 0) return trim(ops.substr(0, i));
  }
  return trim(ops);
}

}  // namespace

// Commas count as separators only at depth 0: "(%rdi,%rsi,4),%xmm1" gives "(%rdi,%rsi,4)" and
// "%xmm1". No comma follows the last operand, so it is added after the loop; empty operands give
// an empty list.
std::vector<std::string> instruction::operand_list() const {
  std::vector<std::string> list;
  std::string current;
  int depth = 0;
  for (const char c : operands) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      list.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) list.push_back(current);
  return list;
}

instructions parse_objdump(std::string_view text) {
  instructions code;
  std::string function;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;

    // Function heading: "0000000000001299 <void bench::run_benchmark<dravenkolt0>()>:"
    if (!line.empty() && line.back() == ':') {
      const auto open = line.find(" <");
      if (open != std::string_view::npos && is_hex(line.substr(0, open)) && line.size() >= open + 4 &&
          line[line.size() - 2] == '>') {
        function = line.substr(open + 2, line.size() - open - 4);
        continue;
      }
    }

    // Instruction: "    1440:\tcvtss2sd (%rdi,%rsi,4),%xmm1"
    const std::string_view body = trim(line);
    const auto colon = body.find(':');
    if (colon == std::string_view::npos || !is_hex(body.substr(0, colon))) continue;
    std::string_view rest = trim(body.substr(colon + 1));
    if (rest.empty() || rest == "...") continue;

    instruction insn;
    insn.address = std::stoull(std::string(body.substr(0, colon)), nullptr, 16);
    insn.function = function;
    insn.line = std::string(line);
    for (;;) {
      const auto space = rest.find_first_of(" \t");
      const std::string_view word = rest.substr(0, space);
      if (space != std::string_view::npos && is_prefix(word)) {
        if (!insn.prefixes.empty()) insn.prefixes += ' ';
        insn.prefixes += word;
        rest = trim(rest.substr(space));
        continue;
      }
      insn.mnemonic = word;
      insn.operands = space == std::string_view::npos ? std::string_view{} : without_comment(rest.substr(space));
      break;
    }
    if (is_jump(insn) || is_call(insn)) read_direct_target(insn);
    code.push_back(std::move(insn));
  }
  // A function's instructions stand together; mark all of them where one sets up the frame pointer.
  for (auto first = code.begin(); first != code.end();) {
    const auto last =
        std::find_if(first, code.end(), [&](const instruction& i) { return i.function != first->function; });
    const bool frame_pointer = std::any_of(first, last, [](const instruction& i) {
      return i.mnemonic == "mov" && i.operands == "%rsp,%rbp";
    });
    for (auto i = first; i != last; ++i) i->frame_pointer = frame_pointer;
    first = last;
  }
  return code;
}

instructions disassemble(const std::string& path) {
  // The parser depends on these options: without --no-show-raw-insn the first word after the
  // address would be a code byte, not the mnemonic, and without -C the names would be mangled.
  const run_result r = run_program(objdump, {"-d", "-C", "--no-show-raw-insn", "-w", path});
  if (!r.exited(0)) throw std::runtime_error(std::string(objdump) + " failed on " + path + ": " + r.err);
  instructions code = parse_objdump(r.out);
  // An empty list would satisfy a check that some instruction is absent, so it counts as a failure
  // here.
  if (code.empty()) throw std::runtime_error(std::string(objdump) + " showed no instructions in " + path);
  return code;
}

instructions functions_where(const instructions& program,
                             const std::function<bool(std::string_view)>& name_matches) {
  return select(program, [&](const instruction& insn) { return name_matches(insn.function); });
}

instructions function_named(const instructions& program, std::string_view name) {
  return functions_where(program, [&](std::string_view f) { return f == name; });
}

// Drops repeats only when they are adjacent: instructions of f, f, g, f give f, g, f.
std::vector<std::string> function_names(const instructions& program) {
  std::vector<std::string> names;
  for (const auto& insn : program)
    if (names.empty() || names.back() != insn.function) names.push_back(insn.function);
  return names;
}

timed_region find_timed_region(const instructions& program, std::string_view clock) {
  std::map<std::string, std::vector<std::size_t>> calls;  // function -> indices of its calls of clock
  for (std::size_t i = 0; i < program.size(); ++i) {
    const auto& insn = program[i];
    // A call into a shared library goes through a stub that objdump names with "@plt", so both
    // spellings count. Indirect calls have no symbol and are not counted.
    if (is_call(insn) && (insn.target_symbol == clock || insn.target_symbol == std::string(clock) + "@plt"))
      calls[insn.function].push_back(i);
  }
  std::ostringstream found;
  for (const auto& [function, at] : calls) found << "\n  " << function << ": " << at.size() << " call(s)";
  if (calls.size() != 1 || calls.begin()->second.size() != 2)
    throw std::runtime_error("expected one function calling " + std::string(clock) +
                             " exactly twice; found:" + (calls.empty() ? std::string(" none") : found.str()));

  const auto& [function, at] = *calls.begin();
  timed_region region;
  region.function = function;
  // The program may hold other functions ahead of this one, so the name decides what belongs to
  // before.
  for (std::size_t i = 0; i < at[0]; ++i)
    if (program[i].function == function) region.before.push_back(program[i]);
  // Both calls are left out: with calls at indices 40 and 90 the region is 41 to 89. Two adjacent
  // calls give an empty region.
  region.between.assign(program.begin() + static_cast<std::ptrdiff_t>(at[0]) + 1,
                        program.begin() + static_cast<std::ptrdiff_t>(at[1]));
  region.second_call = program[at[1]].address;
  return region;
}

// Finds each backward jump whose target lies in the region, then drops those whose span contains
// another such jump. With 0x40 jumping to 0x20 and 0x60 jumping to 0x10, the second span holds
// 0x40 and is dropped, while the first is kept. If two jumps go back to the same target, only the
// shorter span remains.
std::vector<loop> innermost_loops(const instructions& region) {
  std::vector<loop> loops;
  if (region.empty()) return loops;
  const std::uint64_t low = region.front().address;
  const auto closes_loop = [&](const instruction& insn) {
    // A jump to its own address counts as a loop of one instruction. Indirect jumps have no target
    // and are passed over.
    return is_jump(insn) && insn.target && *insn.target >= low && *insn.target <= insn.address;
  };
  for (const auto& jump : region) {
    if (!closes_loop(jump)) continue;
    const std::uint64_t first = *jump.target;
    const bool holds_another = std::any_of(region.begin(), region.end(), [&](const instruction& other) {
      return other.address != jump.address && other.address >= first && other.address <= jump.address &&
             closes_loop(other);
    });
    if (holds_another) continue;
    loop l{first, jump.address,
           select(region, [&](const instruction& i) { return i.address >= first && i.address <= jump.address; })};
    loops.push_back(std::move(l));
  }
  return loops;
}

// The exit address lies just past the region when it is the second clock call, so high alone would
// report a normal jump to it as leaving.
instructions jumps_leaving(const instructions& region, std::uint64_t exit) {
  if (region.empty()) return {};
  const std::uint64_t low = region.front().address;
  const std::uint64_t high = region.back().address;
  return select(region, [&](const instruction& insn) {
    return is_jump(insn) && insn.target && *insn.target != exit && (*insn.target < low || *insn.target > high);
  });
}

bool is_jump(const instruction& insn) {
  const std::string_view m = insn.mnemonic;
  return (m.size() >= 2 && m[0] == 'j') || starts_with(m, "loop");
}

bool is_call(const instruction& insn) { return starts_with(insn.mnemonic, "call"); }

// The fused forms keep their "v" and carry operand-order digits, so they are tested by prefix, and
// the "pd" ending separates vfmadd231pd from the scalar vfmadd231sd.
bool is_packed_double_arithmetic(const instruction& insn) {
  static constexpr std::array<std::string_view, 11> names{
      "addpd", "subpd", "mulpd", "divpd", "sqrtpd", "minpd", "maxpd", "addsubpd", "haddpd", "hsubpd", "dppd"};
  return one_of(sse_name(insn.mnemonic), names) ||
         (is_fused_multiply_add(insn) && insn.mnemonic.ends_with("pd"));
}

bool is_fused_multiply_add(const instruction& insn) {
  const std::string_view m = insn.mnemonic;
  return starts_with(m, "vfmadd") || starts_with(m, "vfmsub") || starts_with(m, "vfnmadd") ||
         starts_with(m, "vfnmsub");
}

bool mentions_wide_vector_register(const instruction& insn) {
  return insn.operands.find("%ymm") != std::string::npos || insn.operands.find("%zmm") != std::string::npos;
}

bool is_unaligned_vector_move(const instruction& insn) {
  static constexpr std::array<std::string_view, 8> names{"movupd",   "movups",    "movdqu",    "lddqu",
                                                         "movdqu8", "movdqu16", "movdqu32", "movdqu64"};
  return one_of(sse_name(insn.mnemonic), names);
}

bool is_aligned_vector_move(const instruction& insn) {
  static constexpr std::array<std::string_view, 5> names{"movapd", "movaps", "movdqa", "movdqa32", "movdqa64"};
  return one_of(sse_name(insn.mnemonic), names);
}

bool is_widening(const instruction& insn) {
  const std::string_view m = sse_name(insn.mnemonic);
  return m == "cvtss2sd" || m == "cvtps2pd";
}

bool is_memory_operand(std::string_view operand) {
  operand = trim(operand);
  if (operand.empty() || operand[0] == '$') return false;
  // The star marks an indirect jump or call; without it "*%rax" is judged as a register and
  // "*0x10(%rip)" as memory.
  if (operand[0] == '*') operand.remove_prefix(1);
  // Comes before the register test, because "%es:(%rdi)" starts with '%' and is still memory.
  if (operand.find('(') != std::string_view::npos) return true;
  if (operand[0] == '%') return operand.find(':') != std::string_view::npos;  // %fs:0x28
  return true;                                                                  // absolute address
}

// In AT&T order the destination is last, so a memory operand in that place means a store: "movapd
// %xmm0,(%rdi)" is one and "movapd (%rdi),%xmm0" is not. The operations that break this rule are
// ruled out first; cmpxchg is kept because it can write its memory operand.
bool is_store(const instruction& insn) {
  const std::string_view m = insn.mnemonic;
  // Operations whose last operand is memory that they only read (or an address they jump to).
  if ((starts_with(m, "cmp") && !starts_with(m, "cmpxchg")) || starts_with(m, "test") ||
      starts_with(m, "ptest") || starts_with(m, "ucomis") || starts_with(m, "comis") ||
      starts_with(m, "vucomis") || starts_with(m, "vcomis") || starts_with(m, "nop") ||
      starts_with(m, "prefetch") || starts_with(m, "push") || starts_with(m, "lea") ||
      starts_with(m, "clflush") || m == "bt" || m == "btl" || m == "btq" || m == "ldmxcsr" ||
      m == "vldmxcsr" || is_jump(insn) || is_call(insn))
    return false;
  const auto ops = insn.operand_list();
  if (ops.empty()) return false;
  // One-operand multiply and divide read their operand.
  if (ops.size() == 1 && (starts_with(m, "mul") || starts_with(m, "imul") || starts_with(m, "div") ||
                          starts_with(m, "idiv")))
    return false;
  return is_memory_operand(ops.back());
}

bool stores_xmm(const instruction& insn) {
  if (!is_store(insn)) return false;
  const auto ops = insn.operand_list();
  // is_store has already ruled out an empty list, so end() - 1 is valid. It leaves out the
  // destination and searches the sources.
  return std::any_of(ops.begin(), ops.end() - 1,
                     [](const std::string& op) { return starts_with(trim(op), "%xmm"); });
}

bool is_array_operand(const instruction& insn, std::string_view operand) {
  if (!is_memory_operand(operand)) return false;
  operand = trim(operand);
  if (starts_with(operand, "%fs:") || starts_with(operand, "%gs:")) return false;
  const auto open = operand.find('(');
  if (open == std::string_view::npos) return true;  // an absolute address
  const std::string_view base = trim(operand.substr(open + 1, operand.find_first_of(",)", open) - open - 1));
  return base != "%rsp" && base != "%rip" && !(base == "%rbp" && insn.frame_pointer);
}

bool is_array_store(const instruction& insn) {
  return is_store(insn) && is_array_operand(insn, insn.operand_list().back());
}

bool is_array_load(const instruction& insn) {
  if (starts_with(insn.mnemonic, "lea")) return false;  // forms an address, reads nothing
  const auto ops = insn.operand_list();
  return ops.size() >= 2 &&
         std::any_of(ops.begin(), ops.end() - 1, [&](const std::string& op) { return is_array_operand(insn, op); });
}

// Copies the matches and keeps their order, which the functions that read front() and back() as
// the lowest and highest address rely on.
instructions select(const instructions& code, const std::function<bool(const instruction&)>& keep) {
  instructions kept;
  std::copy_if(code.begin(), code.end(), std::back_inserter(kept), keep);
  return kept;
}

std::string_view sse_mnemonic(const instruction& insn) { return sse_name(insn.mnemonic); }

// Pass the name without its "v": "addpd" finds both addpd and vaddpd, while "vaddpd" finds
// nothing, as the instruction's side is always stripped.
instructions with_mnemonic(const instructions& code, std::string_view mnemonic) {
  return select(code, [&](const instruction& insn) { return sse_mnemonic(insn) == mnemonic; });
}

std::string listing(const instructions& code) {
  std::string text;
  for (const auto& insn : code) text += insn.line + "\n";
  return text;
}

}  // namespace testing_support
