#pragma once
// Output statements: the values of one statement written to standard output under a
// record_format. Each record is built in memory and handed to standard output with one write the
// moment it is complete, so records appear in statement order and nothing is held back. A write
// that fails ends the run with a diagnostic on standard error and a non-zero exit status.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "record_format.hpp"

namespace suite {

// Longest record the layer builds; the suite's own records have at most 71 characters.
inline constexpr int max_record_length = 1024;

// One value of a statement, with its type. An array supplies its elements one by one.
class value {
 public:
  enum class type : unsigned char { text, int32, real32, real64, int32_array, real64_array };

  constexpr value(std::string_view text) : type_{type::text}, text_{text} {}
  constexpr value(const char* text) : value(std::string_view{text}) {}
  constexpr value(std::int32_t v) : type_{type::int32}, integer_{v} {}
  constexpr value(float v) : type_{type::real32}, real_{v} {}
  constexpr value(double v) : type_{type::real64}, real_{v} {}
  constexpr value(std::span<const std::int32_t> a) : type_{type::int32_array}, ints_{a} {}
  constexpr value(std::span<const double> a) : type_{type::real64_array}, reals_{a} {}
  template <std::size_t Count>
  constexpr value(const std::int32_t (&a)[Count]) : value(std::span<const std::int32_t>{a}) {}
  template <std::size_t Count>
  constexpr value(const double (&a)[Count]) : value(std::span<const double>{a}) {}

  constexpr type kind() const { return type_; }
  constexpr std::string_view text() const { return text_; }
  constexpr std::int32_t integer() const { return integer_; }
  constexpr double real() const { return real_; }  // a 4-byte real widened, which is exact
  constexpr std::span<const std::int32_t> ints() const { return ints_; }
  constexpr std::span<const double> reals() const { return reals_; }

 private:
  type type_;
  std::string_view text_{};
  std::int32_t integer_ = 0;
  double real_ = 0;
  std::span<const std::int32_t> ints_{};
  std::span<const double> reals_{};
};

// One output statement. When it returns, every record of the statement is on standard output.
void write_record(std::span<const format_item> format, std::span<const value> values);

inline void write_record(std::span<const format_item> format, std::initializer_list<value> values) {
  write_record(format, std::span<const value>{values.begin(), values.size()});
}

// The run has one thread: from now on statements take no lock. Until then they are serialised.
void declare_single_thread();

}  // namespace suite
