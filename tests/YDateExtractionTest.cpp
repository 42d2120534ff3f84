// SPDX-License-Identifier: MIT
// A date read behaves as a formatted extraction of the standard library does,
// with `operator>>(int&)` as the model: its state under every exception mask,
// its faults from the stream buffer, a tied stream, gcount() and thread
// cancellation.
#include <YEEP/tags/YDate.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ext/stdio_filebuf.h>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

#include "YHostileStreams.h"

namespace {

using Date = YEEP::YDate<'-'>;
constexpr std::ios_base::iostate eofbit = std::ios_base::eofbit;
constexpr std::ios_base::iostate failbit = std::ios_base::failbit;
constexpr std::ios_base::iostate badbit = std::ios_base::badbit;

// Every exception mask made of eofbit, failbit and badbit.
std::ios_base::iostate maskNumber(int n) {
  std::ios_base::iostate mask{};
  if ((n & 1) != 0) mask |= eofbit;
  if ((n & 2) != 0) mask |= failbit;
  if ((n & 4) != 0) mask |= badbit;
  return mask;
}

// What a read left: whether it threw, the stream's state and the fields.
struct YRead {
  bool threw = false;
  std::ios_base::iostate state{};
  Date date{7, 7, 7};
};

bool operator==(const YRead& a, const YRead& b) {
  return a.threw == b.threw && a.state == b.state && a.date == b.date;
}
std::ostream& operator<<(std::ostream& out, const YRead& r) {
  return out << (r.threw ? "threw, " : "returned, ") << "state " << r.state << ", date " << r.date;
}

// `read` on `in` under `mask`, catching whatever it throws.
template <typename Read>
YRead readUnder(std::istream& in, std::ios_base::iostate mask, Read read) {
  in.exceptions(mask);
  YRead result;
  try {
    read(in, result.date);
  } catch (...) {
    result.threw = true;
  }
  result.state = in.rdstate();
  in.exceptions(std::ios_base::goodbit);
  return result;
}

const auto readDate = [](std::istream& in, Date& date) { in >> date; };

// The reference for a date read: three int reads, the stream imbued with the
// separator locale after the year, stopping at the first that fails, as one
// extraction runs nothing after a failed part.
const auto intReads = [](std::istream& in, Date& date) {
  date = Date{};
  in >> date.year;
  if (!in) return;
  in.imbue(std::locale(in.getloc(), new YLANG::YWhiteSpacesFacet(in.getloc(), '-')));
  if (in >> date.month) in >> date.day;
};

// Whatever the mask, the stream ends in the state the read leaves without
// one, and the read throws exactly when that state meets the mask. Blank and
// empty input ends as an int read does: eofbit and failbit.
TEST(YDateExtraction, LeavesTheStateOfAnUnmaskedReadUnderEveryMask) {
  for (const char* text : {"", "   ", "\n\t ", "2001-02-08", "2001-02-08 rest", " 2001-02-0x",
                           "2001 02-08", "x", "2001-02-", "99999999999-1-1"}) {
    std::istringstream plain(text);
    const YRead unmasked = readUnder(plain, std::ios_base::goodbit, readDate);
    for (int n = 0; n < 8; ++n) {
      const std::ios_base::iostate mask = maskNumber(n);
      std::istringstream in(text);
      YRead expected = unmasked;
      expected.threw = (unmasked.state & mask) != 0;
      EXPECT_EQ(readUnder(in, mask, readDate), expected)
          << testing::PrintToString(text) << " under mask " << mask;
    }
  }
  for (const char* blank : {"", "   ", "\n\t "}) {
    std::istringstream date(blank);
    std::istringstream number(blank);
    const YRead dateRead = readUnder(date, std::ios_base::goodbit, readDate);
    const YRead intRead =
        readUnder(number, std::ios_base::goodbit, [](std::istream& in, Date& d) { in >> d.year; });
    EXPECT_EQ(dateRead.state, intRead.state) << testing::PrintToString(blank);
    EXPECT_EQ(dateRead.state, eofbit | failbit) << testing::PrintToString(blank);
  }
}

// A stream buffer over a text that hands out `chunk` characters at a time
// and throws when asked for the character at `throwAt`.
class YThrowingBuffer : public std::streambuf {
 public:
  YThrowingBuffer(std::string text, std::size_t throwAt, std::size_t chunk)
      : text_(std::move(text)), throwAt_(throwAt), chunk_(chunk) {}

 protected:
  int_type underflow() override {
    const auto next = static_cast<std::size_t>(gptr() - text_.data());
    const std::size_t at = gptr() == nullptr ? 0 : next;
    if (at == throwAt_) throw std::runtime_error("the buffer fails");
    if (at >= text_.size()) return traits_type::eof();
    const std::size_t end =
        std::min({at + chunk_, text_.size(), throwAt_ > at ? throwAt_ : text_.size()});
    setg(text_.data(), text_.data() + at, text_.data() + end);
    return traits_type::to_int_type(text_[at]);
  }

