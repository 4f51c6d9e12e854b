// Every text the tool writes to the run log, standard output or standard
// error, each once and whole. A value goes where its text holds "{}", or
// "{:W}" for one right-aligned in W columns (an upload line's number, as
// "Line %3d" wrote it); a limit it names (500, 255, 79, 33) is such a value,
// printed from its constant.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace bulk_users {

/// Never defined: a message whose braces make no place calls it, which
/// stops the build.
void a_brace_makes_no_place();

/// The places for values in a message's text.
consteval std::size_t places_in(std::string_view text) {
  // Counts by walking the text once, with each step of the loop standing on a character outside
  // any place. A text such as "{} numbers of {} are not configured." gives 2, and one without
  // braces gives 0. Values are counted in the order they stand, since a place has no name or index
  // of its own.
  std::size_t places = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '}' that ends a place is stepped over below, so one met here has no '{' before it. The
    // call cannot be evaluated at build time, which is what turns the bad text into a build error.
    // There is no way to write a brace as plain text; a message that must show one has to take it
    // in a value, which with_values copies without looking for places in it.
    if (text[i] == '}') a_brace_makes_no_place();
    if (text[i] != '{') continue;
    // For "{}" this is already the closing brace. For "{:3}" it is the colon, and the steps below
    // move it over the colon and the digits. It may equal text.size() when '{' is the last
    // character, which is why the length is tested before each look at the character.
    std::size_t close = i + 1;
    // The colon is optional and so are the digits after it, so "{:}" passes too and means the same
    // as "{}": with_values starts reading the width two characters after the '{' and stops at the
    // '}', which leaves nothing to read in either form and a width of 0.
    if (close < text.size() && text[close] == ':') {
      // Only decimal digits may follow the colon. with_values depends on it: it subtracts '0' from
      // each character there without a test of its own, so a sign, a fill character or a type
      // letter let through here would come out as a wrong width. An alignment other than to the
      // right has no spelling.
      ++close;
      while (close < text.size() && text[close] >= '0' && text[close] <= '9') ++close;
    }
    // Stops the build for "{" at the end of the text, "{x}" and "{:3x}" alike. It also gives
    // with_values its precondition: after each '{' there is a '}', so its search for one succeeds
    // and the width it reads ends where this scan ended. A change to the form of a place has to be
    // made in both functions.
    if (close >= text.size() || text[close] != '}') a_brace_makes_no_place();
    // Moves to the closing brace, and the loop's own ++i then goes past it. Without this step the
    // next rounds would walk through the place itself and take its '}' for a stray one, so even
    // "{}" would stop the build.
    i = close;
    // Counted only after the whole place has been read. In "Line {:3}:Extension NO.({}) is ..."
    // the first place closes four characters on from where it opens at most, the scan goes on
    // after it, and the second makes the count 2.
    ++places;
  }
  // The result becomes the template argument of the message, so the number of places is part of
  // its type. That is what lets message_text and write_message compare it with the number of
  // values while building, at no cost when the tool runs.
  return places;
}

/// A message a person reads, with `values` places for values.
template <std::size_t values>
struct message {
  // A view that owns nothing: the characters must outlive the message. For the messages of the
  // lists below they are string literals, which last as long as the program. The places are still
  // in it as written, so only a message with a count of 0 may be shown from here directly; the
  // others go through with_values first.
  std::string_view text;
  /// A message without values is its text.
  constexpr operator std::string_view() const  // NOLINT(google-explicit-constructor)
      requires(values == 0) {
    // Lets a message without places stand wherever a string_view is taken, also as a value of
    // another message: REASON_NO_PIN can fill the second place of NOT_CARRIED_TO_VOICEMAIL. The
    // constraint keeps this from a message that has places, whose braces would otherwise reach the
    // reader unfilled. A reason with places of its own, such as REASON_TOO_LONG, has to go through
    // message_text first.
    return text;
  }
};

