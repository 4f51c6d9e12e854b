/*
 * Feeds configuration text through the real reader and the export, then checks the upload lines,
 * the messages and the exit status together. Most tests go through one helper that puts the text
 * in a temporary file, indexes it and captures both streams. The cases run from a section that
 * comes back as its upload line, through hand-written spelling and quoting, to sections refused
 * with a reason and a file that does not exist.
 */
#include "config_output/section_export.h"

#include <gtest/gtest.h>

#include <sstream>

#include "config_output/section_format.h"
#include "config_output/section_writer.h"
#include "config_output/upload_columns.h"
#include "test_support.h"

namespace bulk_users {
namespace {

using testing::temp_dir;
using testing::write_file;

// The upload template's header line, as every export begins.
const std::string HEADER =
    "#extension,transfer,mailbox,type,qualify,hasdirectory,call-limit,host,dialrule,fullname,"
    "secret,hasvoicemail,vmsecret,email,delete,hassip,hasiax,dahdichan,hasmanager,nat,dtmfmode,"
    "hasagent,callwaiting,videosupport,transport,encryption,srtpcapable,disallow,allow,deny,"
    "permit,callgroup,pickupgroup\n";

struct exported {
  std::string out;
  std::string err;
  int status;
};

// The model is read and exported while the directory and the open file still exist. Failed opens
// and reads are reported by EXPECT, which does not stop the helper, so a later mismatch may only
// follow from an earlier failure.
exported export_of(const std::string& config) {
  temp_dir dir;
  write_file(dir / "users_extension.conf", config);
  config_file file;
  EXPECT_EQ(file.open(dir / "users_extension.conf", config_access::read), 0);
  config_index model;
  std::string failed;
  EXPECT_EQ(model.read(dir / "users.conf", file, false, failed), 0);
  std::ostringstream out;
  std::ostringstream err;
  const int status = export_extensions(model, out, err);
  return {out.str(), err.str(), status};
}

// The list columns allow and callgroup come back with ";" between items, as the export turns each
// comma of a list into one. The secret a;b is no list and keeps its own ";".
TEST(ExportExtensions, AFullSectionComesBackAsItsUploadLine) {
  extension_record record;
  record[FIELD_NUMBER] = "201";
  record[FIELD_DIAL_RULE] = "office";
  record[FIELD_SECRET] = "a;b";
  record[FIELD_ALLOW] = "ulaw;alaw";
  record[FIELD_DENY] = "0.0.0.0/0.0.0.0";
  record[FIELD_PERMIT] = "10.0.0.0/255.0.0.0";
  record[FIELD_CALLGROUP] = "1;3";
  const exported e = export_of(format_full_section(record));
  // The defaults an empty field gave (qualify, nat, videosupport,
  // srtpcapable, pickupgroup) are read back as written.
  EXPECT_EQ(e.out, HEADER +
                       "201,,,,yes,,,,office,,a;b,,,,,,,,,yes,,,,no,,,no,,ulaw;alaw,"
                       "0.0.0.0/0.0.0.0,10.0.0.0/255.0.0.0,1;3,1\n");
  EXPECT_EQ(e.err, "");
  EXPECT_EQ(e.status, 0);
}

TEST(ExportExtensions, AHandWrittenSectionIsReadAsAsteriskReadsIt) {
  // Mixed-case keys, spaces, a carriage return and trailing comments must all vanish from the
  // values, while the escaped semicolon in the secret stays as a plain one. The context loses its
  // DLPN_ prefix and lands in the dialrule column as local.
  const exported e = export_of(
      "[general]\nfoo = bar\n  [300] ; front desk\n"
      "CID_NUMBER=300\r\n  context =  DLPN_local ; a comment\nSecret=x\\;y \nallow = ulaw,alaw\n"
      "; a comment line\n\n");
  EXPECT_EQ(e.out, HEADER + "300,,,,,,,,local,,x;y" + std::string(18, ',') + "ulaw;alaw,,,,\n");
  EXPECT_EQ(e.err, "Section [general] is not exported: its name is not a number\n");
  // A section whose name is not a number is named on the error stream but leaves the status at
  // success.
  EXPECT_EQ(e.status, 0);
}

// A value with a comma or a quote is quoted as a spreadsheet would; one
// without them is written as it stands.
TEST(ExportExtensions, QuotesOnlyWhatNeedsIt) {
  const exported e = export_of(
      "[5]\ncid_number = 5\ncontext = DLPN_x\nfullname = Smith, \"Jo\"\nemail = \"a\"b\n");
  // The comma in the name survives because fullname is not a list column; it only forces the
  // quotes. Each inner quote is doubled, so "a"b becomes """a""b". The 19 commas after the email
  // fill the line up to its 33 fields.
  EXPECT_EQ(e.out, HEADER + "5,,,,,,,,x,\"Smith, \"\"Jo\"\"\",,,,\"\"\"a\"\"b\"" +
                       std::string(19, ',') + "\n");
  EXPECT_EQ(e.status, 0);
}

TEST(ExportExtensions, ASectionAnUploadLineCannotExpressIsNamedAndLeftOut) {
  const std::string good = "cid_number = 5\ncontext = DLPN_x\n";
  // Each row breaks one rule, since the export stops at the first reason it finds. Rows that test
  // the context or cid_number spell out their own lines, as adding them to the good ones would
  // repeat a key. The 256 letters are one more than a field may hold.
  const std::pair<std::string, std::string> cases[] = {
      {"[5]\n" + good + "allow = a\\;b\n", "its allow holds a \";\""},
      {"[5]\n" + good + "callerid = x\n", "the line \"callerid = x\" is not a known key"},
      {"[5]\n" + good + "secret = a\nsecret = b\n", "the key secret stands twice"},
      {"[5]\ncid_number = 5\ncontext = local\n", "its context does not begin with DLPN_"},
      {"[5]\ncid_number = 6\ncontext = DLPN_x\n", "its cid_number is not its number"},
      {"[5]\ncid_number = 5\n", "it has no context"},
      {"[5]\n" + good + "permit = 1.2.3.4\n", "it has a permit line without a deny line"},
      {"[5]\n" + good + "fullname = " + std::string(256, 'f') + "\n",
       "its fullname is longer than 255 characters"},
      // Written as it stands, it would import as "=abc".
      {"[5]\n" + good + "secret = '=abc\n",
       "its secret begins with ' before =, +, -, @, TAB or CR, which an import takes off"},
  };
  for (const auto& [config, reason] : cases) {
    const exported e = export_of(config);
    EXPECT_EQ(e.out, HEADER) << reason;
    EXPECT_EQ(e.err, "Section [5] is not exported: " + reason + "\n");
    EXPECT_EQ(e.status, 1) << reason;
  }
  // The first [5] is exported and its number remembered, so only the second is refused. Just the
  // message is checked here, as the output also holds the first section's line.
  const exported twice = export_of("[5]\n" + good + "[5]\n" + good);
  EXPECT_EQ(twice.err, "Section [5] is not exported: its number repeats an earlier section's\n");
}

TEST(ExportExtensions, AMissingFileGivesTheHeaderAlone) {
  temp_dir dir;
  std::ostringstream out;
  std::ostringstream err;
  // Opening a path that does not exist returns 0 as well, and the model read from it has no
  // sections, so the export still writes its header and succeeds.
  config_file none;
  EXPECT_EQ(none.open(dir / "none.conf", config_access::read), 0);
  config_index model;
  std::string failed;
  EXPECT_EQ(model.read(dir / "users.conf", none, false, failed), 0);
  EXPECT_EQ(export_extensions(model, out, err), 0);
  EXPECT_EQ(out.str(), HEADER);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace bulk_users
