// Every mode reads the PBX as Asterisk does, and as the repair of a torn
// section leaves it: headers, long names, settings lines, notes of killed
// writes, CR LF files, read errors; a check foresees what a run meets.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>

#include "e2e/e2e_case.h"

namespace bulk_users::testing {
namespace {

class PbxViewEndToEnd : public end_to_end {};

const char* const SUCCESS = "Other extensions have been added successfully!\n";
const char* const HEADER =
    "#extension,transfer,mailbox,type,qualify,hasdirectory,call-limit,host,dialrule,fullname,"
    "secret,hasvoicemail,vmsecret,email,delete,hassip,hasiax,dahdichan,hasmanager,nat,dtmfmode,"
    "hasagent,callwaiting,videosupport,transport,encryption,srtpcapable,disallow,allow,deny,"
    "permit,callgroup,pickupgroup\n";

std::string exists_line(const std::string& number) {
  return "Extension NO.(" + number + ") is already existed, please check it.\n";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The export line of generated_section(number, "local", "pw").
std::string exported_line(const std::string& number) {
  return number + ",yes," + number + ",friend,yes,yes,4,dynamic,local," + number +
         ",pw,yes,1234,,no,yes,no,,no,no,rfc2833,no,yes,no,udp,no,no,all,ulaw;alaw,,,1,1\n";
}

TEST_F(PbxViewEndToEnd, ANumberIsConfiguredWhenAsteriskReadsASectionOfThatName) {
  const std::string before =
      "[803] ; desk\ntype = friend\n[805](base)\ntype = friend\n"
      "  [806]\ntype = friend\n[807]\t\ntype = friend\n[ 804 ]\ntype = friend\n";
  run_case({.name = "hand-written headers",
            .words = {"803", "6", "local", "x"},
            .config_before = before,
            .log = exists_line("803") + exists_line("805") + exists_line("806") +
                   exists_line("807") + SUCCESS,
            .appended =
                generated_section("804", "local", "x") + generated_section("808", "local", "x")});
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), before);
  ASSERT_EQ(box.run({"900", "1", "local", "x"}).status, 0);
  EXPECT_EQ(read_file(box.tmp("users_number")), "803\n805\n806\n807\n")
      << "the list peers read holds the numbers Asterisk reads, one a line";
}

// Every number Asterisk sees is in use, wherever it reads it: users.conf
// itself, a second file it includes, a header a block comment closes on;
// and indented headers count towards 500.
TEST_F(PbxViewEndToEnd, EveryNumberAsteriskReadsIsInUse) {
  const char* const NOTHING_ADDED = "No extensions have been added, please check it.\n";
  const std::string users_conf =
      "[general]\n[1001]\nsecret = a\n#include users_extension.conf\n#include other.conf\n";
  std::string indented;
  for (int n = 2000; n < 2500; ++n) indented.append(" [").append(std::to_string(n)).append("]\n");
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::string config;
    std::string log;
    std::string appended;
    int status;
  } rows[] = {
      {"a number in users.conf itself",
       {"1001", "2", "local", "pw1234"},
       "",
       exists_line("1001") + SUCCESS,
       generated_section("1002", "local", "pw1234"),
       0},
      {"a number in another included file, by a range",
       {"400", "1", "local", "pw"},
       "",
       exists_line("400") + NOTHING_ADDED,
       "",
       255},
      {"a number in another included file, by an upload",
       {"up.csv"},
       "",
       "Line   1:" + exists_line("400") + NOTHING_ADDED,
       "",
       255},
      {"a number in another included file, by a replace",
       {"--replace", "up.csv"},
       "",
       "Line   1:Extension NO.(400) cannot be replaced: it is in another file, please check it.\n" +
           std::string(NOTHING_ADDED),
       "",
       255},
      {"a header a block comment closes on",
       {"101", "1", "local", "pw"},
       ";-- off\n--;[101]\nsecret = s\n",
       exists_line("101") + NOTHING_ADDED,
       "",
       255},
      {"500 indented headers",
       {"3000", "3", "local", "pw"},
       indented,
       "PBX have 500 or more than extensions,fail to add extensions in PBX,Please check it.\n",
       "",
       255},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.etc("users.conf"), users_conf);
    write_file(box.etc("other.conf"), "[400]\nsecret = b\n");
    write_file(box.etc("users_extension.conf"), r.config);
    write_file(box.tmp("up.csv"), upload_line("400"));
    const run_result result = box.run(r.words);
    EXPECT_EQ(box.run_log(), r.log);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(box.config(), r.config + r.appended);
  }
}

