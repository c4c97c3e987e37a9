// The reader of experiment.json behind `fuelsim summarize`, on any bytes: the input up to its
// first NUL is one directory's experiment.json, the rest another's. The JSON reader either refuses
// a text in one short line or takes a value that is written as experiment.json is and read back
// the same, and any bytes the writer quotes (a command line's word) are JSON that it reads back,
// as they were when they are UTF-8. The merge of the two directories refuses in a message
// (std::invalid_argument) or takes them; what it takes is checked against replications held, and
// the record it writes is one summarize reads again.
#include "experiments/provenance.h"
#include "fuzz_machine.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

void expect_short_line(const std::string& what) {
    if (what.size() > 400) fuzz::broken("a refusal that quotes too much");
    if (what.find('\n') != std::string::npos) fuzz::broken("a refusal of more than one line");
}

// The value TEXT reads as, where the reader must take it: the harness breaks with REFUSED if not.
experiments::json must_read(const std::string& text, const char* refused) {
    try {
        return experiments::parse_json(text);
    } catch (const std::runtime_error&) {
        fuzz::broken(refused);
    }
}

// The JSON reader alone on the text: a value it takes is written and read back as it was.
void read_and_write_back(const std::string& text) {
    experiments::json value;
    try {
        value = experiments::parse_json(text);
    } catch (const std::runtime_error& e) {
        expect_short_line(e.what());
        return;
    }
    const std::string written = experiments::json_text(value);
    const experiments::json again = must_read(written, "a value as it is written is refused");
    if (again != value) fuzz::broken("a value written reads back otherwise");
    if (experiments::json_text(again) != written) fuzz::broken("the written text is not stable");
}

// Any bytes as the writer quotes them (a command line's word): JSON the reader takes, the same
// bytes when they are UTF-8.
void quote_and_read_back(const std::string& bytes) {
    const std::string quoted = experiments::json_quote(bytes);
    const experiments::json back = must_read(quoted, "a quoted string is refused");
    if (!back.is_string()) fuzz::broken("a quoted string reads back as something else");
    bool utf8 = true;
    try {
        static_cast<void>(experiments::json(bytes).dump());
    } catch (const experiments::json::type_error&) {
        utf8 = false;
    }
    if (utf8 && (back.get<std::string>() != bytes || quoted != experiments::json(bytes).dump()))
        fuzz::broken("UTF-8 quoted otherwise than nlohmann quotes it");
    if (!utf8 && quoted.find("\\udc") == std::string::npos)
        fuzz::broken("bytes that are no UTF-8 not kept as \\udcXX");
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A merge of directories a and b, each with its experiment.json, as summarize makes it.
void merge(bool partial) {
    experiments::summarize_options options;
    options.dirs = {"a", "b"};
    options.partial = partial;
    options.version = "1.0.0";
    options.command_line = {"fuelsim", "summarize", "a", "b"};
    try {
        experiments::experiment_record record = experiments::experiment_record::of_merge(options);
        // Replications of the default configuration, as the results might hold.
        experiments::replication_set held = {{experiments::configuration{}, {0, 1, 5}}};
        try {
            record.check_merged(held);
        } catch (const std::invalid_argument& e) {
            expect_short_line(e.what());
            if (partial && std::strstr(e.what(), "lacks") != nullptr)
                fuzz::broken("a partial merge refused for what it lacks");
        }
        fs::create_directory("out");
        record.finish("out");
        try {
            experiments::parse_record(read_text("out/experiment.json"), "out/experiment.json");
        } catch (const std::invalid_argument&) {
            fuzz::broken("a merge's own record is refused");
        }
    } catch (const std::invalid_argument& e) {
        const std::string what = e.what();
        if (what.rfind("a", 0) != 0 && what.rfind("b", 0) != 0 &&
            what.rfind("experiment.json: ", 0) != 0 && what.rfind("replication ", 0) != 0 &&
            what.rfind("the directories hold ", 0) != 0 && what.rfind("the merge lacks ", 0) != 0)
            fuzz::broken("a refusal that names no directory");
        // Only these quote the record's own words (its version, the names of its members) as
        // they stand.
        if (what.find(" is of another experiment than ") == std::string::npos &&
            what.find(" was made by fuelsim ") == std::string::npos)
            expect_short_line(what);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::in_work_directory here;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string first = input.substr(0, nul);
    const std::string second = nul == std::string::npos ? first : input.substr(nul + 1);

    read_and_write_back(first);
    quote_and_read_back(first);
    try {
        experiments::parse_record(first, "a/experiment.json");
    } catch (const std::invalid_argument& e) {
        if (std::string(e.what()).rfind("a/experiment.json", 0) != 0)
            fuzz::broken("a refusal that does not name the file");
        expect_short_line(e.what());
    }

    for (const char* dir : {"a", "b", "out"}) fs::create_directory(dir);
    fuzz::write_file("a/experiment.json", reinterpret_cast<const std::uint8_t*>(first.data()),
                     first.size());
    fuzz::write_file("b/experiment.json", reinterpret_cast<const std::uint8_t*>(second.data()),
                     second.size());
    for (bool partial : {false, true}) merge(partial);
    return 0;
}
