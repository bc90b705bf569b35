#include "write_record.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "editing.hpp"
#include "run_control.hpp"

namespace suite {
namespace {

std::mutex statement_lock;
std::atomic<bool> single_thread{false};

// Hands bytes to standard output, continuing after a short or interrupted write, so that a record
// is never silently cut.
void write_out(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail_run("write to standard output", errno);
    }
    if (written == 0) fail_run("write to standard output", EIO);
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

// The record being built. Columns passed over by TRn and not written hold blanks; the record ends
// at the last column that an item wrote.
class record {
 public:
  std::span<char> field(std::size_t width) {
    if (position_ + width > max_record_length)
      fail_run("record longer than the output layer's limit", EOVERFLOW);
    if (width == 0) return {};  // writes no column, so the columns skipped before it stay out
    std::fill(chars_ + length_, chars_ + std::max(length_, position_), ' ');
    const std::span<char> f{chars_ + position_, width};
    position_ += width;
    length_ = std::max(length_, position_);
    return f;
  }
  void put(std::string_view text) {
    const auto f = field(text.size());
    std::copy(text.begin(), text.end(), f.begin());
  }
  void skip(std::size_t columns) { position_ += columns; }
  void hand_over() {
    chars_[length_] = '\n';
    write_out(chars_, length_ + 1);
    length_ = position_ = 0;
  }

 private:
  char chars_[max_record_length + 1];
  std::size_t length_ = 0;
  std::size_t position_ = 0;
};

// The values of a statement one scalar at a time, arrays element by element.
class value_cursor {
 public:
  explicit value_cursor(std::span<const value> values) : values_{values} {}

  // The next value as a scalar, or nullptr when the statement has none left.
  const value* next() {
    while (index_ < values_.size()) {
      const value& v = values_[index_];
      if (v.kind() == value::type::int32_array) {
        if (element_ < v.ints().size()) return &(current_ = value{v.ints()[element_++]});
      } else if (v.kind() == value::type::real64_array) {
        if (element_ < v.reals().size()) return &(current_ = value{v.reals()[element_++]});
      } else {
        ++index_;
        return &v;
      }
      ++index_;
      element_ = 0;
    }
    return nullptr;
  }

 private:
  std::span<const value> values_;
  std::size_t index_ = 0;
  std::size_t element_ = 0;
  value current_{0};
};

bool is_real(const value& v) { return v.kind() == value::type::real32 || v.kind() == value::type::real64; }

// A value of the wrong type for its item is written as asterisks across the field; under A, which
// has no width of its own, it writes nothing.
void edit(const format_item& item, const value& v, record& out) {
  switch (item.kind) {
    case item_kind::integer: {
      const auto f = out.field(static_cast<std::size_t>(item.width));
      if (v.kind() == value::type::int32)
        edit_integer(v.integer(), f);
      else
        std::fill(f.begin(), f.end(), '*');
      return;
    }
    case item_kind::fixed:
    case item_kind::exponent: {
      const auto f = out.field(static_cast<std::size_t>(item.width));
      if (!is_real(v))
        std::fill(f.begin(), f.end(), '*');
      else if (item.kind == item_kind::fixed)
        edit_fixed(v.real(), item.decimals, f);
      else
        edit_exponent(v.real(), item.decimals, f);
      return;
    }
    case item_kind::text:
      if (v.kind() == value::type::text) out.put(v.text());
      return;
    default:
      return;
  }
}

void run_statement(std::span<const format_item> format, std::span<const value> values) {
  record out;
  value_cursor cursor{values};
  for (const format_item& item : format) {
    if (item.takes_value()) {
      for (int r = 0; r < item.repeat; ++r) {
        const value* v = cursor.next();
        if (v == nullptr) return out.hand_over();  // no value left: the statement ends here
        edit(item, *v, out);
      }
    } else if (item.kind == item_kind::skip) {
      out.skip(static_cast<std::size_t>(item.width));
    } else if (item.kind == item_kind::literal) {
      out.put(item.literal);
    } else if (item.kind == item_kind::end_record) {
      out.hand_over();
    }
  }
  out.hand_over();
}

}  // namespace

void write_record(std::span<const format_item> format, std::span<const value> values) {
  std::unique_lock guard{statement_lock, std::defer_lock};
  if (!single_thread.load(std::memory_order_relaxed)) guard.lock();
  run_statement(format, values);
}

void declare_single_thread() { single_thread.store(true, std::memory_order_relaxed); }

}  // namespace suite