// A line of users.conf after its #include is [general]'s, as Asterisk
// reads it, in the export and in the derived file alike.
TEST_F(PbxViewEndToEnd, AUsersConfLineAfterTheIncludeIsTheIncludersOwn) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users.conf"),
             "[general]\nhassip = yes\n#include users_extension.conf\ncontext = DLPN_after\n");
  write_file(box.etc("users_extension.conf"), "[901]\ncid_number = 901\nsecret = a\n");
  const run_result exported = box.run({"--export"});
  EXPECT_EQ(exported.out, HEADER);
  EXPECT_EQ(exported.err, "Section [901] is not exported: it has no context\n");
  const std::string pjsip = box.run({"--export-pjsip"}).out;
  EXPECT_NE(pjsip.find("endpoint/context = DLPN_after\n"), std::string::npos) << pjsip;
}

TEST_F(PbxViewEndToEnd, NumbersLongerThanAsteriskKeepsAreRefused) {
  const std::string n79(79, '7');
  const std::string n80(80, '8');
  const std::string nines(79, '9');
  const char* const TOO_LONG =
      "The extension numbers of this range would be longer than 79 characters, please check it.\n";
  const e2e_case cases[] = {
      {.name = "an upload line of 79 digits",
       .words = {"up.csv"},
       .uploads = {{"up.csv", upload_line(n79)}},
       .out = "tmp0=\n",
       .log = SUCCESS,
       .appended = upload_section(n79)},
      {.name = "an upload line of 80 digits",
       .words = {"up.csv"},
       .uploads = {{"up.csv", upload_line(n80) + upload_line("301")}},
       .out = "tmp0=\ntmp0=\n",
       .log = "Line   1:Your extension number(" + n80 +
              ") is longer than 79 characters, please check it.\n" + SUCCESS,
       .appended = upload_section("301")},
      {.name = "a range from 79 digits",
       .words = {n79, "1", "local", "pw"},
       .log = SUCCESS,
       .appended = generated_section(n79, "local", "pw")},
      {.name = "a range from 80 digits",
       .words = {n80, "1", "local", "pw"},
       .log = TOO_LONG,
       .status = 255},
      {.name = "a range that reaches 80 digits",
       .words = {nines, "2", "local", "pw"},
       .log = TOO_LONG,
       .status = 255},
  };
  for (const auto& c : cases) run_case(c);
}

TEST_F(PbxViewEndToEnd, ALongSettingsCommentIsOneLine) {
  run_case({.name = "a comment of 270 characters ending in a setting",
            .words = {"5", "1", "local", "pw"},
            .log = SUCCESS,
            .appended = replaced(generated_section("5", "local", "pw"), "dtmfmode = rfc2833",
                                 "dtmfmode = info"),
            // Its rest from the 255th character on reads as a setting of its own
            // to a reader that takes lines in pieces of 254.
            .general = std::string(SAMPLE_GENERAL_SETTINGS) + "dtmfmode = info\n; note: " +
                       std::string(246, 'x') + "dtmfmode = inband\n"});
}

