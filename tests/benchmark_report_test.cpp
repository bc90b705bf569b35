// Every benchmark executable, run whole as a user runs it: four records, exact but for the seconds
// and the rate, which are checked for their shape and for agreeing with each other.

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "process.hpp"

namespace {

using testing_support::output_to;

struct program {
  const char* executable;
  const char* name;  // the name literal of its result row
};

constexpr program programs[] = {
    {"dravenkolt0-unoptimised", " dravenkolt0  |"},   {"dravenkolt0-scalar", " dravenkolt0  |"},
    {"dravenkolt0-vector", " dravenkolt0  |"},        {"dravenkolt0-blocked", " dravenkolt0  |"},
    {"dravenkolt1_jki", " dravenkolt1_jki |"},        {"dravenkolt1_kji", " dravenkolt1_kji |"},
    {"dravenkolt1_ijk", " dravenkolt1_ijk |"},        {"dravenkolt0_3_2", " dravenkolt0_3_2  |"},
    {"dravenkolt2_jk4i_org", " dravenkolt2_jk4i_org  |"}, {"dravenkolt2_j4k4i", " dravenkolt2_j4k4i |"},
    {"dravenkolt3_blk", " dravenkolt3_blk |"},
};

void PrintTo(const program& p, std::ostream* os) { *os << p.executable; }

// A ten-column fixed-point field with three decimals, or asterisks when the value did not fit.
const std::regex f10_3{R"( *[0-9]+\.[0-9]{3}|\*{10})"};

// The rate printed must follow from the seconds printed, within the half-unit rounding of both.
void expect_rate_agrees(const std::string& seconds_field, const std::string& rate_field) {
  const double operations = 17179869184.0;
  if (seconds_field.find('*') != std::string::npos) return;  // a million seconds or more
  const double seconds = std::strtod(seconds_field.c_str(), nullptr);
  if (rate_field == "  Infinity" || rate_field == "**********") {
    EXPECT_LT(seconds, 0.0005) << "an infinite or overlong rate needs a seconds value that shows as 0.000";
    return;
  }
  ASSERT_TRUE(std::regex_match(rate_field, f10_3)) << rate_field;
  const double rate = std::strtod(rate_field.c_str(), nullptr);
  const double fastest = seconds < 0.0005 ? INFINITY : operations / (seconds - 0.0005) * 1e-9;
  EXPECT_LE(rate, fastest + 0.0005) << "seconds " << seconds_field;
  EXPECT_GE(rate, operations / (seconds + 0.0005) * 1e-9 - 0.0005) << "seconds " << seconds_field;
}

class BenchmarkReport : public testing::TestWithParam<program> {};

TEST_P(BenchmarkReport, FourRecordsByteForByteButForSecondsAndRate) {
  const program& p = GetParam();
  // Arguments are ignored: the report is the one that a run without them gives.
  const auto run = testing_support::run_program(testing_support::executable_path(p.executable),
                                                {"--help", "2048", "-"});
  EXPECT_TRUE(run.exited(0)) << "status " << run.status;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.back(), '\n');
  const auto r = testing_support::records(run.out);
  ASSERT_EQ(r.size(), 4u) << run.out;

  EXPECT_EQ(r[0], " matrix_size = 2048");
  EXPECT_EQ(r[1], "  p_name       |  user(sec)|   mod       check");

  const std::string name = p.name;
  const std::string tail = " |     0       0.204800000000000D+04";  // the same 36 in every program
  ASSERT_EQ(r[2].size(), name.size() + 47) << r[2];
  EXPECT_EQ(r[2].substr(0, 1 + name.size()), " " + name);
  EXPECT_EQ(r[2].substr(name.size() + 11), tail);
  const std::string seconds = r[2].substr(name.size() + 1, 10);
  EXPECT_TRUE(std::regex_match(seconds, f10_3)) << r[2];

  ASSERT_EQ(r[3].size(), 19u) << r[3];
  EXPECT_EQ(r[3].substr(10), " (GFlops)");
  expect_rate_agrees(seconds, r[3].substr(0, 10));
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, BenchmarkReport, testing::ValuesIn(programs),
                         [](const auto& info) {
                           std::string n = info.param.executable;
                           for (char& c : n) c = c == '-' ? '_' : c;
                           return n;
                         });

// The first statement already meets the failure, so the run ends long before the product would
// (the unoptimised product takes many seconds; the child is killed after 15).
TEST(BenchmarkOutputFailure, EndsAtOnceWithADiagnostic) {
  const std::string path = testing_support::executable_path("dravenkolt0-unoptimised");
  for (const auto& [out, cause] : {std::pair{output_to::full_device, "No space left on device"},
                                  std::pair{output_to::closed, "Bad file descriptor"}}) {
    const auto run = testing_support::run_program(path, {}, out, 15);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0) << "status " << run.status;
    EXPECT_EQ(run.err, "dravenkolt0-unoptimised: write to standard output: " + std::string(cause) + "\n");
  }
  const auto run = testing_support::run_program(path, {}, output_to::gone_reader, 15);
  EXPECT_TRUE(run.killed_by(SIGPIPE)) << "status " << run.status;
}

}  // namespace