 private:
  std::string text_;
  std::size_t throwAt_;
  std::size_t chunk_;
};

// How a read from a buffer that throws ended: what was thrown, the state and
// the parts.
struct YFaultedRead {
  bool threwItsOwn = false;   // the buffer's own exception
  bool threwFailure = false;  // std::ios_base::failure
  std::ios_base::iostate state{};
  Date date{7, 7, 7};
};
bool operator==(const YFaultedRead& a, const YFaultedRead& b) {
  return a.threwItsOwn == b.threwItsOwn && a.threwFailure == b.threwFailure && a.state == b.state &&
         a.date == b.date;
}
std::ostream& operator<<(std::ostream& out, const YFaultedRead& r) {
  return out << "own " << r.threwItsOwn << ", failure " << r.threwFailure << ", state " << r.state
             << ", date " << r.date;
}

template <typename Read>
YFaultedRead readFaulted(const std::string& text, std::size_t at, std::size_t chunk,
                         std::ios_base::iostate mask, Read read) {
  YThrowingBuffer buffer(text, at, chunk);
  // The buffer holds its first characters before the read begins, as one
  // read from before leaves it.
  if (at > 0) buffer.sgetc();
  std::istream in(&buffer);
  in.exceptions(mask);
  YFaultedRead result;
  try {
    read(in, result.date);
  } catch (const std::ios_base::failure&) {
    result.threwFailure = true;
  } catch (const std::runtime_error&) {
    result.threwItsOwn = true;
  }
  result.state = in.rdstate();
  return result;
}

// A buffer that throws at any point of the read, under any mask, ends the read
// as the standard library's own int read ends in the same place: the
// reference reads the three parts with int reads, the stream imbued with the
// separator locale after the year, and stops at the first that fails. A fault while skipping what
// comes before a number gives badbit and failbit, as their sentry does; one within a number badbit
// alone; the buffer's own exception is rethrown exactly when the mask has badbit; and the parts
// read before the fault are kept.
TEST(YDateExtraction, FailsAsIntReadsDoWhenTheBufferThrows) {
  const auto dateRead = [](std::istream& in, Date& date) { in >> date; };
  for (const std::string text :
       {"2001-02-08", "2001-12-28 rest", "  2001--2-0x", "\t2001---+3-4"}) {
    for (std::size_t at = 0; at <= text.size() + 1; ++at) {
      // One character at a time, and more, so that a read finds part of a
      // date in the buffer, and the fault in the part it has begun.
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{6}, std::size_t{64}}) {
        for (int n = 0; n < 8; ++n) {
          const std::ios_base::iostate mask = maskNumber(n);
          EXPECT_EQ(readFaulted(text, at, chunk, mask, dateRead),
                    readFaulted(text, at, chunk, mask, intReads))
              << testing::PrintToString(text) << ", throwing at " << at << ", " << chunk
              << " characters at a time, mask " << mask;
        }
      }
    }
  }
}

// What a read over a buffer that ends once at `at` left, under `mask`, and
// what it left in the buffer.
template <typename Read>
std::pair<YRead, std::string> readEndingOnce(const std::string& text, std::size_t at,
                                             std::ios_base::iostate mask, Read read) {
  YEEP::test::YEndOnceBuffer buffer(text, at);
  std::istream in(&buffer);
  const YRead result = readUnder(in, mask, read);
  std::string rest;
  for (int c = buffer.sbumpc(); c != EOF; c = buffer.sbumpc()) rest += static_cast<char>(c);
  return {result, rest};
}

// Int reads stop at the first end of input, whatever the buffer has after it:
// the end sets eofbit, and the next extraction's sentry fails on it. A date
// read stops there too: a part that ends at the end of the input ends the
// read. (Under a mask, the date read still sets its state once, at the end.)
TEST(YDateExtraction, StopsAtTheFirstEndOfInputAsIntReadsDo) {
  for (const std::string text : {"2001-02-08", "  2001--02-08 rest", "2001-02-08x", "\t+7-8-9"}) {
    for (std::size_t at = 0; at <= text.size() + 1; ++at) {
      const auto unmasked = readEndingOnce(text, at, std::ios_base::goodbit, intReads);
      for (int n = 0; n < 8; ++n) {
        const std::ios_base::iostate mask = maskNumber(n);
        auto expected = unmasked;
        expected.first.threw = (unmasked.first.state & mask) != 0;
        EXPECT_EQ(readEndingOnce(text, at, mask, readDate), expected)
            << testing::PrintToString(text) << ", ending once at " << at << ", mask " << mask;
      }
    }
  }
  const auto [read, rest] = readEndingOnce("2001-02-08", 4, std::ios_base::goodbit, readDate);
  EXPECT_EQ(read.date, (Date{2001, 0, 0}));
  EXPECT_EQ(read.state, eofbit | failbit);
  EXPECT_EQ(rest, "-02-08");
}

