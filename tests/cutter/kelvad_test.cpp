// kelvad end to end: scripted command sequences through a pipe, compared
// with the expected status lines and output files byte for byte. The DEM
// fixtures are built here from dem_bytes.h; their time stamps are binary
// fractions, so every rewritten time is exact.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "cutter/dem_bytes.h"

namespace {

using dem_bytes::frame;

// check_script compares the first banner.size() bytes of standard output with this text exactly,
// so any change to the tool's greeting must be made here too. ZORV_PLATFORM is joined to the
// literals around it by the preprocessor, so it must be defined as a string literal when this test
// is built.
const std::string banner =
    "\tKelvad version 3.3.0\n"
    "\tKelvad comes with ABSOLUTELY NO WARRANTY; for details type `w'.\n"
    "\tThis is free software, and you are welcome to redistribute it\n"
    "\tunder certain conditions; see the GNU General Public License,\n"
    "\tversion 2, in the file COPYING for details.\n"
    "\n"
    "\t" ZORV_PLATFORM " version 3.3.0, last modified 1/23/2000\n"
    "\tpublic release\n"
    "\tType `h' for help.\n";

// six.dem: frame 2 holds no message, frame 3 two time messages, frames 0,
// 3 and 4 multiplayer information. Index times 1, 1.25, 1.25, 1.75, 2, 2.5;
// durations 0.25, 0, 0.5, 0.25, 0.5, 0.
const std::vector<frame>& six_frames() {
    using namespace dem_bytes;
    // Each entry gives the view angles, the time messages and the other message bytes of one
    // block. The vector is built on the first call and reused afterwards, so the bytes written
    // into six.dem and the bytes the expected outputs are built from come from the same objects.
    static const std::vector<frame> frames = {
        {{1, 2, 3}, {1.0f}, updatename(0, "alice")},
        {{4, 5, 6}, {1.25f}, nop()},
        {{7, 8, 9}, {}, ""},
        {{0, 0, 0}, {1.5f, 1.75f}, updatecolors(1, 0x4F) + print("x\n")},
        {{0, 0, 0}, {2.0f}, updatename(1, "bob")},
        {{0, 0, 0}, {2.5f}, nop()},
    };
    // A reference is returned, so callers index the shared fixture without copying it.
    return frames;
}

// The "-1\n" prefix is six.dem's own track text. The expected outputs below show that the cutter
// does not copy it: a cut starts with track text only after a c command.
std::string six_dem() {
    // This prefix is the track text that a bare c reports as the current value.
    std::string bytes = "-1\n";
    for (const frame& f : six_frames()) bytes += f.bytes();
    return bytes;
}

// Frame n of six.dem as the cutter writes it with the time stamp `stamp`.
std::string six(int n, float stamp) { return six_frames()[static_cast<std::size_t>(n)].bytes_with_time(stamp); }

// notime.dem: no track text, two frames without time messages.
std::string notime_dem() { return dem_bytes::block(dem_bytes::nop()) + dem_bytes::block(dem_bytes::print("a")); }

// The arguments are in the opposite order to block(messages, view). An empty view {} is the
// cleared camera that a new output starts with.
std::string multi_block(dem_bytes::angles view, const std::string& messages) { return dem_bytes::block(messages, view); }

// The end time 2.5 is the last time message in six.dem, frame 5's 2.5. notime.dem has no time
// messages, so its end time is 0.
const std::string six_line = "DEMFILE \"six.dem\", frames: 0 ... 5, time: 0.0s ... 2.500000s\n";
const std::string notime_line = "DEMFILE \"notime.dem\", frames: 0 ... 1, time: 0.0s ... 0.000000s\n";

// This is compared byte for byte, tabs included, as the output of h before its HELP status line.
const std::string help_lines =
    "h\t\t\tPrints this help.\n"
    "q\t\t\tQuits the program.\n"
    "o filename\t\tSelects a DEM file for writing.\n"
    "d filename\t\tSelects a DEM file for reading.\n"
    "s floating-number\tSpeeds up further output by this factor.\n"
    "t floating-number\tSets the current time.\n"
    "l loop\t\t\tLoops every further frame loop times.\n"
    "c string\t\tWrites this cd track string to the output.\n"
    "f framenumber\t\tWrites the selected frame to the output.\n"
    "r start end\t\tWrites the selected frame range to the output.\n"
    "m start end\t\tWrites multiplayer info from the range to the output.\n"
    "p flag\t\t\tSets the prompt flag (0 or 1); it is only reported.\n"
    "w\t\t\tPrints the NO WARRANTY message (GPL chapter 11 and 12).\n"
    "All commands prints their current value, when used without parameters.\n";

// This is a sentinel compared as a string in check_script. An output whose real content is exactly
// this text can therefore not be expected.
constexpr const char* absent = "<absent>";

struct output_file {
    std::string name;
    std::string bytes;  // `absent`: the file must not exist
};

// This describes one scripted run, checked by check_script against a fresh workspace.
struct script_case {
    // This text is passed to SCOPED_TRACE, so a failing expectation names its case.
    const char* title;
    std::vector<std::string> files;  // command line
    std::string input;               // standard input
    std::string expected_out;        // standard output after the banner
    std::vector<output_file> outputs;
};

// Every run gets its own directory holding the two DEM fixtures and junk.dem, a plain text file
// that any d of it must refuse. Outputs of one case therefore never meet another case.
class temp_workspace {
public:
    // The fixtures are written before the tool starts, so command-line file names such as
    // "six.dem" resolve to them.
    temp_workspace() {
        write_file(dir.file("six.dem"), six_dem());
        write_file(dir.file("notime.dem"), notime_dem());
        write_file(dir.file("junk.dem"), "this is no demo file at all\n");
    }
    std::string path() const { return dir.path; }
    std::string file(const std::string& name) const { return dir.file(name); }

private:
    temp_dir dir;
};

// The workspace is the working directory of the child process, so every relative name in a script
// (o, d, the default kelvad.dem) lands inside it.
process_result run_kelvad(const temp_workspace& work, const std::vector<std::string>& args, const std::string& input) {
    return run_process(KELVAD_BIN, args, input, work.path());
}

// A case passes only with exit status 0, empty standard error, the banner followed by exactly
// expected_out, and each listed output present with its bytes or absent as required.
void check_script(const script_case& c) {
    SCOPED_TRACE(c.title);
    temp_workspace work;
    process_result result = run_kelvad(work, c.files, c.input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // ASSERT returns from check_script when the banner differs, so the remaining comparisons,
    // which slice at banner.size(), are not run on misaligned text.
    ASSERT_EQ(result.out.substr(0, banner.size()), banner);
    EXPECT_EQ(result.out.substr(banner.size()), c.expected_out);
    for (const output_file& out : c.outputs) {
        if (out.bytes == absent) {
            EXPECT_FALSE(std::filesystem::exists(work.file(out.name))) << out.name;
        } else {
            // ASSERT here keeps read_file from being compared for a file that does not exist.
            ASSERT_TRUE(std::filesystem::exists(work.file(out.name))) << out.name;
            EXPECT_EQ(read_file(work.file(out.name)), out.bytes) << out.name;
        }
    }
    // The inputs are never changed.
    EXPECT_EQ(read_file(work.file("six.dem")), six_dem());
    EXPECT_EQ(read_file(work.file("notime.dem")), notime_dem());
}

}  // namespace

// These cases need no input file, so only the status lines are checked and kelvad.dem must never
// appear.
TEST(Kelvad, AnswersEveryLetterWithoutFiles) {
    // Numbers are read in C notation: "l 0x10" is 16 and "t 1e1" is 10. Refused values include a
    // zero time, zero, negative and tiny speeds, and values that do not fit, each with its own
    // error text. In the long-line case the first 99 characters ("t 2 " plus 95 letters) act as
    // one command and the rest, starting at "l 4", as the next, as the TIME 2 and LOOP 4 lines
    // show. "lx7" is LOOP 7 because the character after the letter is skipped, which leaves "l7"
    // with an empty argument.
    std::vector<script_case> cases = {
        {"help", {}, "h\nq\n", help_lines + "HELP\nQUIT\n", {{"kelvad.dem", absent}}},
        {"arguments ignored by h, w and q", {}, "h me\nq now please\n", help_lines + "HELP\nQUIT\n", {}},
        {"current values",
         {},
         "f\nd\nr\nm\nc\no\ns\nt\nl\np\nq\n",
         "FRAME 0\nERROR: no DEM file opened yet\nRANGE 0 0\nMULTI 0 0\nCDTRACK \"-1\\n\"\n"
         "OUTPUT \"kelvad.dem\"\nSPEED 1.000000\nTIME 0.000000\nLOOP 1\nPROMPT 1\nQUIT\n",
         {{"kelvad.dem", absent}}},
        {"settings",
         {},
         "s 2.5\nt 1e1\nl 0x10\np 0\no cut.dem\ns\nt\nl\np\no\n",
         "SPEED 2.500000\nTIME 10.000000\nLOOP 16\nPROMPT 0\nOUTPUT \"cut.dem\"\n"
         "SPEED 2.500000\nTIME 10.000000\nLOOP 16\nPROMPT 0\nOUTPUT \"cut.dem\"\n",
         {{"cut.dem", absent}}},
        {"refused arguments",
         {},
         "t 0\ns 0\ns -1\ns abc\ns 1e-45\ns inf\nt nan\nt 1e39\nl 0\nl -3\nl x\nl 99999999999\np 2\np -1\n"
         "o \nc \nd\nf 1\nr 1 2\nm 1 2\nq\n",
         "ERROR: time out of range\nERROR: speed out of range\nERROR: speed out of range\n"
         "ERROR: can't interpret \"abc\"\nERROR: speed out of range\nERROR: can't interpret \"inf\"\n"
         "ERROR: can't interpret \"nan\"\nERROR: can't interpret \"1e39\"\n"
         "ERROR: loop 0 out of range\nERROR: loop -3 out of range\nERROR: can't interpret \"x\"\n"
         "ERROR: can't interpret \"99999999999\"\nERROR: 2 should be 0 or 1\nERROR: -1 should be 0 or 1\n"
         "ERROR: can't read string\nERROR: can't read string\nERROR: no DEM file opened yet\n"
         "ERROR: no DEM file opened for reading frame\nERROR: no DEM file opened for reading range\n"
         "ERROR: no DEM file opened for reading multi range\nQUIT\n",
         {}},
        {"refused commands leave the state", {}, "s 3\ns 0\ns\nq\n", "SPEED 3.000000\nERROR: speed out of range\nSPEED 3.000000\nQUIT\n", {}},
        {"no command letter", {}, "x 1\nF 2\n\n 5\n5\nQ\nq\n", "QUIT\n", {}},
        {"text after a number is ignored", {}, "l 3rd\nt 2.5s\np 1 0\nq\n", "LOOP 3\nTIME 2.500000\nPROMPT 1\nQUIT\n", {}},
        {"second character skipped", {}, "lx7\nl7\nq\n", "LOOP 7\nERROR: can't interpret \"\"\nQUIT\n", {}},
        {"long line read in pieces",
         {},
         "t 2 " + std::string(95, 'a') + "l 4 " + std::string(47, 'b') + "\nq\n",
         "TIME 2.000000\nLOOP 4\nQUIT\n",
         {}},
        {"carriage returns", {}, "l 5\r\nl\r\nq\r\n", "LOOP 5\nLOOP 5\nQUIT\n", {}},
        {"end of input without q", {}, "l 2\n", "LOOP 2\n", {}},
        {"empty input", {}, "", "", {}},
    };
    for (const script_case& c : cases) check_script(c);
}

// These cases cover how frames are stamped. After each frame is written, the clock advances by
// that frame's own duration divided by the speed.
TEST(Kelvad, WritesFramesAndRanges) {
    // "f 010" is octal, so it asks for frame 8. Forward range 0..5 stamps frames 0, 1, 3, 4, 5 at
    // 0, 0.25, 0.75, 1.0 and 1.5: frame 2 writes nothing but adds its 0.5. Backwards, frame 5
    // (duration 0) leaves frame 4 at 0, frame 4 adds 0.5 for frame 3, frame 3 and then frame 2 add
    // 0.25 and 0.5 for frame 1 at 1.25, and frame 1 adds 0 for frame 0. With speed 2 and loop 3,
    // the 0.25 of frame 0 becomes 0.125 per copy, giving 5, 5.125, 5.25 and a final 5.375. The
    // notime slices are its two blocks, 17 and 19 bytes long, each written twice unchanged.
    std::vector<script_case> cases = {
        {"single frames",
         {"six.dem"},
         "f 0\nf 0x1\nf 010\nf 6\nf -1\nf\nq\n",
         six_line + "FRAME 0\nFRAME 1\nERROR: frame 8 out of range\nERROR: frame 6 out of range\n"
                    "ERROR: frame -1 out of range\nFRAME 1\nQUIT\n",
         {{"kelvad.dem", six(0, 0.0f) + six(1, 0.25f)}}},
        {"frame argument checks",
         {"six.dem"},
         "f5\nfx5\nf 99999999999\nf 2x\nf \nq\n",
         six_line + "ERROR: can't interpret \"\"\nFRAME 5\nERROR: can't interpret \"99999999999\"\nFRAME 2\n"
                    "ERROR: can't interpret \"\"\nQUIT\n",
         {{"kelvad.dem", six(5, 0.0f)}}},
        {"range forwards with the track",
         {"six.dem"},
         "c -1\nr 0 5\nt\nf\nr\nq\n",
         six_line + "CDTRACK \"-1\\n\"\nRANGE 0 5\nTIME 1.500000\nFRAME 5\nRANGE 0 5\nQUIT\n",
         {{"kelvad.dem", "-1\n" + six(0, 0.0f) + six(1, 0.25f) + six(3, 0.75f) + six(4, 1.0f) + six(5, 1.5f)}}},
        {"range backwards keeps the time rising",
         {"six.dem"},
         "r 5 0\nf\nt\nq\n",
         six_line + "RANGE 5 0\nFRAME 0\nTIME 1.500000\nQUIT\n",
         {{"kelvad.dem", six(5, 0.0f) + six(4, 0.0f) + six(3, 0.5f) + six(1, 1.25f) + six(0, 1.25f)}}},
        {"range argument checks",
         {"six.dem"},
         "r 3  5\nr 3\nr 7 1\nr 1 7\nr x 1\nr 1 -1\nr\nm 0 9\nm 9 0\nm 1\nm\nq\n",
         six_line + "ERROR: can't interpret \"\"\nERROR: can't interpret \"\"\nERROR: range start 7 out of range\n"
                    "ERROR: range end 7 out of range\nERROR: can't interpret \"x\"\nERROR: range end -1 out of range\n"
                    "RANGE 0 5\nERROR: multi end 9 out of range\nERROR: multi start 9 out of range\n"
                    "ERROR: can't interpret \"\"\nMULTI 0 5\nQUIT\n",
         {{"kelvad.dem", absent}}},
        {"one-frame range", {"six.dem"}, "r 4 4\nq\n", six_line + "RANGE 4 4\nQUIT\n", {{"kelvad.dem", six(4, 0.0f)}}},
        {"loop and speed on the time stamps",
         {"six.dem"},
         "t 5\ns 2\nl 3\nf 0\nt\nq\n",
         six_line + "TIME 5.000000\nSPEED 2.000000\nLOOP 3\nFRAME 0\nTIME 5.375000\nQUIT\n",
         {{"kelvad.dem", six(0, 5.0f) + six(0, 5.125f) + six(0, 5.25f)}}},
        {"last frame copies share their stamp",
         {"six.dem"},
         "l 2\nf 5\nq\n",
         six_line + "LOOP 2\nFRAME 5\nQUIT\n",
         {{"kelvad.dem", six(5, 0.0f) + six(5, 0.0f)}}},
        {"an empty frame writes nothing but advances the time",
         {"six.dem"},
         "f 2\nt\nq\n",
         six_line + "FRAME 2\nTIME 0.500000\nQUIT\n",
         {{"kelvad.dem", absent}}},
        {"frames without time messages",
         {"notime.dem"},
         "l 2\nr 0 1\nt\nq\n",
         notime_line + "LOOP 2\nRANGE 0 1\nTIME 0.000000\nQUIT\n",
         {{"kelvad.dem", notime_dem().substr(0, 17) + notime_dem().substr(0, 17) + notime_dem().substr(17, 19) +
                             notime_dem().substr(17, 19)}}},
        {"end of input closes the output",
         {"six.dem"},
         "f 0\n",
         six_line + "FRAME 0\n",
         {{"kelvad.dem", six(0, 0.0f)}}},
    };
    for (const script_case& c : cases) check_script(c);
}

// A multi block collects the player messages of the range in one block. Other messages, such as
// the print in frame 3, are dropped, and time, frame and loop are not changed.
TEST(Kelvad, WritesMultiBlocks) {
    using namespace dem_bytes;
    // These are the messages of frames 0, 3 and 4 in file order, which is the expected content of
    // m 0 5.
    std::string names = updatename(0, "alice") + updatecolors(1, 0x4F) + updatename(1, "bob");
    // This is the same set in reverse frame order, for m 5 0. Each frame holds at most one such
    // message, so only the frame order changes.
    std::string reversed = updatename(1, "bob") + updatecolors(1, 0x4F) + updatename(0, "alice");
    // The view of a multi block is that of the last frame written to the current output: {1, 2, 3}
    // after f 1 then f 0, since that is frame 0's view. A new output starts from {}. A range with
    // no player messages, like 1..2, creates no file. l 2 still yields a single block.
    std::vector<script_case> cases = {
        {"forwards", {"six.dem"}, "m 0 5\nq\n", six_line + "MULTI 0 5\nQUIT\n", {{"kelvad.dem", multi_block({}, names)}}},
        {"backwards", {"six.dem"}, "m 5 0\nq\n", six_line + "MULTI 5 0\nQUIT\n", {{"kelvad.dem", multi_block({}, reversed)}}},
        {"without multiplayer messages",
         {"six.dem"},
         "m 1 2\nm\nf\nt\nq\n",
         six_line + "MULTI 1 2\nMULTI 1 2\nFRAME 0\nTIME 0.000000\nQUIT\n",
         {{"kelvad.dem", absent}}},
        {"camera of a new output is cleared",
         {"six.dem"},
         "f 0\nm 0 0\nq\n",
         six_line + "FRAME 0\nMULTI 0 0\nQUIT\n",
         {{"kelvad.dem", six(0, 0.0f) + multi_block({}, updatename(0, "alice"))}}},
        {"camera of the last frame written",
         {"six.dem"},
         "f 1\nf 0\nm 0 0\nq\n",
         six_line + "FRAME 1\nFRAME 0\nMULTI 0 0\nQUIT\n",
         {{"kelvad.dem", six(1, 0.0f) + six(0, 0.0f) + multi_block({1, 2, 3}, updatename(0, "alice"))}}},
        {"time, frame and loop unchanged",
         {"six.dem"},
         "l 2\nt 3\nm 3 4\nt\nl\nf\nq\n",
         six_line + "LOOP 2\nTIME 3.000000\nMULTI 3 4\nTIME 3.000000\nLOOP 2\nFRAME 0\nQUIT\n",
         {{"kelvad.dem", multi_block({}, updatecolors(1, 0x4F) + updatename(1, "bob"))}}},
    };
    for (const script_case& c : cases) check_script(c);
}

// The track text gets a line feed added unless the argument ends in "\n". Tab, carriage return and
// form feed are refused, while an unknown escape such as "\q" is kept as a backslash and the
// letter. A refused c leaves the previous value in place.
TEST(Kelvad, WritesCdTracksAndSwitchesOutputs) {
    // The length limit works out as follows: "12345678" plus the added line feed makes 9 bytes and
    // is accepted, while "123456789" would need 10 and is refused. Output names take the whole
    // rest of the line, trailing blank included. The clock is not reset when outputs switch, so
    // other.dem gets frame 1 stamped 0.25. Naming the current output again keeps appending, but
    // returning to an earlier name replaces that file.
    std::vector<script_case> cases = {
        // Readers take the track text up to its first line feed: it is one
        // line of printable characters, written once before the first block.
        {"escapes",
         {},
         "c 3\\t\nc 3\\r\\n\nc 3\\f\nc a\\qb\nc x\\n\nc\nq\n",
         "ERROR: cd track string is not one line of printable characters\n"
         "ERROR: cd track string is not one line of printable characters\n"
         "ERROR: cd track string is not one line of printable characters\n"
         "CDTRACK \"a\\qb\\n\"\nERROR: cd track string already written\nCDTRACK \"a\\qb\\n\"\nQUIT\n",
         {{"kelvad.dem", "a\\qb\n"}}},
        {"x\\n is the line feed that ends the text", {}, "c x\\n\nq\n", "CDTRACK \"x\\n\"\nQUIT\n", {{"kelvad.dem", "x\n"}}},
        {"escaped backslash", {}, "c \\\\n\nq\n", "CDTRACK \"\\\\n\"\nQUIT\n", {{"kelvad.dem", "\\\n"}}},
        // A file holds at most 9 bytes of track text, and only before its
        // first block; a refused c changes nothing.
        {"track text too long",
         {"six.dem"},
         "c 123456789\nc 12345678\nc 567\nc\nf 0\nq\n",
         six_line + "ERROR: cd track string too long\nCDTRACK \"12345678\\n\"\n" +
             "ERROR: cd track string already written\nCDTRACK \"12345678\\n\"\nFRAME 0\nQUIT\n",
         {{"kelvad.dem", "12345678\n" + six(0, 0.0f)}}},
        {"track after a block",
         {"six.dem"},
         "f 0\nc 2\nc\no new.dem\nc 2\nq\n",
         six_line + "FRAME 0\nERROR: cd track string only before the first frame\nCDTRACK \"-1\\n\"\n" +
             "OUTPUT \"new.dem\"\nCDTRACK \"2\\n\"\nQUIT\n",
         {{"kelvad.dem", six(0, 0.0f)}, {"new.dem", "2\n"}}},
        {"names with blanks are taken whole",
         {"six.dem"},
         "o my  demo.dem \nf 0\nd six.dem extra\nd six.dem\nq\n",
         six_line + "OUTPUT \"my  demo.dem \"\nFRAME 0\nERROR: bad DEM file \"six.dem extra\"\n" + six_line + "QUIT\n",
         {{"my  demo.dem ", six(0, 0.0f)}, {"my", absent}, {"kelvad.dem", absent}}},
        {"o to the same name appends",
         {"six.dem"},
         "f 0\no kelvad.dem\nf 1\nq\n",
         six_line + "FRAME 0\nOUTPUT \"kelvad.dem\"\nFRAME 1\nQUIT\n",
         {{"kelvad.dem", six(0, 0.0f) + six(1, 0.25f)}}},
        {"o to a new name",
         {"six.dem"},
         "c -1\nf 0\no other.dem\nf 1\no\nq\n",
         six_line + "CDTRACK \"-1\\n\"\nFRAME 0\nOUTPUT \"other.dem\"\nFRAME 1\nOUTPUT \"other.dem\"\nQUIT\n",
         {{"kelvad.dem", "-1\n" + six(0, 0.0f)}, {"other.dem", six(1, 0.25f)}}},
        {"o back to an earlier name creates it anew",
         {"six.dem"},
         "f 0\no other.dem\nf 1\no kelvad.dem\nf 3\nq\n",
         six_line + "FRAME 0\nOUTPUT \"other.dem\"\nFRAME 1\nOUTPUT \"kelvad.dem\"\nFRAME 3\nQUIT\n",
         {{"kelvad.dem", six(3, 0.25f)}, {"other.dem", six(1, 0.25f)}}},
        {"o alone creates nothing", {"six.dem"}, "o new.dem\nq\n", six_line + "OUTPUT \"new.dem\"\nQUIT\n",
         {{"new.dem", absent}, {"kelvad.dem", absent}}},
    };
    for (const script_case& c : cases) check_script(c);
}

// A bad command-line file is reported and skipped, and the next one is tried. A failed d leaves
// the previously selected file current, and d alone reports the current file's line.
TEST(Kelvad, OpensInputFiles) {
    // In "selecting files", the frame and range values survive switching files: after returning to
    // six.dem, f and r still report 1 and 1 3. The notime block written in between carries no time
    // message, so its bytes are unchanged.
    std::vector<script_case> cases = {
        {"bad files on the command line",
         {"missing.dem", "junk.dem", "six.dem"},
         "q\n",
         "ERROR: bad DEM file \"missing.dem\"\nERROR: bad DEM file \"junk.dem\"\n" + six_line + "QUIT\n",
         {}},
        {"a file named twice is opened once",
         {"six.dem", "notime.dem", "six.dem"},
         "f\nr\nm\nd\nq\n",
         six_line + "FRAME 0\nRANGE 0 5\nMULTI 0 5\n" + six_line + "QUIT\n",
         {}},
        {"selecting files",
         {"six.dem"},
         "r 1 3\nd notime.dem\nf 1\nd six.dem\nf\nr\nd junk.dem\nd\nd \nq\n",
         six_line + "RANGE 1 3\n" + notime_line + "FRAME 1\n" + six_line + "FRAME 1\nRANGE 1 3\n" +
             "ERROR: bad DEM file \"junk.dem\"\n" + six_line + "ERROR: bad DEM file \"\"\nQUIT\n",
         {{"kelvad.dem", six(1, 0.0f) + six(3, 0.5f) + dem_bytes::block(dem_bytes::print("a"))}}},
        {"file opened by command", {}, "d six.dem\nf 4\nq\n", six_line + "FRAME 4\nQUIT\n", {{"kelvad.dem", six(4, 0.0f)}}},
    };
    for (const script_case& c : cases) check_script(c);
}

// This needs no DEM file. Only the text between the heading and the closing status lines is
// compared with a copy of the licence.
TEST(Kelvad, PrintsTheWarranty) {
    temp_workspace work;
    process_result result = run_kelvad(work, {}, "w now\nq\n");
    EXPECT_EQ(result.status, 0);
    std::string out = result.out.substr(banner.size());
    // The heading is the title indented by 20 blanks and followed by an empty line.
    const std::string heading = std::string(20, ' ') + "NO WARRANTY\n\n";
    ASSERT_EQ(out.substr(0, heading.size()), heading);
    // This check is needed so that the substr below, taken from out.size() - 15, cannot start
    // before the beginning of the text.
    ASSERT_GE(out.size(), heading.size() + 15);
    // These 15 characters are a line feed, then "WARRANTY", a line feed, "QUIT" and a line feed,
    // so the text must end with a line break before the status line.
    EXPECT_EQ(out.substr(out.size() - 15), "\nWARRANTY\nQUIT\n");
    // Sections 11 and 12 as the licence words and breaks them.
    std::string licence = read_file("/usr/share/common-licenses/GPL-2");
    // An empty read is taken to mean that the machine has no copy of the licence, and the
    // comparison is skipped rather than failed.
    if (licence.empty()) GTEST_SKIP() << "no copy of the GPL-2 on this machine to compare with";
    std::size_t from = licence.find("  11. BECAUSE");
    std::size_t to = licence.find("END OF TERMS AND CONDITIONS");
    ASSERT_NE(from, std::string::npos);
    std::string sections = licence.substr(from, to - from);
    // Trailing blanks that precede the END line are removed, because the tool's text ends with a
    // line feed.
    sections = sections.substr(0, sections.find_last_not_of(' ') + 1);
    // The 14 characters subtracted are "WARRANTY\nQUIT\n", so the line feed before WARRANTY
    // remains part of the compared text.
    EXPECT_EQ(out.substr(heading.size(), out.size() - heading.size() - 14), sections);
}

// Options are read even after a file name and may be abbreviated ("--he", "--ver"). Help exits
// with 1 and version with 0, both writing to standard error and never to standard output.
TEST(Kelvad, OptionsAndBanner) {
    temp_workspace work;
    const std::string help =
        "DEM file cutter tool\nKelvad Release 3.3.0, 1/23/2000 (public release)\n"
        "kelvad [option ...] [demfile ...]\n"
        "-h, --help     display this help and exit.\n"
        "-V, --version  output version information and exit.\n"
        "Kelvad works with the DEM files from the command line.\n"
        "All commands will be read in from stdin.\n"
        "The command `h' gives you a short online help.\n";
    const std::string version = "Kelvad 3.3.0, 1/23/2000 (public release)\n";
    const std::string program = "kelvad";
    // Each case lists the arguments, the expected exit status and the exact text on standard
    // error.
    struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-h"}, 1, help},
        {{"--help"}, 1, help},
        {{"six.dem", "--he"}, 1, help},
        {{"-V"}, 0, version},
        {{"--ver"}, 0, version},
        {{"-x"}, 20013 & 0xFF, program + ": x: illegal option\n"},
        {{"--bogus"}, 20013 & 0xFF, program + ": --bogus: illegal option\n"},
        {{"--help=yes"}, 20013 & 0xFF, program + ": h: illegal option\n"},
    };
    for (auto& c : cases) {
        // No input: these runs end before reading any, and run_process would
        // then write into a closed pipe.
        process_result result = run_kelvad(work, c.args, "");
        EXPECT_EQ(result.status, c.status) << c.args.back();
        EXPECT_EQ(result.err, c.err) << c.args.back();
        EXPECT_EQ(result.out, "") << c.args.back();
    }
    // Without any file argument, no DEMFILE line follows the banner.
    process_result plain = run_kelvad(work, {}, "q\n");
    EXPECT_EQ(plain.out, banner + "QUIT\n");
}

