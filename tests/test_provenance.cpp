// experiment.json's JSON: what the writer escapes and how the reader takes it back, the layout of
// the file, the reader's refusals; the replication indices as ranges; what a merge takes of the
// experiment a record names.
#include "experiments/provenance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace experiments;

// The reader gives one of these for each byte that the writer kept as a lone surrogate, so
// "\xff\xfe" comes back as two of them, six bytes in place of two.
const std::string replacement = "\xef\xbf\xbd"; // U+FFFD

// Each string goes out by two ways, json_quote on the bytes and json_text on a json value, which
// must agree but for the newline that json_text puts at the end, and then comes back through
// parse_json.
TEST(ProvenanceJson, StringsAreEscapedAndReadBack) {
    struct example {
        std::string bytes, quoted;
        // A marker rather than an expected text: the loop compares with `bytes` when it finds it.
        // A row whose true reading is these very words could not be told from one that left the
        // member out.
        std::string read = "as written"; // what the reader makes of `quoted`
    };
    const std::string r = replacement;
    const std::vector<example> examples = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\", "\"C:\\\\dir\\\\\""},
        {"a\nb\rc\td\be\ff", "\"a\\nb\\rc\\td\\be\\ff\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0in", 6), "\"nul\\u0000in\""},
        {"Zürich €ß 😀", "\"Zürich €ß 😀\""}, // valid UTF-8 passes as it is
        // Bytes that are no UTF-8 are kept as lone low surrogates; the reader takes each as U+FFFD.
        {"\xff\xfe", "\"\\udcff\\udcfe\"", r + r},
        {"caf\xe9", "\"caf\\udce9\"", "caf" + r},                          // Latin-1
        {"\xc3", "\"\\udcc3\"", r},                                        // a sequence cut short
        {"a\xe2\x82\"b", "\"a\\udce2\\udc82\\\"b\"", "a" + r + r + "\"b"}, // cut short by ASCII
        {"\xc0\xaf", "\"\\udcc0\\udcaf\"", r + r},                         // an overlong '/'
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\"", r + r + r},          // a surrogate in UTF-8
        {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\"", r + r + r + r}, // past U+10FFFF
        {"\xe9\n€\x80", "\"\\udce9\\n€\\udc80\"", r + "\n€" + r}, // escapes and UTF-8 between
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.quoted);
        EXPECT_EQ(json_quote(e.bytes), e.quoted);
        EXPECT_EQ(json_text(json(e.bytes)), e.quoted + "\n");
        const json back = parse_json(e.quoted);
        ASSERT_TRUE(back.is_string());
        // Bytes that were no UTF-8 are lost in reading, so those rows name the text they turn
        // into.
        EXPECT_EQ(back.get<std::string>(), e.read == "as written" ? e.bytes : e.read);
    }
}

TEST(ProvenanceJson, ReaderTakesOtherWritersEscapes) {
    struct example {
        std::string text, bytes;
    };
    const std::vector<example> examples = {
        {R"("\u00fc\u20AC")", "ü€"}, {R"("\ud83d\ude00")", "😀"}, // a surrogate pair
        {R"("\ud83d\udc80")", "💀"},  // a pair whose second half is also a kept byte's escape
        {R"("\\udce9")", "\\udce9"}, // a backslash, then letters
        {R"(["\\", "\udce9"])", ""}, {R"("a\/b")", "a/b"},       {"\"\\u0041\"", "A"},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.text);
        const json v = parse_json(e.text);
        // The one array row has its expected value here, and its `bytes` go unused. Its first
        // string ends in an escaped backslash: taking that backslash as the escape of the closing
        // quote would lose track of where the strings are, and so of the lone surrogate in the
        // second one.
        if (v.is_array()) {
            EXPECT_EQ(v, json::array({"\\", replacement}));
            continue;
        }
        EXPECT_EQ(v.get<std::string>(), e.bytes);
    }
}

