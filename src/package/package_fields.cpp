#include "package/package_fields.h"

#include "package/package_body.h"

namespace marrowfin::package {
using text::Text;

Text QuotedField(std::string_view value, bool quotesDoubled) {
  Text inner;
  inner.reserve(value.size() + 8);
  // By characters, as the package body finds the markers when it turns them into quotes: a
  // character whose second byte is a bar (東, 億, 縷) followed by "*|" holds no marker.
  for (std::size_t at = 0; at < value.size();) {
    if (value.substr(at, kFieldMarker.size()) == kFieldMarker) {
      inner += "\"\"";
      at += kFieldMarker.size();
    } else if (value[at] == '"') {
      std::size_t run = 0;
      while (at + run < value.size() && value[at + run] == '"') ++run;
      // A run of quotes that arrives doubled stays as it is; one of odd length (a quote that
      // came into the text some other way) gets the quote it lacks.
      inner.append(quotesDoubled ? run + run % 2 : 2 * run, '"');
      at += run;
    } else {
      // A first byte before a byte that no character ends in (a quote among them) stands alone:
      // a reader of the file takes that byte for itself.
      const bool pair = text::CharacterLength(value, at) == 2 &&
                        static_cast<unsigned char>(value[at + 1]) >= 0x40;
      const std::size_t length = pair ? 2 : 1;
      inner.append(value.substr(at, length));
      at += length;
    }
  }
  Text field(kFieldMarker);
  field += inner;
  // A value ending in "|" or "|*", or in half a character, would take part of the closing marker
  // as its own: a plain quote closes it instead.
  const bool plainClose =
      !text::WholeCharacters(inner) || inner.ends_with('|') || inner.ends_with("|*");
  field += plainClose ? std::string_view("\"") : kFieldMarker;
  return field;
}

Text PlainField(std::string_view value, char separator) {
  const bool safe =
      value.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string_view::npos &&
      value.find(kFieldMarker) == std::string_view::npos;
  return safe ? Text(value) : QuotedField(value);
}

Text SelfQuotedField(std::string_view value) {
  if (value.empty()) return {};
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return QuotedField(value);
  const std::string_view inner = value.substr(1, value.size() - 2);
  const bool safe = inner.find('"') == std::string_view::npos &&
                    inner.find(kFieldMarker) == std::string_view::npos;
  return safe ? Text(value) : QuotedField(inner);
}

Text MarkerEnclosed(std::string_view value) {
  Text out(kFieldMarker);
  out += value;
  out += kFieldMarker;
  return out;
}

}  // namespace marrowfin::package
