// Every text the tool writes to the run log, standard output or standard
// error, each once. A text with a value in it is split around the value:
// its _BEFORE part, the value, its _AFTER part; a limit it names (500, 255,
// 79, 33) is such a value, printed from its constant.
#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

namespace bulk_users {

// The run report, the last line of the run log.
inline constexpr std::string_view REPORT_SUCCESS =
    "Other extensions have been added successfully!\n";
inline constexpr std::string_view REPORT_FAILURE = "USERS_CONFIG_FILE is not open,fail!\n";
inline constexpr std::string_view REPORT_NOTHING_ADDED =
    "No extensions have been added, please check it.\n";

// Start-up.
inline constexpr std::string_view FILE_NOT_OPEN_BEFORE = "File: ";  // stdout
inline constexpr std::string_view FILE_NOT_OPEN_AFTER = " is not open ,fail.\n";
inline constexpr std::string_view SETTINGS_OPEN_FAILURE =
    "File: USER_CONFIG_GENERAL_FILE is not open ,fail,Exit.\n";
inline constexpr std::string_view NUMBER_LIST_FAILURE =
    "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n";
inline constexpr std::string_view PBX_FULL_BEFORE = "PBX have ";  // then MAX_EXTENSIONS
inline constexpr std::string_view PBX_FULL_AFTER =
    " or more than extensions,fail to add extensions in PBX,Please check it.\n";
inline constexpr std::string_view ONLY_ROOT_RUNS = "Only root may run bulk_users.\n";  // stderr
inline constexpr std::string_view ADDED_AFTER = " added, ";  // stderr, at a terminal
inline constexpr std::string_view REFUSED_AFTER = " refused.\n";
inline constexpr std::string_view UPLOAD_NAME_WITH_SLASH =
    "The upload must be a file name in /tmp.\n";  // stderr, at a terminal
inline constexpr std::string_view LOCK_BUSY =
    "Another request is adding extensions, please try again later.\n";
inline constexpr std::string_view LOCK_WAITING =
    "Waiting for another request to finish...\n";  // stderr, at a terminal
inline constexpr std::string_view LOCK_FAILURE_BEFORE = "Cannot lock ";
inline constexpr std::string_view LOCK_FAILURE_AFTER =
    " against other requests, please check it.\n";
inline constexpr std::string_view UNREPAIRABLE_BEFORE =
    "Cannot repair a section that an interrupted request left in ";
inline constexpr std::string_view CHECK_IT_AFTER =
    ", please check it.\n";  // after a path or a reason

// Upload import; line messages begin "Line %3d".
inline constexpr std::string_view UPLOAD_NOT_OPEN_AFTER = " is not open,fail!\n";
inline constexpr std::string_view UPLOAD_TOO_LARGE_MIDDLE = " is larger than ";  // then the MiB
inline constexpr std::string_view UPLOAD_TOO_LARGE_AFTER = " MiB, please check it.\n";
inline constexpr std::string_view COMMENT_NOTICE_AFTER = ": first char is # or ;\n";  // stdout
inline constexpr std::string_view WRONG_FIELD_COUNT_BEFORE = ":informations of extension have no ";
inline constexpr std::string_view WRONG_FIELD_COUNT_AFTER = " data fileds, please check it.\n";
inline constexpr std::string_view QUOTE_HOLDS_LF_AFTER =
    ":A quoted field holds a line break, please check it.\n";
inline constexpr std::string_view HEADER_COLUMN_BEFORE = ":Unknown or repeated column (";
inline constexpr std::string_view HEADER_COLUMN_AFTER = ") in the header, please check it.\n";
inline constexpr std::string_view FOREIGN_CHARACTERS_AFTER =
    ":Characters that are neither UTF-8 nor Windows-1252, please check it.\n";
inline constexpr std::string_view NOT_DIGIT_BEFORE = ":Your extension number(";
inline constexpr std::string_view NOT_DIGIT_AFTER = ") is not digit, please check it.\n";
inline constexpr std::string_view NUMBER_TOO_LONG_MIDDLE =
    ") is longer than ";  // then CHARACTERS_AFTER
inline constexpr std::string_view EMPTY_NUMBER_AFTER = ":Extension NO is empty, please check it.\n";
inline constexpr std::string_view LONG_FIELD_BEFORE = ":field ";
inline constexpr std::string_view LONG_FIELD_MIDDLE = " is longer than ";  // then CHARACTERS_AFTER
inline constexpr std::string_view EXTENSION_BEFORE = "Extension NO.(";     // then the number
inline constexpr std::string_view ALREADY_EXISTED_AFTER =
    ") is already existed, please check it.\n";
inline constexpr std::string_view TOO_MANY_LINES_BEFORE = "More than ";
inline constexpr std::string_view TOO_MANY_LINES_MIDDLE = " of your upload file,the maximum of ";
inline constexpr std::string_view TOO_MANY_LINES_AFTER =
    " extensions in your pbx,please check it \n";

// Range generation.
inline constexpr std::string_view START_NOT_DIGIT =
    "Your extension number is not digit, please check it.\n";
inline constexpr std::string_view LINE_BREAK_IN_WORD =
    "Your dail-rule or password has a line break, please check it.\n";
inline constexpr std::string_view WORD_TOO_LONG_BEFORE =
    "Your extension number, dail-rule or password is longer than ";  // then FIELD_WIDTH
inline constexpr std::string_view RANGE_TOO_LONG_BEFORE =
    "The extension numbers of this range would be longer than ";  // then MAX_SECTION_NAME
inline constexpr std::string_view CHARACTERS_AFTER = " characters, please check it.\n";
inline constexpr std::string_view RANGE_TOO_MANY_BEFORE = "Only ";
inline constexpr std::string_view RANGE_TOO_MANY_MIDDLE =
    " more extensions fit in your pbx (the maximum is ";
inline constexpr std::string_view RANGE_TOO_MANY_AFTER = "), please check it.\n";
inline constexpr std::string_view NO_RANDOM =
    "Cannot get random numbers for the password, please check it.\n";

// The section writer, on standard output.
inline constexpr std::string_view CANNOT_OPEN_BEFORE = "cannot open ";
inline constexpr std::string_view CANNOT_WRITE_BEFORE = "cannot write ";
inline constexpr std::string_view CANNOT_OPEN_OR_WRITE_AFTER = " file,please check.\n";

// Undoing, removing and replacing what was added, in the run log.
inline constexpr std::string_view REMOVED_AFTER = " extensions have been removed.\n";
inline constexpr std::string_view REMOVED_ONE = "1 extension has been removed.\n";
inline constexpr std::string_view NOTHING_TO_UNDO = "There is no request to undo.\n";
inline constexpr std::string_view CANNOT_REWRITE_CONFIG =
    "Cannot write /etc/asterisk/users_extension.conf, please check it.\n";
inline constexpr std::string_view CHANGED_SINCE_REQUEST =
    "The configuration has changed since the last request, nothing was undone.\n";
// Why a rewrite failed, on the line before CANNOT_REWRITE_CONFIG; else the
// system's own words for the error, then SYSTEM_CAUSE_AFTER.
inline constexpr std::string_view REWRITE_OTHER_LINK = "The configuration has another link.\n";
inline constexpr std::string_view REWRITE_APPEND_ONLY =
    "The configuration may only be appended to.\n";
inline constexpr std::string_view SYSTEM_CAUSE_AFTER = ".\n";
inline constexpr std::string_view CONFIG_CHANGED_MEANWHILE =
    "The configuration changed while it was rewritten, nothing was changed, please check it.\n";
inline constexpr std::string_view NOT_CONFIGURED_AFTER = ") is not configured, please check it.\n";
inline constexpr std::string_view CANNOT_REMOVE_MIDDLE = ") cannot be removed: ";
inline constexpr std::string_view REASON_INHERITED = "another section inherits from it";
inline constexpr std::string_view REASON_ADDED_TO = "another section adds to it";
inline constexpr std::string_view REASON_IN_ANOTHER_FILE = "it is in another file";
inline constexpr std::string_view REASON_HOLDS_INCLUDE = "it holds an #include";
inline constexpr std::string_view REASON_SHARES_A_LINE = "a block comment ends on a header's line";
inline constexpr std::string_view NOT_A_NUMBER_WORD_BEFORE = "The word (";
inline constexpr std::string_view NOT_A_NUMBER_WORD_AFTER =
    ") is neither a number nor a range FIRST-LAST, please check it.\n";
inline constexpr std::string_view TOO_MANY_TO_REMOVE_BEFORE = "At most ";  // then MAX_EXTENSIONS
inline constexpr std::string_view TOO_MANY_TO_REMOVE_AFTER =
    " numbers can be removed at once, please check it.\n";

// --check, on standard output.
inline constexpr std::string_view WOULD_ADD_BEFORE = "Would add extension ";
inline constexpr std::string_view WOULD_ADD_AFTER = ".\n";
inline constexpr std::string_view WOULD_ADD_COUNT_AFTER = " extensions would be added.\n";
inline constexpr std::string_view WOULD_ADD_ONE = "1 extension would be added.\n";
inline constexpr std::string_view WOULD_REMOVE_BEFORE = "Would remove extension ";
inline constexpr std::string_view WOULD_REPLACE_BEFORE = "Would replace extension ";
inline constexpr std::string_view WOULD_REMOVE_COUNT_AFTER = " extensions would be removed.\n";
inline constexpr std::string_view WOULD_REMOVE_ONE = "1 extension would be removed.\n";
inline constexpr std::string_view WOULD_REPLACE_COUNT_AFTER = " extensions would be replaced.\n";
inline constexpr std::string_view WOULD_REPLACE_ONE = "1 extension would be replaced.\n";

// --export, on standard error.
inline constexpr std::string_view NOT_EXPORTED_BEFORE = "Section [";
inline constexpr std::string_view NOT_EXPORTED_MIDDLE = "] is not exported: ";
inline constexpr std::string_view CANNOT_READ_BEFORE = "Cannot read ";
inline constexpr std::string_view NOT_CARRIED_MIDDLE = "is not carried: ";  // in the PJSIP file

// The derived PJSIP file, in the run log.
inline constexpr std::string_view NOT_CARRIED_LOG_AFTER = ") is not carried to PJSIP: ";
inline constexpr std::string_view CANNOT_WRITE_FILE_BEFORE =
    "Cannot write ";  // then the path and CHECK_IT_AFTER: the derived file, the journal
inline constexpr std::string_view CANNOT_SYNC_BEFORE =
    "Cannot sync ";  // then the directory and CHECK_IT_AFTER: a change that may not last
inline constexpr std::string_view WOULD_CARRY_AFTER = " extensions would be carried to PJSIP.\n";
inline constexpr std::string_view WOULD_CARRY_ONE = "1 extension would be carried to PJSIP.\n";

inline constexpr std::string_view ONLY_ROOT_EXPORTS =
    "Only root may export the extensions and their secrets.\n";

// Why a section is not exported or carried, after NOT_EXPORTED_MIDDLE or
// NOT_CARRIED_MIDDLE; --export and --export-pjsip in the manual name them.
inline constexpr std::string_view REASON_NOT_A_NUMBER = "its name is not a number";
inline constexpr std::string_view REASON_IN_BLOCK_COMMENT = "it lies in a block comment";
inline constexpr std::string_view REASON_TEMPLATE = "it is a template";
inline constexpr std::string_view REASON_MISSING_BASE_BEFORE = "it inherits ";
inline constexpr std::string_view REASON_MISSING_BASE_AFTER =
    ", which no section before it defines";
inline constexpr std::string_view REASON_LINE_BEFORE = "the line \"";
inline constexpr std::string_view REASON_UNKNOWN_KEY_AFTER = "\" is not a known key";
inline constexpr std::string_view REASON_NOT_A_SETTING_AFTER = "\" is not key = value";
inline constexpr std::string_view REASON_LINE_NUMBER_BEFORE = "line ";  // then its number
inline constexpr std::string_view REASON_LINE_OF = " of ";              // then its file's name
inline constexpr std::string_view REASON_NOT_KEY_VALUE_AFTER = " is not key = value";
inline constexpr std::string_view REASON_ON = "on ";  // then a line's place
inline constexpr std::string_view REASON_KEY_BEFORE = "the key ";
inline constexpr std::string_view REASON_KEY_TWICE_AFTER = " stands twice";
inline constexpr std::string_view REASON_CONTEXT_PREFIX_BEFORE = "its context does not begin with ";
inline constexpr std::string_view REASON_ITS = "its ";
inline constexpr std::string_view REASON_HOLDS_SEMICOLON_AFTER = " holds a \";\"";
inline constexpr std::string_view REASON_LONGER_MIDDLE = " is longer than ";  // then " characters"
inline constexpr std::string_view REASON_CHARACTERS = " characters";
inline constexpr std::string_view REASON_NUMBER = "number";
inline constexpr std::string_view REASON_REPEATED_NUMBER =
    "its number repeats an earlier section's";
inline constexpr std::string_view REASON_CID_NUMBER = "its cid_number is not its number";
inline constexpr std::string_view REASON_NO_CONTEXT = "it has no context";
inline constexpr std::string_view REASON_PERMIT_WITHOUT_DENY =
    "it has a permit line without a deny line";
inline constexpr std::string_view REASON_TRANSPORT_BEFORE = "its transport ";
inline constexpr std::string_view REASON_TRANSPORT_AFTER = " is not udp, tcp or tls";
inline constexpr std::string_view REASON_NO_SECRET = "it has no secret";
inline constexpr std::string_view CARRIED_WITHOUT_QUOTES_AFTER =
    "] is carried with '\"', '<' and '>' left out of its fullname";  // in the PJSIP file

// Standard output.
// The plain request's usage, after too few or too many words: the program
// name between its parts.
inline constexpr std::string_view LEGACY_USAGE_BEFORE = "\n------------------------version ";
inline constexpr std::string_view LEGACY_USAGE_FIRST = "----------------------------\nUsage 1:";
inline constexpr std::string_view LEGACY_USAGE_SECOND = "  inputfile \nUsage 2 :";
inline constexpr std::string_view LEGACY_USAGE_AFTER =
    " Extensions-start-number numbers dail-rule  [ password ]\n"
    "notice:[passowrd] is option( choice)\n"
    "------------------------------------------------------------------------\n\n";
// Each option's own usage line: HELP_USAGE_BEFORE, the program name, then one.
inline constexpr std::string_view USAGE_CHECK_AFTER = " --check WORDS...\n";
inline constexpr std::string_view USAGE_UNDO_AFTER = " --undo\n";
inline constexpr std::string_view USAGE_REMOVE_AFTER = " --remove NUMBER...\n";
inline constexpr std::string_view USAGE_REPLACE_AFTER = " --replace UPLOAD-NAME\n";
inline constexpr std::string_view USAGE_EXPORT_AFTER = " --export\n";
inline constexpr std::string_view USAGE_EXPORT_PJSIP_AFTER = " --export-pjsip\n";
inline constexpr std::string_view HELP_USAGE_BEFORE = "Usage: ";  // then the program name
inline constexpr std::string_view HELP_UPLOAD_AFTER = " UPLOAD-NAME\n       ";
inline constexpr std::string_view HELP_RANGE_AFTER =
    " START COUNT DIAL-RULE [PASSWORD]\n\n"
    "Adds SIP extensions to /etc/asterisk/users_extension.conf, one section each:\n"
    "from the upload /tmp/UPLOAD-NAME, one extension a line in 33 columns, or\n"
    "COUNT numbers from START with the context DLPN_DIAL-RULE and PASSWORD, or a\n"
    "random password each. Numbers already configured are refused, the PBX holds\n"
    "500 extensions at most, and the run log /www/log/bulk_users.log ends with the\n"
    "result. Run it as root.\n\n";
inline constexpr std::string_view LAST_COLUMN_TRACE = "tmp0=";  // then an upload line's last column
inline constexpr std::string_view OPTIONS_TEXT =
    "Options, as the first word only:\n"
    "  --help                 show this text\n"
    "  --version              show the package version\n"
    "  --check WORDS...       show what the request WORDS would do, changing nothing\n"
    "  --export               write the configured extensions as an upload file\n"
    "  --export-pjsip         write the SIP extensions as pjsip_wizard.conf sections\n"
    "  --undo                 remove what the last request added, if nothing changed since\n"
    "  --remove NUMBER...     remove extensions: numbers, or ranges FIRST-LAST\n"
    "  --replace UPLOAD-NAME  import the upload, rewriting extensions already configured\n";

/// Every text above, each part once; the manual's DIAGNOSTICS must name each.
inline constexpr std::string_view ALL_MESSAGES[] = {
    REPORT_SUCCESS,
    REPORT_FAILURE,
    REPORT_NOTHING_ADDED,
    FILE_NOT_OPEN_BEFORE,
    FILE_NOT_OPEN_AFTER,
    SETTINGS_OPEN_FAILURE,
    NUMBER_LIST_FAILURE,
    PBX_FULL_BEFORE,
    PBX_FULL_AFTER,
    LOCK_BUSY,
    LOCK_WAITING,
    LOCK_FAILURE_BEFORE,
    LOCK_FAILURE_AFTER,
    UNREPAIRABLE_BEFORE,
    CHECK_IT_AFTER,
    UPLOAD_NOT_OPEN_AFTER,
    UPLOAD_TOO_LARGE_MIDDLE,
    UPLOAD_TOO_LARGE_AFTER,
    COMMENT_NOTICE_AFTER,
    WRONG_FIELD_COUNT_BEFORE,
    WRONG_FIELD_COUNT_AFTER,
    QUOTE_HOLDS_LF_AFTER,
    HEADER_COLUMN_BEFORE,
    HEADER_COLUMN_AFTER,
    FOREIGN_CHARACTERS_AFTER,
    NOT_DIGIT_BEFORE,
    NOT_DIGIT_AFTER,
    NUMBER_TOO_LONG_MIDDLE,
    EMPTY_NUMBER_AFTER,
    LONG_FIELD_BEFORE,
    LONG_FIELD_MIDDLE,
    EXTENSION_BEFORE,
    ALREADY_EXISTED_AFTER,
    TOO_MANY_LINES_BEFORE,
    TOO_MANY_LINES_MIDDLE,
    TOO_MANY_LINES_AFTER,
    START_NOT_DIGIT,
    LINE_BREAK_IN_WORD,
    WORD_TOO_LONG_BEFORE,
    RANGE_TOO_LONG_BEFORE,
    CHARACTERS_AFTER,
    RANGE_TOO_MANY_BEFORE,
    RANGE_TOO_MANY_MIDDLE,
    RANGE_TOO_MANY_AFTER,
    NO_RANDOM,
    CANNOT_OPEN_BEFORE,
    CANNOT_WRITE_BEFORE,
    CANNOT_OPEN_OR_WRITE_AFTER,
    REMOVED_AFTER,
    REMOVED_ONE,
    NOTHING_TO_UNDO,
    CHANGED_SINCE_REQUEST,
    CONFIG_CHANGED_MEANWHILE,
    REWRITE_OTHER_LINK,
    REWRITE_APPEND_ONLY,
    CANNOT_REWRITE_CONFIG,
    NOT_CONFIGURED_AFTER,
    CANNOT_REMOVE_MIDDLE,
    REASON_INHERITED,
    REASON_ADDED_TO,
    REASON_IN_ANOTHER_FILE,
    REASON_HOLDS_INCLUDE,
    REASON_SHARES_A_LINE,
    NOT_A_NUMBER_WORD_BEFORE,
    NOT_A_NUMBER_WORD_AFTER,
    TOO_MANY_TO_REMOVE_BEFORE,
    TOO_MANY_TO_REMOVE_AFTER,
    WOULD_REMOVE_BEFORE,
    WOULD_REPLACE_BEFORE,
    WOULD_REMOVE_COUNT_AFTER,
    WOULD_REMOVE_ONE,
    WOULD_REPLACE_COUNT_AFTER,
    WOULD_REPLACE_ONE,
    WOULD_ADD_BEFORE,
    WOULD_ADD_AFTER,
    WOULD_ADD_COUNT_AFTER,
    WOULD_ADD_ONE,
    ONLY_ROOT_RUNS,
    ADDED_AFTER,
    REFUSED_AFTER,
    UPLOAD_NAME_WITH_SLASH,
    NOT_EXPORTED_BEFORE,
    NOT_EXPORTED_MIDDLE,
    CANNOT_READ_BEFORE,
    NOT_CARRIED_MIDDLE,
    NOT_CARRIED_LOG_AFTER,
    CANNOT_WRITE_FILE_BEFORE,
    WOULD_CARRY_AFTER,
    WOULD_CARRY_ONE,
    ONLY_ROOT_EXPORTS,
};

/// Writes `count` with its singular text for one ("1 extension ...") or
/// the count then `many`.
inline void write_count(std::size_t count, std::string_view one, std::string_view many,
                        std::ostream& out) {
  if (count == 1) {
    out << one;
  } else {
    out << count << many;
  }
}

}  // namespace bulk_users
