/*
 * Turns what a request did into one JSON object on a single line, built whole in a string before
 * it goes to the output stream. Texts from the request pass through append_json_string, which
 * walks them from the front: ASCII bytes are escaped where needed, valid UTF-8 sequences are
 * copied whole, and other bytes are replaced. Key names are appended unescaped, so they must be
 * plain literals. The configuration texts are masked first and encoded afterwards.
 */
#include "run_control/request_summary.h"

#include "common/constants.h"
#include "config_output/secret_mask.h"

namespace bulk_users {
namespace {

// The length of the UTF-8 sequence at the start of `text`, 0 where none is.
std::size_t utf8_length(std::string_view text) {
  // The text must not be empty: its first byte is read before the size is checked.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned int least = 0;
  // Bytes 0x80 to 0xc1 and those above 0xf4 start no valid sequence: they are continuation bytes,
  // leads of overlong forms, or leads past U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  // Keeps the lead's payload bits. For length 3 the mask is 0x0f, so e2 82 ac gives 0x2, then
  // 0x82, then 0x20ac.
  unsigned int code = lead & (0x3fu >> (length - 1));
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(k) & 0x3fu);
  }
  const bool surrogate = code >= 0xd800 && code <= 0xdfff;
  // The least value rejects overlong forms: e0 80 af decodes to 0x2f, which is below 0x800.
  return code < least || code > 0x10ffff || surrogate ? 0 : length;
}

void append_escaped_byte(char c, std::string& out) {
  constexpr char HEX[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7f) {
    out += "\\u00";
    out += HEX[u >> 4];
    out += HEX[u & 0xf];
  } else {
    out += c;
  }
}

// Starts with a comma, so the object must already hold a member.
void append_string_list(std::string_view name, const std::vector<std::string>& items,
                        std::string& out) {
  out += ",\"";
  out += name;
  out += "\":[";
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) out += ',';
    append_json_string(items[k], out);
  }
  out += ']';
}

// A final newline adds no empty line, but an empty line inside is kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

void append_refusals(const refusal_list& refused, std::string& out) {
  out += ",\"refused\":[";
  for (std::size_t k = 0; k < refused.size(); ++k) {
    const refusal_note& note = refused[k];
    if (k > 0) out += ',';
    out += "{\"line\":" + std::to_string(note.line) + ",\"number\":";
    append_json_string(note.number, out);
    out += ",\"reason\":";
    append_json_string(note.reason, out);
    out += '}';
  }
  out += ']';
}

}  // namespace

void append_json_string(std::string_view text, std::string& out) {
  out += '"';
  while (!text.empty()) {
    if (static_cast<unsigned char>(text[0]) < 0x80) {
      append_escaped_byte(text[0], out);
      text.remove_prefix(1);
    } else if (const std::size_t length = utf8_length(text); length > 0) {
      out += text.substr(0, length);
      text.remove_prefix(length);
    } else {
      // Only one byte is skipped, so valid text right behind a broken sequence is kept.
      out += "\\ufffd";
      text.remove_prefix(1);
    }
  }
  out += '"';
}

void write_summary(const request_summary& summary, int status, std::string_view output,
                   std::ostream& out) {
  const int rc = status & 0xff;  // as the shell sees it: -1 is 255
  const bool failed = rc != EXIT_SUCCEEDED && !summary.nothing_to_do;
  std::string json = "{\"rc\":" + std::to_string(rc);
  json += summary.changed ? ",\"changed\":true" : ",\"changed\":false";
  json += failed ? ",\"failed\":true" : ",\"failed\":false";
  append_string_list("added", summary.added, json);
  append_string_list("removed", summary.removed, json);
  append_string_list("replaced", summary.replaced, json);
  append_string_list("unchanged", summary.unchanged, json);
  append_refusals(summary.refused, json);
  append_string_list("log", lines_of(summary.log), json);
  append_string_list("output", lines_of(output), json);
  json += ",\"before\":";
  append_json_string(masked_secrets(summary.before), json);
  json += ",\"after\":";
  append_json_string(masked_secrets(summary.after, summary.before), json);
  // Newlines inside strings are escaped, so this is the only raw one and it ends the object's
  // line.
  json += "}\n";
  out << json;
}

}  // namespace bulk_users