// The keys go in out of alphabetical order, so a json type that sorted them would fail the test of
// their places in the text.
TEST(ProvenanceJson, ADocumentRoundTripsInItsOrder) {
    json inner = json::object();
    inner["pumps"] = {1, 2};
    // 2^32 - 1 does not fit a signed 32-bit int, so a reader that narrowed its numbers would
    // change it.
    inner["seed"] = std::int64_t{4294967295};
    // Written as a difference because the minus sign is no part of a literal, and
    // 9223372036854775808 alone is too large for a signed 64-bit integer.
    inner["negative"] = std::int64_t{-9223372036854775807 - 1};
    inner["largest"] = std::int64_t{9223372036854775807};
    json doc = json::object();
    doc["zeta"] = "last in the alphabet, first in the file";
    doc["experiment"] = inner;
    doc["ended"] = nullptr;
    doc["complete"] = false;
    doc["empty"] = json::array();
    doc["nothing"] = json::object();
    // On one line these forty items would take about 590 columns, so the writer has to break the
    // list.
    json many = json::array();
    for (int i = 0; i < 40; ++i) many.push_back("argument " + std::to_string(i));
    doc["command_line"] = many;

    const std::string text = json_text(doc);
    EXPECT_EQ(parse_json(text), doc);
    // Equal values could still be laid out differently; this asks for the same bytes after a
    // reading and a second writing.
    EXPECT_EQ(json_text(parse_json(text)), text) << "the text is not stable";
    EXPECT_LT(text.find("\"zeta\""), text.find("\"experiment\"")) << text;
    // Short parts on one line, long ones one item a line, no line wider than 100 columns.
    EXPECT_NE(text.find("\"pumps\": [1, 2],"), std::string::npos) << text;
    EXPECT_NE(text.find("\"negative\": -9223372036854775808,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"empty\": [],\n  \"nothing\": {},"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    \"argument 0\",\n"), std::string::npos) << text;
    std::size_t start = 0;
    // `end` is the next newline and the width is counted in bytes without it. Text after the last
    // newline would go unmeasured, which is why the check below wants the text to end in one.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 100u) << text.substr(start, end - start);
    EXPECT_EQ(text.back(), '\n');
}

// {"a": {"a": ... {} ...}}, `depth` objects.
std::string nested_objects(int depth) {
    // A depth of 3 gives two openings, the innermost {} and two closings: {"a": {"a": {}}}. The
    // depth must be at least 1, since depth - 1 becomes an unsigned count and 0 would wrap round
    // to a huge one.
    std::string text;
    for (int i = 1; i < depth; ++i) text += "{\"a\": ";
    return text + "{}" + std::string(static_cast<std::size_t>(depth - 1), '}');
}

