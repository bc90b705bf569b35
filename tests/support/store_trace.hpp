#pragma once
// Records, in order, the stores that a piece of code makes to one region of memory. The region's
// pages are write-protected: each store faults, its address is noted, its page is opened for that
// one instruction (run under the trap flag) and closed again. Loads run freely. A store costs some
// ten microseconds, so a trace of more than a few hundred thousand stores watches fewer pages.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace testing_support {

inline constexpr std::size_t trace_page_bytes = 4096;

class store_trace {
 public:
  // The region must start on a page boundary; every page that holds a byte of it is watched.
  store_trace(void* region, std::size_t bytes);

  // Once `stores` stores have been recorded, watch only the pages (counted from the region's
  // first) for which `pages` holds true.
  void narrow_after(std::size_t stores, std::vector<bool> pages);

  // Runs body and returns the offsets from the region's start of the stores it made to watched
  // pages, in order. Ends body early, by a jump out of it, at the limit'th store. Throws
  // std::runtime_error, with every page writable again, where a store cannot be traced as one: it
  // spans two watched pages.
  std::vector<std::size_t> record(const std::function<void()>& body, std::size_t limit);

 private:
  char* region_;
  std::size_t pages_;
  std::size_t narrow_at_ = SIZE_MAX;  // never
  std::vector<bool> narrowed_;
};

}  // namespace testing_support
