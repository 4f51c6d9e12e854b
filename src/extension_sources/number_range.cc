#include "extension_sources/number_range.h"

#include <climits>
#include <string>
#include <string_view>

#include "common/constants.h"
#include "common/messages.h"
#include "common/number_text.h"
#include "common/text.h"

namespace bulk_users {
namespace {

// The places left under MAX_EXTENSIONS, and whether the range's new numbers
// fit them. The scan ends at the first number past the free places, so even
// the largest count costs at most MAX_EXTENSIONS * 2 steps.
bool range_fits(std::string number, int passes, const existing_numbers& numbers, int free) {
  int new_numbers = 0;
  for (int pass = 0; pass < passes; ++pass, increment_number(number)) {
    if (!numbers.find_existing_number(number) && ++new_numbers > free) return false;
  }
  return true;
}

// True when a number of the range is longer than Asterisk keeps of a
// section name: the start, or the last number `steps` above it. A count
// below 2^31 adds at most one digit, and only to a number of nines and a
// few digits more.
bool reaches_past(const std::string& start, long long steps, std::size_t limit) {
  if (start.size() != limit || steps <= 0) return start.size() > limit;
  constexpr std::size_t TAIL = 18;  // digits that fit an unsigned 64-bit sum
  const std::size_t head = start.size() > TAIL ? start.size() - TAIL : 0;
  if (start.find_first_not_of('9') < head) return false;
  // At most 18 digits: each read fits, and a start that is no number
  // (never here) reads as reaching past.
  unsigned long long tail = 0;
  unsigned long long all_nines = 999999999999999999ull;
  if (!read_number(std::string_view(start).substr(head), tail) ||
      (head == 0 && !read_number(std::string(start.size(), '9'), all_nines))) {
    return true;
  }
  return tail + static_cast<unsigned long long>(steps) > all_nines;
}

bool all_digits(const std::string& text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// A line break in a value would start new settings or sections.
bool has_line_break(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

int read_count(const std::string& word) {
  std::size_t i = 0;
  while (i < word.size() && is_white_space(word[i])) ++i;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  long long value = 0;
  for (; i < word.size() && is_digit(word[i]); ++i) {
    value = value * 10 + (word[i] - '0');
    if (value > INT_MAX) return negative ? 0 : INT_MAX;
  }
  return negative ? 0 : static_cast<int>(value);
}

void increment_number(std::string& number) {
  for (std::size_t i = number.size(); i-- > 0;) {
    if (number[i] != '9') {
      ++number[i];
      return;
    }
    number[i] = '0';
  }
  number.insert(number.begin(), '1');
}

mode_outcome generate_number_range(const std::string& start, const std::string& count,
                                   const std::string& dial_rule,
                                   const std::optional<std::string>& password, mode_context& ctx) {
  if (!all_digits(start)) {
    ctx.log << START_NOT_DIGIT;
    return mode_outcome::stopped;
  }
  const std::string no_password;
  const std::string& given_password = password ? *password : no_password;
  if (has_line_break(dial_rule) || has_line_break(given_password)) {
    ctx.log << LINE_BREAK_IN_WORD;
    return mode_outcome::stopped;
  }
  if (start.size() > FIELD_WIDTH || dial_rule.size() > FIELD_WIDTH ||
      given_password.size() > FIELD_WIDTH) {
    write_message(ctx.log, WORD_TOO_LONG, FIELD_WIDTH);
    return mode_outcome::stopped;
  }
  const int passes = read_count(count);
  // An empty start number counts from 0.
  std::string number = start.empty() ? "0" : start;
  if (has_blank_around(given_password)) {
    write_message(ctx.log, SECRET_BLANK, number);
    return mode_outcome::stopped;
  }
  if (passes > 0 && reaches_past(number, passes - 1, MAX_SECTION_NAME)) {
    write_message(ctx.log, RANGE_TOO_LONG, MAX_SECTION_NAME);
    return mode_outcome::stopped;
  }
  const int free = MAX_EXTENSIONS - ctx.numbers.count();
  if (!range_fits(number, passes, ctx.numbers, free)) {
    write_message(ctx.log, RANGE_TOO_MANY, free, MAX_EXTENSIONS);
    return mode_outcome::stopped;
  }
  extension_record record;
  for (int pass = 0; pass < passes; ++pass, increment_number(number)) {
    if (ctx.numbers.find_existing_number(number)) {
      write_message(ctx.log, ALREADY_EXISTED, number);
      ctx.refused.push_back({0, number, REFUSAL_EXISTS});
      continue;
    }
    record.clear();
    record[FIELD_NUMBER] = number;
    record[FIELD_MAILBOX] = number;
    record[FIELD_DIAL_RULE] = dial_rule;
    record[FIELD_SECRET] = given_password;  // the writer draws one where it reads as empty
    add_extension(record, section_form::template_form, ctx);
  }
  return mode_outcome::completed;
}

namespace {

// Numbers as decimal text: leading zeros do not count.
bool is_above(std::string_view a, std::string_view b) {
  const auto significant = [](std::string_view n) {
    while (n.size() > 1 && n.front() == '0') n.remove_prefix(1);
    return n;
  };
  a = significant(a);
  b = significant(b);
  return a.size() != b.size() ? a.size() > b.size() : a > b;
}

bool is_number_word(std::string_view word) {
  return !word.empty() && word.size() <= MAX_SECTION_NAME && all_digits(std::string(word));
}

}  // namespace

namespace {

std::string_view significant(std::string_view n) {
  while (n.size() > 1 && n.front() == '0') n.remove_prefix(1);
  return n;
}

}  // namespace

std::string decimal_difference(std::string_view a, std::string_view b) {
  a = significant(a);
  b = significant(b);
  std::string result(a);
  int borrow = 0;
  for (std::size_t i = 0; i < result.size(); ++i) {
    const std::size_t at = result.size() - 1 - i;
    int digit = (result[at] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    borrow = digit < 0 ? 1 : 0;
    result[at] = static_cast<char>('0' + digit + borrow * 10);
  }
  return std::string(significant(result));
}

bool number_word::names(std::string_view number) const {
  if (!is_number_word(number) || is_above(first, number) || is_above(number, last)) return false;
  // Counting up keeps FIRST's width, and grows only past all nines.
  return number.size() == first.size() || (number.size() > first.size() && number.front() != '0');
}

std::string number_word::count() const {
  std::string difference = decimal_difference(last, first);
  // One more: the first is named too.
  for (std::size_t at = difference.size(); at-- > 0;) {
    if (difference[at] != '9') {
      ++difference[at];
      return difference;
    }
    difference[at] = '0';
  }
  return "1" + difference;
}

int number_words_of(const std::vector<std::string>& words, std::vector<number_word>& out,
                    std::ostream& log) {
  out.clear();
  for (const std::string& word : words) {
    const std::size_t dash = word.find('-');
    const std::string_view first = std::string_view(word).substr(0, dash);
    const std::string_view last =
        dash == std::string::npos ? first : std::string_view(word).substr(dash + 1);
    if (!is_number_word(first) || !is_number_word(last) || is_above(first, last)) {
      write_message(log, NOT_A_NUMBER_WORD, word);
      return -1;
    }
    out.push_back({word, std::string(first), std::string(last), dash != std::string::npos});
  }
  return 0;
}

}  // namespace bulk_users
