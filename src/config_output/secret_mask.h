// The configuration as a caller may be shown it: every secret masked.
#pragma once

#include <string>
#include <string_view>

namespace bulk_users {

/// The text every masked secret's value reads as.
inline constexpr std::string_view MASKED_SECRET = "********";
/// ...and one that differs from the other text's value for the same key of
/// the same section.
inline constexpr std::string_view MASKED_CHANGED_SECRET = "******** (changed)";

/// True for a key whose value lets someone register or log in: secret,
/// vmsecret, md5secret, remotesecret, auth, and any key whose name holds
/// "secret", "password" or "pass", in any case.
bool is_secret_key(std::string_view key);

/// `text`, a configuration, with the value of every secret setting (and any
/// comment after it) shown as MASKED_SECRET, or as MASKED_CHANGED_SECRET
/// where `before` holds another value for it in a section of that name. So
/// a diff of masked texts shows which secret changes, never a secret.
std::string masked_secrets(std::string_view text, std::string_view before = {});

}  // namespace bulk_users
