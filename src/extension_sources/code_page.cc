/*
 * Finds out how an upload's bytes are encoded and rewrites them as UTF-8, through a small table
 * for Windows-1252 or through iconv for an encoding given by name. Input is read by absolute
 * offset from the start, so the descriptor's own position neither matters nor moves, and the same
 * file can be examined first and converted afterwards. Blocks may end inside a character, so the
 * UTF-8 check and the iconv conversion both carry state from one block to the next. A failed
 * conversion can leave part of its output already written.
 */
#include "extension_sources/code_page.h"

#include <iconv.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

#include "common/file_layer.h"

namespace bulk_users {
namespace {

// 0x80 to 0x9f of Windows-1252; 0 where the code page assigns nothing.
constexpr std::uint16_t HIGH_CONTROLS[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178,
};
constexpr std::uint16_t REPLACEMENT = 0xfffd;

// Writes one to three bytes, enough for codes up to 0xffff; the table and REPLACEMENT stay below
// that. The euro sign, 0x20ac, becomes e2 82 ac.
void append_utf8(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// Reads the whole file in blocks from its start; false on a read error.
template <typename block_fn>
bool read_blocks(int fd, const block_fn& on_block) {
  std::array<unsigned char, 64 * 1024> buffer;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // A callback that stops early also gives true, since the result speaks only of read errors;
    // callers keep their own flag for why they stopped.
    if (!on_block(buffer.data(), static_cast<std::size_t>(n))) return true;
    // Advancing by the bytes really received means a short read skips nothing.
    at += n;
  }
}

}  // namespace

upload_text text_of(int fd) {
  upload_text text = upload_text::utf8;
  int continuation = 0;      // bytes still owed to the sequence
  std::uint32_t lowest = 0;  // the smallest code the sequence may hold
  std::uint32_t code = 0;
  const bool read = read_blocks(fd, [&](const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned char b = bytes[i];
      // A NUL ends the scan and overrides an earlier not_utf8, which is why the other faults below
      // only set the verdict and let the scan go on.
      if (b == 0) {
        text = upload_text::holds_nul;
        return false;
      }
      if (continuation > 0) {
        if ((b & 0xc0) != 0x80) {
          text = upload_text::not_utf8;
          continue;
        }
        code = (code << 6) | (b & 0x3f);
        // The finished code is checked against the smallest its length may hold, so c1 81, which
        // decodes to 0x41, is refused as overlong. Surrogates such as ed a0 80 (0xd800) and codes
        // above 0x10ffff are refused too.
        if (--continuation == 0 &&
            (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))) {
          text = upload_text::not_utf8;
        }
        continue;
      }
      if (b < 0x80) continue;
      // The lead byte sets how many bytes follow and gives the top bits: e2 leaves 2, then 82
      // makes it 0x82 and ac makes it 0x20ac.
      if ((b & 0xe0) == 0xc0) {
        continuation = 1, lowest = 0x80, code = b & 0x1f;
      } else if ((b & 0xf0) == 0xe0) {
        continuation = 2, lowest = 0x800, code = b & 0x0f;
      } else if ((b & 0xf8) == 0xf0) {
        continuation = 3, lowest = 0x10000, code = b & 0x07;
      } else {
        // Reached by a continuation byte with no lead before it, and by f8 to ff, which begin no
        // sequence.
        text = upload_text::not_utf8;
      }
    }
    return true;
  });
  if (!read) return upload_text::unreadable;
  // A file that ends inside a sequence is not UTF-8 either.
  if (text == upload_text::utf8 && continuation > 0) text = upload_text::not_utf8;
  return text;
}

int convert_windows_1252(int from, int to) {
  std::string out;
  bool written = true;
  const bool read = read_blocks(from, [&](const unsigned char* bytes, std::size_t size) {
    out.clear();
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned char b = bytes[i];
      // Outside 0x80 to 0x9f the byte equals its Unicode code, so e9 becomes U+00E9, written c3
      // a9. Each byte is a whole character, so nothing is carried between blocks.
      if (b < 0x80 || b >= 0xa0) {
        append_utf8(b, out);
      } else {
        const std::uint16_t code = HIGH_CONTROLS[b - 0x80];
        append_utf8(code != 0 ? code : REPLACEMENT, out);
      }
    }
    written = write_all(to, out) == 0;
    return written;
  });
  return read && written ? 0 : -1;
}