TEST(ProvenanceJson, ReaderRefusesWhatIsNotJsonOrNotOfARecord) {
    struct example {
        std::string text, said;
    };
    const std::vector<example> examples = {
        {"", "line 1"},
        {"{\n\"a\": 1,\n}", "line 3"},
        {"[1, 2", "line 1"},
        {"{\"a\" 1}", "expected ':'"},
        {"\"open", "missing closing quote"},
        {"\"tab\there\"", "control character"},
        {"\"\\x\"", "after backslash"},
        {"\"\\u12\"", "must be followed by 4 hex digits"},
        {"\"\\ud800\"", "surrogate"},
        {"\"\\udc00\"", "surrogate"},
        {"\"\xff\"", "ill-formed UTF-8"},
        {"1.5", "not a whole one of 64 bits: 1.5"},
        {"1e3", "not a whole one of 64 bits"},
        {"[0, 9223372036854775808]", "not a whole one of 64 bits"},
        {"-9223372036854775809", "not a whole one of 64 bits"},
        {"1e999", "number overflow"},
        {"01", "line 1"},
        {"tru", "invalid literal"},
        {"{} {}", "expected end of input"},
        {"{\"a\": 1, \"b\": {\"a\": 2}, \"a\": 3}", "\"a\" twice in one object"},
        {std::string(66, '[') + std::string(66, ']'), "nested deeper than 64"},
        {nested_objects(66), "nested deeper than 64"},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.text);
        try {
            static_cast<void>(parse_json(e.text));
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(e.said), std::string::npos) << error.what();
        }
    }
    // The other side of the limit: 65 levels pass where the table's 66 do not, so the 64 counts
    // the levels inside the outermost one.
    EXPECT_NO_THROW(parse_json(std::string(65, '[') + std::string(65, ']')));
    EXPECT_NO_THROW(parse_json(nested_objects(65)));

    // A file cut short in a long string: the message quotes little of it, on one line.
    try {
        // The raw newline after the 100000 letters is what stops the reader, a control character
        // inside a string.
        static_cast<void>(parse_json("\"" + std::string(100000, 'x') + "\n"));
        ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& error) {
        const std::string what = error.what();
        EXPECT_LT(what.size(), 300u) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }

    // A record: an object with what summarize reads, of its types; the messages name the file.
    const std::string whole = R"({"version": "1.0.0", "experiment": {}, "shards": ["1/1"],
                                  "complete": true})";
    EXPECT_EQ(parse_record(whole, "d/experiment.json")["shards"], json::array({"1/1"}));
    // Here `said` is how the message begins, the file's name included. The last row has the four
    // required members in order and fails on "jobs", so a number is checked even in a member that
    // no record must have.
    const std::vector<example> records = {
        {"[]", "d/experiment.json: not a JSON object"},
        {"{\"version\": \"1.0.0\"", "d/experiment.json: line 1"},
        {R"({"experiment": {}, "shards": [], "complete": true})",
         "d/experiment.json: no \"version\" as fuelsim writes it"},
        {R"({"version": 1, "experiment": {}, "shards": [], "complete": true})",
         "d/experiment.json: no \"version\""},
        {R"({"version": "1", "experiment": [], "shards": [], "complete": true})",
         "d/experiment.json: no \"experiment\""},
        {R"({"version": "1", "experiment": {}, "shards": "1/1", "complete": true})",
         "d/experiment.json: no \"shards\""},
        {R"({"version": "1", "experiment": {}, "shards": [], "complete": 1})",
         "d/experiment.json: no \"complete\""},
        {R"({"version": "1", "experiment": {}, "shards": [], "complete": true, "jobs": 2.5})",
         "d/experiment.json: a number that is not a whole one"},
    };
    for (const auto& e : records) {
        SCOPED_TRACE(e.text);
        try {
            static_cast<void>(parse_record(e.text, "d/experiment.json"));
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& error) {
            // rfind from position 0 can match at the start and nowhere else, which makes it a test
            // for a prefix.
            EXPECT_EQ(std::string(error.what()).rfind(e.said, 0), 0u) << error.what();
        }
    }
}

TEST(ProvenanceIndices, RunsOfEvenlySpacedIndices) {
    struct example {
        std::vector<std::uint32_t> indices;
        std::string json_form, words;
    };
    // Ranges are taken greedily from the left: 0, 2, 3, 4 starts with the pair 0, 2 of step 2 and
    // leaves 3-4, though 0, 2-4 would read better. In words a pair with a step above 1 is two
    // numbers, "2, 5", while neighbours make a range, "3-4". A lone index has step 1.
    const std::vector<example> examples = {
        {{}, "[]", ""},
        {{4}, R"([{"first": 4, "last": 4, "step": 1}])", "4"},
        {{0, 1, 2, 3}, R"([{"first": 0, "last": 3, "step": 1}])", "0-3"},
        {{1, 4, 7, 10}, R"([{"first": 1, "last": 10, "step": 3}])", "1-10 by 3"},
        {{2, 5}, R"([{"first": 2, "last": 5, "step": 3}])", "2, 5"},
        {{0, 1, 2, 7, 9, 11},
         R"([{"first": 0, "last": 2, "step": 1}, {"first": 7, "last": 11, "step": 2}])",
         "0-2, 7-11 by 2"},
        {{0, 2, 3, 4},
         R"([{"first": 0, "last": 2, "step": 2}, {"first": 3, "last": 4, "step": 1}])",
         "0, 2, 3-4"},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.words);
        EXPECT_EQ(json_text(index_ranges(e.indices)), e.json_form + "\n");
        EXPECT_EQ(index_ranges_text(e.indices), e.words);
    }
}

