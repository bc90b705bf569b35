#pragma once
// A heading of the exercise reports: one record of its own, one blank and then the text.

#include <string_view>

namespace exercise {

// Goes out through the output layer, so headings and rows keep statement order.
void write_heading(std::string_view text);

}  // namespace exercise
