#include "editing.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

namespace suite {
namespace {

// An unsigned integer wide enough for any double's integer part (below 2^1024) and for its
// fraction scaled by 10 (below 2^1078).
class big_unsigned {
 public:
  static constexpr int limb_count = 36;

  void assign(std::uint64_t v) {
    std::fill(std::begin(limb_), std::end(limb_), 0u);
    limb_[0] = static_cast<std::uint32_t>(v);
    limb_[1] = static_cast<std::uint32_t>(v >> 32);
  }

  void shift_left(int bits) {
    const int limbs = bits / 32, rest = bits % 32;
    for (int n = limb_count - 1; n >= 0; --n) {
      const int from = n - limbs;
      std::uint64_t v = from >= 0 ? std::uint64_t{limb_[from]} << rest : 0;
      if (from - 1 >= 0 && rest != 0) v |= limb_[from - 1] >> (32 - rest);
      limb_[n] = static_cast<std::uint32_t>(v);
    }
  }

  bool is_zero() const {
    return std::all_of(std::begin(limb_), std::end(limb_), [](std::uint32_t l) { return l == 0; });
  }

  void multiply_by_10() {
    std::uint64_t carry = 0;
    for (auto& l : limb_) {
      const std::uint64_t v = std::uint64_t{l} * 10 + carry;
      l = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
  }

  // Divides by 10 and returns the remainder.
  int divide_by_10() {
    std::uint64_t rest = 0;
    for (int n = limb_count - 1; n >= 0; --n) {
      const std::uint64_t v = (rest << 32) | limb_[n];
      limb_[n] = static_cast<std::uint32_t>(v / 10);
      rest = v % 10;
    }
    return static_cast<int>(rest);
  }

  bool bit(int n) const { return (limb_[n / 32] >> (n % 32)) & 1u; }
  void clear_bit(int n) { limb_[n / 32] &= ~(1u << (n % 32)); }

  // Removes and returns the four bits from bit n up (all bits above them are zero).
  int take_nibble(int n) {
    int v = 0;
    for (int b = 3; b >= 0; --b) {
      v = v * 2 + bit(n + b);
      clear_bit(n + b);
    }
    return v;
  }

 private:
  std::uint32_t limb_[limb_count] = {};
};

// The exact decimal digits of a finite, non-negative double: those of its integer part (none when
// it is 0), then those of its fraction, as many as are asked for.
class digit_source {
 public:
  explicit digit_source(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) |
                                   (biased != 0 ? std::uint64_t{1} << 52 : 0);
    const int exponent = (biased != 0 ? biased : 1) - 1075;  // x = mantissa * 2^exponent

    big_unsigned whole;
    if (exponent >= 0) {
      whole.assign(mantissa);
      whole.shift_left(exponent);
    } else {
      fraction_bits_ = -exponent;
      whole.assign(fraction_bits_ < 64 ? mantissa >> fraction_bits_ : 0);
      fraction_.assign(fraction_bits_ < 64 ? mantissa & ((std::uint64_t{1} << fraction_bits_) - 1)
                                           : mantissa);
    }
    char reversed[sizeof integer_digits_];
    while (!whole.is_zero()) reversed[integer_count_++] = static_cast<char>(whole.divide_by_10());
    std::reverse_copy(reversed, reversed + integer_count_, integer_digits_);
  }

  int integer_count() const { return integer_count_; }

  int next() {
    if (taken_ < integer_count_) return integer_digits_[taken_++];
    if (fraction_bits_ == 0) return 0;
    fraction_.multiply_by_10();
    return fraction_.take_nibble(fraction_bits_);
  }

  // Whether any digit not yet taken is non-zero.
  bool rest_nonzero() const {
    return std::any_of(integer_digits_ + std::min(taken_, integer_count_),
                       integer_digits_ + integer_count_, [](char d) { return d != 0; }) ||
           !fraction_.is_zero();
  }