bool is_encoding_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    // Leaving out "/" also keeps out iconv suffixes such as "//TRANSLIT".
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == ':';
    if (!fits) return false;
  }
  return true;
}

namespace {

// iconv's descriptor, closed with its owner.
class converter {
 public:
  // A refused name never reaches iconv_open; it leaves the same -1 that iconv_open returns on
  // failure, so valid covers both cases.
  explicit converter(const std::string& from)
      : cd_(is_encoding_name(from) ? ::iconv_open("UTF-8", from.c_str())
                                   : reinterpret_cast<iconv_t>(-1)) {}
  ~converter() {
    if (valid()) ::iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  converter(const converter&) = delete;
  converter& operator=(const converter&) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

bool is_known_encoding(const std::string& name) { return converter(name).valid(); }

int convert_to_utf8(const std::string& encoding, int from, int to) {
  const converter cd(encoding);
  if (!cd.valid()) return -1;
  std::string pending;  // bytes of a character a block cut in two
  std::array<char, 4 * 64 * 1024 + 64> out{};
  bool fine = true;
  const auto convert = [&](char* in, std::size_t& left) {
    // When the output buffer fills up (E2BIG), the loop goes on from where iconv stopped in the
    // input. A null input is the closing call, which has no bytes left to count and so needs its
    // own way into the loop.
    while (left > 0 || in == nullptr) {
      char* next = out.data();
      std::size_t room = out.size();
      const std::size_t done = ::iconv(cd.get(), in == nullptr ? nullptr : &in, &left, &next, &room);
      if (write_all(to, std::string_view(out.data(), out.size() - room)) != 0) return false;
      if (done != static_cast<std::size_t>(-1)) return true;
      if (errno == EINVAL) return true;  // an incomplete character: the next block ends it
      if (errno != E2BIG) return false;  // no text in that encoding
    }
    return true;
  };
  const bool read = read_blocks(from, [&](const unsigned char* bytes, std::size_t size) {
    pending.append(reinterpret_cast<const char*>(bytes), size);
    std::size_t left = pending.size();
    fine = convert(pending.data(), left);
    // Keeps only the tail iconv did not consume: with 65536 bytes pending and 1 left, the first
    // 65535 go and the last one waits for the next block.
    pending.erase(0, pending.size() - left);
    return fine;
  });
  std::size_t none = 0;
  // Bytes still pending mean the file ended inside a character, which is a failure. Only when all
  // went well does the null call write out whatever a stateful encoding needs to end with.
  return read && fine && pending.empty() && convert(nullptr, none) ? 0 : -1;
}

std::string_view utf16_without_mark(int fd) {
  std::array<unsigned char, 4096> head{};
  ssize_t n;
  while ((n = ::pread(fd, head.data(), head.size(), 0)) < 0 && errno == EINTR) {
  }
  // Only the first 4096 bytes are judged; fewer than two pairs, or an odd count, gives no answer.
  if (n < 4 || n % 2 != 0) return "";
  const auto size = static_cast<std::size_t>(n);
  if ((head[0] == 0xff && head[1] == 0xfe) || (head[0] == 0xfe && head[1] == 0xff)) return "";
  std::size_t low_nul = 0, high_nul = 0;  // NUL as a pair's second byte, or its first
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    // The letter A is 41 00 in little-endian order and counts as low, 00 41 as high; a pair of two
    // NULs counts for neither.
    low_nul += head[i + 1] == 0 && head[i] != 0;
    high_nul += head[i] == 0 && head[i + 1] != 0;
  }
  // Text of a sheet is mostly ASCII: nearly every pair has its NUL on one side.
  const std::size_t pairs = size / 2;
  // Nine tenths of the pairs must agree, compared in whole numbers: of 2048 pairs, 1844 are enough
  // and 1843 are not.
  if (low_nul * 10 >= pairs * 9) return "UTF-16LE";
  if (high_nul * 10 >= pairs * 9) return "UTF-16BE";
  return "";
}

}  // namespace bulk_users
