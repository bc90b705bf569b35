#pragma once
// Editing of one value into a field of fixed width. Every function fills the whole field: the value
// right-justified with blanks on the left, or asterisks across the field when it does not fit.
// Reals are edited from the exact value that they hold, rounded to nearest with exact ties going to
// the even digit; a 4-byte real is widened first, which is exact, so it edits as its own value.

#include <cstdint>
#include <span>

namespace suite {

void edit_integer(std::int64_t value, std::span<char> field);                 // Iw
void edit_fixed(double value, int decimals, std::span<char> field);           // Fw.d
void edit_exponent(double value, int decimals, std::span<char> field);        // Dw.d

}  // namespace suite
