// experiment.json's JSON: what the writer escapes and how the reader takes it back, every byte of
// a command line included; the reader's refusals; the replication indices as ranges.
#include "experiments/provenance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace experiments;

TEST(ProvenanceJson, StringsAreEscapedAndReadBackByteForByte) {
    struct example {
        std::string bytes, quoted;
    };
    const std::vector<example> examples = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\", "\"C:\\\\dir\\\\\""},
        {"a\nb\rc\td\be\ff", "\"a\\nb\\rc\\td\\be\\ff\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0in", 6), "\"nul\\u0000in\""},
        {"Zürich €ß 😀", "\"Zürich €ß 😀\""},                       // valid UTF-8 passes as it is
        {"\xff\xfe", "\"\\udcff\\udcfe\""},                       // bytes that are no UTF-8
        {"caf\xe9", "\"caf\\udce9\""},                            // Latin-1
        {"\xc3", "\"\\udcc3\""},                                  // a sequence cut short
        {"\xc0\xaf", "\"\\udcc0\\udcaf\""},                       // an overlong '/'
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},            // a surrogate in UTF-8
        {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""}, // beyond U+10FFFF
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.quoted);
        EXPECT_EQ(json_quote(e.bytes), e.quoted);
        const json back = parse_json(e.quoted);
        ASSERT_EQ(back.kind, json::type::string);
        EXPECT_EQ(back.text, e.bytes);
    }
}

TEST(ProvenanceJson, ReaderTakesOtherWritersEscapes) {
    struct example {
        std::string text, bytes;
    };
    const std::vector<example> examples = {
        {R"("\u00fc\u20AC")", "ü€"},
        {R"("\ud83d\ude00")", "😀"}, // a surrogate pair
        {R"("a\/b")", "a/b"},
        {"\"\\u0041\"", "A"},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.text);
        EXPECT_EQ(parse_json(e.text).text, e.bytes);
    }
}

TEST(ProvenanceJson, ADocumentRoundTripsInItsOrder) {
    json inner = json::object();
    inner.add("pumps", json::array({json::of(std::int64_t{1}), json::of(std::int64_t{2})}));
    inner.add("seed", json::of(std::int64_t{4294967295}));
    inner.add("negative", json::of(std::int64_t{-9223372036854775807 - 1}));
    inner.add("largest", json::of(std::int64_t{9223372036854775807}));
    json doc = json::object();
    doc.add("zeta", json::of("last in the alphabet, first in the file"));
    doc.add("experiment", inner);
    doc.add("ended", json{});
    doc.add("complete", json::of(false));
    doc.add("empty", json::array());
    doc.add("nothing", json::object());
    json many = json::array();
    for (int i = 0; i < 40; ++i) many.items.push_back(json::of("argument " + std::to_string(i)));
    doc.add("command_line", many);

    const std::string text = json_text(doc);
    EXPECT_EQ(parse_json(text), doc);
    EXPECT_EQ(json_text(parse_json(text)), text) << "the text is not stable";
    EXPECT_LT(text.find("\"zeta\""), text.find("\"experiment\"")) << text;
    // Short parts on one line, long ones one item a line, no line wider than 100 columns.
    EXPECT_NE(text.find("\"pumps\": [1, 2],"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    \"argument 0\",\n"), std::string::npos) << text;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 100u) << text.substr(start, end - start);
    EXPECT_EQ(text.back(), '\n');
}

TEST(ProvenanceJson, ReaderRefusesWhatIsNotJsonNamingTheLine) {
    struct example {
        std::string text, said;
    };
    const std::vector<example> examples = {
        {"", "line 1: the text ends"},
        {"{\n\"a\": 1,\n}", "line 3: a member's name"},
        {"[1, 2", "line 1: ',' or ']'"},
        {"{\"a\" 1}", "':' should follow"},
        {"\"open", "closing quote"},
        {"\"tab\there\"", "control character"},
        {"\"\\x\"", "unknown escape"},
        {"\"\\u12\"", "four hex digits"},
        {"\"\\ud800\"", "high surrogate alone"},
        {"\"\\udc00\"", "low surrogate alone"},
        {"1.5", "not whole"},
        {"1e3", "not whole"},
        {"01", "leading zero"},
        {"9223372036854775808", "too large"},
        {"-9223372036854775809", "too large"},
        {"tru", "not a JSON value"},
        {"{} {}", "something after"},
        {std::string(100, '[') + std::string(100, ']'), "nested too deep"},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.text);
        try {
            parse_json(e.text);
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(e.said), std::string::npos) << error.what();
        }
    }
}

TEST(ProvenanceIndices, RunsOfEvenlySpacedIndices) {
    struct example {
        std::vector<std::uint32_t> indices;
        std::string json_form, words;
    };
    const std::vector<example> examples = {
        {{}, "[]", ""},
        {{4}, R"([{"first": 4, "last": 4, "step": 1}])", "4"},
        {{0, 1, 2, 3}, R"([{"first": 0, "last": 3, "step": 1}])", "0-3"},
        {{1, 4, 7, 10}, R"([{"first": 1, "last": 10, "step": 3}])", "1-10 by 3"},
        {{2, 5}, R"([{"first": 2, "last": 5, "step": 3}])", "2, 5"},
        {{0, 1, 2, 7, 9, 11},
         R"([{"first": 0, "last": 2, "step": 1}, {"first": 7, "last": 11, "step": 2}])",
         "0-2, 7-11 by 2"},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.words);
        EXPECT_EQ(json_text(index_ranges(e.indices)), e.json_form + "\n");
        EXPECT_EQ(index_ranges_text(e.indices), e.words);
    }
}

TEST(ProvenanceOptions, TheSameExperimentWhateverTheOrderOfTheCommandLine) {
    batch_options a, b;
    a.pumps = {2, 1};
    a.hours = {offpeak_hour, peak_hour, moderate_hour};
    a.capacities = {150, 100, 150};
    b.pumps = {1, 2};
    b.hours = {peak_hour, moderate_hour, offpeak_hour};
    b.capacities = {100, 150};
    EXPECT_EQ(experiment_options(a), experiment_options(b));
    const json options = experiment_options(a);
    EXPECT_EQ(json_text(*options.find("hours")), "[\"peak\", \"moderate\", \"offpeak\"]\n");
    EXPECT_EQ(options.find("seed_derivation")->text, seed_derivation);
    b.passrate = 60;
    EXPECT_FALSE(experiment_options(a) == experiment_options(b));
}

} // namespace
