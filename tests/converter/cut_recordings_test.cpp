// QuakeWorld and Quake II recordings cut short (the game crashed, the disk
// filled, a download stopped): the summary names them as such, conversions
// and repairs refuse them in words, and no LMP action takes them for a DOOM
// demo (an LMP edit used to rewrite them). The LMP files of the tests and
// of the shared folder are never taken for a cut recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "dm2/dm2.h"
#include "qwd/qwd.h"
#include "support/process.h"
#include "tree/demo_file.h"

namespace {

using json = nlohmann::json;

std::string le32(std::int32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    return bytes;
}

// A QWD server block: time 1.0, type 1, the packet's length and bytes.
std::string qwd_server_block(const std::string& packet) {
    return std::string("\x00\x00\x80\x3F\x01", 5) + le32(static_cast<std::int32_t>(packet.size())) + packet;
}

// A QWD frame block: time 1.0, type 2, two sequence numbers.
std::string qwd_frame_block() { return std::string("\x00\x00\x80\x3F\x02", 5) + le32(2) + le32(1); }

// The first packet of a connection: sequence 1, acknowledged 1, then a
// serverdata message id and some bytes.
std::string qwd_first_packet() { return le32(1) + le32(1) + std::string("\x0B\x1C\x00\x00\x00", 5) + std::string(20, 'x'); }

// A DM2 block opening with a serverdata message of protocol 34.
std::string dm2_first_block() {
    const std::string messages = std::string("\x0C", 1) + le32(34) + std::string(30, 'm');
    return le32(static_cast<std::int32_t>(messages.size())) + messages;
}

std::string dm2_block(std::size_t length) { return le32(static_cast<std::int32_t>(length)) + std::string(length, '\x06'); }

std::vector<std::string> files_in(const std::string& folder, const std::string& extension) {
    std::vector<std::string> paths;
    if (folder.empty() || !std::filesystem::is_directory(folder)) return paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == extension) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<json> json_lines(const std::string& out) {
    std::vector<json> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
    return objects;
}

}  // namespace

