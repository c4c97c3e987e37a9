// The batch runner: worker processes that run replications one after another, each from the
// station's own start-up state (run_replication sets it afresh), watched by the parent for
// their time limits and their ends, and the collection of their results in the order of the
// experiment.
#include "experiments/batch.h"
#include "experiments/pooled.h"
#include "experiments/stop_signals.h"

#include "platform/machine/host_file.h"
#include "platform/machine/temporary_dir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace experiments {

namespace {

using clock_type = std::chrono::steady_clock;

// ---- Signals ----------------------------------------------------------------------------------

// A signal that stops a batch is only noted (stop_signals.h): every wait of the parent and of its
// workers looks at the note at least once a second, then ends its processes and removes their
// directories.

// What a worker does when its parent noted a signal, or the parent is gone.
struct stopped {};

enum class waited { ready, stopped, late };

// Waits until FD can be read (or has ended), a stop signal is noted, or the deadline passes.
waited wait_readable(int fd, clock_type::time_point deadline = clock_type::time_point::max()) {
    for (;;) {
        if (stop_signal_noted() != 0) return waited::stopped;
        auto now = clock_type::now();
        if (now >= deadline) return waited::late;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::clamp<decltype(left)>(left + 1, 1, 1000)));
        if (r > 0) return waited::ready;
        if (r < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    }
}

// ---- Pipes ------------------------------------------------------------------------------------

