// The exercise programs run whole as a user runs them: the report byte for byte, wherever standard
// output goes, and the end of the run when standard output fails.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"

namespace {

using testing_support::output_to;

const std::string programs[] = {"tovrel_4_org", "tovrel_4_vec"};

std::string expected_report(const std::string& program) {
  std::ifstream in(std::string(EXERCISE_FIXTURES) + "/" + program + ".out", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

testing_support::run_result run(const std::string& program, output_to out,
                                const std::vector<std::string>& arguments = {}) {
  return testing_support::run_program(testing_support::executable_path(program), arguments, out, 60);
}

struct run_case {
  std::string program;
  output_to destination;
};

const char* destination_name(output_to out) {
  switch (out) {
    case output_to::pipe: return "pipe";
    case output_to::file: return "file";
    case output_to::terminal: return "terminal";
    case output_to::full_device: return "full_device";
    case output_to::closed: return "closed";
    case output_to::gone_reader: return "gone_reader";
  }
  return "unknown";
}

void PrintTo(const run_case& c, std::ostream* os) { *os << c.program << " to " << destination_name(c.destination); }

std::string case_name(const testing::TestParamInfo<run_case>& info) {
  return info.param.program + "_" + destination_name(info.param.destination);
}

// Every program with every one of the destinations.
std::vector<run_case> cases(std::initializer_list<output_to> destinations) {
  std::vector<run_case> all;
  for (const auto& program : programs)
    for (const output_to out : destinations) all.push_back({program, out});
  return all;
}

// The fixtures are the reports as they must look; they are checked for their shape so that a slip in
// writing them cannot pass for a program's fault.
TEST(ExerciseFixtures, NineRecordsOf362Bytes) {
  const std::vector<std::size_t> lengths = {38, 50, 37, 50, 4, 37, 50, 37, 50};
  for (const auto& program : programs) {
    const std::string report = expected_report(program);
    EXPECT_EQ(report.size(), 362u) << program;
    ASSERT_FALSE(report.empty()) << program;
    EXPECT_EQ(report.back(), '\n') << program;
    EXPECT_EQ(report.find('\r'), std::string::npos) << program;
    const auto r = testing_support::records(report);
    ASSERT_EQ(r.size(), lengths.size()) << program;
    for (std::size_t n = 0; n < r.size(); ++n) EXPECT_EQ(r[n].size(), lengths[n]) << program << " record " << n + 1;
  }
}

class ExerciseReport : public testing::TestWithParam<run_case> {};

// Arguments are given on purpose: they must change nothing.
TEST_P(ExerciseReport, EqualsFixtureByteForByte) {
  const auto& [program, destination] = GetParam();
  const auto result = run(program, destination, {"--help", "10", "-", ""});
  EXPECT_TRUE(result.exited(0)) << "status " << result.status;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expected_report(program));
}

INSTANTIATE_TEST_SUITE_P(Destinations, ExerciseReport,
                         testing::ValuesIn(cases({output_to::pipe, output_to::file, output_to::terminal})),
                         case_name);

// The two gathers part only where a group fetches a value that the element-by-element order would
// already have replaced: records 7 and 9. Everything before the first gather is common to both.
TEST(ExerciseGather, VectorGroupsChangeRecordsSevenAndNineOnly) {
  const auto org = run("tovrel_4_org", output_to::pipe);
  const auto vec = run("tovrel_4_vec", output_to::pipe);
  ASSERT_TRUE(org.exited(0) && vec.exited(0)) << org.status << " " << vec.status;
  const auto a = testing_support::records(org.out);
  const auto b = testing_support::records(vec.out);
  ASSERT_EQ(a.size(), 9u);
  ASSERT_EQ(b.size(), 9u);
  for (std::size_t n = 0; n < 9; ++n) {
    if (n == 6 || n == 8)
      EXPECT_NE(a[n], b[n]) << "record " << n + 1;
    else
      EXPECT_EQ(a[n], b[n]) << "record " << n + 1;
  }
}

class ExerciseOutputFailure : public testing::TestWithParam<run_case> {};

TEST_P(ExerciseOutputFailure, EndsWithDiagnosticAndFailureStatus) {
  const auto& [program, destination] = GetParam();
  const auto result = run(program, destination);
  if (destination == output_to::gone_reader && result.killed_by(SIGPIPE)) return;
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) != 0) << "status " << result.status;
  EXPECT_NE(result.err, "") << "no diagnostic";
}

INSTANTIATE_TEST_SUITE_P(Destinations, ExerciseOutputFailure,
                         testing::ValuesIn(cases({output_to::full_device, output_to::closed, output_to::gone_reader})),
                         case_name);

}  // namespace
