// Saving one record of report.dat through the station's own path (Report_generator::Add_record:
// the write, the flush and, where the machine asks for it, fdatasync), with the sync and
// without it, as the window and scripted runs save and as replications of `fuelsim batch` do.
// The file lies in a directory of its own under the current one ($FUELSIM_BENCH_DIR if set), so
// that run from the build tree it is on the machine's disk; the label names the file system. On
// a file system in memory (tmpfs) the synced figure would say nothing of a disk: it is skipped.
#include "experiments/station_state.h"
#include "kz_class.h"
#include "platform/headless/headless_machine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/vfs.h>

namespace {

constexpr long tmpfs_magic = 0x01021994;
constexpr long ext4_magic = 0xEF53;
constexpr long xfs_magic = 0x58465342;
constexpr long btrfs_magic = 0x9123683E;

std::string file_system_of(const std::filesystem::path& dir, bool& in_memory) {
    struct statfs fs {};
    in_memory = false;
    if (::statfs(dir.c_str(), &fs) != 0) return "unknown file system";
    switch (static_cast<long>(fs.f_type)) {
    case tmpfs_magic: in_memory = true; return "tmpfs";
    case ext4_magic: return "ext2/3/4";
    case xfs_magic: return "xfs";
    case btrfs_magic: return "btrfs";
    }
    return "file system 0x" + [&] {
        char hex[20];
        std::snprintf(hex, sizeof hex, "%lx", static_cast<long>(fs.f_type));
        return std::string(hex);
    }();
}

class bench_directory {
  public:
    bench_directory() {
        const char* chosen = std::getenv("FUELSIM_BENCH_DIR");
        std::filesystem::path parent =
            chosen != nullptr && *chosen != '\0' ? chosen : std::filesystem::current_path();
        std::string tmpl = (parent / "fuelsim-bench-report-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir_ = tmpl;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~bench_directory() {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return dir_; }

  private:
    std::filesystem::path dir_;
    std::filesystem::path old_;
};

void BM_SaveRecord(benchmark::State& state) {
    const bool synced = state.range(0) != 0;
    bench_directory dir;
    bool in_memory = false;
    std::string where = file_system_of(dir.path(), in_memory);
    if (synced && in_memory) {
        state.SkipWithError(("the directory " + dir.path().string() +
                             " is on tmpfs: fdatasync reaches no disk there")
                                .c_str());
        return;
    }
    headless::config cfg;
    cfg.sync_files = synced;
    headless::start(cfg);
    reset_station_state();
    open_report_for_run();
    Report_generator report_gen;
    vehicle* v = create_random_vehicle(120);
    v->wait_flag = 0;
    for (auto _ : state) {
        report_gen.Add_record(v);
    }
    end_report_for_run();
    const std::int16_t saved = records_saved;
    delete v;
    release_report_for_run();
    if (saved == 0) state.SkipWithError("no record was saved");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetLabel(std::string(synced ? "fdatasync per record" : "flush only") + ", " + where);
}

BENCHMARK(BM_SaveRecord)
    ->ArgName("synced")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