void write_all(int fd, const void* data, std::size_t n) {
    if (!platform::write_all(fd, data, n))
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

// False at the end of the stream before any byte; throws when it ends inside.
bool read_all(int fd, void* data, std::size_t n) {
    const long long got = platform::read_all(fd, data, n);
    if (got < 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    if (got == 0 && n > 0) return false;
    if (static_cast<std::size_t>(got) < n)
        throw std::runtime_error("a worker's message was cut short");
    return true;
}

// A replication's result as its worker sends it: the length of its rows of each results file,
// as 64-bit numbers, then the rows; then the run itself as the worker holds it (its counts, its
// vehicles and its events, each a plain struct copied as it is, and what queue.png and the
// summary take of it, worked out by the worker), so that the parent takes what the figures and
// the pictures need of it without reading the rows again: it only orders the rows and appends
// them.
static_assert(std::is_trivially_copyable_v<vehicle_row> &&
              std::is_trivially_copyable_v<event_row> &&
              std::is_trivially_copyable_v<configuration> &&
              std::is_trivially_copyable_v<queue_totals>);

// The run's fields but its vectors and the benchmarks' times, and their lengths.
struct run_head {
    configuration config;
    std::uint32_t replication, seed;
    int phase_us, arrivals, served, turned_away, left_queued, litres, length, busy[2];
    queue_totals queues;
    std::uint64_t vehicles, events, queued_seconds, stored_figures;
};

template <typename T>
void append_bytes(std::string& bytes, const T* data, std::size_t count) {
    if (count > 0) bytes.append(reinterpret_cast<const char*>(data), count * sizeof(T));
}
// The next count structs of bytes, from at on.
template <typename T>
void take_bytes(std::vector<T>& into, std::string_view bytes, std::size_t& at, std::size_t count) {
    into.resize(count);
    if (count > 0) std::memcpy(into.data(), bytes.data() + at, count * sizeof(T));
    at += count * sizeof(T);
}

// Appended to `bytes`, which may already hold the message's head.
void encode(const run_rows& rows, const run_row& run, std::string& bytes) {
    std::size_t length = sizeof(run_head) + run.vehicles.size() * sizeof(vehicle_row) +
                         run.events.size() * sizeof(event_row) +
                         (run.queued_seconds.size() + run.stored_figures.size()) * sizeof(double);
    for (const auto& r : rows) length += sizeof(std::uint64_t) + r.size();
    bytes.reserve(bytes.size() + length);
    for (const auto& r : rows) {
        const std::uint64_t n = r.size();
        append_bytes(bytes, &n, 1);
    }
    for (const auto& r : rows) bytes += r;
    const run_head head{run.config,
                        run.replication,
                        run.seed,
                        run.phase_us,
                        run.arrivals,
                        run.served,
                        run.turned_away,
                        run.left_queued,
                        run.litres,
                        run.length,
                        {run.busy[0], run.busy[1]},
                        run.queues,
                        run.vehicles.size(),
                        run.events.size(),
                        run.queued_seconds.size(),
                        run.stored_figures.size()};
    append_bytes(bytes, &head, 1);
    append_bytes(bytes, run.vehicles.data(), run.vehicles.size());
    append_bytes(bytes, run.events.data(), run.events.size());
    append_bytes(bytes, run.queued_seconds.data(), run.queued_seconds.size());
    append_bytes(bytes, run.stored_figures.data(), run.stored_figures.size());
}

// The rows and the run of a worker's message.
void decode(std::string_view bytes, run_rows& rows, run_row& run) {
    auto malformed = [] { return std::runtime_error("a worker's message is malformed"); };
    std::uint64_t n[std::tuple_size_v<run_rows>];
    if (bytes.size() < sizeof n) throw std::runtime_error("a worker's message is too short");
    std::memcpy(n, bytes.data(), sizeof n);
    std::size_t at = sizeof n;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (n[k] > bytes.size() - at) throw malformed();
        rows[k].assign(bytes.substr(at, n[k]));
        at += n[k];
    }
    run_head head;
    if (bytes.size() - at < sizeof head) throw malformed();
    std::memcpy(&head, bytes.data() + at, sizeof head);
    at += sizeof head;
    const std::size_t left = bytes.size() - at;
    if (head.vehicles > left / sizeof(vehicle_row) || head.events > left / sizeof(event_row) ||
        head.queued_seconds > left / sizeof(double) ||
        (head.stored_figures != 0 && head.stored_figures != stored_figures()) ||
        left != head.vehicles * sizeof(vehicle_row) + head.events * sizeof(event_row) +
                    (head.queued_seconds + head.stored_figures) * sizeof(double))
        throw malformed();
    run = run_row{};
    run.config = head.config;
    run.replication = head.replication;
    run.seed = head.seed;
    run.phase_us = head.phase_us;
    run.arrivals = head.arrivals;
    run.served = head.served;
    run.turned_away = head.turned_away;
    run.left_queued = head.left_queued;
    run.litres = head.litres;
    run.length = head.length;
    run.busy[0] = head.busy[0];
    run.busy[1] = head.busy[1];
    run.queues = head.queues;
    take_bytes(run.vehicles, bytes, at, head.vehicles);
    take_bytes(run.events, bytes, at, head.events);
    take_bytes(run.queued_seconds, bytes, at, head.queued_seconds);
    take_bytes(run.stored_figures, bytes, at, head.stored_figures);
}

// A pipe's room for a worker's results: more than a replication's result with every event
// (about 70 KB at 800 L), which the system's usual 64 KiB is not.
constexpr int pipe_room = 1 << 20;

// Replications a worker has been handed at once: the one it runs and the next.
constexpr int jobs_ahead = 2;

// What a worker sends back for one replication.
struct message_head {
    std::uint32_t job;
    std::int32_t ok;      // 1: the run's rows follow (encode); 0: an error text follows
    std::uint32_t length; // of what follows, in bytes
    std::int64_t max_rss_kib;
    std::int64_t run_ns;  // the replication itself
    std::int64_t loop_ns; // the simulation loop within the replication
    std::int64_t loop_passes;
};

// ---- The worker -------------------------------------------------------------------------------

// One replication, run in the worker itself: the program's state is set afresh by each session
// (the machine at its start, the station by its own start-up), so that a replication is the same
// whatever ran before it in the worker. Its result or its failure goes to the parent; a
// replication that hangs or crashes is caught there, where its worker is watched.
void run_one(const job& j, std::uint32_t index, int to_parent) {
    auto started = clock_type::now();
    message_head head{index, 0, 0, 0, 0, 0, 0};
    // The head goes before what follows, in one write: the parent is woken once a result.
    std::string message(sizeof head, '\0');
    try {
        run_row run = run_replication(j.config, j.seed, j.record_events, j.drawn, j.phase_us);
        run.replication = j.replication;
        run.queued_seconds = queued_by_second(run.events, run.config.passrate);
        std::vector<double> stored(stored_figures());
        stored_values(run, stored.data());
        run.stored_figures = std::move(stored);
        run_rows rows = rows_of(run, j.event_rows);
        if (!j.events_back) run.events.clear();
        encode(rows, run, message);
        head.ok = 1;
        head.loop_ns = static_cast<std::int64_t>(run.loop_seconds * 1e9);
        head.loop_passes = run.loop_passes;
    } catch (const std::exception& e) {
        message.resize(sizeof head);
        message += e.what();
    }
    std::fflush(nullptr);
    head.run_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now() - started).count();
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) head.max_rss_kib = usage.ru_maxrss;
    head.length = static_cast<std::uint32_t>(message.size() - sizeof head);
    std::memcpy(message.data(), &head, sizeof head);
    write_all(to_parent, message.data(), message.size());
    std::error_code ec;
    std::filesystem::remove("report.dat", ec);
    std::filesystem::remove("session.script", ec);
}