// Needed although the message converts to a string_view: the library's operator for string_view is
// a template, and template deduction does not try such conversions. It takes message<0> only, so
// streaming a message that has places does not compile and the writer is led to write_message,
// which asks for the values.
inline std::ostream& operator<<(std::ostream& out, const message<0>& m) { return out << m.text; }

/// One value of a message: a text or a number.
class message_value {
 public:
  // Keeps a view, not a copy, so the characters must live until the message has been built. A
  // temporary passed to message_text or write_message does, because it lasts to the end of the
  // full expression that holds the call. A message_value kept in a variable for later needs a text
  // that lives at least as long.
  message_value(std::string_view text) : text_(text) {}    // NOLINT(google-explicit-constructor)
  // Takes a std::string in one conversion. It borrows the string's buffer just as the constructor
  // above borrows its view, so the string must be neither changed nor destroyed while the value is
  // in use.
  message_value(const std::string& text) : text_(text) {}  // NOLINT(google-explicit-constructor)
  // The length is found by looking for the terminating zero, so the pointer must not be null and
  // the text must be terminated. Anything after an embedded zero is left out; a text that may hold
  // one has to come as a string_view or a std::string.
  message_value(const char* text) : text_(text) {}         // NOLINT(google-explicit-constructor)
  // Takes the integer types without a cast at the call, so a std::size_t and an int can fill
  // places alike. bool and char are left out so that they fail to build: std::to_chars has no form
  // for bool, and it would write a char as its code, '7' as 55 where ASCII is used. A single
  // character has to be passed as a text.
  template <std::integral number>
  requires(!std::is_same_v<number, bool> && !std::is_same_v<number, char>)
      message_value(number n)  // NOLINT(google-explicit-constructor)
      : is_number_(true) {
    // std::to_chars writes plain decimal digits, with no grouping and no locale, and adds no
    // terminating zero, so the length has to be kept. It returns the end of what it wrote: for 500
    // the pointer stands three past the start, and size_ becomes 3. Its error code is not read,
    // which holds as long as the buffer has room for the longest number the constructor takes.
    size_ =
        static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, n).ptr - digits_);
  }
  // The view of a number is made anew on each call and points into this object, so it must not
  // outlive the object. Keeping such a view in text_ instead would break copies: the copied view
  // would still point at the digits of the object it came from.
  std::string_view text() const { return is_number_ ? std::string_view(digits_, size_) : text_; }

 private:
  // Borrowed from the caller for a text; stays empty for a number, whose characters are in
  // digits_.
  std::string_view text_;
  // Tells which of the two stores text() reads. It cannot be worked out from text_ being empty,
  // since an empty text is a value too and fills its place with nothing, or with blanks alone
  // where the place has a width.
  bool is_number_ = false;
  // Room for a 64-bit number: the longest, -9223372036854775808, takes 20 characters with its
  // sign. A wider integer type would need a larger array. The digits are not terminated on purpose
  // of anything, so they are read together with size_.
  char digits_[24] = {};
  // How many characters of digits_ are in use; it stays 0 for a text, where nothing reads it.
  std::size_t size_ = 0;
};

/// `text` with its places filled by `values` in order.
std::string with_values(std::string_view text, std::span<const message_value> values);

/// The message with its values, as a text to put in another message.
template <std::size_t places, typename... value_types>
std::string message_text(const message<places>& m, const value_types&... values) {
  // Without this check a wrong count would pass quietly, because with_values fills a place that
  // has no value with an empty text and ignores values left over. WOULD_CHANGE, for one, has two
  // places, so a call that gives the number and forgets the keys does not build.
  static_assert(sizeof...(value_types) == places, "a message takes a value for each place");
  // The choice has to be made while building. With no values the array in the other branch would
  // have no elements to take its size from, which is not valid C++; `if constexpr` drops that
  // branch for a message without places.
  if constexpr (places == 0) {
    return std::string(m.text);
  } else {
    // Turns values of different types into one array that with_values can walk, in the order of
    // the arguments. The elements may point into the caller's arguments, and the array itself ends
    // with this function; both are fine because the string returned holds its own copy of every
    // character.
    const message_value all[] = {message_value(values)...};
    // The array converts to a span that carries its length, which the check above has made equal
    // to the number of places. As an example, LONG_FIELD with 7, a field name and 79 begins "Line
    // 7:field ": the first place is three columns wide, so two blanks come before the 7.
    return with_values(m.text, all);
  }
}

