/*
 * Runs the masking over a table of small configurations and compares the whole returned text, so a
 * lost newline or an altered plain line fails just as a secret left standing does.
 */
#include "config_output/secret_mask.h"

#include <gtest/gtest.h>

namespace bulk_users {
namespace {

TEST(MaskedSecrets, EverySecretValueGoesAChangeIsMarked) {
  struct mask_case {
    const char* name;
    std::string text;
    // Where this is empty no earlier value can be found, so a secret gets the plain mask, not the
    // changed one.
    std::string before;
    std::string shown;
  };
  // The change marker needs another value under the same section and key: in the third row [200]
  // goes from pw to new, [201] keeps pw and [202] has no earlier value. That row's text ends
  // without a newline, and so must its result.
  const std::vector<mask_case> cases = {
      {"every key ending in secret, any case, its comment with it",
       "[200]\nsecret = pw ; desk\nVMSecret=>1234\nmd5secret = abc\nfullname = Ann\n", "",
       "[200]\nsecret = ********\nVMSecret=>********\nmd5secret = ********\nfullname = Ann\n"},
      {"every key that carries a credential",
       "[200]\nauth = 702:AuthSecret@realm\nPassword = x\nremotesecret = y\ninbound_auth/password = "
       "z\nmailbox_pass = 1\nhost = dynamic\n",
       "",
       "[200]\nauth = ********\nPassword = ********\nremotesecret = ********\n"
       "inbound_auth/password = ********\nmailbox_pass = ********\nhost = dynamic\n"},
      {"a value another section holds is no change; a new section none either",
       "[200]\nsecret = new\n[201]\nsecret = pw\n[202]\nsecret = x",
       "[200]\nsecret = pw\n[201]\nsecret = pw\n",
       "[200]\nsecret = ******** (changed)\n[201]\nsecret = ********\n[202]\nsecret = ********"},
      {"a setting after a block comment's close on its line is read, so masked",
       "[200]\n;-- a note\nend --; secret = s3cret-live\n", "",
       "[200]\n;-- a note\nend --; secret = ********\n"},
      {"a header in a block comment opens no section: the change is still seen",
       "[200]\n;-- [201] --;\nsecret = new\n", "[200]\nsecret = old\n",
       "[200]\n;-- [201] --;\nsecret = ******** (changed)\n"},
      {"a line that is no setting stays, also in a block comment",
       ";secret = pw\n[200]\n;--\nsecret = pw\n--;\n", "",
       ";secret = pw\n[200]\n;--\nsecret = ********\n--;\n"},
  };
  for (const mask_case& c : cases) {
    // Names the row in a failure, as all rows share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(masked_secrets(c.text, c.before), c.shown);
  }
}

}  // namespace
}  // namespace bulk_users
