#pragma once
// The format items of one output statement, fixed when the program is built.
//
//   Iw     integer, right-justified in w columns, at least one digit
//   Fw.d   fixed point in w columns with d decimals
//   Dw.d   exponent form 0.ddd...D+ee in w columns with d digits after the point
//   A      text, as wide as the text
//   TRn    move n columns to the right
//   "..."  literal text
//   /      end of record
//   rX     data item X applied to r successive values (10I5)
//
// A format is written as a constant list, for example
//   constexpr record_format result_row{TR(1), A, F(10, 3), lit(" |"), I(6), TR(4), D(24, 15)};
// Nothing parses format text at run time.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace suite {

enum class item_kind : unsigned char { integer, fixed, exponent, text, skip, literal, end_record };

struct format_item {
  item_kind kind;
  int width = 0;     // w of Iw, Fw.d, Dw.d; n of TRn
  int decimals = 0;  // d of Fw.d, Dw.d
  int repeat = 1;    // r of rIw, rFw.d
  std::string_view literal{};

  constexpr bool takes_value() const {
    return kind == item_kind::integer || kind == item_kind::fixed || kind == item_kind::exponent ||
           kind == item_kind::text;
  }
};

template <std::size_t Count>
struct record_format {
  std::array<format_item, Count> items;

  template <class... Items>
  constexpr explicit(false) record_format(Items... list) : items{list...} {}

  constexpr operator std::span<const format_item>() const { return items; }
};

template <class... Items>
record_format(Items...) -> record_format<sizeof...(Items)>;

namespace format {

constexpr format_item I(int w) { return {item_kind::integer, w}; }
constexpr format_item F(int w, int d) { return {item_kind::fixed, w, d}; }
constexpr format_item D(int w, int d) { return {item_kind::exponent, w, d}; }
constexpr format_item TR(int n) { return {item_kind::skip, n}; }
constexpr format_item lit(std::string_view text) { return {item_kind::literal, 0, 0, 1, text}; }
constexpr format_item repeat(int r, format_item item) {
  item.repeat = r;
  return item;
}
inline constexpr format_item A{item_kind::text};
inline constexpr format_item slash{item_kind::end_record};

}  // namespace format
}  // namespace suite
