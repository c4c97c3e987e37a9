#include "experiments/stop_signals.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace experiments {

namespace {

volatile std::sig_atomic_t noted = 0;
int depth = 0; // of stop_signals_noted alive: a batch's command notes them, and its run_jobs too

extern "C" void note_stop_signal(int sig, siginfo_t* info, void*) {
    // A write of this process's own to a pipe that no one reads: the kernel sends SIGPIPE as if
    // the process had sent it to itself, and the write fails with EPIPE.
    if (sig == SIGPIPE && info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid())
        return;
    if (noted == 0) noted = sig;
}

void handle(int sig, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART: a write that waits on a pipe no one empties (standard output, a log)
    // ends with EINTR instead of waiting on after the signal. The program's own reads and
    // writes of whole buffers, and its waits for processes, go on after EINTR.
    action.sa_flags = SA_SIGINFO;
    ::sigaction(sig, &action, nullptr);
}

void ignore(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

} // namespace

const std::vector<int>& stop_signal_numbers() {
    static const std::vector<int> numbers = [] {
        std::vector<int> n = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE,
                              SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO};
#ifdef SIGSTKFLT
        n.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
        n.push_back(SIGPWR);
#endif
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) n.push_back(sig);
        return n;
    }();
    return numbers;
}

struct stop_signals_noted::saved {
    std::vector<struct sigaction> old;
};

stop_signals_noted::stop_signals_noted() : saved_(new saved) {
    if (depth++ == 0) noted = 0;
    const std::vector<int>& signals = stop_signal_numbers();
    saved_->old.resize(signals.size());
    for (std::size_t i = 0; i < signals.size(); ++i) {
        ::sigaction(signals[i], nullptr, &saved_->old[i]);
        if (saved_->old[i].sa_handler != SIG_IGN) handle(signals[i], note_stop_signal);
    }
}

stop_signals_noted::~stop_signals_noted() {
    const std::vector<int>& signals = stop_signal_numbers();
    for (std::size_t i = 0; i < signals.size(); ++i)
        ::sigaction(signals[i], &saved_->old[i], nullptr);
    delete saved_;
    --depth;
}

int stop_signal_noted() {
    return noted;
}

void note_only_sigterm() {
    noted = 0;
    for (int sig : stop_signal_numbers())
        if (sig != SIGTERM) ignore(sig);
    handle(SIGTERM, note_stop_signal);
}

std::string signal_name(int sig) {
    if (sig >= SIGRTMIN && sig <= SIGRTMAX)
        return sig == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
    if (const char* abbreviation = ::sigabbrev_np(sig)) return std::string("SIG") + abbreviation;
    return "signal " + std::to_string(sig);
}

int end_as_signalled(int sig) {
    const int status = 128 + sig;
    if (sig == SIGQUIT || sig == SIGXCPU) return status;
    std::fflush(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    return status;
}

} // namespace experiments