TEST(ProvenanceOptions, TheSameExperimentWhateverTheOrderOfTheCommandLine) {
    // `a` has its lists out of order and names 150 L and 120 passes/s twice; `b` has the same
    // values sorted and once each. Equality therefore needs both sorting and the dropping of
    // duplicates.
    batch_options a, b;
    a.pumps = {2, 1};
    a.hours = {offpeak_hour, peak_hour, moderate_hour};
    a.capacities = {150, 100, 150};
    a.starts = {11 * 3600, 10 * 3600};
    a.passrates = {120, 60, 120};
    b.pumps = {1, 2};
    b.hours = {peak_hour, moderate_hour, offpeak_hour};
    b.capacities = {100, 150};
    b.starts = {10 * 3600, 11 * 3600};
    b.passrates = {60, 120};
    EXPECT_EQ(experiment_options(a), experiment_options(b));
    const json options = experiment_options(a);
    // The hours keep an order of their own, peak, moderate, offpeak, which is not the alphabet's.
    EXPECT_EQ(json_text(options["hours"]), "[\"peak\", \"moderate\", \"offpeak\"]\n");
    EXPECT_EQ(json_text(options["clocks"]), "[\"10:00:00\", \"11:00:00\"]\n");
    EXPECT_EQ(json_text(options["passrates"]), "[60, 120]\n");
    EXPECT_EQ(options["seed_derivation"], seed_derivation);
    EXPECT_EQ(options["phase_us"], "random");
    EXPECT_EQ(options["phase_derivation"], phase_derivation);
    // A phase fixed at 0 is not the same as no fixed phase: it is written as the number 0, and the
    // derivation, which belongs to random phases, is left out.
    b.fixed_phase_us = 0; // the phase is part of what the experiment is
    EXPECT_FALSE(experiment_options(a) == experiment_options(b));
    EXPECT_EQ(experiment_options(b)["phase_us"], 0);
    EXPECT_FALSE(experiment_options(b).contains("phase_derivation"));
    // With the phases equal again, the pass rates are the one difference left between the two.
    a.fixed_phase_us = 0;
    a.passrates = {60};
    EXPECT_FALSE(experiment_options(a) == experiment_options(b));
}

// A merge of one directory whose experiment.json holds `experiment`, checked against `held`.
class ProvenanceMerge : public ::testing::Test {
  protected:
    // The process id keeps tests that run at the same time in separate processes out of each
    // other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("fuelsim-provenance-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // `held` plays the replications that the merge found. A refusal by of_merge or by check_merged
    // passes to the caller as an exception; otherwise the record comes back ready for write().
    experiment_record merge(const json& experiment, const replication_set& held, bool partial) {
        json record = {{"version", "1.0.0"},
                       {"experiment", experiment},
                       {"shards", {"1/1"}},
                       {"complete", true}};
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before of_merge reads it.
        std::ofstream(dir / "experiment.json") << json_text(record);
        summarize_options options;
        options.dirs = {dir.string()};
        options.partial = partial;
        experiment_record r = experiment_record::of_merge(options);
        r.check_merged(held);
        return r;
    }
};

