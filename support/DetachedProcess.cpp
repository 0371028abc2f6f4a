#include "support/DetachedProcess.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quire {
namespace {

// Every descriptor from 3 on, whatever its close-on-exec flag says: the web
// engine opens files and sockets that a started reader must not hold.
// A kernel without close_range (before Linux 5.9) gets them closed one by
// one, up to the descriptor limit (`limit`, read before the fork).
void CloseRange(unsigned first, unsigned last, long limit) {
  if (first > last || syscall(SYS_close_range, first, last, 0u) == 0) return;
  const unsigned end = limit > 0 && static_cast<unsigned long>(limit) - 1 < last
                           ? static_cast<unsigned>(limit - 1)
                           : last;
  for (unsigned descriptor = first; descriptor <= end; ++descriptor) {
    close(static_cast<int>(descriptor));
  }
}

void CloseAllButStandardStreams(int keep, long limit) {
  if (keep < 3) {
    CloseRange(3u, ~0u, limit);
    return;
  }
  CloseRange(3u, static_cast<unsigned>(keep) - 1, limit);
  CloseRange(static_cast<unsigned>(keep) + 1, ~0u, limit);
}

}  // namespace

Status StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments) {
  // Everything the children need is made before the fork.
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const long descriptor_limit = sysconf(_SC_OPEN_MAX);
  // The grandchild reports a failed exec through this pipe; a successful
  // exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    return Status::Error("cannot start " + program + ": " + std::strerror(errno));
  }
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return Status::Error("cannot start " + program + ": " + std::strerror(error));
  }
  if (child == 0) {
    // The child only starts the grandchild and ends, so that the program
    // runs on as nobody's child.
    setsid();
    const pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    CloseAllButStandardStreams(report[1], descriptor_limit);
    execv(program.c_str(), argv.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int child_status = 0;
  while (waitpid(child, &child_status, 0) < 0 && errno == EINTR) {
  }
  int exec_error = 0;
  ssize_t got;
  while ((got = read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    return Status::Error("cannot start " + program + ": " + std::strerror(exec_error));
  }
  if (!WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0) {
    return Status::Error("cannot start " + program);
  }
  return Status::Ok();
}

}  // namespace quire