 private:
  char integer_digits_[320] = {};
  int integer_count_ = 0;
  int taken_ = 0;
  big_unsigned fraction_;  // fraction = fraction_ / 2^fraction_bits_
  int fraction_bits_ = 0;
};

// Longest run of digits that a field can hold, with a digit of carry to spare.
constexpr int max_digits = 1100;

// Rounds the kept digits (values 0..9) by the digit after them and whether anything non-zero
// follows that: to nearest, an exact tie to the even last digit. Returns whether the digits
// overflowed (all nines rounded up); they then all read 0 and a leading 1 is owed.
bool round_digits(char* digits, int count, int next, bool sticky) {
  const bool odd = count > 0 && digits[count - 1] % 2 != 0;
  if (next < 5 || (next == 5 && !sticky && !odd)) return false;
  for (int n = count - 1; n >= 0; --n) {
    if (digits[n] != 9) {
      ++digits[n];
      return false;
    }
    digits[n] = 0;
  }
  return true;
}

void fill_asterisks(std::span<char> field) { std::fill(field.begin(), field.end(), '*'); }

// Right-justifies text in the field, or fills the field with asterisks when it does not fit.
void place(std::string_view text, std::span<char> field) {
  if (text.size() > field.size()) return fill_asterisks(field);
  const auto blanks = field.size() - text.size();
  std::fill_n(field.begin(), blanks, ' ');
  std::copy(text.begin(), text.end(), field.begin() + static_cast<std::ptrdiff_t>(blanks));
}

// NaN and the infinities, which have no digits. Returns false for a finite value.
bool place_non_finite(double value, std::span<char> field) {
  if (std::isnan(value)) {
    place("NaN", field);
    return true;
  }
  if (!std::isinf(value)) return false;
  const bool negative = value < 0;
  const std::size_t sign = negative ? 1 : 0;
  if (field.size() >= 8 + sign)
    place(negative ? "-Infinity" : "Infinity", field);
  else
    place(negative ? "-Inf" : "Inf", field);
  return true;
}

}  // namespace

void edit_integer(std::int64_t value, std::span<char> field) {
  char text[24];
  int length = 0;
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
  do {
    text[sizeof text - 1 - length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text[sizeof text - 1 - length++] = '-';
  place({text + sizeof text - length, static_cast<std::size_t>(length)}, field);
}

void edit_fixed(double value, int decimals, std::span<char> field) {
  if (place_non_finite(value, field)) return;
  const int width = static_cast<int>(field.size());
  const int sign = std::signbit(value) ? 1 : 0;
  digit_source source(std::fabs(value));
  int whole = source.integer_count();
  // Rounding only ever adds a digit, so a value that does not fit now never will.
  if (sign + whole + 1 + decimals > width) return fill_asterisks(field);

  char digits[max_digits + 1];
  const int kept = whole + decimals;
  for (int n = 0; n < kept; ++n) digits[n + 1] = static_cast<char>(source.next());
  const int next = source.next();
  char* first = digits + 1;
  if (round_digits(first, kept, next, source.rest_nonzero())) {
    *--first = 1;
    ++whole;
  }

  char text[max_digits + 4];
  int length = 0;
  if (sign) text[length++] = '-';
  // A leading 0 only where the field has a column for it.
  if (whole == 0 && sign + 2 + decimals <= width) text[length++] = '0';
  for (int n = 0; n < whole; ++n) text[length++] = static_cast<char>('0' + first[n]);
  text[length++] = '.';
  for (int n = 0; n < decimals; ++n) text[length++] = static_cast<char>('0' + first[whole + n]);
  place({text, static_cast<std::size_t>(length)}, field);
}

void edit_exponent(double value, int decimals, std::span<char> field) {
  if (place_non_finite(value, field)) return;
  const int width = static_cast<int>(field.size());
  const int sign = std::signbit(value) ? 1 : 0;
  if (sign + 1 + decimals + 4 > width) return fill_asterisks(field);

  char digits[max_digits];
  int exponent = 0;
  if (value == 0) {
    std::fill_n(digits, decimals, 0);
  } else {
    digit_source source(std::fabs(value));
    int first = source.next();
    if (source.integer_count() > 0) {
      exponent = source.integer_count();
    } else {
      while (first == 0) {
        --exponent;
        first = source.next();
      }
    }
    // The digits from the first non-zero one on, read as the fraction 0.d1d2...
    int kept = 0;
    int next = first;
    while (kept < decimals) {
      digits[kept++] = static_cast<char>(next);
      next = source.next();
    }
    if (round_digits(digits, decimals, next, source.rest_nonzero())) {
      if (decimals > 0) digits[0] = 1;
      ++exponent;
    }
  }

  char text[max_digits + 12];
  int length = 0;
  if (sign) text[length++] = '-';
  if (sign + 2 + decimals + 4 <= width) text[length++] = '0';
  text[length++] = '.';
  for (int n = 0; n < decimals; ++n) text[length++] = static_cast<char>('0' + digits[n]);
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude > 999) return fill_asterisks(field);
  if (magnitude <= 99) text[length++] = 'D';  // three exponent digits leave no room for the letter
  text[length++] = exponent < 0 ? '-' : '+';
  if (magnitude > 99) text[length++] = static_cast<char>('0' + magnitude / 100);
  text[length++] = static_cast<char>('0' + magnitude / 10 % 10);
  text[length++] = static_cast<char>('0' + magnitude % 10);
  place({text, static_cast<std::size_t>(length)}, field);
}

}  // namespace suite
