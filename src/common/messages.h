// Every text the tool writes to the run log, standard output or standard
// error, each once. A text with a value in it is split around the value:
// its _BEFORE part, the value, its _AFTER part; a limit it names (500, 255,
// 79, 33) is such a value, printed from its constant.
#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

namespace bulk_users {

// The texts, each with its name: M(NAME, TEXT). A comment says where a
// text goes or what follows it.
#define BULK_USERS_MESSAGES(M)                                                                     \
  /* The run report, the last line of the run log. */                                              \
  M(REPORT_SUCCESS, "Other extensions have been added successfully!\n")                            \
  M(REPORT_FAILURE, "USERS_CONFIG_FILE is not open,fail!\n")                                       \
  M(REPORT_NOTHING_ADDED, "No extensions have been added, please check it.\n")                     \
  /* Start-up. */                                                                                  \
  M(FILE_NOT_OPEN_BEFORE, "File: ") /* stdout */                                                   \
  M(FILE_NOT_OPEN_AFTER, " is not open ,fail.\n")                                                  \
  M(SETTINGS_OPEN_FAILURE, "File: USER_CONFIG_GENERAL_FILE is not open ,fail,Exit.\n")             \
  M(NUMBER_LIST_FAILURE, "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n")                 \
  M(PBX_FULL_BEFORE, "PBX have ") /* then MAX_EXTENSIONS */                                        \
  M(PBX_FULL_AFTER, " or more than extensions,fail to add extensions in PBX,Please check it.\n")   \
  M(ONLY_ROOT_RUNS, "Only root may run bulk_users.\n") /* stderr */                                \
  M(ADDED_AFTER, " added, ")                           /* stderr, at a terminal */                 \
  M(REFUSED_AFTER, " refused.\n")                                                                  \
  M(UPLOAD_NAME_WITH_SLASH_BEFORE, "The upload must be a file name in ") /* then its directory */  \
  M(LOCK_BUSY, "Another request is adding extensions, please try again later.\n")                  \
  M(LOCK_WAITING, "Waiting for another request to finish...\n") /* stderr, at a terminal */        \
  M(LOCK_FAILURE_BEFORE, "Cannot lock ")                                                           \
  M(LOCK_FAILURE_AFTER, " against other requests, please check it.\n")                             \
  M(UNREPAIRABLE_BEFORE, "Cannot repair a section that an interrupted request left in ")           \
  M(CHECK_IT_AFTER, ", please check it.\n") /* after a path or a reason */                         \
  /* Upload import; line messages begin "Line %3d". */                                             \
  M(UPLOAD_NOT_OPEN_AFTER, " is not open,fail!\n")                                                 \
  M(UPLOAD_TOO_LARGE_MIDDLE, " is larger than ") /* then the MiB */                                \
  M(UPLOAD_TOO_LARGE_AFTER, " MiB, please check it.\n")                                            \
  M(NOT_IN_ENCODING_MIDDLE, " is not text in ")    /* then the encoding and CHECK_IT_AFTER */      \
  M(UNKNOWN_ENCODING_BEFORE, "Unknown encoding (") /* then the name */                             \
  M(UNKNOWN_ENCODING_AFTER, "): use a name iconv knows, as iconv -l lists them.\n")                \
  M(COMMENT_NOTICE_AFTER, ": first char is # or ;\n") /* stdout */                                 \
  M(WRONG_FIELD_COUNT_BEFORE, ":informations of extension have no ")                               \
  M(WRONG_FIELD_COUNT_AFTER, " data fileds, please check it.\n")                                   \
  M(QUOTE_HOLDS_LF_AFTER, ":A quoted field holds a line break, please check it.\n")                \
  M(HEADER_COLUMN_BEFORE, ":Unknown or repeated column (")                                         \
  M(HEADER_COLUMN_AFTER, ") in the header, please check it.\n")                                    \
  M(FOREIGN_CHARACTERS_AFTER,                                                                      \
    ":Characters that are neither UTF-8 nor Windows-1252, please check it.\n")                     \
  M(NOT_DIGIT_BEFORE, ":Your extension number(")                                                   \
  M(NOT_DIGIT_AFTER, ") is not digit, please check it.\n")                                         \
  M(NUMBER_TOO_LONG_MIDDLE, ") is longer than ") /* then CHARACTERS_AFTER */                       \
  M(EMPTY_NUMBER_AFTER, ":Extension NO is empty, please check it.\n")                              \
  M(LONG_FIELD_BEFORE, ":field ")                                                                  \
  M(LONGER_THAN_MIDDLE, " is longer than ") /* then CHARACTERS_AFTER */                            \
  M(EXTENSION_BEFORE, "Extension NO.(")     /* then the number */                                  \
  M(ALREADY_EXISTED_AFTER, ") is already existed, please check it.\n")                             \
  M(CANNOT_REPLACE_MIDDLE, ") cannot be replaced: ") /* then a reason and CHECK_IT_AFTER */        \
  M(CONFIGURED_AS_MIDDLE, ") is configured as (")                                                  \
  M(PARENTHESIS_CHECK_IT_AFTER, "), please check it.\n")                                           \
  M(HEADER_NO_DIALRULE_AFTER, ":The header has no dialrule column, please check it.\n")            \
  M(NEW_WITHOUT_DIALRULE_AFTER,                                                                    \
    ") is new, and the header has no dialrule column, please check it.\n")                         \
  M(SECRET_BLANK_BEFORE, "The secret of extension (") /* then the number */                        \
  M(SECRET_BLANK_AFTER, ") begins or ends with a blank, which Asterisk drops, please check it.\n") \
  M(NO_MANAGER_LOGIN_AFTER, /* after EXTENSION_BEFORE and the numbers */                           \
    ") gets no manager login: neither it nor users.conf's [general] names read and write "         \
    "rights.\n")                                                                                   \
  M(LINE_THE_BEFORE, ":The ") /* then the column */                                                \
  M(CONTROL_CHARACTER_AFTER, " holds a control character, please check it.\n")                     \
  M(BAD_VALUE_MIDDLE, " of extension (")                                                           \
  M(BAD_VALUE_FORM, ") is not ") /* then the form and CHECK_IT_AFTER */                            \
  M(LOOKS_BENT_MIDDLE, ") looks changed by a spreadsheet (") /* then the reason */                 \
  M(REASON_LOST_ZEROS, "its leading zeros are gone")                                               \
  M(REASON_LOST_CHARACTERS, "characters it cannot hold came back as ?")                            \
  M(TOO_MANY_LINES_BEFORE, "More than ")                                                           \
  M(TOO_MANY_LINES_MIDDLE, " of your upload file,the maximum of ")                                 \
  M(TOO_MANY_LINES_AFTER, " extensions in your pbx,please check it \n")                            \
  /* Range generation. */                                                                          \
  M(PASSWORD_INPUT_FAILURE, "The password cannot be read from standard input, please check it.\n") \
  M(START_NOT_DIGIT, "Your extension number is not digit, please check it.\n")                     \
  M(LINE_BREAK_IN_WORD, "Your dail-rule or password has a line break, please check it.\n")         \
  M(WORD_TOO_LONG_BEFORE,                                                                          \
    "Your extension number, dail-rule or password is longer than ") /* then FIELD_WIDTH */         \
  M(RANGE_TOO_LONG_BEFORE,                                                                         \
    "The extension numbers of this range would be longer than ") /* then MAX_SECTION_NAME */       \
  M(CHARACTERS_AFTER, " characters, please check it.\n")                                           \
  M(RANGE_TOO_MANY_BEFORE, "Only ")                                                                \
  M(RANGE_TOO_MANY_MIDDLE, " more extensions fit in your pbx (the maximum is ")                    \
  M(NO_RANDOM, "Cannot get random numbers for the password, please check it.\n")                   \
  /* The section writer, on standard output. */                                                    \
  M(CANNOT_OPEN_BEFORE, "cannot open ")                                                            \
  M(CANNOT_WRITE_BEFORE, "cannot write ")                                                          \
  M(CANNOT_OPEN_OR_WRITE_AFTER, " file,please check.\n")                                           \
  /* Undoing, removing and replacing what was added, in the run log. */                            \
  M(REMOVED_AFTER, " extensions have been removed.\n")                                             \
  M(REMOVED_ONE, "1 extension has been removed.\n")                                                \
  M(REPLACED_COUNT_AFTER, " extensions have been replaced.\n") /* a replace's last line */         \
  M(REPLACED_ONE, "1 extension has been replaced.\n")                                              \
  M(NOTHING_TO_UNDO, "There is no request to undo.\n")                                             \
  M(CHANGED_SINCE_REQUEST,                                                                         \
    "The configuration has changed since the last request, nothing was undone.\n")                 \
  /* Why a rewrite failed, on the line before CANNOT_REWRITE_CONFIG; else the */                   \
  /* system's own words for the error, then SENTENCE_END. */                                       \
  M(REWRITE_OTHER_LINK, "The configuration has another link.\n")                                   \
  M(REWRITE_APPEND_ONLY, "The configuration may only be appended to.\n")                           \
  M(RESTORED, "The configuration is back as it was before the last request.\n") /* --undo */       \
  M(WOULD_RESTORE, "Would put the configuration back as it was before the last request.\n")        \
  M(REWRITE_IMMUTABLE, "The configuration is immutable.\n")                                        \
  M(CONFIG_CHANGED_MEANWHILE,                                                                      \
    "The configuration changed while it was rewritten, nothing was changed, please check it.\n")   \
  M(NOT_CONFIGURED_AFTER, ") is not configured, please check it.\n")                               \
  M(CANNOT_REMOVE_MIDDLE, ") cannot be removed: ")                                                 \
  M(REASON_INHERITED, "another section inherits from it")                                          \
  M(REASON_ADDED_TO, "another section adds to it")                                                 \
  M(REASON_IN_ANOTHER_FILE, "it is in another file")                                               \
  M(REASON_SETTING_BESIDE_MARKER, "a block comment opens or closes on one of its settings' lines") \
  M(REASON_HOLDS_INCLUDE, "it holds an #include")                                                  \
  M(REASON_SHARES_A_LINE, "a block comment ends on a header's line")                               \
  M(NOT_A_NUMBER_WORD_BEFORE, "The word (")                                                        \
  M(NOT_A_NUMBER_WORD_AFTER, ") is neither a number nor a range FIRST-LAST, please check it.\n")   \
  M(TOO_MANY_TO_REMOVE_BEFORE, "At most ") /* then MAX_EXTENSIONS */                               \
  M(ONE_NUMBER_OF, "1 number of ")         /* then a range FIRST-LAST */                           \
  M(IS_NOT_CONFIGURED_AFTER, " is not configured.\n")                                              \
  M(NUMBERS_OF, " numbers of ") /* after a count, then a range */                                  \
  M(ARE_NOT_CONFIGURED_AFTER, " are not configured.\n")                                            \
  M(TOO_MANY_TO_REMOVE_AFTER, " numbers can be removed at once, please check it.\n")               \
  /* --check, on standard output. */                                                               \
  M(WOULD_ADD_BEFORE, "Would add extension ")                                                      \
  M(SENTENCE_END, ".\n")                                                                           \
  M(WOULD_RELOAD_BEFORE, "Would ask Asterisk: ")     /* then a console command and SENTENCE_END */ \
  M(RELOADED_BEFORE, "Asterisk reloaded: ")          /* then the command and SENTENCE_END */       \
  M(NOT_RELOADED_BEFORE, "Asterisk did not reload ") /* then the command */                        \
  M(NOT_RELOADED_MIDDLE, ": ")                       /* then why and CHECK_IT_AFTER */             \
  M(RELOAD_NO_ANSWER, "it did not answer in 10 seconds")                                           \
  M(RELOAD_NO_CONSOLE, "its console /usr/sbin/asterisk is not there")                              \
  M(RELOAD_EXIT_STATUS, "its console ended with status ")                                          \
  M(WOULD_ADD_COUNT_AFTER, " extensions would be added.\n")                                        \
  M(WOULD_ADD_ONE, "1 extension would be added.\n")                                                \
  M(WOULD_REMOVE_BEFORE, "Would remove extension ")                                                \
  M(WOULD_REPLACE_BEFORE, "Would replace extension ")                                              \
  M(WOULD_REMOVE_COUNT_AFTER, " extensions would be removed.\n")                                   \
  M(WOULD_REMOVE_ONE, "1 extension would be removed.\n")                                           \
  M(WOULD_REPLACE_COUNT_AFTER, " extensions would be replaced.\n")                                 \
  M(WOULD_CHANGE_BEFORE, "Would change ") /* then the keys */                                      \
  M(WOULD_CHANGE_MIDDLE, " of extension ")                                                         \
  M(UNCHANGED_AFTER, " extensions are unchanged.\n")                                               \
  M(UNCHANGED_ONE, "1 extension is unchanged.\n")                                                  \
  M(REPLACED_AFTER, " replaced, ") /* stderr, at a terminal */                                     \
  M(WOULD_REPLACE_ONE, "1 extension would be replaced.\n")                                         \
  /* --export, on standard error. */                                                               \
  M(NOT_EXPORTED_BEFORE, "Section [")                                                              \
  M(NOT_EXPORTED_MIDDLE, "] is not exported: ")                                                    \
  M(CANNOT_READ_BEFORE, "Cannot read ")                                                            \
  M(NOT_CARRIED_MIDDLE, "is not carried: ") /* in the PJSIP file */                                \
  /* The derived PJSIP file, in the run log. */                                                    \
  M(NOT_CARRIED_LOG_AFTER, ") is not carried to PJSIP: ")                                          \
  M(CANNOT_WRITE_FILE_BEFORE,                                                                      \
    "Cannot write ") /* then the path and CHECK_IT_AFTER: the derived file, the journal */         \
  M(CANNOT_SYNC_BEFORE,                                                                            \
    "Cannot sync ") /* then the directory and CHECK_IT_AFTER: a change that may not last */        \
  M(WOULD_CARRY_AFTER, " extensions would be carried to PJSIP.\n")                                 \
  M(WOULD_CARRY_ONE, "1 extension would be carried to PJSIP.\n")                                   \
  /* The derived mailboxes and manager logins, as the PJSIP file's lines. */                       \
  M(NOT_CARRIED_TO_VOICEMAIL_AFTER, ") is not carried to voicemail: ")                             \
  M(ASTERISK_CANNOT_READ_BEFORE, "Asterisk cannot read ") /* then a derived file */                \
  M(ASTERISK_CANNOT_READ_MIDDLE, ": its group is ")       /* then its group */                     \
  M(ASTERISK_CANNOT_READ_NOT, ", not ") /* then Asterisk's, and CHECK_IT_AFTER */                  \
  M(FULLNAME_COMMAS_AFTER,              /* after EXTENSION_BEFORE and the number */                \
    ") is carried to voicemail with its fullname's commas as blanks.\n")                           \
  M(WOULD_CARRY_TO_VOICEMAIL_AFTER, " extensions would be carried to voicemail.\n")                \
  M(WOULD_CARRY_TO_VOICEMAIL_ONE, "1 extension would be carried to voicemail.\n")                  \
  M(NOT_CARRIED_TO_MANAGER_AFTER, ") is not carried to the manager: ")                             \
  M(WOULD_CARRY_TO_MANAGER_AFTER, " extensions would be carried to the manager.\n")                \
  M(WOULD_CARRY_TO_MANAGER_ONE, "1 extension would be carried to the manager.\n")                  \
  M(REASON_NO_PIN, "it has no vmsecret and no secret")                                             \
  M(REASON_COMMA_AFTER, " holds a comma, which would end its mailbox field")                       \
  M(REASON_NO_RIGHTS, "it names no read or write rights")                                          \
  M(ONLY_ROOT_EXPORTS, "Only root may export the extensions and their secrets.\n")                 \
  /* Why a section is not exported or carried, after NOT_EXPORTED_MIDDLE or */                     \
  /* NOT_CARRIED_MIDDLE; --export and --export-pjsip in the manual name them. */                   \
  M(REASON_NOT_A_NUMBER, "its name is not a number")                                               \
  M(REASON_IN_BLOCK_COMMENT, "it lies in a block comment")                                         \
  M(REASON_TEMPLATE, "it is a template")                                                           \
  M(REASON_MISSING_BASE_BEFORE, "it inherits ")                                                    \
  M(REASON_MISSING_BASE_AFTER, ", which no section before it defines")                             \
  M(REASON_LINE_BEFORE, "the line \"")                                                             \
  M(REASON_UNKNOWN_KEY_AFTER, "\" is not a known key")                                             \
  M(REASON_NOT_A_SETTING_AFTER, "\" is not key = value")                                           \
  M(REASON_LINE_NUMBER_BEFORE, "line ") /* then its number */                                      \
  M(REASON_LINE_OF, " of ")             /* then its file's name */                                 \
  M(REASON_NOT_KEY_VALUE_AFTER, " is not key = value")                                             \
  M(REASON_ON, "on ") /* then a line's place */                                                    \
  M(REASON_KEY_BEFORE, "the key ")                                                                 \
  M(REASON_KEY_TWICE_AFTER, " stands twice")                                                       \
  M(REASON_CONTEXT_PREFIX_BEFORE, "its context does not begin with ")                              \
  M(REASON_ITS, "its ")                                                                            \
  M(REASON_IS_NOT, " is not ") /* then the form Asterisk reads */                                  \
  M(REASON_HOLDS_SEMICOLON_AFTER, " holds a \";\"")                                                \
  M(REASON_GUARD_QUOTE_AFTER,                                                                      \
    " begins with ' before =, +, -, @, TAB or CR, which an import takes off")                      \
  M(REASON_CHARACTERS, " characters")                                                              \
  M(REASON_NUMBER, "number")                                                                       \
  M(REASON_REPEATED_NUMBER, "its number repeats an earlier section's")                             \
  M(REASON_CID_NUMBER, "its cid_number is not its number")                                         \
  M(REASON_NO_CID_NUMBER, "it has no cid_number")                                                  \
  M(REASON_NO_CONTEXT, "it has no context")                                                        \
  M(REASON_PERMIT_WITHOUT_DENY, "it has a permit line without a deny line")                        \
  M(REASON_TRANSPORT_BEFORE, "its transport ")                                                     \
  M(REASON_TRANSPORT_AFTER, " is not udp, tcp or tls")                                             \
  M(REASON_NO_SECRET, "it has no secret")                                                          \
  M(CARRIED_WITHOUT_QUOTES_AFTER,                                                                  \
    "] is carried with '\"', '<' and '>' left out of its fullname") /* in the PJSIP file */        \
  M(LAST_COLUMN_TRACE, "tmp0=") /* then an upload line's last column */

// The usage texts of standard output, which the manual shows where it
// describes the options.
#define BULK_USERS_USAGE_TEXTS(M)                                                             \
  /* Standard output. */                                                                      \
  /* The plain request's usage, after too few or too many words: the program */               \
  /* name between its parts. */                                                               \
  M(LEGACY_USAGE_BEFORE, "\n------------------------version ")                                \
  M(LEGACY_USAGE_FIRST, "----------------------------\nUsage 1:")                             \
  M(LEGACY_USAGE_SECOND, "  inputfile \nUsage 2 :")                                           \
  M(LEGACY_USAGE_AFTER,                                                                       \
    " Extensions-start-number numbers dail-rule  [ password ]\n"                              \
    "notice:[passowrd] is option( choice)\n"                                                  \
    "------------------------------------------------------------------------\n\n")           \
  /* Each option's own usage line: HELP_USAGE_BEFORE, the program name, then one. */          \
  M(USAGE_CHECK_AFTER, " --check WORDS...\n")                                                 \
  M(USAGE_SUMMARY_AFTER, " --summary [--check] WORDS...\n")                                   \
  M(USAGE_UNDO_AFTER, " --undo\n")                                                            \
  M(USAGE_REMOVE_AFTER, " --remove NUMBER...\n")                                              \
  M(USAGE_REPLACE_AFTER, " --replace UPLOAD-NAME\n")                                          \
  M(USAGE_ENCODING_AFTER, " --encoding NAME [--replace] UPLOAD-NAME\n")                       \
  M(USAGE_RELOAD_AFTER, " --reload WORDS...\n")                                               \
  M(USAGE_EXPORT_AFTER, " --export\n")                                                        \
  M(USAGE_EXPORT_PJSIP_AFTER, " --export-pjsip\n")                                            \
  M(HELP_USAGE_BEFORE, "Usage: ") /* then the program name */                                 \
  M(HELP_UPLOAD_AFTER, " UPLOAD-NAME\n       ")                                               \
  M(HELP_RANGE_AFTER, " START COUNT DIAL-RULE [PASSWORD]\n\nAdds SIP extensions to ")         \
  /* the configuration's path, the upload directory, the fields of a line, */                 \
  /* the cap and the run log's path between the parts */                                      \
  M(HELP_SECTION_EACH, ", one section each:\nfrom the upload ")                               \
  M(HELP_UPLOAD_NAME, "UPLOAD-NAME, one extension a line in ")                                \
  M(HELP_COLUMNS,                                                                             \
    " columns, or\n"                                                                          \
    "COUNT numbers from START with the context DLPN_DIAL-RULE and PASSWORD, or a\n"           \
    "random password each. Numbers already configured are refused, the PBX holds\n")          \
  M(HELP_AT_MOST, " extensions at most, and the run log ")                                    \
  M(HELP_ENDS, " ends with the\nresult. Run it as root.\n\n")                                 \
  M(OPTIONS_TEXT,                                                                             \
    "Options, as the first word only:\n"                                                      \
    "  --help                 show this text\n"                                               \
    "  --version              show the package version\n"                                     \
    "  --check WORDS...       show what the request WORDS would do, changing nothing\n"       \
    "  --summary [--check] WORDS...\n"                                                        \
    "                         run the request WORDS (or check it), then write what it\n"      \
    "                         did on standard output as one JSON object\n"                    \
    "  --export               write the configured extensions as an upload file\n"            \
    "  --export-pjsip         write the SIP extensions as pjsip_wizard.conf sections\n"       \
    "  --undo                 remove what the last request added, if nothing changed since\n" \
    "  --remove NUMBER...     remove extensions: numbers, or ranges FIRST-LAST\n"             \
    "  --replace UPLOAD-NAME  import the upload, rewriting extensions already configured\n"   \
    "  --encoding NAME [--replace] UPLOAD-NAME\n"                                             \
    "                         read the upload in the code page NAME (as iconv names it)\n"    \
    "  --reload WORDS...      run the request WORDS, then ask Asterisk to reload what it\n"   \
    "                         changed\n")

#define BULK_USERS_DEFINE_TEXT(name, text) inline constexpr std::string_view name = text;
BULK_USERS_MESSAGES(BULK_USERS_DEFINE_TEXT)
BULK_USERS_USAGE_TEXTS(BULK_USERS_DEFINE_TEXT)
#undef BULK_USERS_DEFINE_TEXT

#define BULK_USERS_LIST_TEXT(name, text) name,
/// Every message, made from the list above; the manual's DIAGNOSTICS must
/// name each.
inline constexpr std::string_view ALL_MESSAGES[] = {BULK_USERS_MESSAGES(BULK_USERS_LIST_TEXT)};
/// Every usage text; the manual must show each line of each.
inline constexpr std::string_view ALL_USAGE_TEXTS[] = {
    BULK_USERS_USAGE_TEXTS(BULK_USERS_LIST_TEXT)};
#undef BULK_USERS_LIST_TEXT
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
