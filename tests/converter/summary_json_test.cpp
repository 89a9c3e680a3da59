// The JSON form of the summaries (zorv -i --json): the string escaping, and
// for the fixtures and every real recording that each object parses with a
// real JSON parser and says what the summary lines say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "common/summary.h"
#include "support/process.h"

namespace {

using nlohmann::json;

// The JSON objects of standard output, one per line; a line that does not
// parse fails the test.
std::vector<json> parse_lines(const std::string& out) {
    std::vector<json> objects;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        try {
            objects.push_back(json::parse(line));
        } catch (const json::parse_error& e) {
            ADD_FAILURE() << "not JSON: " << line << " (" << e.what() << ")";
        }
    }
    EXPECT_TRUE(out.empty() || out.back() == '\n');
    return objects;
}

// Seconds of a play time as the summary shows it: 1:01:01.50h, 1:15.25m,
// 0.50s.
double shown_seconds(const std::string& text) {
    double seconds = 0;
    std::string number;
    for (char c : text) {
        if (c == ':') {
            seconds = (seconds + std::stod(number)) * 60;
            number.clear();
        } else if (c != 'h' && c != 'm' && c != 's') {
            number += c;
        }
    }
    return seconds + std::stod(number);
}

// Checks that `object` says what the summary lines `text` of the same file
// say: the text is built again from the object's fields, and the play time
// shown (cut to hundredths) must be the object's duration.
void expect_same_summary(const json& object, const std::string& text) {
    const std::string file = object.at("file");
    if (object.contains("error")) {
        const std::string error = object.at("error");
        EXPECT_EQ(text, std::string("zorv") + ": " + file + ": " + error + "\n");
        EXPECT_EQ(error_text(object.at("code").get<int>()), object.at("error").get<std::string>());
        return;
    }
    const std::string game = object.at("game");
    std::string expected = file + ": " + game;
    if (object.contains("tics")) {
        const int players = object.at("players");
        const bool switches = object.at("format") == "DMO";
        // Appended piece by piece: GCC 12 at -O3 gives a false -Wrestrict
        // warning for a text joined to a temporary std::string with +.
        expected.append(" ").append(object.at("version").get<std::string>());
        expected.append(" ").append(object.at("map").get<std::string>());
        expected.append(" skill ").append(std::to_string(object.at("skill").get<int>())).append(", ");
        if (players == 1) {
            expected += "single";
        } else {
            expected.append(std::to_string(players)).append(" ");
            if (object.contains("rule")) expected.append(object.at("rule").get<std::string>()).append(" ");
            expected += "players";
        }
        if (object.contains("classes")) {
            expected += " (";
            for (std::size_t i = 0; i < object.at("classes").size(); ++i)
                expected.append(i > 0 ? "," : "").append(object.at("classes")[i].get<std::string>());
            expected += ")";
        }
        for (const json& setting : object.at("settings")) {
            if (switches)
                expected.append(" ").append(setting.get<std::string>());
            else
                expected.append(", ").append(setting.get<std::string>()).append(" ");
        }
        expected += "\n";
        if (object.contains("recorded_by"))
            expected.append("rec. by player ").append(std::to_string(object.at("recorded_by").get<int>())).append(", ");
        expected.append(std::to_string(object.at("tics").get<long>())).append(" game tics, ");
        ASSERT_EQ(text.compare(0, expected.size(), expected), 0) << text << "\nexpected start:\n" << expected;
        const std::string time = text.substr(expected.size(), text.size() - expected.size() - 2);
        EXPECT_EQ(text.substr(text.size() - 2), ".\n");
        const double duration = object.at("duration");
        EXPECT_GE(duration - shown_seconds(time), -1e-6) << time;
        EXPECT_LT(duration - shown_seconds(time), 0.01 + 1e-6) << time;
        return;
    }
    expected.append(" (").append(object.at("format").get<std::string>());
    expected.append(" ").append(object.at("form").get<std::string>()).append(")");
    if (object.contains("damaged")) {
        expected.append(", ").append(std::to_string(object.at("frames").get<long>())).append(" complete frames");
        expected.append(", last block at offset ").append(std::to_string(object.at("cut_offset").get<long>()));
        expected.append(" cut short (").append(std::to_string(object.at("cut_present").get<long>()));
        if (object.contains("cut_declared"))
            expected.append(" of ").append(std::to_string(object.at("cut_declared").get<long>())).append(" bytes)");
        else
            expected.append(" bytes, its length cut too)");
    } else if (object.contains("frames")) {
        expected.append(", ").append(std::to_string(object.at("frames").get<long>())).append(" frames");
    }
    if (object.contains("map_title")) {
        // The rest of a match's line: its own checks are the MVD and MVD2 tests'.
        EXPECT_EQ(text.compare(0, expected.size() + 2, expected + ", "), 0) << text;
        return;
    }
    // The extensions follow the protocol number they extend, which the
    // JSON object does not hold: it is taken from the line.
    if (object.contains("extensions")) {
        const std::string mark = ", protocol ";
        ASSERT_EQ(text.compare(0, expected.size() + mark.size(), expected + mark), 0) << text;
        const std::size_t number_end = text.find(' ', expected.size() + mark.size());
        ASSERT_NE(number_end, std::string::npos) << text;
        expected = text.substr(0, number_end) + " +";
        for (const json& extension : object.at("extensions")) expected.append(" ").append(extension.get<std::string>());
    } else if (object.contains("protocol")) {
        expected.append(", protocol ").append(std::to_string(object.at("protocol").get<int>()));
        if (object.contains("protocol_supported") && !object.at("protocol_supported").get<bool>())
            expected.append(" (not supported)");
    }
    EXPECT_EQ(text, expected + "\n");
}