// A stream buffer with no get area, as an unbuffered source has: each
// character comes from underflow(), which looks at it, or uflow(), which
// takes it.
class YUnbufferedBuffer : public std::streambuf {
 public:
  explicit YUnbufferedBuffer(std::string text) : text_(std::move(text)) {}

 protected:
  int_type underflow() override {
    return at_ < text_.size() ? traits_type::to_int_type(text_[at_]) : traits_type::eof();
  }
  int_type uflow() override {
    const int_type c = underflow();
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++at_;
    return c;
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

// Without a get area every character is asked of the buffer, and the read
// takes and leaves the same characters as int reads from such a buffer.
TEST(YDateExtraction, ReadsFromABufferWithoutAGetAreaAsIntReadsDo) {
  const auto readFrom = [](const std::string& text, auto read) {
    YUnbufferedBuffer buffer(text);
    std::istream in(&buffer);
    const YRead result = readUnder(in, std::ios_base::goodbit, read);
    std::string rest;
    for (int c = buffer.sbumpc(); c != EOF; c = buffer.sbumpc()) rest += static_cast<char>(c);
    return std::pair(result, rest);
  };
  for (const std::string text :
       {"2001-02-08 rest", " \n2001--2-8x", "2001-02", "x2001", "\t+7-8-9", ""}) {
    EXPECT_EQ(readFrom(text, readDate), readFrom(text, intReads)) << testing::PrintToString(text);
  }
  const auto [read, rest] = readFrom("2001-02-08 rest", readDate);
  EXPECT_EQ(read.date, (Date{2001, 2, 8}));
  EXPECT_EQ(rest, " rest");
}

// Counts the flushes of a stream tied to the one read from.
class YCountingBuffer : public std::streambuf {
 public:
  int syncs = 0;

 protected:
  int sync() override {
    ++syncs;
    return 0;
  }
};

TEST(YDateExtraction, FlushesATiedStreamOnceAndKeepsGcount) {
  for (const char* text : {"2001-02-08", "     2001-02-08", "\n\n\n\n", ""}) {
    YCountingBuffer dateSink;
    YCountingBuffer intSink;
    std::ostream dateTie(&dateSink);
    std::ostream intTie(&intSink);
    std::istringstream date(text);
    std::istringstream number(text);
    date.tie(&dateTie);
    number.tie(&intTie);
    Date d;
    int i = 0;
    date >> d;
    number >> i;
    EXPECT_EQ(dateSink.syncs, intSink.syncs) << testing::PrintToString(text);
    EXPECT_EQ(dateSink.syncs, 1) << testing::PrintToString(text);
  }

  std::istringstream in("abc 2001-02-08");
  char head[3];
  in.read(head, 3);
  ASSERT_EQ(in.gcount(), 3);
  Date date;
  ASSERT_TRUE(in >> date);
  EXPECT_EQ(date, (Date{2001, 2, 8}));
  EXPECT_EQ(in.gcount(), 3);  // a formatted extraction leaves it alone
}

// A thread cancelled while a date read waits for input in read(2) ends like
// one cancelled in an int read: the unwinding passes through, and the
// stream is left bad. Under the sanitizers too: the date read's frames leave
// nothing behind for AddressSanitizer to trip on.
struct YCancelledRead {
  std::istream* in = nullptr;
  std::atomic<bool> started{false};
  bool finished = false;
  // Here rather than on the reading thread's stack: the standard library's
  // int read lets the unwinding through uninstrumented code, which would leave
  // the marks of such a variable behind for the thread's teardown.
  Date date;
};

template <typename Read>
void* readUntilCancelled(void* arg) {
  auto& job = *static_cast<YCancelledRead*>(arg);
  job.started = true;
  Read{}(*job.in, job.date);
  job.finished = true;
  return nullptr;
}

struct YReadDate {
  void operator()(std::istream& in, Date& date) const { in >> date; }
};
struct YReadTwoInts {
  void operator()(std::istream& in, Date& date) const { in >> date.year >> date.month; }
};

template <typename Read>
void expectCancelledCleanly(const char* what) {
  SCOPED_TRACE(what);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "2001-", 5), 5);  // the rest never comes
  __gnu_cxx::stdio_filebuf<char> buffer(fds[0], std::ios_base::in, 1);
  std::istream in(&buffer);
  YCancelledRead job;
  job.in = &in;
  pthread_t thread;
  ASSERT_EQ(::pthread_create(&thread, nullptr, &readUntilCancelled<Read>, &job), 0);
  while (!job.started) ::usleep(1000);
  ::usleep(20000);
  ASSERT_EQ(::pthread_cancel(thread), 0);
  void* result = nullptr;
  ASSERT_EQ(::pthread_join(thread, &result), 0);
  EXPECT_EQ(result, PTHREAD_CANCELED);
  EXPECT_FALSE(job.finished);
  EXPECT_TRUE(in.bad());
  ::close(fds[1]);
}

TEST(YDateExtraction, LetsThreadCancellationThrough) {
  expectCancelledCleanly<YReadTwoInts>("two ints");
  expectCancelledCleanly<YReadDate>("a date");
}

}  // namespace