// Reads job numbers until its input ends; runs each in DIR, its own, and answers.
[[noreturn]] void worker(const job_list& jobs, int from_parent, int to_parent,
                         const std::string& dir, pid_t parent) {
    // A signal to the process group (Ctrl-C, a hangup) reaches the parent, which ends the
    // workers; a parent gone makes the answer fail (SIGPIPE is ignored), not kill the worker,
    // and ends the worker as on SIGTERM.
    note_only_sigterm();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const bool orphaned = ::getppid() != parent;
    int status = 0;
    try {
        if (::chdir(dir.c_str()) != 0)
            throw std::runtime_error("cannot enter " + dir + ": " + std::strerror(errno));
        std::uint32_t index;
        while (!orphaned && wait_readable(from_parent) == waited::ready &&
               read_all(from_parent, &index, sizeof index))
            run_one(jobs.at(index), index, to_parent);
    } catch (...) {
        // Whatever it was, it ends here: the worker is a copy of the program, which must not go
        // on to the batch's own end.
        status = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    ::_exit(status);
}

// The workers' own directories, one each, made before any starts: a temporary directory that
// is missing or full is told once, and what is left of them goes when the batch ends, however
// a worker ended.
class work_directories {
  public:
    explicit work_directories(int count) {
        const std::filesystem::path base = platform::temporary_directory();
        try {
            make(base, count);
        } catch (...) {
            remove();
            throw;
        }
    }
    ~work_directories() { remove(); }
    work_directories(const work_directories&) = delete;
    work_directories& operator=(const work_directories&) = delete;
    const std::string& operator[](std::size_t i) const { return dirs_[i]; }

  private:
    void make(const std::filesystem::path& base, int count) {
        for (int i = 0; i < count; ++i) {
            std::string name = (base / "fuelsim-batch-XXXXXX").string();
            if (::mkdtemp(name.data()) == nullptr)
                throw std::runtime_error("cannot make a directory in " + base.string() + ": " +
                                         std::strerror(errno));
            dirs_.push_back(name);
            probe(name);
        }
    }
    void remove() {
        for (const auto& d : dirs_) {
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
        }
        dirs_.clear();
    }
    // A directory on a full disk takes no block: told here, not as a replication's failure.
    static void probe(const std::string& dir) {
        const std::string path = dir + "/probe";
        const std::string bytes(512, '\n');
        platform::file_problem problem;
        platform::host_file file =
            platform::create_for_writing(path, platform::creation::new_name, problem, 0600);
        bool written = file.is_open() && platform::write_all(file.fd(), bytes.data(), bytes.size());
        int error = file.is_open() ? errno : problem.error;
        if (file.is_open() && !file.close() && written) {
            written = false;
            error = errno;
        }
        ::unlink(path.c_str());
        if (!written)
            throw std::runtime_error("cannot write in the temporary directory " +
                                     std::filesystem::path(dir).parent_path().string() + ": " +
                                     std::strerror(error));
    }

    std::vector<std::string> dirs_;
};

// ---- Progress ---------------------------------------------------------------------------------

class progress {
  public:
    progress(std::size_t total, progress_display shown) : total_(total), shown_(shown) {}
    // A bar left before its end (a failure, a signal) has its line ended, so that the message
    // that tells why begins a line of its own.
    ~progress() {
        if (open_) std::fputs("\n", stderr);
    }
    progress(const progress&) = delete;
    progress& operator=(const progress&) = delete;
    void update(std::size_t done) {
        if (shown_ == progress_display::none) return;
        auto now = clock_type::now();
        const auto every = shown_ == progress_display::bar ? std::chrono::milliseconds(100)
                                                           : std::chrono::milliseconds(10000);
        if (shown_ == progress_display::lines && done == 0) last_ = now;
        if (done < total_ && now - last_ < every) return;
        last_ = now;
        double seconds = std::chrono::duration<double>(now - start_).count();
        double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        int left =
            rate > 0 ? static_cast<int>(std::lround(static_cast<double>(total_ - done) / rate)) : 0;
        char line[160];
        if (shown_ == progress_display::lines) {
            std::snprintf(line, sizeof line,
                          "fuelsim: %zu/%zu runs done, %.1f runs/s, %d:%02d left\n", done, total_,
                          rate, left / 60, left % 60);
            std::fputs(line, stderr);
            std::fflush(stderr);
            return;
        }
        constexpr int width = 30;
        int filled = total_ > 0 ? static_cast<int>(width * done / total_) : width;
        std::snprintf(line, sizeof line, "\r[%s%s] %zu/%zu  %.1f runs/s  %d:%02d left ",
                      std::string(static_cast<std::size_t>(filled), '#').c_str(),
                      std::string(static_cast<std::size_t>(width - filled), '.').c_str(), done,
                      total_, rate, left / 60, left % 60);
        std::fputs(line, stderr);
        open_ = done < total_;
        if (!open_) std::fputs("\n", stderr);
        std::fflush(stderr);
    }

  private:
    std::size_t total_;
    progress_display shown_;
    clock_type::time_point start_ = clock_type::now();
    clock_type::time_point last_{};
    bool open_ = false; // a bar drawn, its line not ended
};

} // namespace

