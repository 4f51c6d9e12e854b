#include "extension_sources/upload_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "common/unique_fd.h"
#include "test_support.h"

namespace bulk_users {
namespace {

using testing::temp_dir;
using testing::write_file;

// Every line of `text`, read through a file as the import reads it.
std::vector<upload_line> lines_of(const std::string& text) {
  temp_dir dir;
  write_file(dir / "up.csv", text);
  unique_fd fd(::open((dir / "up.csv").c_str(), O_RDONLY));
  upload_reader reader(fd.get());
  std::vector<upload_line> lines;
  upload_line line;
  while (reader.next_line(line)) lines.push_back(line);
  return lines;
}

// A field that begins with '"' ends at the next '"' that is not doubled;
// a comma and a line break in it are its own; any other field is taken byte
// for byte.
TEST(UploadReader, ReadsQuotedFieldsAsSpreadsheetsWriteThem) {
  const struct {
    std::string text;
    int pieces;
    std::string second;  // the second piece's value
    bool quoted;
    bool bad_quoting;
    bool holds_lf;
  } cases[] = {
      {"1,\"Smith, John\",3\n", 3, "Smith, John", true, false, false},
      {"1,\"say \"\"hi\"\"\",3\n", 3, "say \"hi\"", true, false, false},
      {"1,\"\",3\n", 3, "", true, false, false},
      {"1,\"\"\"\"\n", 2, "\"", true, false, false},
      {"1,a\"b,3\n", 3, "a\"b", false, false, false},
      {"1,\"a\"b,3\n", 3, "a", true, true, false},
      {"1,\"a\"\r\n", 2, "a", true, false, false},
      {"1,\"two\nlines\"\n", 2, "two\nlines", true, false, true},
      {"1,\"open", 2, "open", true, true, false},
      {"1, \"a\",3\n", 3, " \"a\"", false, false, false},
  };
  for (const auto& c : cases) {
    const std::vector<upload_line> lines = lines_of(c.text);
    ASSERT_FALSE(lines.empty()) << c.text;
    const upload_line& line = lines[0];
    EXPECT_EQ(line.piece_count, c.pieces) << c.text;
    EXPECT_EQ(line.pieces[1].kept, c.second) << c.text;
    EXPECT_EQ(line.pieces[1].quoted, c.quoted) << c.text;
    EXPECT_EQ(line.bad_quoting, c.bad_quoting) << c.text;
    EXPECT_EQ(line.quote_holds_lf, c.holds_lf) << c.text;
  }
}

// Rows as the sheet has them: a CR alone ends one, a line break in a quoted
// cell does not; the separator is the one the upload uses.
TEST(UploadReader, ReadsTheRowsOfASheet) {
  const auto rows_of = [](const std::string& text, char separator) {
    testing::temp_dir dir;
    testing::write_file(dir / "upload.csv", text);
    const unique_fd fd(::open((dir / "upload.csv").c_str(), O_RDONLY | O_CLOEXEC));
    upload_reader reader(fd.get());
    reader.set_separator(separator);
    std::vector<std::string> rows;
    upload_line line;
    while (reader.next_line(line)) {
      std::string row;
      for (int k = 0; k < std::min(line.piece_count, MAX_PIECES); ++k) {
        row += (k > 0 ? "|" : "") + line.pieces[static_cast<std::size_t>(k)].kept;
      }
      rows.push_back(row + (line.quote_holds_lf ? " (holds a line break)" : ""));
    }
    return rows;
  };
  EXPECT_EQ(rows_of("1,a\r2,b\r\r3,c", ','), (std::vector<std::string>{"1|a", "2|b", "", "3|c"}));
  EXPECT_EQ(rows_of("1,a\r\n2,b\r\n", ','), (std::vector<std::string>{"1|a\r", "2|b\r"}));
  EXPECT_EQ(rows_of("1;\"a;b\";c\n2;\"x\ny\";z\n3;d;e\n", ';'),
            (std::vector<std::string>{"1|a;b|c", "2|x\ny|z (holds a line break)", "3|d|e"}));
  EXPECT_EQ(rows_of("1\ta,b\t\"c\td\"\n", '\t'), (std::vector<std::string>{"1|a,b|c\td"}));
}

TEST(UploadReader, SplitsEachLineAtItsCommas) {
  const struct {
    const char* name;
    std::string text;
    int pieces;
    bool blank;
    bool has_lf;
    std::string first;
    std::string last;
  } cases[] = {
      {"a plain line", "1,2,3\n", 3, false, true, "1", "3"},
      {"no comma", "abc\n", 1, false, true, "abc", "abc"},
      {"LF alone", "\n", 1, true, true, "", ""},
      {"CR LF alone", "\r\n", 1, true, true, "\r", "\r"},
      {"a last line without LF", "1,2", 2, false, false, "1", "2"},
      {"a trailing comma", "1,", 2, false, false, "1", ""},
      {"text ends at a NUL", std::string("1,2\0,3,4\n", 9), 2, false, false, "1", "2"},
      {"a NUL first is empty text", std::string("\0,1\n", 4), 0, false, false, "", ""},
      {"34 pieces are counted", std::string(33, ',') + "\n", 34, false, true, "", ""},
      {"pieces past those kept are counted", std::string(40, ',') + "\n", 41, false, true, "", ""},
  };
  for (const auto& c : cases) {
    const std::vector<upload_line> lines = lines_of(c.text);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    const upload_line& line = lines[0];
    EXPECT_EQ(line.piece_count, c.pieces) << c.name;
    EXPECT_EQ(line.blank, c.blank) << c.name;
    EXPECT_EQ(line.text_has_lf, c.has_lf) << c.name;
    if (c.pieces > 0) {
      EXPECT_EQ(line.pieces[0].kept, c.first) << c.name;
    }
    if (line.last_piece() != nullptr) {
      EXPECT_EQ(line.last_piece()->kept, c.last) << c.name;
    }
  }
}

// Only the first bytes of a piece are kept; the whole is read again from
// the file where it is shown, and a line costs the same at any length.
TEST(UploadReader, ALongPieceIsReadAgainWhole) {
  const std::string number(70000, '7');  // longer than a block of the reader
  temp_dir dir;
  write_file(dir / "up.csv", "1,2\n" + number + ",x\n3\n");
  unique_fd fd(::open((dir / "up.csv").c_str(), O_RDONLY));
  upload_reader reader(fd.get());
  upload_line line;
  ASSERT_TRUE(reader.next_line(line));
  ASSERT_TRUE(reader.next_line(line));
  EXPECT_EQ(line.pieces[0].length, number.size());
  EXPECT_EQ(line.pieces[0].kept.size(), FIELD_WIDTH + 1);
  EXPECT_TRUE(line.pieces[0].digits_only);
  std::ostringstream shown;
  reader.write_piece(line.pieces[0], shown);
  EXPECT_EQ(shown.str(), number);
  ASSERT_TRUE(reader.next_line(line));
  EXPECT_EQ(line.pieces[0].kept, "3");
  EXPECT_FALSE(reader.next_line(line));
  reader.rewind();
  ASSERT_TRUE(reader.next_line(line));
  EXPECT_EQ(line.pieces[1].kept, "2") << "the first line again after rewind";
}

TEST(UploadReader, FieldThirtyTwoGoesIntoTheRecordWithoutItsCr) {
  const std::vector<upload_line> lines = lines_of("5" + std::string(31, ',') + ",1;2\r\n");
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].piece_count, EXTENSION_FIELDS);
  EXPECT_EQ(lines[0].field_length(EXTENSION_FIELDS - 1), 3u);
  extension_record record;
  fill_record(lines[0], columns_by_position(), record);
  EXPECT_EQ(record[FIELD_NUMBER], "5");
  EXPECT_EQ(record[FIELD_PICKUPGROUP], "1;2");
}

}  // namespace
}  // namespace bulk_users
