// The derived files made from any configuration: each reads, as Asterisk
// reads it where it is included, as exactly the entries it carries. No line
// of one opens a section, a block comment or a directive.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "asterisk_reader.h"
#include "config_output/pjsip_wizard.h"
#include "config_output/section_reading.h"
#include "config_output/users_mailboxes.h"
#include "fuzz/fuzz_support.h"
#include "pbx_state/asterisk_config.h"
#include "pbx_state/config_index.h"
#include "test_support.h"

using bulk_users::fuzzing::check;

namespace {

// The full list of keys the PJSIP text may carry. A key newly written there must be added here
// too, or check_wizard stops the fuzzer on it.
const std::set<std::string> WIZARD_KEYS = {"type",
                                           "accepts_auth",
                                           "inbound_auth/username",
                                           "inbound_auth/password",
                                           "accepts_registrations",
                                           "aor/max_contacts",
                                           "aor/remove_existing",
                                           "remote_hosts",
                                           "transport",
                                           "endpoint/context",
                                           "has_hint",
                                           "hint_exten",
                                           "hint_context",
                                           "hint_application",
                                           "endpoint/callerid",
                                           "endpoint/mailboxes",
                                           "endpoint/call_group",
                                           "endpoint/pickup_group",
                                           "endpoint/disallow",
                                           "endpoint/allow",
                                           "endpoint/dtmf_mode",
                                           "endpoint/rtp_symmetric",
                                           "endpoint/rewrite_contact",
                                           "endpoint/force_rport",
                                           "endpoint/direct_media",
                                           "aor/qualify_frequency",
                                           "aor/qualify_timeout",
                                           "endpoint/media_encryption",
                                           "endpoint/allow_transfer",
                                           "endpoint/deny",
                                           "endpoint/permit"};
const std::set<std::string> LOGIN_KEYS = {"secret", "read", "write"};

// Digits alone count, so "+100", "10a" and the empty name are all refused.
bool is_number(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// Read where it is included: after the includer's own header.
bulk_users::testing::asterisk_view read_included(const std::string& includer_header,
                                                 const std::string& text) {
  // Walks the derived text line by line before it is parsed. A last line without a LF ends at the
  // text's size, and the step past it then ends the loop. A "#" counts even after blanks or tabs,
  // as in "  #include"; a line of blanks alone passes.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    const std::size_t first = line.find_first_not_of(" \t");
    check(first == std::string_view::npos || line[first] != '#', "a derived line is a directive");
    at = end + 1;
  }
  // The header stands in for the section that is open where the file is included, so lines before
  // the text's first own header land in it. The view therefore holds that section too, and the
  // callers count it.
  const auto view = bulk_users::testing::read_as_asterisk(includer_header + text);
  check(!view.invalid && !view.block_comment_left_open && !view.comment_nesting_broken,
        "a derived file does not read whole");
  return view;
}

// No includer header is given here, so each setting needs a section that the text itself opens.
// With three entries carried, exactly three sections must be read.
void check_wizard(const std::string& text, int carried) {
  const auto view = read_included("", text);
  check(static_cast<int>(view.sections.size()) == carried, "the PJSIP file's sections differ");
  for (const auto& section : view.sections) {
    check(is_number(section.name), "a PJSIP section is not a number");
    // Ties each hint to its own section: [100] must give 100 as its hint_exten, so a value carried
    // over from another entry is caught.
    check(section.value("hint_exten") == section.name, "a hint is not its own");
    for (const auto& [key, value] : section.values) {
      check(WIZARD_KEYS.count(key) != 0, "a PJSIP line is no wizard key");
    }
  }
}

// Mailboxes are settings, not sections: they all belong to the includer's [default]. Three carried
// means one section with three values, and any second section means that a line was read as a
// header.
void check_mailboxes(const std::string& text, int carried) {
  const auto view = read_included("[default]\n", text);
  check(view.sections.size() == 1, "a mailbox line opens a section");
  check(static_cast<int>(view.sections[0].values.size()) == carried, "the mailboxes differ");
  for (const auto& [number, fields] : view.sections[0].values) {
    check(is_number(number), "a mailbox is not a number");
    // Two commas make three fields and four make five, so "a,b,c" and "a,b,c,,e" pass while
    // "a,b,c,d" does not. A stray comma inside a single value would change the count and show up
    // here.
    const auto commas = std::count(fields.begin(), fields.end(), ',');
    check(commas == 2 || commas == 4, "a mailbox line has other fields");
  }
}

void check_logins(const std::string& text, int carried) {
  const auto view = read_included("[general]\n", text);
  // One more than the entries carried, for the includer's own [general]: two logins read as three
  // sections. That one comes first, so the loop below starts at 1.
  check(static_cast<int>(view.sections.size()) == carried + 1, "the logins differ");
  check(view.sections[0].values.empty(), "a login line lands in [general]");
  for (std::size_t k = 1; k < view.sections.size(); ++k) {
    check(is_number(view.sections[k].name), "a login is not a number");
    check(!view.sections[k].value("secret").empty(), "a login has no secret");
    for (const auto& [key, value] : view.sections[k].values) {
      check(LOGIN_KEYS.count(key) != 0, "a login line is no login key");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bulk_users::testing::temp_dir dir;
  const std::string file = dir / "users_extension.conf";
  const std::string text(reinterpret_cast<const char*>(data), size);
  bulk_users::read_bound bound;
  bound.file = file;
  bound.contents = text;
  bulk_users::asterisk_config config;
  std::string failed;
  if (bulk_users::read_asterisk_config(file, dir.path(), bound, config, failed) != 0) return 0;
  // The configuration is moved away here; from now on the model alone holds it, and the section
  // count is taken from there.
  const bulk_users::config_index model(std::move(config), static_cast<off_t>(text.size()));
  const std::string context = "users";
  const std::size_t sections = model.config().sections.size();
  // Builds a new, still empty text on each call, as every one is filled and finished once and each
  // kind is needed twice below. The numbers 0, 1 and 2 also index made and carriage, so their
  // order must match the three checks after the loop.
  const auto made_by = [&](std::size_t k) {
    switch (k) {
      case 0:
        return bulk_users::pjsip_wizard_text(model.read_from(), context, sections);
      case 1:
        return bulk_users::voicemail_text(model.read_from(), sections);
      default:
        return bulk_users::manager_text(model.read_from(), sections);
    }
  };
  std::string made[3];
  bulk_users::derived_carriage carriage[3];
  for (std::size_t k = 0; k < 3; ++k) {
    const auto text = made_by(k);
    // Each text gets a walk of its own here, and every extension must be added before finish hands
    // over the text and its count. These results are the reference for the shared walk further
    // down.
    bulk_users::add_every_extension(model, {text.get()});
    text->finish(made[k], carriage[k]);
  }
  check_wizard(made[0], carriage[0].carried);
  check_mailboxes(made[1], carriage[1].carried);
  check_logins(made[2], carriage[2].carried);
  // The three made in one walk, each section's values gathered once and
  // handed to all, are the same texts.
  std::unique_ptr<bulk_users::derived_text> texts[] = {made_by(0), made_by(1), made_by(2)};
  bulk_users::add_every_extension(model, {texts[0].get(), texts[1].get(), texts[2].get()});
  // Only the texts are compared, byte for byte. The counts were already held against the same
  // bytes above, so those from this walk are not looked at.
  for (std::size_t k = 0; k < 3; ++k) {
    std::string in_one_walk;
    bulk_users::derived_carriage carried;
    texts[k]->finish(in_one_walk, carried);
    check(in_one_walk == made[k], "a derived file made in one walk differs");
  }
  return 0;
}
