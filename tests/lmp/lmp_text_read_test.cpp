// zorv -l on LMP texts: every token rule, the header keys, joining texts,
// and every syntax error and warning with its line number.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lmp/lmp_fixtures.h"

namespace {

const std::vector<std::string> doom_head = {"HeaderStart", "Game: DOOM", "Version: 1.9", "HeaderEnd", "DataStart"};
const std::vector<std::string> heretic_head = {"HeaderStart", "Game: HERETIC", "HeaderEnd", "DataStart"};
// Five lines like DOOM's, which puts Hexen data lines at the same numbers as DOOM's in the error
// table. Hexen needs its Version line: "Game: HEXEN" alone is refused as not defined.
const std::vector<std::string> hexen_head = {"HeaderStart", "Game: HEXEN", "Version: 1.0", "HeaderEnd", "DataStart"};
const std::vector<std::string> strife_head = {"HeaderStart", "Game: STRIFE", "Version: 1.0", "HeaderEnd",
                                              "DataStart"};

// Takes the head by value, so the constant heads above never change. It appends the data lines and
// adds DataEnd unless end is false, which the tests use for texts that stop without DataEnd.
std::vector<std::string> with_data(std::vector<std::string> head, const std::vector<std::string>& data,
                                   bool end = true) {
    head.insert(head.end(), data.begin(), data.end());
    if (end) head.push_back("DataEnd");
    return head;
}

// When a line makes several records, such as "*3 GF50", bytes lists all of them one after another.
struct token_case {
    std::string line;
    byte_list bytes;  // the records the line makes
};

// Converts a text of all the cases' lines and compares the tic records.
void expect_records(const std::vector<std::string>& head, const byte_list& header_bytes,
                    const std::vector<token_case>& cases) {
    temp_dir dir;
    std::vector<std::string> data;
    std::string expected;
    // All cases go into a single text, so every rule is checked in one run, and the records must
    // come out in case order.
    for (const token_case& c : cases) data.push_back(c.line);
    for (int b : header_bytes) expected += static_cast<char>(b);
    for (const token_case& c : cases)
        for (int b : c.bytes) expected += static_cast<char>(b);
    // Every expected output here ends with this byte after the last record, whatever the game.
    expected += '\x80';
    write_file(dir.file("demo.txt"), crlf(with_data(head, data)));
    process_result result = run_zorv({"-l", "demo.txt", "demo.lmp"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    // A clean run prints only the progress line: the input name, the two format labels and the
    // output name.
    EXPECT_EQ(result.err, "demo.txt  (LMP txt) -> demo.lmp (LMP bin)\n");
    // Comparing hex strings makes a mismatch print as readable byte values instead of raw bytes.
    EXPECT_EQ(hex_of(read_file(dir.file("demo.lmp"))), hex_of(expected));
}

// The 13 bytes every converted doom_head text starts with. The first byte is 109, from its
// "Version: 1.9".
const byte_list doom_header_bytes = {109, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};

}  // namespace

TEST(LmpFromText, ReadsEveryTokenRuleOfDoom) {
    // Traced bytes: "GB25" stores 256−25 = 231, and SL10 and TR5 store 246 and 251, while GF, SR
    // and TL store the number itself. "SG3" gives 0x80|0x02|3<<2 = 0x8E. "NW3" adds 0x04|(3−1)<<3
    // = 0x14 to the 1 of FW and the 2 of UT, giving 0x17. "*0x2" shows that a repeat count may be
    // hex.
    expect_records(doom_head, doom_header_bytes,
                   {
                       {"*3 GF50", {50, 0, 0, 0, 50, 0, 0, 0, 50, 0, 0, 0}},
                       {"*0x2", {0, 0, 0, 0, 0, 0, 0, 0}},
                       {"GF25", {25, 0, 0, 0}},
                       {"GB25", {231, 0, 0, 0}},
                       {"SR10", {0, 10, 0, 0}},
                       {"SL10", {0, 246, 0, 0}},
                       {"TR5", {0, 0, 251, 0}},
                       {"TL5", {0, 0, 5, 0}},
                       {"PS", {0, 0, 0, 129}},
                       {"PE", {0, 0, 0, 129}},
                       {"SG3", {0, 0, 0, 142}},
                       {"FW", {0, 0, 0, 1}},
                       {"UT", {0, 0, 0, 2}},
                       {"FW UT  NW3", {0, 0, 0, 0x17}},
                       {"NW3 FW", {0, 0, 0, 0x15}},
                       {"NW8", {0, 0, 0, 0x3C}},
                       {"WT", {0, 0, 0, 0}},
                       {"G0x80", {128, 0, 0, 0}},
                       {"S128", {0, 128, 0, 0}},
                       {"T0200", {0, 0, 128, 0}},
                       {"U0xff", {0, 0, 0, 255}},
                       {"U0x4d", {0, 0, 0, 0x4D}},
                       // Lower case, tabs, blanks at the end and a comment.
                       {"\tgf5  tl3 \t # forward", {5, 0, 3, 0}},
                       // Set forms overwrite without complaint.
                       {"GF10 GB5", {251, 0, 0, 0}},
                   });
}

// Heretic's fifth byte works in nibbles. LU n puts n in the low nibble and LD n puts 16−n there,
// so "LU3 LD2" ends as 0x0E because the later token wins. FU and FD do the same in the high nibble
// (FD7 gives 0x90), and LC and FC add 0x08 and 0x80.
TEST(LmpFromText, ReadsTheLookFlyAndArtifactRules) {
    // Artifact letters count from A as 1, so "atj" gives 10, and lower case is accepted. The raw
    // forms F and A set whole bytes.
    expect_records(heretic_head, {0, 0, 0, 1, 0, 0, 0},
                   {
                       {"LU7 FU1", {0, 0, 0, 0, 0x17, 0}},
                       {"LC FD7", {0, 0, 0, 0, 0x98, 0}},
                       {"LD1 FC", {0, 0, 0, 0, 0x8F, 0}},
                       {"LU3 LD2", {0, 0, 0, 0, 0x0E, 0}},
                       {"ATA", {0, 0, 0, 0, 0, 1}},
                       {"atj", {0, 0, 0, 0, 0, 10}},
                       {"F0x17 A11", {0, 0, 0, 0, 0x17, 11}},
                   });
    // In Hexen's last byte, JU adds 0x80 to the artifact number (JU ATK gives 0x80+11 = 0x8B) and
    // UA gives 0x21. ATO (15) is accepted here, while Heretic rejects anything past J.
    expect_records(hexen_head, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
                   {
                       {"JU", {0, 0, 0, 0, 0, 0x80}},
                       {"JU UA", {0, 0, 0, 0, 0, 0xA1}},
                       {"JU ATK", {0, 0, 0, 0, 0, 0x8B}},
                       {"ATO", {0, 0, 0, 0, 0, 15}},
                       {"A0x90", {0, 0, 0, 0, 0, 0x90}},
                   });
}

// Strife's fifth byte is a set of flags, one per named token. LU is 0x01 and LD is 0x02, and the
// eight tokens together fill 0xFF. NW allows 9 here: 0x04|(9−1)<<3 = 0x44.
TEST(LmpFromText, ReadsStrifeButtonsAndItems) {
    // Strife's header is 16 bytes. It starts with 101 for "Version: 1.0", as in the Strife header
    // case.
    expect_records(strife_head, {101, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
                   {
                       {"LU LD", {0, 0, 0, 0, 0x03, 0}},
                       {"LU LD RU IN DR JU AC6 HE", {0, 0, 0, 0, 0xFF, 0}},
                       // Two characters agreeing with the start of an entry.
                       {"AC", {0, 0, 0, 0, 0x40, 0}},
                       {"A0x74", {0, 0, 0, 0, 0, 0x74}},
                       {"NW9", {0, 0, 0, 0x44, 0, 0}},
                   });
}

// Each case sets header keys only, so the expected output is the header alone. Skill is stored one
// lower: DOOM's "Skill: 4" gives 3. Keys and values take any case, numbers may be hex, and a game
// or version may be written in more than one way.
TEST(LmpFromText, ReadsEveryHeaderKey) {
    struct header_case {
        const char* name;
        std::vector<std::string> lines;
        byte_list bytes;
    } cases[] = {
        {"doom without version is the old layout", {"Game: DOOM", "skill: 4", "Episode: 3", "Map: 0x7"},
         {3, 3, 7, 1, 0, 0, 0}},
        {"doom or doom 2 keeps the 13-byte layout",
         {"Game: doom or doom ][", "Version: 1.7 or 1.7a", "Map: 5", "Episode: 1"},
         {107, 0, 1, 5, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"doom 2 with every 13-byte field",
         {"Game: DOOM ][", "Version: 1.666", "Skill: 5", "Episode: 1", "Map: 30", "Player0: 1", "Player1: 3",
          "MultiRule: DEATHMATCH", "Respawn: 1", "Fast: 1", "NoMonsters: 1", "ViewOfPlayer: 3", "Present1: 2"},
         {106, 4, 1, 30, 1, 1, 1, 1, 3, 0, 1, 0, 2}},
        {"a number as rule, a version before the game",
         {"Version: 1.10", "Game: DOOM", "MultiRule: 7", "Player0: 0", "Player1: 2"},
         {110, 0, 0, 0, 7, 0, 0, 0, 0, 1, 0, 1, 0}},
        {"hexen 1.1 classes",
         {"Game: HEXEN", "Version: 1.1", "Map: 12", "Player0: 1", "Class0: 2", "Player1: 7", "Class1: 1"},
         {0, 0, 12, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {"hexen 1.0, one class", {"Game: HEXEN", "Version: 1.0", "Class: 2"}, {0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0}},
        {"strife with every field",
         {"Game: STRIFE", "Version: 1.0", "Skill: 2", "Map: 31", "Player0: 0", "Player1: 5", "MultiRule: AltDeath",
          "Respawn: 1", "Fast: 1", "NoMonsters: 1", "ViewOfPlayer: 5"},
         {101, 1, 31, 2, 1, 1, 1, 5, 1, 0, 0, 0, 0, 1, 0, 0}},
        {"heretic, present flag 8", {"Game: HERETIC", "Skill: 3", "Episode: 2", "Map: 4", "Present0: 8"},
         {2, 2, 4, 8, 0, 0, 0}},
        {"values keep their low byte, the least long too",
         {"Game: HERETIC", "Skill: -9223372036854775808", "Episode: 0x102", "Map: -1", "Present0: 1"},
         {255, 2, 255, 1, 0, 0, 0}},
    };
    // A comment and a blank line before HeaderStart, and a blank line between HeaderEnd and
    // DataStart, wrap every case, so each run also checks that such lines are skipped.
    for (const header_case& c : cases) {
        temp_dir dir;
        std::vector<std::string> lines = {"# a comment before the header", "", "HeaderStart"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.insert(lines.end(), {"HeaderEnd", "", "DataStart", "DataEnd"});
        write_file(dir.file("demo.txt"), crlf(lines));
        process_result result = run_zorv({"-l", "demo.txt", "demo.lmp"}, dir.path);
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        // With an empty record list, the expected file is the header followed by no records.
        EXPECT_EQ(hex_of(read_file(dir.file("demo.lmp"))), hex_of(lmp_bytes(c.bytes, {}))) << c.name;
    }
}

TEST(LmpFromText, JoinsSeveralTextsIntoOneDemo) {
    // Only a.txt's header reaches the output: the bytes match doom_header_bytes, not b.txt's
    // version 1.8 or skill 5. The records of all three texts follow in argument order.
    temp_dir dir;
    write_file(dir.file("a.txt"), crlf(with_data(doom_head, {"GF1", "PS"})));
    // The second text's header only sets the record; its pause state starts
    // off again, and it may end without DataEnd.
    write_file(dir.file("b.txt"),
               crlf(with_data({"HeaderStart", "Game: DOOM", "Version: 1.8", "Skill: 5", "HeaderEnd", "DataStart"},
                              {"PE", "*2 TR1"}, false)));
    write_file(dir.file("c.txt"), crlf(with_data(doom_head, {"GB1"})));
    // The last argument is the output; the ones before it are read in turn.
    process_result result = run_zorv({"-l", "a.txt", "b.txt", "c.txt", "out.lmp"}, dir.path);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "a.txt b.txt \n" + std::string("zorv") +
                              ": b.txt: Syntax warning in line 7. Pause is off already.\nc.txt  (LMP txt) -> out.lmp (LMP "
                              "bin)\n");
    // Traced: GF1; PS and PE, both 129; "*2 TR1" as two 255 turns; and c.txt's GB1 as 255.
    EXPECT_EQ(hex_of(read_file(dir.file("out.lmp"))),
              hex_of(lmp_bytes(doom_header_bytes, {{1, 0, 0, 0}, {0, 0, 0, 129}, {0, 0, 0, 129}, {0, 0, 255, 0},
                                                   {0, 0, 255, 0}, {255, 0, 0, 0}})));
}

// DOOM records are four bytes and Heretic's six, so b.txt can't be appended.
TEST(LmpFromText, RefusesToJoinTextsWithRecordsOfAnotherSize) {
    temp_dir dir;
    write_file(dir.file("a.txt"), crlf(with_data(doom_head, {"GF1"})));
    write_file(dir.file("b.txt"), crlf(with_data(heretic_head, {"GF1"})));
    process_result result = run_zorv({"-l", "a.txt", "b.txt", "out.lmp"}, dir.path);
    // The status is compared by its low byte only, which is all of an exit status the parent
    // process gets back.
    EXPECT_EQ(result.status, 20004 & 0xFF);
    EXPECT_EQ(result.err, "a.txt b.txt \n" + std::string("zorv") + ": b.txt: wrong predefined game type\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.lmp")));
}

// Joined parts recorded with other players desync in the engine.
TEST(LmpFromText, RefusesToJoinTextsWithOtherPlayers) {
    // Ten lines for two players, with "Player1: 1" at index 7 and HeaderEnd at index 8. The edits
    // below rely on both positions.
    const std::vector<std::string> two = {"HeaderStart", "Game: DOOM", "Version: 1.9", "Skill: 4", "Episode: 2",
                                          "Map: 3", "Player0: 0", "Player1: 1", "HeaderEnd", "DataStart"};
    std::vector<std::string> other_number = two, other_flag = two;
    other_number[7] = "Player1: 2";
    // Inserted just before HeaderEnd, so the new key stays inside the header.
    other_flag.insert(other_flag.begin() + 8, "Present1: 2");
    struct join_case {
        const char* name;
        std::vector<std::string> second;
    } cases[] = {
        {"one player and two", doom_head},
        {"other player number", other_number},
        {"other present flag", other_flag},
    };
    // Each second text differs from a.txt only in its players. Each must be refused with the same
    // message as a record-size mismatch and leave no output behind.
    for (const join_case& c : cases) {
        temp_dir dir;
        write_file(dir.file("a.txt"), crlf(with_data(two, {"GF1", "GF1"})));
        write_file(dir.file("b.txt"), crlf(with_data(c.second, {"GF1", "GF1"})));
        process_result result = run_zorv({"-l", "a.txt", "b.txt", "out.lmp"}, dir.path);
        EXPECT_EQ(result.status, 20004 & 0xFF) << c.name;
        EXPECT_EQ(result.err, "a.txt b.txt \n" + std::string("zorv") + ": b.txt: wrong predefined game type\n")
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.lmp"))) << c.name;
    }
}

TEST(LmpFromText, WarnsAboutPausesAndGoesOn) {
    temp_dir dir;
    write_file(dir.file("demo.txt"), crlf(with_data(doom_head, {"PS", "PS", "PE", "PE"})));
    process_result result = run_zorv({"-l", "demo.txt", "demo.lmp"}, dir.path);
    EXPECT_EQ(result.status, 0);
    std::string program = "zorv";
    // The warnings fall between the input name and the rest of the progress line. With a single
    // input they carry no file name.
    EXPECT_EQ(result.err, "demo.txt \n" + program + ": Syntax warning in line 7. Pause is activ already.\n" + program +
                              ": Syntax warning in line 9. Pause is off already.\n (LMP txt) -> demo.lmp (LMP bin)\n");
}

namespace {

// One failing input, the line its error names, and the message that goes between "Syntax error in
// line N. " and the final period.
struct error_case {
    std::string text;  // the whole input
    long line;
    std::string message;
};

// A WT line comes before the tested line, so the tested line is never the first data line.
std::string data_text(const std::vector<std::string>& head, const std::string& line) {
    return crlf(with_data(head, {"WT", line}));
}

}  // namespace

// Every syntax error text, each with the line it names. The data line of
// data_text() is line 7 after the DOOM and Hexen heads, 6 after Heretic's.
TEST(LmpFromText, ReportsEverySyntaxErrorWithItsLine) {
    // 198 characters plus CR LF is one more than the longest line the reader accepts: 197 plus CR
    // LF, as the next test shows.
    const std::string long_line(198, 'x');
    std::vector<error_case> cases = {
        // Lines and sections.
        {"", 1, "HeaderStart expected"},
        {crlf({"# only a comment", ""}), 3, "HeaderStart expected"},
        {crlf({"Hello"}), 1, "HeaderStart expected"},
        {"HeaderStart\rGame: DOOM\rHeaderEnd\r", 1, "HeaderStart expected"},  // CR alone ends no line
        {crlf({"HeaderStart"}) + "Game: DOOM", 3, "DataStart expected"},  // the last line needs no line feed
        {crlf({"HeaderStart", long_line}), 2, "line too long"},
        {crlf({"HeaderStart", "Game DOOM"}), 2, "a colon separates token and value in the header"},
        {crlf({"HeaderStart", ": DOOM"}), 2, "token expected"},
        {crlf({"HeaderStart", "Game:"}), 2, "value expected"},
        {crlf({"HeaderStart", "Level: 1"}), 2, "token expected"},
        {crlf({"HeaderStart", "Player8: 1"}), 2, "token expected"},
        {crlf({"HeaderStart", "Game: QUAKE"}), 2, "token expected"},
        {crlf({"HeaderStart", "Skill: x"}), 2, "number expected"},
        {crlf({"HeaderStart", "Map: 12x"}), 2, "number expected"},
        {crlf({"HeaderStart", "Skill: -99999999999999999999"}), 2, "number expected"},
        {crlf({"HeaderStart", "Episode: 99999999999999999999"}), 2, "number expected"},
        {crlf({"HeaderStart", "MultiRule: sometimes"}), 2, "number expected"},
        {crlf({"HeaderStart", "Skill: 1", "HeaderEnd", "DataStart"}), 4, "Game is not defined"},
        {crlf({"HeaderStart", "Game: HEXEN", "HeaderEnd", "DataStart"}), 4, "Game is not defined"},
        {crlf({"HeaderStart", "Game: DOOM", "HeaderEnd", "GF5"}), 4, "DataStart expected"},
        {crlf({"HeaderStart", "Game: DOOM", "HeaderEnd"}), 4, "DataStart expected"},
        {crlf({"HeaderStart", "Game: DOOM"}), 3, "DataStart expected"},
        {crlf({"HeaderStart"}), 2, "Game is not defined"},
        {std::string("HeaderStart\r\nGame: DO\0OM\r\n", 26), 2, "token expected"},
        // Data tokens.
        {data_text(doom_head, "*x"), 7, "*number expected"},
        {data_text(doom_head, "*0"), 7, "*number out of range"},
        {data_text(doom_head, "*99999999999999999999"), 7, "*number out of range"},
        {data_text(doom_head, "GFx"), 7, "GFnumber expected"},
        {data_text(doom_head, "GF"), 7, "GFnumber expected"},
        {data_text(doom_head, "GF128"), 7, "GFnumber out of range"},
        {data_text(doom_head, "GB0x"), 7, "GBnumber expected"},
        {data_text(doom_head, "GB0"), 7, "GBnumber out of range"},
        {data_text(doom_head, "SR1.5"), 7, "SRnumber expected"},
        {data_text(doom_head, "SR-1"), 7, "SRnumber out of range"},
        {data_text(doom_head, "SL"), 7, "SLnumber expected"},
        {data_text(doom_head, "SL200"), 7, "SLnumber out of range"},
        {data_text(doom_head, "TRx"), 7, "TRnumber expected"},
        {data_text(doom_head, "TR128"), 7, "TRnumber out of range"},
        {data_text(doom_head, "TL9z"), 7, "TLnumber expected"},
        {data_text(doom_head, "TL0"), 7, "TLnumber out of range"},
        {data_text(doom_head, "PSX"), 7, "PS expected"},
        {data_text(doom_head, "FW PS"), 7, "PS can't be used with other use things"},
        {data_text(doom_head, "PE1"), 7, "PE expected"},
        {data_text(doom_head, "SG1 PE"), 7, "PE can't be used with other use things"},
        {data_text(doom_head, "SG"), 7, "SGnumber expected"},
        {data_text(doom_head, "FW SG3"), 7, "SG can't be used with other use things"},
        {data_text(doom_head, "SG8"), 7, "SGnumber out of range"},
        {data_text(doom_head, "FWX"), 7, "FW expected"},
        {data_text(doom_head, "SG3 FW"), 7, "FW can't be used with PS, PE and SG"},
        {data_text(doom_head, "UT2"), 7, "UT expected"},
        {data_text(doom_head, "PS UT"), 7, "UT can't be used with PS, PE and SG"},
        {data_text(doom_head, "NWx"), 7, "NWnumber expected"},
        {data_text(doom_head, "SG1 NW2"), 7, "NW can't be used with PS, PE and SG"},
        {data_text(doom_head, "NW9"), 7, "NWnumber out of range"},
        {data_text(doom_head, "NW0"), 7, "NWnumber out of range"},
        {data_text(strife_head, "NW10"), 7, "NWnumber out of range"},
        {data_text(doom_head, "WTWT"), 7, "WT expected"},
        {data_text(heretic_head, "LU"), 6, "LUnumber expected"},
        {data_text(heretic_head, "LU16"), 6, "LUnumber out of range"},
        {data_text(heretic_head, "LDx"), 6, "LDnumber expected"},
        {data_text(heretic_head, "LD0"), 6, "LDnumber out of range"},
        {data_text(heretic_head, "LC1"), 6, "LC expected"},
        {data_text(heretic_head, "FUx"), 6, "FUnumber expected"},
        {data_text(heretic_head, "FU16"), 6, "FUnumber out of range"},
        {data_text(heretic_head, "FD"), 6, "FDnumber expected"},
        {data_text(heretic_head, "FD16"), 6, "FDnumber out of range"},
        {data_text(heretic_head, "FCX"), 6, "FC expected"},
        {data_text(heretic_head, "AT"), 6, "ATchar expected"},
        {data_text(heretic_head, "ATAB"), 6, "ATchar expected"},
        {data_text(heretic_head, "ATK"), 6, "ATchar out of range"},
        {data_text(heretic_head, "AT1"), 6, "ATchar out of range"},
        {data_text(hexen_head, "ATP"), 7, "ATchar out of range"},
        {data_text(hexen_head, "JUMP"), 7, "JU expected"},
        {data_text(hexen_head, "UAX"), 7, "UA expected"},
        {data_text(doom_head, "Gx"), 7, "Gnumber expected"},
        {data_text(doom_head, "G10 G20"), 7, "Gnumber overwrites go-byte"},
        {data_text(doom_head, "G256"), 7, "Gnumber out of range"},
        {data_text(doom_head, "S"), 7, "Snumber expected"},
        {data_text(doom_head, "SR1 S2"), 7, "Snumber overwrites strafe-byte"},
        {data_text(doom_head, "S0"), 7, "Snumber out of range"},
        {data_text(doom_head, "Tx"), 7, "Tnumber expected"},
        {data_text(doom_head, "TL1 T2"), 7, "Tnumber overwrites turn-byte"},
        {data_text(doom_head, "T300"), 7, "Tnumber out of range"},
        {data_text(doom_head, "U0xfg"), 7, "Unumber expected"},
        {data_text(doom_head, "FW U0x4d"), 7, "Unumber overwrites use-byte"},
        {data_text(doom_head, "U256"), 7, "Unumber out of range"},
        {data_text(heretic_head, "Fx"), 6, "Fnumber expected"},
        {data_text(heretic_head, "LU1 F5"), 6, "Fnumber overwrites flight/look-byte"},
        {data_text(heretic_head, "F256"), 6, "Fnumber out of range"},
        {data_text(heretic_head, "Ax"), 6, "Anumber expected"},
        {data_text(hexen_head, "JU A5"), 7, "Anumber overwrites use artifact-byte"},
        {data_text(strife_head, "A256"), 7, "Anumber out of range"},
        {data_text(doom_head, "XYZ"), 7, "Data token expected"},
        {data_text(doom_head, "LU5"), 7, "Data token expected"},
        {data_text(doom_head, "F5"), 7, "Data token expected"},
        {data_text(doom_head, "A5"), 7, "Data token expected"},
        {data_text(heretic_head, "JU"), 6, "Data token expected"},
        {data_text(strife_head, "LUX"), 7, "Data token expected"},
        {data_text(doom_head, "HeaderStart"), 7, "Data token expected"},
        {data_text(doom_head, "GF1\xc3\xa9"), 7, "GFnumber expected"},
        {data_text(doom_head, "\xc3\xa9"), 7, "Data token expected"},
        {data_text(doom_head, std::string("GF5\0GB3", 7)), 7, "GFnumber expected"},
        {data_text(doom_head, std::string("GF5 \0", 5)), 7, "Data token expected"},
    };
    // Each case must end with status 1 and exactly one error line, leaving a directory that holds
    // only demo.txt.
    for (const error_case& c : cases) {
        temp_dir dir;
        write_file(dir.file("demo.txt"), c.text);
        process_result result = run_zorv({"-l", "demo.txt", "demo.lmp"}, dir.path);
        // hex_of prints the input so that NUL, CR and non-ASCII bytes stay visible when a case
        // fails.
        EXPECT_EQ(result.status, 1) << c.message << " " << hex_of(c.text);
        EXPECT_EQ(result.err, "demo.txt \n" + std::string("zorv") + ": Syntax error in line " +
                                  std::to_string(c.line) + ". " + c.message + ".\n")
            << hex_of(c.text);
        // A failed conversion leaves no output and no temporary file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << c.message;
    }
}

TEST(LmpFromText, TakesLinesUpToTheLimitAndCommentsAnywhere) {
    temp_dir dir;
    // 197 characters, CR and LF: the longest line the reader takes.
    std::string longest = "GF5" + std::string(194, ' ');
    // A comment line, a blank line and a trailing comment sit among the data. Only GF5 and GB5
    // (251) make records, and the line after DataEnd is never read as data.
    std::vector<std::string> lines = with_data(doom_head, {"# between", longest, "", "GB5 # back"});
    lines.push_back("anything after DataEnd is ignored");
    write_file(dir.file("demo.txt"), crlf(lines));
    process_result result = run_zorv({"-l", "demo.txt", "demo.lmp"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir.file("demo.lmp")), lmp_bytes(doom_header_bytes, {{5, 0, 0, 0}, {251, 0, 0, 0}}));
    // Lines with LF alone are taken as well.
    write_file(dir.file("unix.txt"), "HeaderStart\nGame: DOOM\nHeaderEnd\nDataStart\nGF1\nDataEnd\n");
    // Game DOOM with no Version gives the 7-byte header, as in the first header case.
    result = run_zorv({"-l", "unix.txt", "unix.lmp"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir.file("unix.lmp")), lmp_bytes({0, 0, 0, 1, 0, 0, 0}, {{1, 0, 0, 0}}));
    // A text whose last line has no line feed reads like one whose last line has it.
    for (const std::string& text : {std::string("HeaderStart\nGame: DOOM\nHeaderEnd\nDataStart\nGF1\nDataEnd"),
                                    std::string("HeaderStart\nGame: DOOM\nHeaderEnd\nDataStart\nGF1\r"),
                                    std::string("HeaderStart\r\nGame: DOOM\r\nHeaderEnd\r\nDataStart\r\nGF1 # a")}) {
        // The three texts end in three ways: no LF after DataEnd, a last line ending in a lone CR
        // with no DataEnd, and a last line with a comment and no line end. Each must give the
        // single GF1 record.
        write_file(dir.file("open.txt"), text);
        result = run_zorv({"-l", "open.txt", "open.lmp"}, dir.path);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_file(dir.file("open.lmp")), lmp_bytes({0, 0, 0, 1, 0, 0, 0}, {{1, 0, 0, 0}})) << text;
    }
}

// A binary LMP given where a text is expected, and a text given where a
// binary is, are named for what they are; nothing is written.
TEST(LmpFromText, TellsABinaryFromATextInWords) {
    temp_dir dir;
    // Both inputs are valid, so the refusals below come only from giving each to the wrong option.
    write_file(dir.file("demo.lmp"), lmp_bytes(doom_header_bytes, {{5, 0, 0, 0}, {251, 0, 0, 0}}));
    // The lowercase "headerstart" after a comment and a blank line still marks this file as a
    // text.
    write_file(dir.file("demo.txt"), crlf(with_data({"# a comment", "", "headerstart", "Game: DOOM", "HeaderEnd",
                                                    "DataStart"},
                                                   {"GF5"})));
    const std::string program = std::string("zorv") + ": ";
    process_result result = run_zorv({"-l", "demo.lmp", "out.lmp"}, dir.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              program + "demo.lmp: LMP text expected, found a binary file (-s makes the text of a binary LMP)\n");
    result = run_zorv({"-s", "demo.txt", "out.txt"}, dir.path);
    // -s fails with a different status than -l, again compared by its low byte.
    EXPECT_EQ(result.status, 20006 & 0xFF);
    EXPECT_EQ(result.err,
              program + "demo.txt: binary LMP expected, found an LMP text (-l makes the binary of a text)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.lmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
    // Both still go the right way.
    EXPECT_EQ(run_zorv({"-l", "demo.txt", "out.lmp"}, dir.path).status, 0);
    EXPECT_EQ(run_zorv({"-s", "demo.lmp", "out.txt"}, dir.path).status, 0);
}

TEST(LmpFromText, EndsATextWithoutDataEndWithTheEndMarker) {
    temp_dir dir;
    // end=false stops the text after WT. The output must match what DataEnd would give: the
    // header, two records and the end marker.
    write_file(dir.file("demo.txt"), crlf(with_data(doom_head, {"GF5", "WT"}, false)));
    process_result result = run_zorv({"-l", "demo.txt", "demo.lmp"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir.file("demo.lmp")), lmp_bytes(doom_header_bytes, {{5, 0, 0, 0}, {0, 0, 0, 0}}));
}

TEST(LmpFromText, RefusesUnknownVersionsAndDukeNukem) {
    struct fatal_case {
        std::string value_line;
        int status;
        std::string detail;
    } cases[] = {
        {"Version: abc", 22, "ABC: Invalid argument"},
        {"Game: Duke Nukem 3D", 20018 & 0xFF, "DUKE NUKEM 3D: not supported yet"},
    };
    for (const fatal_case& c : cases) {
        temp_dir dir;
        // The text stops after the bad line. The fatal error comes as soon as that header value is
        // read, before the missing HeaderEnd and DataStart matter.
        write_file(dir.file("demo.txt"), crlf({"HeaderStart", "Game: DOOM", c.value_line}));
        process_result result = run_zorv({"-l", "demo.txt", "demo.lmp"}, dir.path);
        // These are not syntax errors: the statuses differ from 1, and each message shows the
        // value upper-cased ("abc" becomes "ABC") with no line number.
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, "demo.txt \n" + std::string("zorv") + ": " + c.detail + "\n");
    }
}

TEST(LmpFromText, AFailedConversionLeavesItsFilesAsTheyWere) {
    temp_dir dir;
    std::string text = crlf(with_data(doom_head, {"GF1", "GF1", "oops"}));
    write_file(dir.file("demo.txt"), text);
    write_file(dir.file("old.lmp"), "old contents");
    auto expect_files_as_they_were = [&](const char* output) {
        EXPECT_EQ(read_file(dir.file("old.lmp")), "old contents") << output;
        EXPECT_EQ(read_file(dir.file("demo.txt")), text) << output;
        // Two entries are expected, demo.txt and old.lmp; a leftover output or temporary file
        // would raise the count.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2) << output;
    };
    // Into an existing output: the syntax error ends the conversion.
    process_result result = run_zorv({"-l", "demo.txt", "old.lmp"}, dir.path);
    EXPECT_EQ(result.status, 1);
    expect_files_as_they_were("old.lmp");
    // Into the input itself: refused before anything is opened.
    result = run_zorv({"-l", "demo.txt", "demo.txt"}, dir.path);
    EXPECT_EQ(result.status, 22);
    // Giving the same file as output and input gives status 22 and a message naming both paths.
    EXPECT_EQ(result.err, std::string("zorv") + ": demo.txt: output is the same file as input demo.txt\n");
    expect_files_as_they_were("demo.txt");
}
