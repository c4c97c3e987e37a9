// report.dat for tests: its records read with the experiments' reader, and a file of given
// records written, as a run leaves it, for the report screens to read.
#pragma once

#include "experiments/experiments.h"
#include "kz_class.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace experiments {

// For comparisons and failure messages in tests.
inline bool operator==(const report_record& a, const report_record& b) {
    return a.kind == b.kind && a.litres == b.litres && a.waiting == b.waiting;
}
inline std::ostream& operator<<(std::ostream& os, const report_record& r) {
    return os << "{" << r.kind << ", " << r.litres << ", " << r.waiting << "}";
}

} // namespace experiments

namespace fixture {

using experiments::report_record;

// The whole records of the bytes, at most `count` of them: a run's records are the first
// total_veh of the file, an older file's tail stays after them.
inline std::vector<report_record> records_of(const std::vector<std::uint8_t>& bytes,
                                             std::size_t count = SIZE_MAX) {
    auto records = experiments::report_records(std::string(bytes.begin(), bytes.end()));
    if (records.size() > count) records.resize(count);
    return records;
}

// The whole records of report.dat in the working directory; none when there is no file.
inline std::vector<report_record> read_report() {
    std::ifstream in("report.dat", std::ios::binary);
    return experiments::report_records(
        {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

// report.dat holding `records`, then `extra_bytes` bytes of a record cut short, as an earlier
// run (or another program) left it.
inline void write_report(const std::vector<report_record>& records, int extra_bytes = 0) {
    std::ofstream out("report.dat", std::ios::binary | std::ios::trunc);
    auto word = [&](int v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>((v >> 8) & 0xFF));
    };
    for (const report_record& r : records) {
        word(r.kind);
        word(r.litres);
        word(r.waiting);
    }
    for (int i = 0; i < extra_bytes; i++) out.put(1);
}

} // namespace fixture

namespace fixture {

// The file a run has just written, with these contents: the reports read it through the run's
// own open. Set total_veh and records_saved after it (the open clears records_saved).
inline void write_run_report(const std::vector<report_record>& records, int extra_bytes = 0) {
    open_report_for_run();
    write_report(records, extra_bytes); // the same file, its content replaced
    repfile.close();
}

} // namespace fixture