// The note a killed writer leaves, as the tool writes it: the section's
// start and end, and the FNV-1a digest of its bytes before each page
// boundary inside it.
std::uint64_t digest(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

void set_note(const std::string& file, std::size_t start, std::size_t end, std::size_t boundary,
              std::uint64_t hash) {
  const std::string note = std::to_string(start) + " " + std::to_string(end) + "\n" +
                           std::to_string(boundary) + " " + std::to_string(hash) + "\n";
  ASSERT_EQ(::setxattr(file.c_str(), "user.bulk_users.pending", note.data(), note.size(), 0), 0);
}

bool has_note(const std::string& file) {
  return ::getxattr(file.c_str(), "user.bulk_users.pending", nullptr, 0) >= 0;
}

// Whole generated sections up to just before a page boundary, then the
// first bytes of one more, cut at that boundary as a kill would cut it.
struct torn_file {
  std::string whole;
  std::string torn;  // whole + the cut section's first bytes
  std::string cut_section;
};

torn_file make_torn_file() {
  torn_file f;
  int n = 100;
  while (f.whole.size() + generated_section(std::to_string(n), "local", "pw").size() < 4096) {
    f.whole += generated_section(std::to_string(n++), "local", "pw");
  }
  f.cut_section = generated_section(std::to_string(n), "local", "pw");
  f.torn = f.whole + f.cut_section.substr(0, 4096 - f.whole.size());
  return f;
}

// The sandbox's configuration as a killed run left it torn, its note on it;
// the configuration's host path.
std::string lay_torn_file(const sandbox& box, const torn_file& f) {
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  const std::string config = box.etc("users_extension.conf");
  write_file(config, f.torn);
  set_note(config, f.whole.size(), f.whole.size() + f.cut_section.size(), 4096,
           digest(f.torn.substr(f.whole.size())));
  return config;
}

TEST_F(PbxViewEndToEnd, ATornSectionIsReadAsItsCutLeavesItInEveryMode) {
  const torn_file f = make_torn_file();
  sandbox box;
  const std::string config = lay_torn_file(box, f);
  if (!has_note(config)) GTEST_SKIP() << "this filesystem keeps no user extended attributes";

  const run_result exported = box.run({"--export"});
  std::string lines = HEADER;
  for (int n = 100;
       n < 100 + static_cast<int>(f.whole.size() / generated_section("100", "local", "pw").size());
       ++n) {
    lines += exported_line(std::to_string(n));
  }
  EXPECT_EQ(exported.out, lines);
  EXPECT_EQ(exported.err, "");
  EXPECT_EQ(exported.status, 0);
  EXPECT_EQ(box.run({"--check", "5", "1", "local"}).status, 0);
  EXPECT_EQ(read_file(config), f.torn) << "neither export nor check cuts";

  const run_result run = box.run({"5", "1", "local", "pw"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(box.config(), f.whole + generated_section("5", "local", "pw"));
  EXPECT_FALSE(has_note(config));
}

// A torn section the run cannot cut (an append-only file) stops the run
// before it reads the numbers; the check says the same.
TEST_F(PbxViewEndToEnd, ATornSectionThatCannotBeCutStopsTheRequest) {
  if (const std::string why = why_no_ext4_image(); !why.empty()) GTEST_SKIP() << why;
  const char* const UNREPAIRABLE =
      "Cannot repair a section that an interrupted request left in "
      "/etc/asterisk/users_extension.conf, please check it.\n";
  const torn_file f = make_torn_file();
  sandbox box;
  const std::string config = lay_torn_file(box, f);
  if (!has_note(config)) GTEST_SKIP() << "this filesystem keeps no user extended attributes";
  run_options append_only;
  append_only.etc_ext4 = run_options::ext4_image{.append_only_config = true};
  const run_result run = box.run({"5", "1", "local", "pw"}, append_only);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(box.run_log(), UNREPAIRABLE);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(box.config(), f.torn);
  const run_result check = box.run({"--check", "5", "1", "local"}, append_only);
  EXPECT_EQ(check.out, std::string(UNREPAIRABLE) + "0 extensions would be added.\n");
  EXPECT_EQ(check.status, 255);
}

// A write that would span a page boundary is refused whole when its note
// cannot be set (a full ext4 disk that still had room for the section).
TEST_F(PbxViewEndToEnd, ASectionWhoseNoteCannotBeSetIsNotWritten) {
  if (const std::string why = why_no_ext4_image(); !why.empty()) GTEST_SKIP() << why;
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  const std::string before = "[100]\nsecret = " + std::string(3980, 's') + "\n";  // ends below 4096
  write_file(box.etc("users_extension.conf"), before);
  run_options full;
  full.etc_ext4 = run_options::ext4_image{.one_block_free = true};
  const run_result run = box.run({"5", "1", "local", "pw"}, full);
  EXPECT_EQ(run.out, "cannot write /etc/asterisk/users_extension.conf file,please check.\n");
  EXPECT_EQ(box.run_log(), "USERS_CONFIG_FILE is not open,fail!\n");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(box.config(), before);
}

// A note left by a killed run whose write completed, and a file edited in
// place since, shortened by 16 bytes to end on the noted boundary: the
// digest does not match, so nothing is cut and the stale note goes.
TEST_F(PbxViewEndToEnd, AStaleNoteCutsNothing) {
  const torn_file f = make_torn_file();
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  const std::string config = box.etc("users_extension.conf");
  const std::string written = f.whole + f.cut_section;
  std::string edited = written;
  edited.erase(20, 16);  // a comment shortened in place
  edited.resize(4096);
  write_file(config, edited);
  set_note(config, f.whole.size(), written.size(), 4096,
           digest(written.substr(f.whole.size(), 4096 - f.whole.size())));
  if (!has_note(config)) GTEST_SKIP() << "this filesystem keeps no user extended attributes";
  const run_result run = box.run({"5", "1", "local", "pw"});
  EXPECT_EQ(box.run_log(), SUCCESS);
  EXPECT_EQ(box.config(), edited + generated_section("5", "local", "pw"));
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(has_note(config));
}

TEST_F(PbxViewEndToEnd, TheExportReadsCrLfAndStopsOnAReadError) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  std::string crlf;
  for (char c : generated_section("300", "local", "pw") + generated_section("301", "local", "pw")) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  write_file(box.etc("users_extension.conf"), crlf);
  const run_result exported = box.run({"--export"});
  EXPECT_EQ(exported.out, std::string(HEADER) + exported_line("300") + exported_line("301"));
  EXPECT_EQ(exported.err, "");
  EXPECT_EQ(exported.status, 0);

  ::unlink(box.etc("users_extension.conf").c_str());
  ASSERT_EQ(::mkdir(box.etc("users_extension.conf").c_str(), 0755), 0);  // opens, cannot be read
  const run_result failed = box.run({"--export"});
  EXPECT_EQ(failed.err, "Cannot read /etc/asterisk/users_extension.conf, please check it.\n");
  EXPECT_EQ(failed.status, 255);
}

// What the run's start-up meets beyond the files it reads, the check
// foresees: the line the run would write, and the run's status.
TEST_F(PbxViewEndToEnd, TheCheckFailsWhereTheRunWould) {
  for (const bool log_dir : {true, false}) {
    SCOPED_TRACE(log_dir ? "a directory at the run log" : "a directory at the number list");
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    const std::string in_the_way =
        log_dir ? box.www("log/bulk_users.log") : box.tmp("users_number");
    ::mkdir(box.www("log").c_str(), 0755);
    ASSERT_EQ(::mkdir(in_the_way.c_str(), 0755), 0);
    const std::string line = log_dir ? "File: /www/log/bulk_users.log is not open ,fail.\n"
                                     : "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n";
    const run_result check = box.run({"--check", "5", "1", "local"});
    EXPECT_EQ(check.out, line + "0 extensions would be added.\n");
    EXPECT_EQ(check.status, 255);
    const run_result run = box.run({"5", "1", "local"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(log_dir ? run.out : box.run_log(), line);
  }
}

TEST_F(PbxViewEndToEnd, ARunWhoseLogCannotBeWrittenFails) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  run_options options;
  options.full_www = true;
  const run_result run = box.run({"5", "1", "local", "pw"}, options);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(box.config(), generated_section("5", "local", "pw"));
}

// Space reserved for the sections is given back when the run ends: the
// file's blocks hold its size and no more, on tmpfs and on ext4.
TEST_F(PbxViewEndToEnd, NoSpaceStaysReservedPastTheEnd) {
  for (const bool ext4 : {false, true}) {
    SCOPED_TRACE(ext4 ? "ext4" : "tmpfs");
    if (ext4 && !why_no_ext4_image().empty()) {
      std::printf("skipped on ext4: %s\n", why_no_ext4_image().c_str());
      continue;
    }
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.etc("users_extension.conf"), "[100]\nsecret = x\n");
    run_options options;
    if (ext4) {
      options.etc_ext4 = run_options::ext4_image{};
    } else {
      options.etc_tmpfs_bytes = 1024 * 1024;
    }
    const run_result run = box.run({"5", "1", "local", "pw"}, options);
    ASSERT_EQ(run.status, 0);
    const long long block = ext4 ? 1024 : 4096;
    EXPECT_EQ(run.config_size, static_cast<long long>(box.config().size()));
    EXPECT_EQ(run.config_allocated, (run.config_size + block - 1) / block * block);
  }
}

}  // namespace
}  // namespace bulk_users::testing