// Standard output carries the status lines, and an input is never the file
// an open output replaces when it is closed.
TEST(Kelvad, RefusesOutputsThatWouldMixOrReplace) {
    // The three spellings of standard output are each refused, and writing then goes to
    // kelvad.dem. A d naming the open output is refused under either path.
    std::vector<script_case> cases = {
        {"output to standard output",
         {"six.dem"},
         "o -\no /dev/stdout\no /dev/fd/1\nf 0\nq\n",
         six_line + "ERROR: can't write the output to standard output\n"
                    "ERROR: can't write the output to standard output\n"
                    "ERROR: can't write the output to standard output\nFRAME 0\nQUIT\n",
         {{"kelvad.dem", six(0, 0.0f)}}},
        {"input that the open output replaces",
         {"six.dem"},
         "o notime.dem\nc -1\nd notime.dem\nd ./notime.dem\nf 0\nq\n",
         six_line + "OUTPUT \"notime.dem\"\nCDTRACK \"-1\\n\"\nERROR: \"notime.dem\" is the output file\n"
                    "ERROR: \"./notime.dem\" is the output file\nFRAME 0\nQUIT\n",
         {{"notime.dem", "-1\n" + six(0, 0.0f)}}},
    };
    // check_script cannot be used here, because it requires notime.dem to stay unchanged. This
    // loop leaves out that check and the err check.
    for (const script_case& c : cases) {
        // The second case replaces notime.dem on purpose, as the output.
        SCOPED_TRACE(c.title);
        temp_workspace work;
        process_result result = run_kelvad(work, c.files, c.input);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.substr(banner.size()), c.expected_out);
        // Every listed output is read directly, so an absent entry would fail here; none is used.
        for (const output_file& out : c.outputs) EXPECT_EQ(read_file(work.file(out.name)), out.bytes) << out.name;
    }
}

