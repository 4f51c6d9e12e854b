/*
 * Builds a message by eating its text from the front: words before a brace are copied, the next
 * value follows, padded on the left to W, and the rest closes it. Braces must already match, as
 * places_in makes sure.
 */
#include "common/messages.h"

namespace bulk_users {

std::string with_values(std::string_view text, std::span<const message_value> values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{')) {
    out.append(text.substr(0, open));
    const std::size_t close = text.find('}', open);
    std::size_t width = 0;
    for (std::size_t i = open + 2; i < close; ++i) {
      width = width * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    const std::string_view value = next < values.size() ? values[next++].text() : "";
    if (value.size() < width) out.append(width - value.size(), ' ');
    out.append(value);
    text.remove_prefix(close + 1);
  }
  out.append(text);
  return out;
}

}  // namespace bulk_users
