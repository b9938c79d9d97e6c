// probe_posix.cpp - RunProbe with fork: the child inherits the request, runs
// it with its output silenced and without core dumps, and writes one JSON
// message per line into a pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "host/probe.h"

namespace addinhost {

namespace {

using Clock = std::chrono::steady_clock;

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void RunChild(const nlohmann::json& request, int fd) {
  // An add-in's own output, or a sanitizer's report of its crash, would
  // only garble the parent's report.
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) {
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    close(devNull);
  }
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  const ProbeSend send = [fd](const nlohmann::json& message) {
    WriteAll(fd, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  };
  try {
    ExecuteProbe(request, send);
  } catch (const std::exception& e) {
    send({{"error", e.what()}});
  }
  // No exit handlers: the parent's stdio buffers and atexit work are not ours.
  _exit(0);
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGABRT:
      return "SIGABRT";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGKILL:
      return "SIGKILL";
    default:
      return "";
  }
}

}  // namespace

ProbeOutcome RunProbe(const nlohmann::json& request, std::chrono::milliseconds limit) {
  int fds[2];
  if (pipe(fds) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  std::fflush(nullptr);  // or the child would inherit and repeat unwritten output
  const Clock::time_point deadline = Clock::now() + limit;
  const pid_t pid = fork();
  if (pid < 0) {
    const int e = errno;
    close(fds[0]);
    close(fds[1]);
    throw std::system_error(e, std::generic_category(), "fork");
  }
  if (pid == 0) {
    close(fds[0]);
    RunChild(request, fds[1]);
  }
  close(fds[1]);

  std::string output;
  bool timedOut = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      continue;
    }
    char chunk[4096];
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;  // end of file: the child has ended or closed its end
    }
    output.append(chunk, static_cast<std::size_t>(n));
  }
  close(fds[0]);

  int status = 0;
  while (!timedOut) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      break;
    }
    if (Clock::now() >= deadline) {
      timedOut = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (timedOut) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

  ProbeOutcome outcome;
  outcome.messages = ProbeMessages(output);
  if (timedOut) {
    outcome.end = ProbeOutcome::End::TimedOut;
  } else if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const std::string name = SignalName(sig);
    outcome.end = ProbeOutcome::End::Crashed;
    outcome.how = "signal " + std::to_string(sig) + (name.empty() ? "" : ", " + name);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    outcome.end = ProbeOutcome::End::Crashed;
    outcome.how = "exit status " + std::to_string(WEXITSTATUS(status));
  }
  return outcome;
}

}  // namespace addinhost