// Small recordings cut at chosen places: the summary line, its JSON form
// and the status; text and binary conversions and the repair refuse the file
// with the cut named and write nothing; every LMP edit refuses it.
TEST(CutRecordings, SummarisedAndRefusedByEveryOtherAction) {
    const std::string qwd = qwd_server_block(qwd_first_packet()) + qwd_frame_block() + qwd_server_block(std::string(40, 'p'));
    const std::string dm2 = dm2_first_block() + dm2_block(20) + dm2_block(50);
    const std::size_t qwd_last = qwd.size() - 49;  // the last server block
    const std::size_t dm2_last = dm2.size() - 54;
    struct cut_case {
        const char* name;
        std::string bytes;
        std::string summary;  // after "<name>: "
        std::string json;     // the object after "file"
        int status;
    } cases[] = {
        {"messages.qwd", qwd.substr(0, qwd.size() - 10),
         "QuakeWorld (QWD bin), 2 complete frames, last block at offset " + std::to_string(qwd_last) +
             " cut short (39 of 49 bytes)",
         R"("format":"QWD","form":"bin","game":"QuakeWorld","frames":2,"damaged":true,"cut_offset":)" +
             std::to_string(qwd_last) + R"(,"cut_present":39,"cut_declared":49)",
         ERR_QWD_DAMAGED},
        {"length.qwd", qwd.substr(0, qwd_last + 7),
         "QuakeWorld (QWD bin), 2 complete frames, last block at offset " + std::to_string(qwd_last) +
             " cut short (7 bytes, its length cut too)",
         R"("format":"QWD","form":"bin","game":"QuakeWorld","frames":2,"damaged":true,"cut_offset":)" +
             std::to_string(qwd_last) + R"(,"cut_present":7)",
         ERR_QWD_DAMAGED},
        {"first.qwd", qwd.substr(0, 30),
         "QuakeWorld (QWD bin), 0 complete frames, last block at offset 0 cut short (30 of 42 bytes)",
         R"("format":"QWD","form":"bin","game":"QuakeWorld","frames":0,"damaged":true,"cut_offset":0,"cut_present":30,"cut_declared":42)",
         ERR_QWD_DAMAGED},
        {"messages.dm2", dm2.substr(0, dm2.size() - 1),
         "Quake II (DM2 bin), 2 complete frames, last block at offset " + std::to_string(dm2_last) +
             " cut short (53 of 54 bytes)",
         R"("format":"DM2","form":"bin","game":"Quake II","frames":2,"damaged":true,"cut_offset":)" +
             std::to_string(dm2_last) + R"(,"cut_present":53,"cut_declared":54)",
         ERR_DM2_DAMAGED},
        {"length.dm2", dm2.substr(0, dm2_last + 2),
         "Quake II (DM2 bin), 2 complete frames, last block at offset " + std::to_string(dm2_last) +
             " cut short (2 bytes, its length cut too)",
         R"("format":"DM2","form":"bin","game":"Quake II","frames":2,"damaged":true,"cut_offset":)" +
             std::to_string(dm2_last) + R"(,"cut_present":2)",
         ERR_DM2_DAMAGED},
        {"first.dm2", dm2.substr(0, 12),
         "Quake II (DM2 bin), 0 complete frames, last block at offset 0 cut short (12 of 39 bytes)",
         R"("format":"DM2","form":"bin","game":"Quake II","frames":0,"damaged":true,"cut_offset":0,"cut_present":12,"cut_declared":39)",
         ERR_DM2_DAMAGED},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir.file(c.name), c.bytes);
        const std::string name = c.name;

        process_result info = run_zorv({"-i", name}, dir.path);
        EXPECT_EQ(info.err, name + ": " + c.summary + "\n");
        EXPECT_EQ(info.status, c.status & 0xFF);
        process_result as_json = run_zorv({"-i", "--json", name}, dir.path);
        EXPECT_EQ(as_json.out, R"({"file":")" + name + "\"," + c.json + "}\n");
        EXPECT_EQ(as_json.status, c.status & 0xFF);

        // The cut as the summary words it, then the status's text.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-s", name, "out.txt"}, {"-l", name, "out.bin"}}) {
            process_result result = run_zorv(args, dir.path);
            EXPECT_EQ(result.status, c.status & 0xFF) << args[0];
            EXPECT_EQ(result.err, std::string("zorv") + ": " + name + ": last block at offset " +
                                      c.summary.substr(c.summary.find("offset ") + 7) + ": " + error_text(c.status) +
                                      "\n")
                << args[0];
            EXPECT_FALSE(std::filesystem::exists(dir.file(args[2]))) << args[0];
        }
        if (name.ends_with(".dm2")) {
            process_result repair = run_zorv({"-f", name}, dir.path);
            EXPECT_EQ(repair.status, c.status & 0xFF);
        }
        for (const std::vector<std::string>& edit :
             {std::vector<std::string>{"-r"}, {"-c"}, {"-w", "1"}, {"-v", "1.9"}, {"-p", "0"}}) {
            std::vector<std::string> args = edit;
            args.push_back(name);
            process_result result = run_zorv(args, dir.path);
            EXPECT_EQ(result.status, ERR_NOT_SUPPORTED & 0xFF) << edit[0];
            EXPECT_EQ(result.err, std::string("zorv") + ": game type: not supported yet\n") << edit[0];
        }
        EXPECT_EQ(read_file(dir.file(c.name)), c.bytes);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
    }
}

// A complete QuakeWorld recording is no LMP demo either: every edit refuses
// it (`zorv -r` used to rewrite one into "DOOM 1.4beta").
TEST(CutRecordings, LmpEditsRefuseWholeQwdFiles) {
    const std::string qwd = qwd_server_block(qwd_first_packet()) + qwd_frame_block();
    temp_dir dir;
    write_file(dir.file("demo.qwd"), qwd);
    for (const std::vector<std::string>& edit :
         {std::vector<std::string>{"-r"}, {"-c"}, {"-w", "1"}, {"-v", "1.9"}, {"-p", "0"}}) {
        for (bool second_file : {false, true}) {
            std::vector<std::string> args = edit;
            args.push_back("demo.qwd");
            if (second_file) args.push_back("out.lmp");
            process_result result = run_zorv(args, dir.path);
            EXPECT_EQ(result.status, ERR_NOT_SUPPORTED & 0xFF) << edit[0];
            EXPECT_EQ(result.err, std::string("zorv") + ": game type: not supported yet\n") << edit[0];
        }
    }
    EXPECT_EQ(read_file(dir.file("demo.qwd")), qwd);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.lmp")));
}

