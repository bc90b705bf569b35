// Output statements as standard output receives them: the exact bytes of each statement, one write
// per record made before the statement returns, writes that a signal interrupts, refused writes,
// and statements of several threads before the run declares itself single-threaded.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <latch>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process.hpp"
#include "record_format.hpp"
#include "write_record.hpp"

namespace {

using namespace suite::format;
using suite::format_item;
using suite::value;
using testing_support::output_to;
using testing_support::run_in_child;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int32_t row_integers[] = {3, 9, 8, 6, 2, 5, 2, 5, 8, 8};
constexpr double row_reals[] = {3, 9, 8, 6, 2, 5, 2, 5, 8, 8};
constexpr std::string_view header = " p_name       |  user(sec)|   mod       check";

constexpr suite::record_format opening{TR(1), A, I(5), slash, TR(1), A};
constexpr std::string_view opening_records =
    " matrix_size = 2048\n"
    "  p_name       |  user(sec)|   mod       check\n";

struct statement_case {
  std::initializer_list<format_item> format;
  std::initializer_list<value> values;
  std::string_view records;  // every byte that reaches standard output
};

const statement_case statement_cases[] = {
    // Rounding to nearest by the exact value held; an exact tie goes to the even digit.
    {{F(10, 3)}, {1.0625}, "     1.062\n"},
    {{F(10, 3)}, {2.4375}, "     2.438\n"},
    {{F(10, 3)}, {0.0625}, "     0.062\n"},
    {{F(10, 3)}, {0.1875}, "     0.188\n"},
    {{F(10, 3)}, {1.06250001}, "     1.063\n"},  // just above a tie
    {{F(10, 3)}, {2.0005}, "     2.001\n"},      // held as a little more than 2.0005
    {{F(10, 3)}, {1.0005}, "     1.000\n"},      // held as a little less than 1.0005
    {{F(25, 1)}, {0x1p70}, " 1180591620717411303424.0\n"},

    // The 0 before the point stands only where the field has a column for it.
    {{F(10, 3)}, {0.25}, "     0.250\n"},
    {{F(10, 3)}, {0.0}, "     0.000\n"},
    {{F(10, 3)}, {0.5}, "     0.500\n"},
    {{F(5, 3)}, {0.5}, "0.500\n"},
    {{F(4, 3)}, {0.5}, ".500\n"},

    // Rounding comes before the width test and before the leading-zero decision.
    {{F(10, 3)}, {0.9996}, "     1.000\n"},
    {{F(4, 3)}, {0.9996}, "****\n"},
    {{F(10, 3)}, {0.0004}, "     0.000\n"},
    {{F(10, 3)}, {999999.999}, "999999.999\n"},
    {{F(10, 3)}, {999999.9996}, "**********\n"},
    {{F(10, 3)}, {12345678.0}, "**********\n"},

    // 4-byte reals as they stand, not as the decimal they were written from.
    {{F(10, 3)}, {999999.9375f}, "999999.938\n"},
    {{F(10, 3)}, {1000000.0f}, "**********\n"},
    {{F(10, 3)}, {12.5f}, "    12.500\n"},
    {{F(10, 3)}, {2.0025f}, "     2.003\n"},  // held as a little more than 2.0025
    {{F(10, 3)}, {2.0025}, "     2.002\n"},   // held as a little less
    {{F(12, 10)}, {0.1f}, "0.1000000015\n"},

    // Integers of width - 1, width and width + 1 columns; a minus sign takes a column.
    {{I(5)}, {9999}, " 9999\n"},
    {{I(5)}, {99999}, "99999\n"},
    {{I(5)}, {123456}, "*****\n"},
    {{I(6)}, {0}, "     0\n"},
    {{I(5)}, {-9999}, "-9999\n"},
    {{I(5)}, {-10000}, "*****\n"},

    // Infinity: the word where it fits, else its short form, else asterisks.
    {{F(10, 3)}, {inf}, "  Infinity\n"},
    {{F(8, 1)}, {inf}, "Infinity\n"},
    {{F(7, 1)}, {inf}, "    Inf\n"},
    {{F(5, 1)}, {inf}, "  Inf\n"},
    {{F(3, 1)}, {inf}, "Inf\n"},
    {{F(2, 1)}, {inf}, "**\n"},
    {{F(10, 3)}, {std::numeric_limits<float>::infinity()}, "  Infinity\n"},

    // Exponent form: d digits from the first non-zero one, as a fraction from 0.1 up to 1.
    {{D(24, 15)}, {2048.0}, "   0.204800000000000D+04\n"},
    {{D(10, 3)}, {1.0}, " 0.100D+01\n"},
    {{D(10, 3)}, {0.99996}, " 0.100D+01\n"},  // the carry moves to the next exponent
    {{D(10, 3)}, {999.6}, " 0.100D+04\n"},
    {{D(10, 3)}, {0.0123}, " 0.123D-01\n"},
    {{D(10, 3)}, {0.00001}, " 0.100D-04\n"},
    {{D(9, 2)}, {0.125}, " 0.12D+00\n"},  // exact ties
    {{D(9, 2)}, {0.375}, " 0.38D+00\n"},
    {{D(7, 2)}, {0.125}, ".12D+00\n"},  // no column for the 0
    {{D(6, 2)}, {0.125}, "******\n"},
    {{D(32, 25)}, {0.1}, " 0.1000000000000000055511151D+00\n"},

    // The exercise rows: one array, ten fields, one record of 50 characters.
    {{repeat(10, I(5))}, {row_integers}, "    3    9    8    6    2    5    2    5    8    8\n"},
    {{repeat(10, F(5, 1))}, {row_reals}, "  3.0  9.0  8.0  6.0  2.0  5.0  2.0  5.0  8.0  8.0\n"},

    // The benchmark report's statements.
    {{TR(1), A, I(5), slash, TR(1), A}, {"matrix_size =", 2048, header}, opening_records},
    {{TR(1), A, F(10, 3), lit(" |"), I(6), TR(4), D(24, 15)},
     {" dravenkolt0  |", 12.5f, 0, 2048.0},
     "  dravenkolt0  |    12.500 |     0       0.204800000000000D+04\n"},
    {{F(10, 3), A}, {68.719476736, " (GFlops)"}, "    68.719 (GFlops)\n"},
    {{F(10, 3), A}, {inf, " (GFlops)"}, "  Infinity (GFlops)\n"},
    {{F(10, 3), A}, {1.0e6, " (GFlops)"}, "********** (GFlops)\n"},

    // A record ends at its last written column; a / at the end leaves an empty record. Skipped
    // columns belong to the record only once an item writes after them, which an empty text does not.
    {{A, TR(4)}, {"x"}, "x\n"},
    {{TR(3), A}, {"ab"}, "   ab\n"},
    {{A, slash}, {"x"}, "x\n\n"},
    {{TR(4), A}, {""}, "\n"},
    {{A, TR(3), A}, {"ab", ""}, "ab\n"},
    {{TR(2), A, TR(1), A}, {"", "c"}, "   c\n"},
    {{TR(2), lit(""), slash, A}, {"d"}, "\nd\n"},
};

TEST(OutputEditing, EachStatementWritesExactlyItsRecords) {
  for (std::size_t n = 0; n < std::size(statement_cases); ++n) {
    const statement_case& c = statement_cases[n];
    const auto r = run_in_child([&] { suite::write_record(c.format, c.values); });
    EXPECT_TRUE(r.exited(0)) << "case " << n << ", status " << r.status;
    EXPECT_EQ(r.err, "") << "case " << n;
    EXPECT_EQ(r.out, c.records) << "case " << n;
  }
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(3);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void report_problem(std::string_view what) { write_all(STDERR_FILENO, std::string(what) + "\n"); }

// The messages waiting on a socket, each in brackets.
std::string waiting_messages(int socket) {
  std::string framed;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
    framed += "[" + std::string(buffer, static_cast<std::size_t>(n)) + "]";
  return framed;
}

TEST(OutputRecords, EachRecordIsOneWriteMadeBeforeItsStatementReturns) {
  // On a sequenced-packet socket every write is one message, so the messages show the writes.
  const auto r = run_in_child([] {
    int s[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, s) != 0) _exit(2);
    const int report = ::dup(STDOUT_FILENO);
    ::dup2(s[0], STDOUT_FILENO);
    std::string transcript;
    suite::write_record(opening, {"matrix_size =", 2048, header});
    transcript += waiting_messages(s[1]) + "\n";
    constexpr suite::record_format row{TR(1), A, F(10, 3), lit(" |"), I(6), TR(4), D(24, 15)};
    suite::write_record(row, {" dravenkolt1_kji |", 3.25f, 0, 2048.0});
    transcript += waiting_messages(s[1]) + "\n";
    constexpr suite::record_format rate{F(10, 3), A};
    suite::write_record(rate, {inf, " (GFlops)"});
    transcript += waiting_messages(s[1]) + "\n";
    write_all(report, transcript);
  });
  EXPECT_TRUE(r.exited(0)) << r.status;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "[ matrix_size = 2048\n][  p_name       |  user(sec)|   mod       check\n]\n"
            "[  dravenkolt1_kji |     3.250 |     0       0.204800000000000D+04\n]\n"
            "[  Infinity (GFlops)\n]\n");
}