int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

batch_result run_jobs(const job_list& jobs, int worker_count, progress_display shown,
                      int time_limit, const result_sink& take) {
    batch_result result;
    auto started = clock_type::now();
    if (jobs.count == 0) return result;
    worker_count =
        static_cast<int>(std::min(static_cast<std::size_t>(std::max(worker_count, 1)), jobs.count));

    struct worker_end {
        pid_t pid;
        int to, from;
        // The replications handed to it whose results have not come: it runs the first, and
        // the second waits in its pipe, so that it goes on at once without waiting for the
        // parent (nor the parent's hand-out waking it).
        std::uint32_t queue[jobs_ahead] = {0, 0};
        int queued = 0;
        clock_type::time_point since{}; // when the first began (the one before it came in)
        bool busy() const { return queued > 0; }
        void pop(clock_type::time_point now) {
            queue[0] = queue[1];
            --queued;
            since = now;
        }
    };
    std::vector<worker_end> workers;
    work_directories dirs(worker_count);
    const stop_signals_noted noted;
    const pid_t parent = ::getpid();
    // Each worker ended and waited for, whatever ends the batch; one ended early is killed, its
    // replication unfinished and lost anyway (its directory goes with `dirs`).
    auto end_workers = [&](bool terminate) {
        for (auto& w : workers) {
            if (terminate && w.pid > 0) ::kill(w.pid, SIGKILL);
            if (w.to >= 0) ::close(w.to);
            ::close(w.from);
            w.to = w.from = -1;
            while (w.pid > 0 && ::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        workers.clear();
    };
    struct ended_on_throw {
        decltype(end_workers)& end;
        ~ended_on_throw() { end(true); }
    } on_throw{end_workers};
    std::fflush(nullptr);
    for (int w = 0; w < worker_count; ++w) {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe failed");
        pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            for (const auto& other : workers) {
                ::close(other.to);
                ::close(other.from);
            }
            worker(jobs, down[0], up[1], dirs[static_cast<std::size_t>(w)], parent);
        }
        ::close(down[0]);
        ::close(up[1]);
        // Room in the pipe for a whole result, so that a worker writes it without waiting for
        // the parent to read, and the parent reads it at once (where the system allows it).
        ::fcntl(up[0], F_SETPIPE_SZ, pipe_room);
        workers.push_back({pid, down[1], up[0]});
    }

    progress bar(jobs.count, shown);
    std::size_t next = 0, done = 0;
    std::string payload; // a result as it is read, kept for the next
    std::string failure;
    // The batch's failure is its first replication's that failed, named by its seed.
    auto fail = [&](std::uint32_t index, const std::string& why) {
        if (!failure.empty()) return;
        const job j = jobs.at(index);
        failure = "replication " + std::to_string(j.replication) + " with seed " +
                  std::to_string(j.seed) + " (" + std::to_string(j.config.pumps) + " pump(s), " +
                  hour_name(j.config.hour) + ", " + std::to_string(j.config.capacity) +
                  " L) failed: " + why;
    };
    // Results come in any order and go out in the jobs' order; those that came early wait here.
    // No job is handed out further ahead than the window, so that however long one replication
    // takes, no more than the window's results wait behind it. At four times the workers' count,
    // they go idle only when one replication takes about three times as long as the others; 32
    // more keep them busy when short replications meet a worker that a busy machine keeps off its
    // core a while.
    struct arrived {
        run_row run;
        run_rows rows;
    };
    std::map<std::size_t, arrived> early;
    std::size_t delivered = 0;
    const std::size_t window = 4 * static_cast<std::size_t>(worker_count) + 32;
    // Up to `up_to` replications waiting for the worker, the one it runs included.
    auto hand_out = [&](worker_end& w, int up_to = jobs_ahead) {
        while (w.to >= 0 && w.queued < up_to) {
            if (next >= jobs.count || !failure.empty()) {
                ::close(w.to); // no more work: the worker ends after what it has
                w.to = -1;
                return;
            }
            if (next >= delivered + window) return; // idle until the oldest result comes
            auto index = static_cast<std::uint32_t>(next++);
            // A worker gone since its last answer (EPIPE) is found at the end of its pipe, and
            // the replication it runs fails with how it ended.
            if (!platform::write_all(w.to, &index, sizeof index) && errno != EPIPE)
                throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
            if (w.queued == 0) w.since = clock_type::now();
            w.queue[w.queued++] = index;
        }
    };
    // One each first, so that a batch of fewer replications than twice the workers runs on all.
    for (auto& w : workers) hand_out(w, 1);
    for (auto& w : workers) hand_out(w);

    bar.update(0);
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < workers.size(); ++i) {
            if (workers[i].busy()) {
                fds.push_back({workers[i].from, POLLIN, 0});
                which.push_back(i);
            }
        }
        // A signal comes first, before a replication's end it may have caused: a signal to the
        // whole process group reaches the workers too.
        if (const int sig = stop_signal_noted(); sig != 0) {
            end_workers(true);
            throw interrupted(sig);
        }
        if (fds.empty()) break;
        // A replication past its time limit ends with its worker.
        const auto now = clock_type::now();
        auto wait_ms = std::chrono::milliseconds(1000);
        for (std::size_t i : which) {
            worker_end& w = workers[i];
            const auto deadline = w.since + std::chrono::seconds(time_limit);
            if (now >= deadline) {
                ::kill(w.pid, SIGKILL);
                fail(w.queue[0],
                     "it ran longer than the time limit of " + std::to_string(time_limit) + " s");
                w.queued = 0;
            } else {
                wait_ms =
                    std::min(wait_ms, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            }
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(wait_ms.count())) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            worker_end& w = workers[which[k]];
            message_head head{};
            if (!read_all(w.from, &head, sizeof head)) {
                // The worker ended in the middle of its replication: how it ended is its
                // replication's failure.
                int status = 0;
                while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
                }
                w.pid = -1;
                fail(w.queue[0], WIFSIGNALED(status) ? "the replication was ended by signal " +
                                                           std::to_string(WTERMSIG(status))
                                                     : "the replication ended without a result");
                w.queued = 0;
                continue;
            }
            if (payload.size() < head.length) payload.resize(head.length);
            read_all(w.from, payload.data(), head.length);
            const std::string_view what(payload.data(), head.length);
            if (head.job != w.queue[0]) throw std::runtime_error("a worker sent a stray result");
            const job j = jobs.at(head.job);
            if (!head.ok) fail(head.job, std::string(what));
            // The worker has gone on to its next replication; another waits behind it.
            w.pop(clock_type::now());
            hand_out(w);
            if (head.ok) {
                arrived& r = early[head.job];
                decode(what, r.rows, r.run);
                if (!(r.run.config == j.config) || r.run.replication != j.replication)
                    throw std::runtime_error("a worker sent the result of another replication");
                result.replication_seconds += static_cast<double>(head.run_ns) / 1e9;
                result.loop_seconds += static_cast<double>(head.loop_ns) / 1e9;
                result.loop_passes += head.loop_passes;
                result.max_rss_kib = std::max<long>(result.max_rss_kib, head.max_rss_kib);
                ++done;
            }
            bar.update(done);
        }
        try {
            // None after a signal: the batch ends with the results taken before it.
            for (auto it = early.begin();
                 it != early.end() && it->first == delivered && stop_signal_noted() == 0;
                 it = early.erase(it), ++delivered)
                take(it->second.run, it->second.rows);
        } catch (const enough&) {
            // Nothing more is wanted of the replications under way: they end now.
            end_workers(true);
            result.wall_seconds =
                std::chrono::duration<double>(clock_type::now() - started).count();
            return result;
        }
        for (auto& w : workers) hand_out(w);
    }
    end_workers(false);
    if (!failure.empty()) throw std::runtime_error(failure);
    result.wall_seconds = std::chrono::duration<double>(clock_type::now() - started).count();
    return result;
}

batch_result run_jobs(const std::vector<job>& jobs, int workers, bool show_progress,
                      int time_limit) {
    std::vector<run_row> runs;
    batch_result result =
        run_jobs({jobs.size(), [&](std::size_t k) { return jobs[k]; }}, workers,
                 show_progress ? progress_display::bar : progress_display::none, time_limit,
                 [&](run_row& run, const run_rows&) { runs.push_back(std::move(run)); });
    result.runs = std::move(runs);
    return result;
}

} // namespace experiments