// Runs -i and -i --json on each file and compares; gives the objects.
std::vector<json> check_files(const std::vector<std::string>& files, const std::vector<std::string>& options = {}) {
    std::vector<json> objects;
    for (const std::string& file : files) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-i", "--json", file});
        process_result as_json = run_zorv(args);
        args.erase(args.end() - 2);
        process_result as_text = run_zorv(args);
        std::vector<json> parsed = parse_lines(as_json.out);
        if (parsed.size() != 1) {
            ADD_FAILURE() << file << ": " << parsed.size() << " objects";
            continue;
        }
        EXPECT_EQ(parsed[0].at("file"), file);
        EXPECT_EQ(as_text.out, "");
        if (parsed[0].contains("error")) {
            // The error line goes to standard error in both forms.
            EXPECT_EQ(as_json.err, as_text.err) << file;
            EXPECT_EQ(as_json.status, parsed[0].at("code").get<int>() & 0xFF) << file;
        } else {
            EXPECT_EQ(as_json.err, "") << file;
            // A recording cut short is summarised, and the status tells it.
            const std::string format = parsed[0].value("format", "");
            const int damaged = format == "QWD" ? ERR_QWD_DAMAGED : format == "DM2" ? ERR_DM2_DAMAGED : ERR_DEM_DAMAGED;
            EXPECT_EQ(as_json.status, parsed[0].contains("damaged") ? (damaged & 0xFF) : 0) << file;
        }
        expect_same_summary(parsed[0], as_text.err);
        objects.push_back(parsed[0]);
    }
    return objects;
}

}  // namespace

TEST(SummaryJson, StringEscaping) {
    struct escape_case {
        std::string text;
        std::string quoted;
    };
    const std::vector<escape_case> cases = {
        {"", "\"\""},
        {"demo1.lmp", "\"demo1.lmp\""},
        {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0here", 8), "\"nul\\u0000here\""},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", "\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE\""},
        // Bytes that are no valid UTF-8 become U+FFFD, one per byte: a lone
        // continuation byte, a Latin-1 byte, a cut sequence at the end, an
        // overlong form, a surrogate and a value above U+10FFFF.
        {"\x80", "\"\xEF\xBF\xBD\""},
        {"caf\xE9.lmp", "\"caf\xEF\xBF\xBD.lmp\""},
        {"end\xE2\x82", "\"end\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const escape_case& c : cases) {
        const std::string quoted = json_quoted(c.text);
        EXPECT_EQ(quoted, c.quoted) << c.text;
        // A real parser reads it, and valid UTF-8 comes back unchanged.
        json parsed;
        ASSERT_NO_THROW(parsed = json::parse(quoted)) << quoted;
        if (c.quoted.find("\xEF\xBF\xBD") == std::string::npos) {
            EXPECT_EQ(parsed.get<std::string>(), c.text);
        }
    }
}