// A status line that cannot be written is a lost answer to the front-end.
TEST(Kelvad, AStatusLineThatCannotBeWrittenEndsTheRun) {
    // /dev/full makes every write to it fail with no space left. The shell's redirection applies
    // only to the tool, and the pipeline's status is the tool's own status.
    temp_workspace work;
    const std::string script = std::string("printf 'f 0\\nq\\n' | '") + KELVAD_BIN + "' six.dem > /dev/full";
    process_result result = run_process("/bin/sh", {"-c", script}, "", work.path());
    EXPECT_EQ(result.status, 28);
    EXPECT_NE(result.err.find("standard output: No space left on device"), std::string::npos) << result.err;
}

// Each case ends the run with a fatal error. The error is triggered by the first command that
// creates the output: f, c or m.
TEST(Kelvad, FatalOutputErrorsLeaveTheInputsAlone) {
    const std::string program = "kelvad";
    struct {
        const char* title;
        std::string input;
        int status;
        std::string err;
    } cases[] = {
        // The output is made as a temporary file in its folder: the error
        // names the folder that is missing.
        {"output in a missing folder", "o missing/x.dem\nf 0\n", 2, program + ": missing: No such file or directory\n"},
        {"output is an input file", "o six.dem\nf 0\n", 16,
         program + ": six.dem: output is the same file as input six.dem\n"},
        {"output is an input under another name", "o ./six.dem\nc -1\n", 16,
         program + ": ./six.dem: output is the same file as input six.dem\n"},
        {"default output is an input", "d kelvad.dem\nm 0 0\n", 16,
         program + ": kelvad.dem: output is the same file as input kelvad.dem\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.title);
        temp_workspace work;
        // A second copy of the fixture under the default output name lets "d kelvad.dem" make the
        // default output an input.
        write_file(work.file("kelvad.dem"), six_dem());
        process_result result = run_kelvad(work, {"six.dem"}, c.input);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        // Both files must be byte for byte unchanged after the failure, whatever the exit status.
        EXPECT_EQ(read_file(work.file("six.dem")), six_dem());
        EXPECT_EQ(read_file(work.file("kelvad.dem")), six_dem());
    }
}

// The output is written to a temporary file beside it and takes its name
// when it is closed: while frames are being written the old file of that
// name is untouched, a run ended by a signal leaves it as it was (and no
// temporary file), and a run that ends normally replaces it.
TEST(Kelvad, AnExistingOutputIsReplacedOnlyWhenComplete) {
    // Signal number 0 stands for no signal: that pass ends the run with a q instead.
    for (int signal_number : {0, SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        temp_workspace work;
        write_file(work.file("out.dem"), "the old output\n");
        const std::string fifo = work.file("commands");
        // A FIFO is used because it keeps the tool waiting for more commands while the test
        // inspects the directory.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The commands come through a FIFO that stays open until the test
        // has looked at the files (or, without a signal, until a q).
        const std::string script = std::string("(printf 'o out.dem\\nf 0\\nf 1\\n'; sleep 10) > commands & exec '") + KELVAD_BIN + "' six.dem < commands";
        // exec in the script makes the shell process become the tool itself, so the signal is
        // delivered to the tool and not to the shell.
        running_process kelvad = start_process("/bin/sh", {"-c", script}, work.path());
        std::string seen;
        // The FRAME 1 status line shows that both frames have been processed, because statuses are
        // written after the frame.
        while (seen.find("FRAME 1") == std::string::npos) {
            const std::string more = read_some_output(kelvad);
            // An empty read means the output stream ended before FRAME 1, so waiting longer would
            // never succeed.
            ASSERT_FALSE(more.empty()) << seen;
            seen += more;
        }
        EXPECT_EQ(read_file(work.file("out.dem")), "the old output\n");
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(work.path())) files += entry.is_regular_file();
        // The FIFO "commands" is not a regular file, so five counts exactly the three fixtures,
        // out.dem and the temporary file.
        EXPECT_EQ(files, 5u) << "six.dem, notime.dem, junk.dem, out.dem and the temporary file";
        if (signal_number == 0) {
            // Another output name closes this one, which puts it in place.
            std::FILE* commands = std::fopen(fifo.c_str(), "w");
            ASSERT_NE(commands, nullptr);
            std::fputs("o other.dem\nq\n", commands);
            std::fclose(commands);
        }
        const int status = signal_and_wait(kelvad, signal_number == 0 ? 0 : signal_number);
        if (signal_number == 0) {
            EXPECT_EQ(status, 0);
            // A separate run with the same commands and no interruption produces the bytes out.dem
            // must end with.
            temp_workspace reference;
            ASSERT_EQ(run_kelvad(reference, {"six.dem"}, "o out.dem\nf 0\nf 1\nq\n").status, 0);
            EXPECT_EQ(read_file(work.file("out.dem")), read_file(reference.file("out.dem")));
        } else {
            EXPECT_EQ(status, 128 + signal_number);
            EXPECT_EQ(read_file(work.file("out.dem")), "the old output\n");
        }
        std::size_t left = 0;
        for (const auto& entry : std::filesystem::directory_iterator(work.path())) left += entry.is_regular_file();
        // Four files means the temporary file is gone and other.dem was never created, because
        // nothing was written to it.
        EXPECT_EQ(left, 4u) << "no temporary file is left";
    }
}

// Both files are refused when opened. name.dem fails on the command line and print.dem on d, so no
// file is open and f reports that no file was opened for reading.
TEST(Kelvad, RefusesDamagedFiles) {
    using namespace dem_bytes;
    temp_workspace work;
    // Blocks whose lengths fit the file but whose messages run past their
    // ends: a name string, a print string without its terminating zero.
    write_file(work.file("name.dem"), "-1\n" + block(byte(13) + byte(0) + "ab") + block(nop()));
    write_file(work.file("print.dem"), block(nop()) + block(time(1.0f) + byte(8) + "no end"));
    process_result result = run_kelvad(work, {"name.dem"}, "d print.dem\nf 0\nd six.dem\nq\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.substr(banner.size()),
              "ERROR: bad DEM file \"name.dem\"\nERROR: bad DEM file \"print.dem\"\n"
              "ERROR: no DEM file opened for reading frame\n" + six_line + "QUIT\n");
}

// A message the tool does not know is copied through unchanged.
TEST(Kelvad, KeepsUnknownMessages) {
    using namespace dem_bytes;
    temp_workspace work;
    std::string unknown = block(byte(99) + "xyz");
    // The first block has no time message and the second carries 1.0.
    write_file(work.file("odd.dem"), unknown + block(time(1.0f) + nop()));
    // Under l 2, the two copies of the first block move the clock to 2.0. The last block adds
    // nothing between its copies, so both copies are stamped 2.0. m 1 0 finds no player messages
    // and writes nothing.
    process_result result = run_kelvad(work, {"odd.dem"}, "l 2\nr 0 1\nm 1 0\nq\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.substr(banner.size()),
              "DEMFILE \"odd.dem\", frames: 0 ... 1, time: 0.0s ... 1.000000s\nLOOP 2\nRANGE 0 1\nMULTI 1 0\nQUIT\n");
    std::string stamped = block(time(2.0f) + nop());
    EXPECT_EQ(read_file(work.file("kelvad.dem")), unknown + unknown + stamped + stamped);
}

// The input is 20000 pseudo-random bytes. The run must still exit with status 0, report at least
// one ERROR, and leave both fixtures untouched.
TEST(Kelvad, SurvivesBinaryGarbageOnInput) {
    temp_workspace work;
    std::string garbage;
    // The fixed seed makes the garbage the same on every run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Each byte is taken from bits 16 to 23 of the generator state.
        char c = static_cast<char>((seed >> 16) & 0xFF);
        // No path separators, so that an o command cannot name a file
        // outside the workspace, and no q, which would end the run early.
        garbage += c == '/' ? '.' : c == 'q' ? 'Q' : c;
    }
    process_result noisy = run_kelvad(work, {"six.dem", "notime.dem"}, garbage);
    EXPECT_EQ(noisy.status, 0) << noisy.err;
    // This only requires that some garbage line was taken as a command and refused, which shows
    // the input was parsed and not just skipped.
    EXPECT_NE(noisy.out.find("ERROR: "), std::string::npos);
    EXPECT_EQ(read_file(work.file("six.dem")), six_dem());
    EXPECT_EQ(read_file(work.file("notime.dem")), notime_dem());
}