std::atomic<int> alarms{0};
void count_alarm(int) { alarms.fetch_add(1, std::memory_order_relaxed); }

// Whether a thread of this process is inside write(1, ...), as /proc shows its current call.
bool writing_stdout(pid_t thread) {
  std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
  std::string line;
  std::getline(call, line);
  return line.starts_with("1 0x1 ");
}

TEST(OutputRecords, InterruptedWriteIsContinued) {
  const auto r = run_in_child([] {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) _exit(2);
    ::fcntl(p[1], F_SETPIPE_SZ, 4096);
    const int report = ::dup(STDOUT_FILENO);
    ::dup2(p[1], STDOUT_FILENO);
    ::close(p[1]);

    // Fill the pipe to the last byte, so that the statement's first write blocks.
    ::fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
    const std::string chunk(4096, 'f');
    std::size_t filler = 0;
    for (std::size_t size = chunk.size(); size > 0; size /= 2)
      for (ssize_t n; (n = ::write(STDOUT_FILENO, chunk.data(), size)) > 0;) filler += static_cast<std::size_t>(n);
    ::fcntl(STDOUT_FILENO, F_SETFL, 0);

    struct sigaction action {};
    action.sa_handler = count_alarm;
    action.sa_flags = 0;  // no restart: a blocked write returns EINTR
    ::sigaction(SIGALRM, &action, nullptr);

    // The reader, which the alarms must not reach, waits until the statement is blocked in its write
    // and several alarms have hit it there, and only then drains the pipe.
    const pid_t writer = ::gettid();
    bool interrupted = false;
    std::string received;
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr);
    std::thread reader([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      const auto waiting = [&] { return std::chrono::steady_clock::now() < deadline; };
      while (!writing_stdout(writer) && waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const int before = alarms.load();
      while (alarms.load() < before + 3 && waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      interrupted = waiting();
      char buffer[65536];
      for (ssize_t n; (n = ::read(p[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    });
    ::pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);

    const itimerval every_2ms{{0, 2000}, {0, 2000}};
    ::setitimer(ITIMER_REAL, &every_2ms, nullptr);
    suite::write_record(opening, {"matrix_size =", 2048, header});
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::close(STDOUT_FILENO);
    reader.join();

    if (!interrupted) report_problem("no alarm reached the blocked write");
    if (received.compare(0, filler, std::string(filler, 'f')) != 0)
      report_problem("the filler came back changed");
    write_all(report, received.substr(std::min(filler, received.size())));
  });
  EXPECT_TRUE(r.exited(0)) << r.status;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, opening_records);
}

// Runs the opening statement and, should it come back, says so on standard error.
void opening_then_mark() {
  suite::write_record(opening, {"matrix_size =", 2048, header});
  report_problem("the statement returned");
}

TEST(OutputFailure, RefusedWriteEndsTheRunWithOneDiagnostic) {
  const struct {
    output_to out;
    int cause;
  } refusals[] = {{output_to::full_device, ENOSPC}, {output_to::closed, EBADF}};
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(std::strerror(refusal.cause));
    const auto r = run_in_child(opening_then_mark, refusal.out);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0) << "status " << r.status;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.ends_with('\n')) << r.err;
    EXPECT_NE(r.err.find("write"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::strerror(refusal.cause)), std::string::npos) << r.err;
  }
}