/// Writes the message with its values.
template <std::size_t places, typename... value_types>
void write_message(std::ostream& out, const message<places>& m, const value_types&... values) {
  // A message without places needs no filling, so its text goes to the stream straight from the
  // literal, without a std::string being made for it.
  if constexpr (places == 0) {
    // The same check as in message_text, repeated because this branch does not call it. Without
    // it, values handed to a message that has no place for them would be dropped without a word.
    static_assert(sizeof...(value_types) == 0, "a message takes a value for each place");
    out << m.text;
  } else {
    // The whole text is built before the stream gets it, in one insertion. message_text also
    // checks the number of values here. The stream is neither flushed nor asked whether the write
    // succeeded, so a caller that depends on the text having arrived has to look at the stream's
    // state itself.
    out << message_text(m, values...);
  }
}

// The messages, each with its name: M(NAME, TEXT). A comment says where a
// message goes.
#define BULK_USERS_MESSAGES(M)                                                                     \
  /* The run report, the last line of the run log. */                                              \
  M(REPORT_SUCCESS, "Other extensions have been added successfully!\n")                            \
  M(REPORT_FAILURE, "USERS_CONFIG_FILE is not open,fail!\n")                                       \
  M(REPORT_NOTHING_ADDED, "No extensions have been added, please check it.\n")                     \
  /* Start-up. */                                                                                  \
  M(FILE_NOT_OPEN, "File: {} is not open ,fail.\n") /* stdout */                                   \
  M(SETTINGS_OPEN_FAILURE, "File: USER_CONFIG_GENERAL_FILE is not open ,fail,Exit.\n")             \
  M(NUMBER_LIST_FAILURE, "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n")                 \
  M(PBX_FULL,                                                                                      \
    "PBX have {} or more than extensions,fail to add extensions in PBX,Please check it.\n")        \
  M(ONLY_ROOT_RUNS, "Only root may run bulk_users.\n") /* stderr */                                \
  M(ADDED_REFUSED, "{} added, {} refused.\n")          /* stderr, at a terminal */                 \
  M(ADDED_REPLACED_REFUSED, "{} added, {} replaced, {} refused.\n")                                \
  M(UPLOAD_NAME_WITH_SLASH, "The upload must be a file name in {}.\n") /* stderr, at a terminal */ \
  M(LOCK_BUSY, "Another request is adding extensions, please try again later.\n")                  \
  M(LOCK_WAITING, "Waiting for another request to finish...\n") /* stderr, at a terminal */        \
  M(LOCK_FAILURE, "Cannot lock {} against other requests, please check it.\n")                     \
  M(UNREPAIRABLE,                                                                                  \
    "Cannot repair a section that an interrupted request left in {}, please check it.\n")          \
  /* Upload import. */                                                                             \
  M(UPLOAD_NOT_OPEN, "{} is not open,fail!\n")                                                     \
  M(UPLOAD_TOO_LARGE, "{} is larger than {} MiB, please check it.\n")                              \
  M(NOT_IN_ENCODING, "{} is not text in {}, please check it.\n")                                   \
  M(UNKNOWN_ENCODING, "Unknown encoding ({}): use a name iconv knows, as iconv -l lists them.\n")  \
  M(COMMENT_NOTICE, "Line {:3}: first char is # or ;\n") /* stdout */                              \
  M(WRONG_FIELD_COUNT,                                                                             \
    "Line {:3}:informations of extension have no {} data fileds, please check it.\n")              \
  M(QUOTE_HOLDS_LF, "Line {:3}:A quoted field holds a line break, please check it.\n")             \
  M(HEADER_COLUMN, "Line {:3}:Unknown or repeated column ({}) in the header, please check it.\n")  \
  M(FOREIGN_CHARACTERS,                                                                            \
    "Line {:3}:Characters that are neither UTF-8 nor Windows-1252, please check it.\n")            \
  M(NOT_DIGIT, "Line {:3}:Your extension number({}) is not digit, please check it.\n")             \
  M(NUMBER_TOO_LONG,                                                                               \
    "Line {:3}:Your extension number({}) is longer than {} characters, please check it.\n")        \
  M(EMPTY_NUMBER, "Line {:3}:Extension NO is empty, please check it.\n")                           \
  M(LONG_FIELD, "Line {:3}:field {} is longer than {} characters, please check it.\n")             \
  M(LINE_ALREADY_EXISTED, "Line {:3}:Extension NO.({}) is already existed, please check it.\n")    \
  M(CANNOT_REPLACE, "Line {:3}:Extension NO.({}) cannot be replaced: {}, please check it.\n")      \
  M(CONFIGURED_AS, "Line {:3}:Extension NO.({}) is configured as ({}), please check it.\n")        \
  M(HEADER_NO_DIALRULE, "Line {:3}:The header has no dialrule column, please check it.\n")         \
  M(NEW_WITHOUT_DIALRULE,                                                                          \
    "Line {:3}:Extension NO.({}) is new, and the header has no dialrule column, please check "     \
    "it.\n")                                                                                       \
  M(LINE_SECRET_BLANK,                                                                             \
    "Line {:3}:The secret of extension ({}) begins or ends with a blank, which Asterisk drops, "   \
    "please check it.\n")                                                                          \
  M(CONTROL_CHARACTER, "Line {:3}:The {} holds a control character, please check it.\n")           \
  M(BAD_VALUE, "Line {:3}:The {} of extension ({}) is not {}, please check it.\n")                 \
  M(LOOKS_BENT,                                                                                    \
    "Line {:3}:The {} of extension ({}) looks changed by a spreadsheet ({}), please check it.\n")  \
  M(REASON_LOST_ZEROS, "its leading zeros are gone")                                               \
  M(REASON_LOST_CHARACTERS, "characters it cannot hold came back as ?")                            \
  M(TOO_MANY_LINES,                                                                                \
    "More than {} of your upload file,the maximum of {} extensions in your pbx,please check it "   \
    "\n")                                                                                          \
  /* Both sources. */                                                                              \
  M(NO_MANAGER_LOGIN, /* the numbers, with commas between */                                       \
    "Extension NO.({}) gets no manager login: neither it nor users.conf's [general] names read "   \
    "and write rights.\n")                                                                         \
  /* Range generation. */                                                                          \
  M(PASSWORD_INPUT_FAILURE, "The password cannot be read from standard input, please check it.\n") \
  M(START_NOT_DIGIT, "Your extension number is not digit, please check it.\n")                     \
  M(LINE_BREAK_IN_WORD, "Your dail-rule or password has a line break, please check it.\n")         \
  M(WORD_TOO_LONG,                                                                                 \
    "Your extension number, dail-rule or password is longer than {} characters, please check "     \
    "it.\n")                                                                                       \
  M(SECRET_BLANK,                                                                                  \
    "The secret of extension ({}) begins or ends with a blank, which Asterisk drops, please "      \
    "check it.\n")                                                                                 \
  M(RANGE_TOO_LONG,                                                                                \
    "The extension numbers of this range would be longer than {} characters, please check it.\n")  \
  M(RANGE_TOO_MANY,                                                                                \
    "Only {} more extensions fit in your pbx (the maximum is {}), please check it.\n")             \
  M(ALREADY_EXISTED, "Extension NO.({}) is already existed, please check it.\n")                   \
  M(NO_RANDOM, "Cannot get random numbers for the password, please check it.\n")                   \
  /* The section writer, on standard output. */                                                    \
  M(CANNOT_OPEN_FOR_APPENDING, "cannot open {} file,please check.\n")                              \
  M(CANNOT_APPEND, "cannot write {} file,please check.\n")                                         \
  /* Undoing, removing and replacing what was added, in the run log. */                            \
  M(REMOVED, "{} extensions have been removed.\n")                                                 \
  M(REMOVED_ONE, "1 extension has been removed.\n")                                                \
  M(REPLACED, "{} extensions have been replaced.\n") /* a replace's last line */                   \
  M(REPLACED_ONE, "1 extension has been replaced.\n")                                              \
  M(NOTHING_TO_UNDO, "There is no request to undo.\n")                                             \
  M(CHANGED_SINCE_REQUEST,                                                                         \
    "The configuration has changed since the last request, nothing was undone.\n")                 \
  /* Why a rewrite failed, on the line before CANNOT_WRITE; else SYSTEM_WORDS. */                  \
  M(REWRITE_OTHER_LINK, "The configuration has another link.\n")                                   \
  M(REWRITE_APPEND_ONLY, "The configuration may only be appended to.\n")                           \
  M(REWRITE_IMMUTABLE, "The configuration is immutable.\n")                                        \
  M(SYSTEM_WORDS, "{}.\n") /* the system's own words for an error */                               \
  M(RESTORED, "The configuration is back as it was before the last request.\n") /* --undo */       \
  M(WOULD_RESTORE, "Would put the configuration back as it was before the last request.\n")        \
  M(CONFIG_CHANGED_MEANWHILE,                                                                      \
    "The configuration changed while it was rewritten, nothing was changed, please check it.\n")   \
  M(NOT_CONFIGURED, "Extension NO.({}) is not configured, please check it.\n")                     \
  M(CANNOT_REMOVE, "Extension NO.({}) cannot be removed: {}, please check it.\n")                  \
  M(REASON_INHERITED, "another section inherits from it")                                          \
  M(REASON_ADDED_TO, "another section adds to it")                                                 \
  M(REASON_IN_ANOTHER_FILE, "it is in another file")                                               \
  M(REASON_SETTING_BESIDE_MARKER, "a block comment opens or closes on one of its settings' lines") \
  M(REASON_HOLDS_INCLUDE, "it holds an #include")                                                  \
  M(REASON_SHARES_A_LINE, "a block comment ends on a header's line")                               \
  M(NOT_A_NUMBER_WORD,                                                                             \
    "The word ({}) is neither a number nor a range FIRST-LAST, please check it.\n")                \
  M(TOO_MANY_TO_REMOVE, "At most {} numbers can be removed at once, please check it.\n")           \
  M(ONE_NOT_CONFIGURED, "1 number of {} is not configured.\n")                                     \
  M(SOME_NOT_CONFIGURED, "{} numbers of {} are not configured.\n")                                 \
  /* --check, on standard output. */                                                               \
  M(WOULD_ADD, "Would add extension {}.\n")                                                        \
  M(WOULD_ADD_COUNT, "{} extensions would be added.\n")                                            \
  M(WOULD_ADD_ONE, "1 extension would be added.\n")                                                \
  M(WOULD_RELOAD, "Would ask Asterisk: {}.\n") /* a console command */                             \
  M(WOULD_REMOVE, "Would remove extension {}.\n")                                                  \
  M(WOULD_REMOVE_COUNT, "{} extensions would be removed.\n")                                       \
  M(WOULD_REMOVE_ONE, "1 extension would be removed.\n")                                           \
  M(WOULD_REPLACE, "Would replace extension {}.\n")                                                \
  M(WOULD_REPLACE_COUNT, "{} extensions would be replaced.\n")                                     \
  M(WOULD_REPLACE_ONE, "1 extension would be replaced.\n")                                         \
  M(WOULD_CHANGE, "Would change {} of extension {}.\n") /* the keys, then the number */            \
  M(UNCHANGED, "{} extensions are unchanged.\n")                                                   \
  M(UNCHANGED_ONE, "1 extension is unchanged.\n")                                                  \
  /* --reload, in the run log. */                                                                  \
  M(RELOADED, "Asterisk reloaded: {}.\n")                                                          \
  M(NOT_RELOADED, "Asterisk did not reload {}: {}, please check it.\n") /* the command, why */     \
  M(RELOAD_NO_ANSWER, "it did not answer in 10 seconds")                                           \
  M(RELOAD_NO_CONSOLE, "its console /usr/sbin/asterisk is not there")                              \
  M(RELOAD_EXIT_STATUS, "its console ended with status {}")                                        \
  /* Files that cannot be read, written or synced; the run log, or standard error. */              \
  M(CANNOT_READ, "Cannot read {}, please check it.\n")                                             \
  M(CANNOT_WRITE,                                                                                  \
    "Cannot write {}, please check it.\n") /* the configuration, a derived file, the journal */    \
  M(CANNOT_SYNC, "Cannot sync {}, please check it.\n") /* a change that may not last */            \
  /* --export, on standard error. */                                                               \
  M(ONLY_ROOT_EXPORTS, "Only root may export the extensions and their secrets.\n")                 \
  M(NOT_EXPORTED, "Section [{}] is not exported: {}\n") /* the number, the reason */               \
  /* The derived files: their comments, and the run log. */                                        \
  M(NOT_CARRIED_COMMENT, "\n; [{}] is not carried: {}\n")                                          \
  M(CARRIED_WITHOUT_QUOTES, "\n; [{}] is carried with '\"', '<' and '>' left out of its fullname") \
  M(NOT_CARRIED_TO_PJSIP, "Extension NO.({}) is not carried to PJSIP: {}.\n")                      \
  M(NOT_CARRIED_TO_VOICEMAIL, "Extension NO.({}) is not carried to voicemail: {}.\n")              \
  M(NOT_CARRIED_TO_MANAGER, "Extension NO.({}) is not carried to the manager: {}.\n")              \
  M(FULLNAME_COMMAS,                                                                               \
    "Extension NO.({}) is carried to voicemail with its fullname's commas as blanks.\n")           \
  M(ASTERISK_CANNOT_READ, "Asterisk cannot read {}: its group is {}, not {}, please check it.\n")  \
  M(WOULD_CARRY, "{} extensions would be carried to PJSIP.\n")                                     \
  M(WOULD_CARRY_ONE, "1 extension would be carried to PJSIP.\n")                                   \
  M(WOULD_CARRY_TO_VOICEMAIL, "{} extensions would be carried to voicemail.\n")                    \
  M(WOULD_CARRY_TO_VOICEMAIL_ONE, "1 extension would be carried to voicemail.\n")                  \
  M(WOULD_CARRY_TO_MANAGER, "{} extensions would be carried to the manager.\n")                    \
  M(WOULD_CARRY_TO_MANAGER_ONE, "1 extension would be carried to the manager.\n")                  \
  /* Why a section is not exported, carried, removed or replaced; --export, */                     \
  /* --export-pjsip and --remove in the manual name them. */                                       \
  M(REASON_NOT_A_NUMBER, "its name is not a number")                                               \
  M(REASON_IN_BLOCK_COMMENT, "it lies in a block comment")                                         \
  M(REASON_TEMPLATE, "it is a template")                                                           \
  M(REASON_MISSING_BASE, "it inherits {}, which no section before it defines")                     \
  M(REASON_UNKNOWN_KEY, "the line \"{}\" is not a known key")                                      \
  M(REASON_NOT_A_SETTING, "the line \"{}\" is not key = value")                                    \
  M(REASON_PLACE_NOT_A_SETTING, "line {} of {} is not key = value")                                \
  M(REASON_KEY_TWICE, "the key {} stands twice")                                                   \
  M(REASON_CONTEXT_PREFIX, "its context does not begin with {}")                                   \
  M(REASON_HOLDS_SEMICOLON, "its {} holds a \";\"")                                                \
  M(REASON_GUARD_QUOTE,                                                                            \
    "its {} begins with ' before =, +, -, @, TAB or CR, which an import takes off")                \
  M(REASON_TOO_LONG, "its {} is longer than {} characters")                                        \
  M(REASON_NOT_IN_FORM, "its {} is not {}") /* then the form Asterisk reads */                     \
  M(REASON_REPEATED_NUMBER, "its number repeats an earlier section's")                             \
  M(REASON_CID_NUMBER, "its cid_number is not its number")                                         \
  M(REASON_NO_CID_NUMBER, "it has no cid_number")                                                  \
  M(REASON_NO_CONTEXT, "it has no context")                                                        \
  M(REASON_PERMIT_WITHOUT_DENY, "it has a permit line without a deny line")                        \
  M(REASON_TRANSPORT, "its transport {} is not udp, tcp or tls")                                   \
  M(REASON_TRANSPORT_ON, "its transport on line {} of {} is not udp, tcp or tls")                  \
  M(REASON_NO_SECRET, "it has no secret")                                                          \
  M(REASON_NO_PIN, "it has no vmsecret and no secret")                                             \
  M(REASON_COMMA, "its {} holds a comma, which would end its mailbox field")                       \
  M(REASON_NO_RIGHTS, "it names no read or write rights")                                          \
  /* Each upload line's last column, on standard output: then the column. */                       \
  M(LAST_COLUMN_TRACE, "tmp0=")

