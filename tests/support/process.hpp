#pragma once
// Runs a program or a function in a child process with its standard output attached the way a
// user might attach it, and collects what it wrote and how it ended.

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

enum class output_to {
  pipe,         // a pipe that the test reads to the end
  file,         // a regular file, read back afterwards
  terminal,     // a pseudo-terminal in raw mode, so the bytes arrive unchanged
  full_device,  // /dev/full: every write fails with "No space left on device"
  closed,       // file descriptor 1 closed
  gone_reader,  // a pipe whose reading end is already closed
};

struct run_result {
  int status = -1;  // as waitpid reports it
  std::string out;  // standard output (empty for full_device, closed and gone_reader)
  std::string err;  // standard error
  bool exited(int code) const;
  bool killed_by(int signal) const;
};

// Runs path with the given arguments. The child is killed if it runs longer than timeout_seconds.
run_result run_program(const std::string& path, const std::vector<std::string>& arguments = {},
                       output_to out = output_to::pipe, int timeout_seconds = 600);

// Runs body in a forked child (which exits 0 when body returns).
run_result run_in_child(const std::function<void()>& body, output_to out = output_to::pipe,
                        int timeout_seconds = 60);

// The records of a program's output, without their line feeds; an unterminated tail shows as a
// record of its own.
std::vector<std::string> records(const std::string& out);

// Where the build put the suite's executables.
std::string executable_path(const std::string& name);

}  // namespace testing_support
