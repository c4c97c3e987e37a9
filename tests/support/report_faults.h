// Faults of the report file for tests: a limit on the size of the files the process writes
// (as a quota or `ulimit -f` gives it: writes past the limit fail with "File too large"), and
// standard error caught through a pipe, since a captured file would meet the same limit.
#pragma once

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace report_faults {

class write_limit {
  public:
    explicit write_limit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~write_limit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    write_limit(const write_limit&) = delete;
    write_limit& operator=(const write_limit&) = delete;

  private:
    rlimit old_{};
    void (*old_handler_)(int) = SIG_DFL;
};

// What the code under test writes to standard error while this lives; text() ends the capture.
class stderr_capture {
  public:
    stderr_capture() {
        std::fflush(stderr);
        if (pipe(fds_) != 0) return;
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        saved_ = dup(2);
        dup2(fds_[1], 2);
        close(fds_[1]);
    }
    ~stderr_capture() { text(); }
    stderr_capture(const stderr_capture&) = delete;
    stderr_capture& operator=(const stderr_capture&) = delete;

    const std::string& text() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
            char buffer[4096];
            for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;)
                text_.append(buffer, n);
            close(fds_[0]);
        }
        return text_;
    }

  private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
    std::string text_;
};

} // namespace report_faults
