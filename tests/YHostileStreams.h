// SPDX-License-Identifier: MIT
// Locale pieces that a legal but unusual caller puts on a stream: digit
// grouping and conversions of the stream buffer's own; and a stream buffer
// that reports the end of its input once and then goes on.
#pragma once

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <locale>
#include <streambuf>
#include <string>
#include <utility>

namespace YEEP::test {

// Groups digits by three, with `separator` between the groups.
class YGroupingNumpunct : public std::numpunct<char> {
 public:
  explicit YGroupingNumpunct(char separator) : separator_(separator) {}

 protected:
  char do_thousands_sep() const override { return separator_; }
  std::string do_grouping() const override { return "\3"; }
  char do_decimal_point() const override { return separator_ == ',' ? '.' : ','; }

 private:
  char separator_;
};

// A conversion that copies bytes unchanged but says it converts, so that a
// file buffer holding it goes through its conversion path; `encoding` is what
// do_encoding() reports (1, or -1 for a state-dependent encoding).
class YCopyingCodecvt : public std::codecvt<char, char, std::mbstate_t> {
 public:
  explicit YCopyingCodecvt(int encoding) : encoding_(encoding) {}

 protected:
  result do_in(state_type&, const char* from, const char* fromEnd, const char*& fromNext, char* to,
               char* toEnd, char*& toNext) const override {
    return copy(from, fromEnd, fromNext, to, toEnd, toNext);
  }
  result do_out(state_type&, const char* from, const char* fromEnd, const char*& fromNext, char* to,
                char* toEnd, char*& toNext) const override {
    return copy(from, fromEnd, fromNext, to, toEnd, toNext);
  }
  result do_unshift(state_type&, char* to, char*, char*& toNext) const override {
    toNext = to;
    return noconv;
  }
  int do_encoding() const noexcept override { return encoding_; }
  bool do_always_noconv() const noexcept override { return false; }
  int do_length(state_type&, const char* from, const char* fromEnd,
                std::size_t max) const override {
    const auto available = static_cast<std::size_t>(fromEnd - from);
    return static_cast<int>(available < max ? available : max);
  }
  int do_max_length() const noexcept override { return 1; }

 private:
  static result copy(const char* from, const char* fromEnd, const char*& fromNext, char* to,
                     char* toEnd, char*& toNext) {
    const auto n = std::min(fromEnd - from, toEnd - to);
    if (n > 0) std::memcpy(to, from, static_cast<std::size_t>(n));
    fromNext = from + n;
    toNext = to + n;
    return fromNext == fromEnd ? ok : partial;
  }

  int encoding_;
};

// A stream buffer over a text that hands out one character at a time and
// reports the end of the input once, when asked for the character at `endAt`,
// then goes on: a terminal's end-of-file key, or a socket read that timed out.
class YEndOnceBuffer : public std::streambuf {
 public:
  YEndOnceBuffer(std::string text, std::size_t endAt) : text_(std::move(text)), endAt_(endAt) {}

 protected:
  int_type underflow() override {
    const std::size_t at = gptr() == nullptr ? 0 : static_cast<std::size_t>(gptr() - text_.data());
    if (at == endAt_ && !ended_) {
      ended_ = true;
      return traits_type::eof();
    }
    if (at >= text_.size()) return traits_type::eof();
    setg(text_.data(), text_.data() + at, text_.data() + at + 1);
    return traits_type::to_int_type(text_[at]);
  }

 private:
  std::string text_;
  std::size_t endAt_;
  bool ended_ = false;
};

}  // namespace YEEP::test
