/*
 * These tests write small configuration trees into a temporary directory, read them back and
 * compare what came out with expected text. One helper flattens a config into a line per section
 * and another lists where each line stands, so a whole reading is checked by comparing strings.
 * Cases that need only files on disk go through a shared helper with an empty bound. The others
 * call the reader directly, to hand it bytes in place of a file, to go on from where an earlier
 * reading ended, or to change the directory between readings.
 */
#include "pbx_state/asterisk_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "common/unique_fd.h"
#include "test_support.h"

namespace bulk_users {
namespace {

using testing::temp_dir;
using testing::write_file;

// One line a section: its name, "(!)" for a template, "(hidden)" for one
// in a block comment, then its settings as key=value, "^" marking one
// inherited.
std::string summary(const asterisk_config& config) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "x" + text.
  std::string text;
  for (const asterisk_section& section : config.sections) {
    text.append(section.name);
    if (section.is_template) text.append("(!)");
    if (section.in_block_comment) text.append("(hidden)");
    text.append(":");
    // Inherited lines stand before the section's own and are not overwritten: with x = 1 in the
    // base and x = 3 in the section, the text shows "^x=1 x=3".
    for (const asterisk_line& line : section.lines) {
      text.append(" ");
      if (line.inherited()) text.append("^");
      if (line.is_setting()) {
        text.append(line.key()).append("=").append(line.value());
      } else {
        // A line without a setting has no key to show, so its text is printed after "?"; the line
        // "words" comes out as "?words".
        text.append("?").append(line.text());
      }
    }
    text.append("\n");
  }
  return text;
}

// The outcome of one reading as plain strings, which own their text and so stay valid after the
// config and its directory are gone.
struct reading {
  int status;
  std::string sections;
  std::string failed;
};

// Reads users.conf with an empty bound, so all the text comes from the files just written.
reading read_files(const std::map<std::string, std::string>& files) {
  temp_dir dir;
  for (const auto& [name, text] : files) write_file(dir / name, text);
  asterisk_config config;
  std::string failed;
  const int status = read_asterisk_config(dir / "users.conf", dir.path(), {}, config, failed);
  // The reader names a file by its full path. Cutting the directory and the slash after it leaves
  // a name such as "gone.conf", which does not depend on where the temporary directory was made.
  if (!failed.empty()) failed = failed.substr(dir.path().size() + 1);
  return {status, summary(config), failed};
}

TEST(ReadAsteriskConfig, ReadsAsAsteriskDoes) {
  const struct {
    const char* name;
    std::map<std::string, std::string> files;
    // What summary gives for the files. A section whose lines were all dropped still appears as
    // its name and a colon, so a lost header and a lost setting look different.
    std::string sections;
  } cases[] = {
      {"a template makes no extension, an inheritor takes its lines",
       {{"users.conf", "[807](!)\nsecret = t\n[808](807)\nhost = dynamic\n"}},
       "807(!): secret=t\n808: ^secret=t host=dynamic\n"},
      {"a chain, (!,a), in order",
       {{"users.conf", "[a](!)\nx = 1\n[b](!,a)\ny = 2\n[c](b)\nx = 3\n"}},
       "a(!): x=1\nb(!): ^x=1 y=2\nc: ^x=1 ^y=2 x=3\n"},
      {"(+) adds to an earlier section",
       {{"users.conf", "[1]\nx = 1\n[2]\n[1](+)\ny = 2\n"}},
       "1: x=1 y=2\n2:\n"},
      {"nested block comments",
       {{"users.conf", ";-- [900]\n;-- [901] --;\n[902]\n--;\n[903]\nx = 1\n"}},
       "900(hidden):\n901(hidden):\n902(hidden):\n903: x=1\n"},
      {"an unclosed block comment hides the rest",
       {{"users.conf", "[1]\n;--\n[904]\nx = 1\n"}},
       "1:\n904(hidden):\n"},
      {"a block comment inside a line",
       {{"users.conf", "[1]\nsecret = a;-- hidden --;b\n"}},
       "1: secret=ab\n"},
      {"a stray --; hides the rest",
       {{"users.conf", "[1]\nx = 1 --;\n[906]\ny = 2\n"}},
       "1:\n906(hidden):\n"},
      {"#include with a glob, in the includer's section",
       {{"users.conf", "[general]\n#include users_*.conf\n"},
        {"users_a.conf", "hassip = yes\n[1]\nsecret = a\n"},
        {"users_b.conf", "[2]\n"}},
       "general: hassip=yes\n1: secret=a\n2:\n"},
      {"after an #include, the includer's own section goes on",
       {{"users.conf", "[general]\n#include a.conf\ncontext = DLPN_after\n"},
        {"a.conf", "[901]\nsecret = a\n"}},
       "general: context=DLPN_after\n901: secret=a\n"},
      {"#include quoted or bare, #tryinclude of nothing",
       {{"users.conf", "#include \"a.conf\"\n#include <b.conf>\n#tryinclude missing.conf\n"},
        {"a.conf", "[1]\n"},
        {"b.conf", "[2]\n"}},
       "1:\n2:\n"},
      {"#exec never runs; nothing outside the directory is read",
       {{"users.conf", "#exec /bin/echo [666]\n#include /etc/passwd\n#include ../x.conf\n[1]\n"}},
       "1:\n"},
      {"=>, \\;, CR LF, blanks and comments",
       {{"users.conf", "[1] ; desk\r\nsecret => s\\;t ; note \r\n  ; a comment\r\nwords\r\n"}},
       "1: secret=s;t ?words\n"},
      {"lines before any header belong to none", {{"users.conf", "x = 1\n[1]\n"}}, "1:\n"},
  };
  // The checks do not stop the test, so one failing row still lets the later ones run; the row's
  // name tells which failed.
  for (const auto& c : cases) {
    const reading read = read_files(c.files);
    EXPECT_EQ(read.status, 0) << c.name;
    EXPECT_EQ(read.sections, c.sections) << c.name;
  }
}

// A missing #tryinclude target is passed over in the table above, while a missing #include target
// gives -1 for the whole reading, although [1] before it is well formed.
TEST(ReadAsteriskConfig, AMissingIncludeFailsTheWholeFile) {
  const reading read = read_files({{"users.conf", "[1]\n#include gone.conf\n"}});
  EXPECT_EQ(read.status, -1);
  EXPECT_EQ(read.failed, "gone.conf");
}

// Asterisk's bounds, and what it skips: ten levels of includes, then the
// file the reading began with fails; an included name that is no regular
// file is passed over; a link another account could have made is not.
TEST(ReadAsteriskConfig, IncludesAreBoundedAndReachOnlyRegularFiles) {
  // Names built piece by piece: GCC 12 warns falsely (-Wrestrict) on "f" + text.
  const auto file = [](int level) { return std::string("f").append(std::to_string(level)); };
  std::map<std::string, std::string> ten_deep{{"users.conf", "#include f1.conf\n"}};
  for (int level = 1; level <= 10; ++level) {
    // Files f1 to f9 each include the next and f10 holds the only section, so seeing "10:" proves
    // that the tenth level was reached.
    ten_deep[file(level).append(".conf")] =
        level < 10 ? std::string("#include ").append(file(level + 1)).append(".conf\n") : "[10]\n";
  }
  const reading ten = read_files(ten_deep);
  EXPECT_EQ(ten.status, 0);
  EXPECT_EQ(ten.sections, "10:\n");
  // f10 now includes f11, an eleventh level, which is one too many.
  ten_deep["f10.conf"] = "#include f11.conf\n";
  ten_deep["f11.conf"] = "[11]\n";
  EXPECT_EQ(read_files(ten_deep).status, -1);
  EXPECT_EQ(read_files(ten_deep).failed, "users.conf");
  // The depth limit fails the reading even through #tryinclude. With three includes in each copy,
  // a reader that carried on past the limit would open 3^10 = 59049 copies at the tenth level
  // alone.
  const reading itself = read_files(
      {{"users.conf",
        "[1]\n#tryinclude users.conf\n#tryinclude users.conf\n#tryinclude users.conf\n"}});
  EXPECT_EQ(itself.status, -1);
  EXPECT_EQ(itself.failed, "users.conf");

  temp_dir dir;
  // [2] stands after both includes, so its presence shows that the reading went on past them.
  write_file(dir / "users.conf", "[1]\n#include fifo.conf\n#include sub\n[2]\n");
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // here.
  ASSERT_EQ(::mkfifo((dir / "fifo.conf").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
  asterisk_config config;
  std::string failed;
  EXPECT_EQ(read_asterisk_config(dir / "users.conf", dir.path(), {}, config, failed), 0);
  EXPECT_EQ(summary(config), "1:\n2:\n");
  ::chmod(dir.path().c_str(), 0770);  // now its group, too, could have made a link
  ASSERT_EQ(::symlink("users.conf", (dir / "link.conf").c_str()), 0);
  write_file(dir / "users.conf", "[1]\n#include link.conf\n");
  EXPECT_EQ(read_asterisk_config(dir / "users.conf", dir.path(), {}, config, failed), -1);
  // The reader was called directly, so the name is still the full path.
  EXPECT_EQ(failed, dir / "link.conf");
}

// One reading reads 64 MiB at most across its files: past that it fails,
// naming the file it began with, and holds no more than that in memory.
TEST(ReadAsteriskConfig, AReadingOfMoreThan64MiBFails) {
  temp_dir dir;
  // The same file counts each time it is included: 33 + 33 = 66 MiB is over the limit.
  write_file(dir / "users.conf", "[1]\n#include a.conf\n#include a.conf\n");
  write_file(dir / "a.conf", "");
  ASSERT_EQ(::truncate((dir / "a.conf").c_str(), 33 << 20), 0);  // sparse: 33 MiB of NULs
  asterisk_config config;
  std::string failed;
  EXPECT_EQ(read_asterisk_config(dir / "users.conf", dir.path(), {}, config, failed), -1);
  EXPECT_EQ(failed, dir / "users.conf");
  // Included once, the same 33 MiB fits, so it was the sum that failed and not the file's own
  // size.
  write_file(dir / "users.conf", "[1]\n#include a.conf\n");
  EXPECT_EQ(read_asterisk_config(dir / "users.conf", dir.path(), {}, config, failed), 0);
}

// The configuration is read from the bytes the request read, wherever it is
// included, then what the request would append.
TEST(ReadAsteriskConfig, ABoundFileIsReadFromItsBytesAndExtended) {
  temp_dir dir;
  write_file(dir / "users.conf", "#include users_extension.conf\n[9]\n");
  write_file(dir / "users_extension.conf", "[1]\nx = 1\n[2]\ny");
  asterisk_config config;
  std::string failed;
  const std::string read = "[1]\nx = 1\n";  // the file's bytes as read, without its torn end
  read_bound bound;
  bound.file = dir / "users_extension.conf";
  bound.contents = read;
  bound.appended = "[3]\nz = 3\n";
  ASSERT_EQ(read_asterisk_config(dir / "users.conf", dir.path(), bound, config, failed), 0);
  // The torn [2] is on disk only, so its absence shows that the bound's bytes were used. [3] comes
  // before [9] because appended bytes are read at the end of the included file, not of the whole
  // reading.
  EXPECT_EQ(summary(config), "1: x=1\n3: z=3\n9:\n");
}

// Each line's file and number, as a reading places it.
std::string places(const asterisk_config& config) {
  std::string text;
  for (const asterisk_section& section : config.sections) {
    for (const asterisk_line& line : section.lines) {
      text.append(line.file()).append(":").append(std::to_string(line.line_number())).append(" ");
    }
  }
  return text;
}

TEST(ReadAsteriskConfig, AReadingGoesOnAsThoughTheBytesHadBeenAppended) {
  struct row {
    const char* what_went_wrong;
    const char* contents;
    const char* appended;
  };
  // Each row tests state that must survive the seam between the two texts. In the second, the
  // comment opened before the seam must still hide [2]; in the third, the first appended byte is
  // the line end that "x = 1" lacked.
  const row rows[] = {
      {"a template appended and a section inheriting it", "[1]\nx = 1\n",
       "\n\n[2](!)\ny = 2\n[3](2)\nz = 3\n"},
      {"a block comment still open hides the appended header", "[1]\nx = 1\n;-- open\n",
       "[2]\ny = 2\n--;\nw = 4\n"},
      {"bytes without a last line end", "[1]\nx = 1", "\n[2]\n"},
      {"an appended (+) adds to an earlier section", "[1]\nx = 1\n[2]\n", "[1](+)\nq = 5\n"},
      {"an appended include", "[1]\n", "#include inc.conf\nafter = 1\n"},
      {"a base from the bytes read before", "[t](!)\nk = v\n", "[7](t)\nm = 1\n"},
      {"settings before any header", "", "x = 1\n[1]\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what_went_wrong);
    temp_dir dir;
    write_file(dir / "inc.conf", "[5]\nv = 1\n");
    // Both strings are declared before the configs that view them, so they are destroyed after
    // them; outlives_config and read_on rely on this.
    const std::string contents = r.contents;
    const std::string appended = r.appended;
    read_bound bound;
    bound.file = dir / "users_extension.conf";
    bound.contents = contents;
    bound.outlives_config = true;
    std::string failed;
    asterisk_config went_on;
    config_reading reading;
    // Nothing is appended yet, so this reading ends exactly where the contents end, which is where
    // read_on takes over.
    ASSERT_EQ(read_asterisk_config(bound.file, dir.path(), bound, went_on, failed, &reading), 0);
    ASSERT_TRUE(reading.can_read_on());
    ASSERT_EQ(reading.read_on(appended, went_on, failed), 0);
    asterisk_config at_once;
    // The same bytes are now given up front, and this single reading is the measure for the one
    // made in two steps.
    bound.appended = appended;
    ASSERT_EQ(read_asterisk_config(bound.file, dir.path(), bound, at_once, failed), 0);
    EXPECT_EQ(summary(went_on), summary(at_once));
    EXPECT_EQ(places(went_on), places(at_once));
    EXPECT_EQ(went_on.general.size(), at_once.general.size());
  }
}

TEST(ReadAsteriskConfig, OnlyTheConfigurationReadAloneGoesOn) {
  temp_dir dir;
  write_file(dir / "users.conf", "#include users_extension.conf\n[9]\n");
  // The configuration is never written to disk here; these bytes stand for it when users.conf
  // includes it by name.
  const std::string contents = "[1]\n";
  read_bound bound;
  bound.file = dir / "users_extension.conf";
  bound.contents = contents;
  bound.outlives_config = true;
  std::string failed;
  std::string read_from;
  asterisk_config config;
  config_reading reading;
  // Through users.conf, its [9] comes after what would be appended.
  ASSERT_EQ(read_through_users_conf(dir / "users.conf", bound, config, read_from, failed, &reading),
            0);
  EXPECT_FALSE(reading.can_read_on());
  // A refused reading reports -1 rather than adding [2] after [9], where one reading of all the
  // bytes would not have put it.
  EXPECT_EQ(reading.read_on("[2]\n", config, failed), -1);
  // A reading that failed has no end to go on from.
  const std::string missing_include = "[1]\n#include gone.conf\n";
  bound.contents = missing_include;
  EXPECT_EQ(read_asterisk_config(bound.file, dir.path(), bound, config, failed, &reading), -1);
  EXPECT_FALSE(reading.can_read_on());
}

}  // namespace
}  // namespace bulk_users
