// Whole runs with an 800-litre tank on the headless machine, as fast as they go. The figure that
// matters is passes of the simulation loop per second (items per second): every pass moves the
// vehicles by a step, so the pass rate is the speed at which the station can be animated.
#include "experiments/station_state.h"
#include "kz_bitmp.h"
#include "kz_class.h"
#include "kz_main.h"
#include "platform/headless/screen256.h"
#include "platform/machine/graphics.h"
#include "platform/machine/pc.h"
#include "tests/support/synthetic_bitmap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The runs work in a directory of their own, with a picture file of known pixels.
class work_directory {
  public:
    work_directory() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "fuelsim-bench-XXXXXX");
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
        fixture::write_file(dir_ / "kz_cars.bmp", fixture::make_bitmap());
    }
    ~work_directory() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

  private:
    std::filesystem::path dir_;
};

void prepare(int pumps, Options& option, pump& t) {
    headless::config cfg;
    cfg.clock_seconds = 10 * 3600;
    cfg.seed = 1;
    headless::start_graphics(cfg);

    reset_station_state();

    option.no_of_pumps = static_cast<std::int16_t>(pumps);
    option.hour = peak_hour;
    Options::tank_capacity = 800;
    vb.initveh();
    cleardevice();
    pc::srand(1);
    draw_run_screen(option, t);
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void whole_run(benchmark::State& state, int pumps) {
    static work_directory dir;
    Options option;
    pump t;
    Report_generator report_gen;
    std::uint64_t passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare(pumps, option, t);
        std::uint64_t first = headless::service_count();
        state.ResumeTiming();

        simulation_run(option, report_gen);

        state.PauseTiming();
        passes += headless::service_count() - first;
        repfile.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(passes));
    state.counters["passes_per_run"] =
        benchmark::Counter(static_cast<double>(passes) / static_cast<double>(state.iterations()));
    state.counters["peak_rss_KiB"] = benchmark::Counter(static_cast<double>(peak_rss_kib()));
}

void BM_SinglePumpRun(benchmark::State& state) {
    whole_run(state, 1);
}
void BM_DoublePumpRun(benchmark::State& state) {
    whole_run(state, 2);
}

BENCHMARK(BM_SinglePumpRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoublePumpRun)->Unit(benchmark::kMillisecond);

} // namespace
