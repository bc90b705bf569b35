/*
 * Runs a program or a function in a forked child and returns what it wrote together with its wait
 * status. Both public entry points go through run_child: prepare opens the chosen kind of output,
 * the child puts it on its standard descriptors with attach, and the parent reads until the end in
 * collect. The descriptors are opened close-on-exec, so an executed program keeps just the copies
 * made by dup2. The parent must close its own copies of the write ends, or it would never see the
 * end of the output.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testing_support {
namespace {

void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

struct child_output {
  int out_read = -1;     // parent's end for standard output, or -1
  int out_child = -1;    // what becomes the child's fd 1, or -1 for closed
  std::string file_path; // for output_to::file
};

child_output prepare(output_to out) {
  child_output o;
  switch (out) {
    case output_to::pipe:
    case output_to::gone_reader: {
      int p[2];
      if (pipe2(p, O_CLOEXEC) != 0) fail("pipe");
      o.out_read = p[0];
      o.out_child = p[1];
      if (out == output_to::gone_reader) {
        // Closed before the fork, so no process holds a read end and the child's first write meets
        // a broken pipe.
        close(o.out_read);
        o.out_read = -1;
      }
      break;
    }
    case output_to::file: {
      char name[] = "/tmp/suite-output-XXXXXX";
      o.out_child = mkostemp(name, O_CLOEXEC);
      if (o.out_child < 0) fail("mkostemp");
      o.file_path = name;
      break;
    }
    case output_to::terminal: {
      const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) fail("pseudo-terminal");
      const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (slave < 0) fail("open pseudo-terminal");
      termios mode;
      tcgetattr(slave, &mode);
      // Raw mode switches off output processing, which could otherwise turn each line feed into a
      // carriage return and line feed.
      cfmakeraw(&mode);
      tcsetattr(slave, TCSANOW, &mode);
      o.out_read = master;
      o.out_child = slave;
      break;
    }
    case output_to::full_device:
      o.out_child = open("/dev/full", O_WRONLY | O_CLOEXEC);
      if (o.out_child < 0) fail("open /dev/full");
      break;
    case output_to::closed:
      break;
  }
  return o;
}

// In the child: attach fd 1 and fd 2, restore the default broken-pipe action.
void attach(const child_output& o, int err_write) {
  // An ignored signal stays ignored across fork and exec, so the parent's setting would otherwise
  // reach the child.
  signal(SIGPIPE, SIG_DFL);
  if (o.out_child >= 0) {
    dup2(o.out_child, STDOUT_FILENO);
  } else {
    close(STDOUT_FILENO);
  }
  dup2(err_write, STDERR_FILENO);
}

run_result collect(pid_t pid, child_output& o, int err_read, int timeout_seconds) {
  run_result r;
  if (o.out_child >= 0) close(o.out_child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  bool out_open = o.out_read >= 0, err_open = true;
  char buffer[65536];
  while (out_open || err_open) {
    // poll skips negative descriptors, so a stream that has ended drops out while the other is
    // still read.
    pollfd fds[2] = {{out_open ? o.out_read : -1, POLLIN, 0}, {err_open ? err_read : -1, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The deadline covers the whole run, not each wait. The killed child is still reaped below, so
    // killed_by(SIGKILL) can report the timeout.
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) fail("poll");
    for (int n = 0; n < 2; ++n) {
      // Tests for any event, not just POLLIN: a hang-up may arrive alone, and the read is what
      // then shows the end.
      if (fds[n].fd < 0 || fds[n].revents == 0) continue;
      const ssize_t got = read(fds[n].fd, buffer, sizeof buffer);
      if (got > 0) {
        (n == 0 ? r.out : r.err).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {  // end, or EIO from a terminal whose child is gone
        (n == 0 ? out_open : err_open) = false;
      }
    }
  }
  if (o.out_read >= 0) close(o.out_read);
  close(err_read);
  waitpid(pid, &r.status, 0);
  if (!o.file_path.empty()) {
    // Read after waitpid, when the child has finished writing. Opening the path again starts at
    // offset 0, whereas the child's writes moved the offset of the first descriptor.
    const int f = open(o.file_path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got;
    while (f >= 0 && (got = read(f, buffer, sizeof buffer)) > 0) r.out.append(buffer, static_cast<std::size_t>(got));
    if (f >= 0) close(f);
    unlink(o.file_path.c_str());
  }
  return r;
}

template <class Child>
run_result run_child(output_to out, int timeout_seconds, Child&& child) {
  child_output o = prepare(out);
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) fail("pipe");
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (out == output_to::terminal) setsid();
    attach(o, err[1]);
    child();
    // _exit skips the exit handlers and stdio buffers copied from the parent, whose pending text
    // would otherwise be written twice.
    _exit(0);
  }
  close(err[1]);
  return collect(pid, o, err[0], timeout_seconds);
}

}  // namespace

// The exit code has meaning only after a normal exit, so a child ended by a signal gives false for
// every code.
bool run_result::exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool run_result::killed_by(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

run_result run_program(const std::string& path, const std::vector<std::string>& arguments, output_to out,
                       int timeout_seconds) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return run_child(out, timeout_seconds, [&] {
    execv(path.c_str(), argv.data());
    // Reached only if execv fails; 127 is the status shells use for a command not found.
    _exit(127);
  });
}

run_result run_in_child(const std::function<void()>& body, output_to out, int timeout_seconds) {
  return run_child(out, timeout_seconds, [&] { body(); });
}

std::vector<std::string> records(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  // Keeps a last line without a line feed: "a\nb" gives "a" and "b", "a\n" gives just "a", and
  // empty output gives no records.
  if (start != out.size()) lines.push_back(out.substr(start));
  return lines;
}

std::string executable_path(const std::string& name) { return std::string(SUITE_BIN_DIR) + "/" + name; }

}  // namespace testing_support
