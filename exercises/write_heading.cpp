/*
 * Writes a text as one record through the output layer, with a one-column indent set by a constant
 * format.
 */
#include "write_heading.hpp"

#include "record_format.hpp"
#include "write_record.hpp"

namespace exercise {
namespace {

using namespace suite::format;
constexpr suite::record_format heading_format{TR(1), A};

}  // namespace

void write_heading(std::string_view text) { suite::write_record(heading_format, {text}); }

}  // namespace exercise