// The fixtures of every format and the errors: one object per file, in
// order, each saying what the summary lines say.
TEST(SummaryJson, FixturesAgreeWithTheSummaryLines) {
    const std::vector<std::string> files = {
        test_data("lmp/sample_doom2.lmp"), test_data("lmp/doom2_dm.lmp"),     test_data("lmp/doom_coop.lmp"),
        test_data("lmp/doom_either.lmp"),  test_data("lmp/doom_old.lmp"),     test_data("lmp/heretic.lmp"),
        test_data("lmp/hexen10.lmp"),      test_data("lmp/hexen11.lmp"),      test_data("lmp/strife.lmp"),
        test_data("dmo/duke10.dmo"),       test_data("dmo/duke13d_4p.dmo"),   test_data("dmo/duke13d_single.dmo"),
        test_data("dmo/redneck_coop.dmo"), test_data("dmo/redneck_single.dmo"), test_data("dem/sample.dem"),
        test_data("dem/sample.txt"),       test_data("dem/track_only.dem"),   test_data("no/such/file.lmp"),
    };
    std::vector<json> objects = check_files(files);
    ASSERT_EQ(objects.size(), files.size());
    EXPECT_EQ(objects[0].dump(), json::parse(R"({"file":")" + files[0] + R"(","format":"LMP","form":"bin",
        "game":"DOOM ][","version":"1.9","map":"Map15","skill":3,"players":1,"settings":[],"tics":1415,
        "duration":40.428571})").dump());
    EXPECT_EQ(objects[14].at("frames"), 9) << objects[14];
    EXPECT_EQ(objects[15].at("form"), "txt");
    EXPECT_EQ(objects[16].at("error"), "bad LMP file") << objects[16];
    EXPECT_EQ(objects[17].at("error"), "No such file or directory");
    EXPECT_EQ(objects[17].at("code"), ENOENT);
}

// Many files in one run: one line each, in order; a file that cannot be read
// does not stop the run, and the exit status is the first failure's code.
TEST(SummaryJson, ManyFilesOneRun) {
    const std::string lmp = test_data("lmp/sample_doom2.lmp");
    const std::string dem = test_data("dem/sample.dem");
    const std::string missing = test_data("missing.lmp");
    const std::string not_lmp = test_data("dem/track_only.dem");
    process_result r = run_zorv({"-i", "--json", lmp, missing, not_lmp, dem});
    std::vector<json> objects = parse_lines(r.out);
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0].at("tics"), 1415);
    EXPECT_EQ(objects[1].at("code"), ENOENT);
    EXPECT_EQ(objects[2].at("code"), ERR_BAD_LMP);
    EXPECT_EQ(objects[3].at("frames"), 9);
    EXPECT_EQ(r.status, ENOENT);
    EXPECT_EQ(r.err, std::string("zorv") + ": " + missing + ": No such file or directory\n" + std::string("zorv") + ": " +
                         not_lmp + ": bad LMP file\n");

    // The non-fatal "bad DEM file" of a forced Quake summary counts as well.
    r = run_zorv({"-i", "--json", "--game", "quake", dem, lmp});
    objects = parse_lines(r.out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].at("frames"), 9);
    EXPECT_EQ(objects[1].at("error"), "bad DEM file");
    EXPECT_EQ(r.status, ERR_BAD_DEM & 0xFF);

    // A bare file name is a summary too.
    r = run_zorv({"--json", lmp});
    objects = parse_lines(r.out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].at("map"), "Map15");

    // --json belongs to the summary only.
    const std::vector<std::vector<std::string>> other_actions = {
        {"-s", "--json", lmp, "out.txt"}, {"--json", "-f", dem}, {"-v", "1.9", "--json", lmp}};
    for (const std::vector<std::string>& args : other_actions) {
        r = run_zorv(args);
        EXPECT_EQ(r.status, ERR_ILLEGAL_OPTION & 0xFF);
        EXPECT_EQ(r.err, std::string("zorv") + ": --json: illegal option\n");
        EXPECT_EQ(r.out, "");
    }
}

// Every real recording beside the repository: the JSON parses and says what
// the summary lines say (also for the files that end with an error).
TEST(SummaryJson, RealRecordingsAgreeWithTheSummaryLines) {
    const std::string root = shared_demos_dir();
    if (root.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real recordings to summarise";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && extension != ".tsv" && extension != ".md")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 0u);
    std::vector<json> objects = check_files(files);
    EXPECT_EQ(objects.size(), files.size());
    std::size_t summarised = 0;
    for (const json& object : objects) summarised += object.contains("error") ? 0 : 1;
    EXPECT_GT(summarised, files.size() / 2) << "most real recordings have a summary";
}