// Cut points over every real QWD and DM2 recording: each is summarised as
// its own format (cut short, or whole where the cut falls between blocks),
// never as an LMP demo, and `zorv -r` refuses it and leaves it as it was.
TEST(CutRecordings, RealRecordingsCutAnywhereAreNeverLmpDemos) {
    const std::string folder = shared_demos_dir();
    struct format {
        const char* folder;
        const char* extension;
        const char* name;
        std::size_t shortest;  // shorter cuts hold too little to tell (and no LMP demo is that short)
    } formats[] = {{"qwd", ".qwd", "QWD", 9}, {"dm2", ".dm2", "DM2", 5}};
    long checked = 0;
    for (const format& f : formats) {
        const std::vector<std::string> paths = files_in(folder.empty() ? "" : folder + "/" + f.folder, f.extension);
        for (const std::string& path : paths) {
            const std::string original = read_file(path);
            const std::string stem = std::filesystem::path(path).stem().string();
            std::set<std::size_t> cuts = {1, 4, 5, 7, 8, 9, 12, 13, 17, 20, 100, 1000, 156826, original.size()};
            for (std::size_t k = 1; k <= 40; ++k) cuts.insert(original.size() * k / 41);
            temp_dir dir;
            std::vector<std::string> names;
            for (std::size_t cut : cuts) {
                if (cut == 0 || cut > original.size()) continue;
                names.push_back(stem + "_" + std::to_string(cut) + f.extension);
                write_file(dir.file(names.back()), original.substr(0, cut));
            }
            std::vector<std::string> args = {"-i", "--json"};
            args.insert(args.end(), names.begin(), names.end());
            const std::vector<json> objects = json_lines(run_zorv(args, dir.path).out);
            ASSERT_EQ(objects.size(), names.size()) << path;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const json& object = objects[i];
                const std::size_t cut = std::stoul(names[i].substr(stem.size() + 1));
                EXPECT_NE(object.value("format", ""), "LMP") << names[i] << ": " << object.dump();
                // A few bytes may also open a DMO header, which is tested
                // first; the DMO summary then refuses them.
                const bool dmo_start = cut < 16 && object.value("error", "") == "bad DMO file";
                if (cut >= f.shortest && !dmo_start) {
                    EXPECT_EQ(object.value("format", ""), f.name) << names[i] << ": " << object.dump();
                }
                process_result edit = run_zorv({"-r", names[i]}, dir.path);
                EXPECT_NE(edit.status, 0) << names[i];
                EXPECT_EQ(read_file(dir.file(names[i])), original.substr(0, cut)) << names[i];
                ++checked;
            }
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}),
                      static_cast<std::ptrdiff_t>(names.size()))
                << path;
        }
    }
    if (checked == 0) GTEST_SKIP() << "the shared demo folder is absent; no real QWD or DM2 recordings to cut";
    std::printf("%ld cut recordings summarised and refused\n", checked);
}

// The search for a cut recording never takes a DOOM-engine demo: not the
// fixtures, not the real demos of the shared folder.
TEST(CutRecordings, LmpDemosAreNoCutRecordings) {
    std::vector<std::string> paths = files_in(test_data("lmp"), ".lmp");
    const std::string folder = shared_demos_dir();
    for (const char* games : {"lmp-doom", "lmp-heretic", "lmp-hexen"}) {
        const std::vector<std::string> real = files_in(folder.empty() ? "" : folder + "/" + games, ".lmp");
        paths.insert(paths.end(), real.begin(), real.end());
    }
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths) {
        recording_cut cut;
        EXPECT_FALSE(qwd_find_cut(path.c_str(), cut)) << path;
        EXPECT_FALSE(dm2_find_cut(path.c_str(), cut)) << path;
        EXPECT_EQ(qwd_detect_binary(path.c_str()), 0) << path;
        EXPECT_EQ(dm2_detect_binary(path.c_str()), 0) << path;
    }
}