// The usage texts of standard output, which the manual shows where it
// describes the options.
#define BULK_USERS_USAGE_TEXTS(M)                                                                \
  /* The plain request's usage, after too few or too many words: the version, */                 \
  /* then the program name twice. */                                                             \
  M(LEGACY_USAGE,                                                                                \
    "\n------------------------version {}----------------------------\nUsage 1:{}  inputfile \n" \
    "Usage 2 :{} Extensions-start-number numbers dail-rule  [ password ]\n"                      \
    "notice:[passowrd] is option( choice)\n"                                                     \
    "------------------------------------------------------------------------\n\n")              \
  M(VERSION_TEXT, "bulk_users {}\n") /* --version: the package version */                        \
  /* Each option's own usage line, with the program name. */                                     \
  M(USAGE_CHECK, "Usage: {} --check WORDS...\n")                                                 \
  M(USAGE_SUMMARY, "Usage: {} --summary [--check] WORDS...\n")                                   \
  M(USAGE_UNDO, "Usage: {} --undo\n")                                                            \
  M(USAGE_REMOVE, "Usage: {} --remove NUMBER...\n")                                              \
  M(USAGE_REPLACE, "Usage: {} --replace UPLOAD-NAME\n")                                          \
  M(USAGE_ENCODING, "Usage: {} --encoding NAME [--replace] UPLOAD-NAME\n")                       \
  M(USAGE_RELOAD, "Usage: {} --reload WORDS...\n")                                               \
  M(USAGE_EXPORT, "Usage: {} --export\n")                                                        \
  M(USAGE_EXPORT_PJSIP, "Usage: {} --export-pjsip\n")                                            \
  /* --help: the program name twice, the configuration's path, the upload */                     \
  /* directory, the fields of a line, the context's prefix, the cap and the */                   \
  /* run log's path; then OPTIONS_TEXT. */                                                       \
  M(HELP_TEXT,                                                                                   \
    "Usage: {} UPLOAD-NAME\n"                                                                    \
    "       {} START COUNT DIAL-RULE [PASSWORD]\n\n"                                             \
    "Adds SIP extensions to {}, one section each:\n"                                             \
    "from the upload {}UPLOAD-NAME, one extension a line in {} columns, or\n"                    \
    "COUNT numbers from START with the context {}DIAL-RULE and PASSWORD, or a\n"                 \
    "random password each. Numbers already configured are refused, the PBX holds\n"              \
    "{} extensions at most, and the run log {} ends with the\n"                                  \
    "result. Run it as root.\n\n")                                                               \
  M(OPTIONS_TEXT,                                                                                \
    "Options, as the first word only:\n"                                                         \
    "  --help                 show this text\n"                                                  \
    "  --version              show the package version\n"                                        \
    "  --check WORDS...       show what the request WORDS would do, changing nothing\n"          \
    "  --summary [--check] WORDS...\n"                                                           \
    "                         run the request WORDS (or check it), then write what it\n"         \
    "                         did on standard output as one JSON object\n"                       \
    "  --export               write the configured extensions as an upload file\n"               \
    "  --export-pjsip         write the SIP extensions as pjsip_wizard.conf sections\n"          \
    "  --undo                 remove what the last request added, if nothing changed since\n"    \
    "  --remove NUMBER...     remove extensions: numbers, or ranges FIRST-LAST\n"                \
    "  --replace UPLOAD-NAME  import the upload, rewriting extensions already configured\n"      \
    "  --encoding NAME [--replace] UPLOAD-NAME\n"                                                \
    "                         read the upload in the code page NAME (as iconv names it)\n"       \
    "  --reload WORDS...      run the request WORDS, then ask Asterisk to reload what it\n"      \
    "                         changed\n")

