// The report screens on any report.dat. The first bytes of an input set up the run the
// reports follow, the rest is the file:
//   bytes 0-1  total_veh, taken modulo 1200 (little endian)
//   bytes 2-3  records_saved, taken modulo 1200
//   byte 4     clicks on the page arrows of the details screen (0 to 31)
//   bytes 5-8  which arrow each click hits, one bit a click (1 right, 0 left)
// From the report menu the summary, the details pages (with the clicks) and the graph are
// opened and closed as a person would; every screen must come back to the menu and the menu's
// close box must end the report phase.
#include "fuzz_machine.h"
#include "kz_class.h"

#include <cstring>

namespace {

constexpr std::size_t header_bytes = 9;

unsigned word_at(const std::uint8_t* h, int i) {
    return static_cast<unsigned>(h[i] | (h[i + 1] << 8));
}

void menu_expects(Report_generator& rg, int result, const char* what) {
    if (rg.Display_menu() != result) fuzz::broken(what);
    if (repfile.is_open()) fuzz::broken("a report left report.dat open");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::in_work_directory here;
    std::uint8_t header[header_bytes] = {};
    std::memcpy(header, data, size < header_bytes ? size : header_bytes);
    const std::uint8_t* file = size > header_bytes ? data + header_bytes : data;
    fuzz::write_file("report.dat", file, size > header_bytes ? size - header_bytes : 0);

    total_veh = static_cast<std::int16_t>(word_at(header, 0) % 1200);
    records_saved = static_cast<std::int16_t>(word_at(header, 2) % 1200);
    int clicks = header[4] & 31;
    std::uint32_t arrows = word_at(header, 5) | (word_at(header, 7) << 16);

    fuzz::start_machine();
    InitMouse();
    Report_generator rg;

    fuzz::click(places::menu_summary);
    fuzz::click(places::summary_close);
    menu_expects(rg, 0, "the summary did not come back to the menu");

    fuzz::click(places::menu_details);
    for (int i = 0; i < clicks; i++)
        fuzz::click((arrows >> i) & 1 ? places::details_next : places::details_previous);
    fuzz::click(places::details_close);
    menu_expects(rg, 0, "the details pages did not come back to the menu");

    fuzz::click(places::menu_graph);
    fuzz::click(places::graph_return);
    menu_expects(rg, 0, "the graph did not come back to the menu");

    fuzz::click(places::menu_close);
    menu_expects(rg, 1, "the menu's close box did not end the report phase");
    closegraph();
    return 0;
}