TEST(OutputFailure, GoneReaderEndsTheRunByBrokenPipe) {
  const auto r = run_in_child(opening_then_mark, output_to::gone_reader);
  EXPECT_TRUE(r.killed_by(SIGPIPE)) << "status " << r.status;
  EXPECT_EQ(r.err, "");
}

TEST(OutputRecords, StatementsOfSeveralThreadsKeepTheirRecordsTogether) {
  // No single-thread declaration is made in this process, so statements must be serialised.
  constexpr int threads = 8, statements = 500;
  const auto r = run_in_child([] {
    static constexpr suite::record_format two_records{A, slash, A};
    std::latch start{threads};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&start, t] {
        start.arrive_and_wait();
        for (int s = 0; s < statements; ++s) {
          const std::string first = std::to_string(t) + "/" + std::to_string(s) + " first";
          const std::string second = std::to_string(t) + "/" + std::to_string(s) + " second";
          suite::write_record(two_records, {std::string_view{first}, std::string_view{second}});
        }
      });
    for (auto& thread : pool) thread.join();
  });
  ASSERT_TRUE(r.exited(0)) << r.status;
  ASSERT_EQ(r.err, "");

  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(r.out.substr(start, end - start));
  ASSERT_EQ(lines.size(), std::size_t{2 * threads * statements});
  int separated = 0;
  std::string first_separated;
  for (std::size_t n = 0; n < lines.size(); n += 2) {
    const std::string& a = lines[n];
    const bool together = a.ends_with(" first") && lines[n + 1] == a.substr(0, a.size() - 6) + " second";
    if (!together && separated++ == 0) first_separated = a + " | " + lines[n + 1];
  }
  EXPECT_EQ(separated, 0) << "first at: " << first_separated;
}

}  // namespace
