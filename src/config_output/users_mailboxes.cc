/*
 * Builds the text of two Asterisk include files, voicemail mailboxes and manager logins, from
 * extensions handed over one at a time. One class does the walk for both; the two factory
 * functions at the end give it the header notes, the key that must be true, a check that returns a
 * reason to leave an extension out, and a function that writes it. The check runs before the write
 * function, which relies on what the check ruled out. Call add for each extension in file order,
 * then finish once, because it moves the collected text and results out of the object.
 */
#include "config_output/users_mailboxes.h"

#include <memory>
#include <set>
#include <utility>

#include "common/constants.h"
#include "common/messages.h"
#include "common/text.h"
#include "config_output/section_reading.h"
#include "pbx_state/asterisk_config.h"

namespace bulk_users {
namespace {

// A header comment naming `file`, then `notes`, then each numbered
// extension whose `wanted_key` is true, written by `write` or, where
// `reason_of` or a reason that holds for every derived file says why it
// cannot be, a comment: the same walk for both files. Each section takes
// at most some `section_room` bytes.
class mailbox_text final : public derived_text {
 public:
  using reason_fn = std::string (*)(const extension_values&);
  using write_fn = void (*)(const extension_values&, text_builder&, derived_carriage&);

  // The builder is given room for one section more than will be read, which leaves space for the
  // header: 10 sections at 128 bytes ask for 1408.
  mailbox_text(std::string_view read_from, std::size_t sections, std::string_view file,
               std::string_view notes, std::string_view wanted_key, reason_fn reason_of,
               write_fn write, std::size_t section_room)
      : wanted_key_(wanted_key),
        reason_of_(reason_of),
        write_(write),
        out_(section_room * (sections + 1)) {
    out_ << "; " << file << " written by bulk_users " << PACKAGE_VERSION << " from " << read_from
         << ".\n"
         << notes;
  }

  void add(const extension_values& values) override {
    // An extension without a true key leaves no trace, neither a comment in the file nor an entry
    // in the carriage.
    if (!reads_true(values.value(wanted_key_))) return;
    // The shared reason is asked for twice because the last argument changes the wording: one text
    // goes into the file, the other into the log's list.
    std::string reason = reason_none_carries(values, carried_, true);
    std::string reason_in_log = reason_none_carries(values, carried_, false);
    // The file's own check runs only when no shared reason applies, and its single text then
    // serves both places.
    if (reason.empty()) reason = reason_in_log = reason_of_(values);
    if (!reason.empty()) {
      write_not_carried(values.name, reason, out_);
      carriage_.not_carried.push_back({values.name, reason, reason_in_log});
      return;
    }
    // Only names that are really written enter the set, so refused ones are missing both from what
    // later shared checks see and from the count finish reports.
    carried_.insert(values.name);
    write_(values, out_, carriage_);
  }

  void finish(std::string& text, derived_carriage& carriage) override {
    carriage_.carried = static_cast<int>(carried_.size());
    carriage = std::move(carriage_);
    text = out_.take();
  }

 private:
  std::string_view wanted_key_;
  reason_fn reason_of_;
  write_fn write_;
  text_builder out_;
  std::set<std::string> carried_;
  derived_carriage carriage_;
};

// app_voicemail's PIN of a users.conf mailbox.
std::string_view pin_of(const extension_values& values) {
  // A vmsecret that reads as empty falls back to secret, which may be empty too; mailbox_reason
  // refuses that case before anything is written.
  const std::string_view pin = values.value("vmsecret");
  return reads_as_empty(pin) ? values.value("secret") : pin;
}

std::string mailbox_reason(const extension_values& values) {
  const std::string_view pin = pin_of(values);
  if (reads_as_empty(pin)) return message_text(REASON_NO_PIN);
  // The line's fields are split at every comma; a fullname's are carried
  // as blanks.
  const std::pair<std::string_view, std::string_view> fields[] = {{"PIN", pin},
                                                                  {"email", values.value("email")}};
  // A comma would shift the fields after it: a PIN of "12,34" would be read as PIN 12 with the
  // name 34.
  for (const auto& [name, value] : fields) {
    if (value.find(',') != std::string::npos) {
      return message_text(REASON_COMMA, name);
    }
  }
  return "";
}

void write_mailbox(const extension_values& values, text_builder& out, derived_carriage& carriage) {
  std::string fullname(values.value("fullname"));
  // Each comma becomes one blank, so "Sales, East" is written with two blanks, and the extension
  // is listed as changed once however many commas it had.
  if (fullname.find(',') != std::string::npos) {
    for (char& c : fullname) c = c == ',' ? ' ' : c;
    carriage.changed.push_back(values.name);
  }
  out << values.name << " => " << escaped(pin_of(values)) << ',' << escaped(fullname) << ','
      << escaped(values.value("email"));
  // Options are the fifth field, so an empty fourth one is written before them. A true delete
  // without a true hasdirectory gives ",,delete=yes|hidefromdir=yes"; with both true only
  // delete=yes remains, and with no option the line ends after the email.
  std::string options;
  if (reads_true(values.value("delete"))) options = "delete=yes";
  if (!reads_true(values.value("hasdirectory"))) {
    options += options.empty() ? "hidefromdir=yes" : "|hidefromdir=yes";
  }
  if (!options.empty()) out << ",," << options;
  out << "\n";
}

std::string login_reason(const extension_values& values) {
  if (reads_as_empty(values.value("secret"))) return message_text(REASON_NO_SECRET);
  // One of the two rights is enough; the login is refused only when both read as empty.
  if (reads_as_empty(values.value("read")) && reads_as_empty(values.value("write"))) {
    return message_text(REASON_NO_RIGHTS);
  }
  return "";
}

void write_login(const extension_values& values, text_builder& out, derived_carriage&) {
  out << "\n[" << values.name << "]\nsecret = " << escaped(values.value("secret")) << "\n";
  // A right that reads as empty gets no line. At least one line is written, since login_reason has
  // already refused a login with neither.
  for (const char* key : {"read", "write"}) {
    if (!reads_as_empty(values.value(key)))
      out << key << " = " << escaped(values.value(key)) << "\n";
  }
}

// Room for a mailbox's line and a login's section, with a margin.
constexpr std::size_t MAILBOX_ROOM = 128;
constexpr std::size_t LOGIN_ROOM = 256;

}  // namespace

std::unique_ptr<derived_text> voicemail_text(std::string_view read_from, std::size_t sections) {
  return std::make_unique<mailbox_text>(
      read_from, sections, "users_voicemail.conf",
      "; It holds every mailbox's PIN: keep it where only root and Asterisk can read it.\n"
      "; Include it in voicemail.conf's users' context ([default]): #include "
      "users_voicemail.conf\n",
      "hasvoicemail", mailbox_reason, write_mailbox, MAILBOX_ROOM);
}

std::unique_ptr<derived_text> manager_text(std::string_view read_from, std::size_t sections) {
  return std::make_unique<mailbox_text>(
      read_from, sections, "users_manager.conf",
      "; It holds manager passwords: keep it where only root and Asterisk can read it.\n"
      "; Include it in manager.conf after [general]: #include users_manager.conf\n",
      "hasmanager", login_reason, write_login, LOGIN_ROOM);
}

}  // namespace bulk_users