// Makes one constant from a list entry, with the count of its places as part of its type:
// FILE_NOT_OPEN becomes a message<1>, REASON_PLACE_NOT_A_SETTING a message<2>. The words are used
// twice, once to count and once to store. Literals split over several lines are joined into one,
// but a comma between them would make a third macro argument and fail. Being inline, each constant
// is one object shared by all the sources that include it.
#define BULK_USERS_DEFINE_TEXT(name, words) inline constexpr message<places_in(words)> name{words};
// A text with a brace out of place stops the build here, where the list is expanded, not at the
// entry itself. Both lists put their names into the same namespace, so a name may stand only once
// across the two. The lists are expanded again for the arrays below, so a new entry reaches its
// constant and its array together, in the list's order.
BULK_USERS_MESSAGES(BULK_USERS_DEFINE_TEXT)
BULK_USERS_USAGE_TEXTS(BULK_USERS_DEFINE_TEXT)
#undef BULK_USERS_DEFINE_TEXT

#define BULK_USERS_LIST_TEXT(name, words) name.text,
/// Every message, made from the list above; the manual's DIAGNOSTICS must
/// show each whole.
inline constexpr std::string_view ALL_MESSAGES[] = {BULK_USERS_MESSAGES(BULK_USERS_LIST_TEXT)};
/// Every usage text; the manual must show each line of each.
inline constexpr std::string_view ALL_USAGE_TEXTS[] = {
    BULK_USERS_USAGE_TEXTS(BULK_USERS_LIST_TEXT)};
#undef BULK_USERS_LIST_TEXT

/// Writes `count` with its message for one ("1 extension ...") or `many`.
inline void write_count(std::size_t count, const message<0>& one, const message<1>& many,
                        std::ostream& out) {
  // Only exactly 1 takes the singular; 0 goes with the plural, as in "0 extensions have been
  // removed." The two parameter types differ in their number of places, so a call that swaps the
  // two messages does not build.
  if (count == 1) {
    // The singular has its "1" written in the text, as REMOVED_ONE does, so the count is not
    // passed on.
    write_message(out, one);
  } else {
    // The count fills the plural's single place: 12 with REMOVED gives "12 extensions have been
    // removed." A plural message with a second place, such as SOME_NOT_CONFIGURED, does not fit
    // this function and has to be written with write_message directly.
    write_message(out, many, count);
  }
}

}  // namespace bulk_users