TEST_F(ProvenanceMerge, TheExperimentsOptionsAreCheckedBeforeTheyAreUsed) {
    batch_options options;
    options.runs = 3;
    const json good = experiment_options(options);
    // Works on a copy of `good`, so that each row differs from a valid experiment in one member
    // and the refusal can have no other cause.
    const auto with = [&](const char* key, const json& value) {
        json e = good;
        e[key] = value;
        return e;
    };
    // 4294967396 is 2^32 + 100: cut to 32 bits it would be a valid 100 litres, so the range has to
    // be checked before the value is narrowed. {1, 1} shows that "sorted" means strictly rising,
    // and {"moderate", "peak"} that the hours follow their own order.
    const std::vector<std::pair<json, std::string>> examples = {
        {with("runs", 0), "\"runs\" out of range"},
        {with("runs", 1000001), "\"runs\" out of range"},
        {with("runs", std::int64_t{4294967295}), "\"runs\" out of range"},
        {with("runs", "3"), "no number \"runs\""},
        {with("passrates", {0}), "\"passrates\" out of range"},
        {with("passrates", {120, 60}), "\"passrates\" not sorted"},
        {with("passrates", 120), "no list \"passrates\""},
        {with("pumps", {1, 3}), "\"pumps\" out of range"},
        {with("pumps", {"1"}), "no number \"pumps\""},
        {with("pumps", {2, 1}), "\"pumps\" not sorted"},
        {with("pumps", {1, 1}), "\"pumps\" not sorted"},
        {with("pumps", 1), "no list \"pumps\""},
        {with("capacities", {100, std::int64_t{4294967396}}), "\"capacities\" out of range"},
        {with("hours", {"moderate", "peak"}), "\"hours\" not sorted"},
        {with("hours", {"rush"}), "an unknown hour \"rush\""},
        {with("hours", {7}), "an unknown hour 7"},
        {with("clocks", {36000}), "a clock not HH:MM:SS 36000"},
        {with("clocks", {"11:00:00", "10:00:00"}), "\"clocks\" not sorted"},
    };
    for (const auto& [experiment, said] : examples) {
        SCOPED_TRACE(experiment.dump());
        try {
            // Nothing is held, but a partial merge allows that, so what is refused is the option
            // itself.
            merge(experiment, {}, true);
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()).rfind("experiment.json: " + said, 0), 0u)
                << error.what();
        }
    }
}

TEST_F(ProvenanceMerge, WhatIsMissingIsNamedInRanges) {
    batch_options options;
    options.pumps = {1, 2};
    options.runs = 1000000; // the most batch takes: not listed one by one
    configuration two;
    two.pumps = 2;
    // Two pumps have four of the million runs; one pump has no entry at all and must still be
    // reported, with its whole range.
    const replication_set held = {{two, {0, 2, 3, 999999}}};
    // write() replaces the experiment.json that merge() put in the same directory, and the lines
    // below read the new one.
    merge(experiment_options(options), held, true).write(dir.string());
    std::ifstream in(dir / "experiment.json");
    const json record = parse_json(std::string(std::istreambuf_iterator<char>(in), {}));
    // As the indices listed one by one would be.
    std::vector<std::uint32_t> lacking = {1, 4};
    // Stops before 999999, which is held.
    for (std::uint32_t i = 5; i < 999999; ++i) lacking.push_back(i);
    // An assertion, because the lines below index both entries.
    ASSERT_EQ(record["missing"].size(), 2u) << record["missing"];
    EXPECT_EQ(record["missing"][0]["indices"],
              json::array({{{"first", 0}, {"last", 999999}, {"step", 1}}}));
    // 1 and 4 pair up with step 3 before 5 is reached, so the ranges are 1 and 4, then 5 to
    // 999998.
    EXPECT_EQ(record["missing"][1]["indices"], index_ranges(lacking));
    try {
        // merge() writes a fresh experiment.json first, so the merged record left there above has
        // no part in this. Without `partial` the same gaps are an error.
        merge(experiment_options(options), held, false);
        ADD_FAILURE() << "taken";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the merge lacks replications 0-999999 of 1 pump, peak, 100 L, 10:00:00, "
                  "120 passes/s; 1, 4, 5-999998 of 2 pumps, peak, 100 L, 10:00:00, 120 passes/s; "
                  "--partial merges what there is");
    }
}

} // namespace
