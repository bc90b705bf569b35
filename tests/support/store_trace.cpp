#include "store_trace.hpp"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testing_support {
namespace {

constexpr greg_t trap_flag = 0x100;  // EFLAGS.TF: a debug trap after the next instruction
constexpr std::size_t never = SIZE_MAX;

// The one trace that the signal handlers serve.
struct active_trace {
  char* region = nullptr;
  std::size_t pages = 0;
  std::size_t narrow_at = never;
  const std::vector<bool>* narrowed = nullptr;
  std::size_t* offsets = nullptr;
  std::size_t count = 0;
  std::size_t limit = 0;
  char* open_page = nullptr;     // between a store's fault and its step
  bool spanned = false;          // a store faulted twice: the trace stopped short
  std::size_t spanned_at = 0;    // where its second fault fell
  sigjmp_buf stop;
} trace;

void protect(char* first, std::size_t pages, int access) {
  if (::mprotect(first, pages * trace_page_bytes, access) != 0) std::abort();
}

void watch_pages(const std::vector<bool>* watched) {
  protect(trace.region, trace.pages, PROT_READ | PROT_WRITE);
  for (std::size_t p = 0; p < trace.pages; ++p)
    if (watched == nullptr || (*watched)[p]) protect(trace.region + p * trace_page_bytes, 1, PROT_READ);
}

void on_store(int, siginfo_t* info, void* context) {
  char* const address = static_cast<char*>(info->si_addr);
  if (info->si_code != SEGV_ACCERR || address < trace.region ||
      address >= trace.region + trace.pages * trace_page_bytes) {
    ::signal(SIGSEGV, SIG_DFL);  // a fault of its own: it happens again, and ends the process
    return;
  }
  const std::size_t offset = static_cast<std::size_t>(address - trace.region);
  // A second fault before the step: the store spans two watched pages. Opening the second page
  // would leave the first one writable and count the store twice, and at the limit write an offset
  // past the buffer (the step ends the trace there only once a store is made), so the trace ends
  // here instead.
  if (trace.open_page != nullptr) {
    trace.spanned = true;
    trace.spanned_at = offset;
    siglongjmp(trace.stop, 1);
  }
  trace.offsets[trace.count++] = offset;
  trace.open_page = trace.region + offset / trace_page_bytes * trace_page_bytes;
  protect(trace.open_page, 1, PROT_READ | PROT_WRITE);
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] |= trap_flag;
}

// The store has been made: close its page again.
void on_step(int, siginfo_t*, void* context) {
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] &= ~trap_flag;
  protect(trace.open_page, 1, PROT_READ);
  trace.open_page = nullptr;
  if (trace.count == trace.narrow_at) watch_pages(trace.narrowed);
  if (trace.count >= trace.limit) siglongjmp(trace.stop, 1);
}

}  // namespace

store_trace::store_trace(void* region, std::size_t bytes)
    : region_{static_cast<char*>(region)}, pages_{(bytes + trace_page_bytes - 1) / trace_page_bytes} {
  if (reinterpret_cast<std::uintptr_t>(region) % trace_page_bytes != 0)
    throw std::invalid_argument("store_trace: the region does not start on a page");
}

void store_trace::narrow_after(std::size_t stores, std::vector<bool> pages) {
  pages.resize(pages_);
  narrow_at_ = stores;
  narrowed_ = std::move(pages);
}

std::vector<std::size_t> store_trace::record(const std::function<void()>& body, std::size_t limit) {
  std::vector<std::size_t> offsets(limit);
  if (limit == 0) return offsets;
  trace.region = region_;
  trace.pages = pages_;
  trace.narrow_at = narrow_at_;
  trace.narrowed = &narrowed_;
  trace.offsets = offsets.data();
  trace.count = 0;
  trace.limit = limit;
  trace.open_page = nullptr;
  trace.spanned = false;

  struct sigaction store_action {}, step_action {}, old_store, old_step;
  store_action.sa_sigaction = on_store;
  store_action.sa_flags = SA_SIGINFO;
  step_action.sa_sigaction = on_step;
  step_action.sa_flags = SA_SIGINFO;
  ::sigaction(SIGSEGV, &store_action, &old_store);
  ::sigaction(SIGTRAP, &step_action, &old_step);

  watch_pages(narrow_at_ == 0 ? &narrowed_ : nullptr);
  if (sigsetjmp(trace.stop, 1) == 0) body();
  protect(region_, pages_, PROT_READ | PROT_WRITE);

  ::sigaction(SIGSEGV, &old_store, nullptr);
  ::sigaction(SIGTRAP, &old_step, nullptr);
  if (trace.spanned)
    throw std::runtime_error(
        "store_trace: a store faulted again before it was made (it spans two watched pages) (the second "
        "fault at byte " + std::to_string(trace.spanned_at) + " of the region, after " +
        std::to_string(trace.count) + " stores)");
  offsets.resize(trace.count);
  return offsets;
}

}  // namespace testing_support
