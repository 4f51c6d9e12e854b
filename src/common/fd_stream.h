// An output stream on a file descriptor that the caller opened and checked.
#pragma once

#include <unistd.h>

#include <array>
#include <cerrno>
#include <ostream>
#include <streambuf>

#include "common/file_layer.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace bulk_users {

/// Buffers output and writes it to its descriptor, which it owns; a write
/// that fails or falls short is remembered for the caller to ask.
class fd_streambuf : public std::streambuf {
 public:
  explicit fd_streambuf(unique_fd fd) : fd_(std::move(fd)) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  ~fd_streambuf() override { sync(); }
  fd_streambuf(const fd_streambuf&) = delete;
  fd_streambuf& operator=(const fd_streambuf&) = delete;

  int fd() const { return fd_.get(); }
  /// True once any write failed or fell short.
  bool failed() const { return failed_; }

 protected:
  int sync() override {
    const std::string_view data(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    if (!data.empty() && write_all(fd_.get(), data) != 0) failed_ = true;
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return 0;
  }
  int_type overflow(int_type c) override {
    sync();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

 private:
  unique_fd fd_;
  std::array<char, 4096> buffer_;
  bool failed_ = false;
};

/// Writes everything to two buffers: the run log and its copy (standard
/// error for a person at a terminal, or the request's summary).
class tee_streambuf : public std::streambuf {
 public:
  tee_streambuf(std::streambuf* first, std::streambuf* second) : first_(first), second_(second) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    first_->sputc(traits_type::to_char_type(c));
    second_->sputc(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    first_->sputn(data, size);
    second_->sputn(data, size);
    return size;
  }
  int sync() override {
    first_->pubsync();
    second_->pubsync();
    return 0;
  }

 private:
  std::streambuf* first_;
  std::streambuf* second_;
};

/// Writes to a terminal through another buffer, control bytes shown
/// escaped (see append_shown_on_terminal).
class terminal_streambuf : public std::streambuf {
 public:
  explicit terminal_streambuf(std::streambuf* terminal) : terminal_(terminal) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    shown_.clear();
    append_shown_on_terminal(std::string_view(data, static_cast<std::size_t>(size)), shown_);
    terminal_->sputn(shown_.data(), static_cast<std::streamsize>(shown_.size()));
    return size;
  }
  int sync() override { return terminal_->pubsync(); }

 private:
  std::streambuf* terminal_;
  std::string shown_;
};

}  // namespace bulk_users
