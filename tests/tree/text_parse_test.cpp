// The text parser: tree shapes and hints of the three formats, the
// reordering of sub-statements, the protocol a text announces, and every way a text can
// break the grammar (message, line and exit status).
#include <gtest/gtest.h>

#include "common/runtime.h"
#include "dem/dem_grammar.h"
#include "dm2/dm2.h"
#include "dm2/dm2_grammar.h"
#include "qwd/qwd.h"
#include "qwd/qwd_grammar.h"
#include "tree/text_parse.h"
#include "tree/text_parse_support.h"

namespace {

// Each DEM text opens with a track. The \\n in this string puts a backslash and an n into the
// text, which the scanner reads as a newline. The tree therefore holds -1 followed by a newline,
// as the track dump below shows. CRLF line ends are read the same as LF.
const std::string dem_track = "track \"-1\\n\";\r\n";

std::string dem_block(const std::string& body) { return "block {\r\n camera 0.0 1.0 2.0;\r\n" + body + "}\r\n"; }

// Describes one expected parse: a label, the input text, and the dump_parsed string of each
// top-level tree, in order.
struct shape_case {
    const char* what;
    std::string text;
    std::vector<std::string> trees;
};

// Each case gets its own all-keywords vocabulary, and parse_text picks the grammar from the first
// statement.
void expect_trees(const shape_case& c) {
    all_keywords_scope vocabulary;
    parse_outcome outcome = parse_text(c.text);
    EXPECT_EQ(outcome.status, 0) << c.what << "\n" << outcome.err;
    // Success needs an empty stderr as well as status 0, so a parse that prints any warning fails
    // its case.
    EXPECT_EQ(outcome.err, "") << c.what;
    EXPECT_EQ(outcome.trees, c.trees) << c.what;
}

}  // namespace

TEST(TextParseDem, TreesHaveTheDecodersShapesAndHints) {
    // Dumps of the track and camera that every DEM case opens with. The "\n" inside the track
    // string is a real newline here.
    const std::string track = "track(\"-1\n\":10)";
    const std::string camera = "camera(0:6 1:6 2:6)";
    // The parser reorders sub-statements into template order: camera moves first, and a sound
    // given as origin, soundnum, entity, channel comes out as channel, entity, soundnum, origin.
    // Times in any form become one time value: 1.5s gives T1.5, 1:02.50000000m gives 62.5,
    // 1:00:00.00000000h gives 3600, and a bare 2.0 gives T2. Statements without values, such as
    // megahealth or an empty models list, dump as a bare keyword.
    const shape_case cases[] = {
        {"camera goes first, then the messages before it, then those after it",
         dem_track + "block {\n nop;\n time 1.5s;\n camera 0.0 1.0 2.0;\n bad;\n}\n",
         {track, "block(" + camera + " nop#1 time#1(T1.5:1) bad#1)"}},
        {"simple messages and their value hints",
         dem_track + dem_block("version 15; setview 3; setpause 1; signonnum 2; print \"p\"; "
                               "setangle 90.0 -90.0 0.0; stopsound 9; cutscene \"c\";"),
         {track, "block(" + camera + " version#1(15:4) setview#1(3:3) setpause#1(1:2) signonnum#1(2:2) "
                                     "print#1(\"p\":10) setangle#1(90:8 -90:8 0:8) stopsound#1(9:3) "
                                     "cutscene#1(\"c\":10))"}},
        {"a pair given in the other order keeps the pair's order",
         dem_track + dem_block("updatename { netname \"x\"; player 2; }"),
         {track, "block(" + camera + " updatename#1(player(2:2) netname(\"x\":10)))"}},
        {"a template given out of order is put into the template's order",
         dem_track + dem_block("sound { origin 1.0 2.0 3.0; soundnum 4; entity 5; channel 6; }"),
         {track, "block(" + camera +
                     " sound#40001(channel(6:0) entity(5:0) soundnum(4:2) origin(1:5 2:5 3:5)))"}},
        {"the special writers' hints",
         dem_track + dem_block("stopsound { entity 1; channel 2; } updatecolors { player 1; colors 2 3; } "
                               "unknown { id 0x40; data 1 2; }"),
         {track, "block(" + camera +
                     " stopsound#40003(channel(2:0) entity(1:0)) updatecolors#40004(player(1:2) colors(2:0 3:0)) "
                     "unknown#F(id(64:2) data(1:2 2:2)))"}},
        {"clientdata with item lists and flags",
         dem_track + dem_block("clientdata { weapon 1; health 100; currentammo 1; ammo_shells 2; ammo_nails 3; "
                               "ammo_rockets 4; ammo_cells 5; megahealth; weapons 1 2; vel_x 3.0; }"),
         {track, "block(" + camera +
                     " clientdata#40002(vel_x(3:22) weapons(1:2 2:2) megahealth health(100:3) currentammo(1:2) "
                     "ammo_shells(2:2) ammo_nails(3:2) ammo_rockets(4:2) ammo_cells(5:2) weapon(1:2)))"}},
        {"updateentity fields",
         dem_track + dem_block("updateentity { new; frame 3; entity 300; effects 1; origin_x 1.0; }"),
         {track, "block(" + camera +
                     " updateentity#40007(entity(300:3) frame(3:2) effects(1:2) origin_x(1:5) new))"}},
        {"times in every form",
         dem_track + dem_block("time 1:02.50000000m; time 1:00:00.00000000h; time 2.0;"),
         {track, "block(" + camera + " time#1(T62.5:1) time#1(T3600:1) time#1(T2:1))"}},
        {"a second block", dem_track + dem_block("nop;") + dem_block("bad;"),
         {track, "block(" + camera + " nop#1)", "block(" + camera + " bad#1)"}},
        {"comments are dropped", "// head\r\n" + dem_track + dem_block("nop; // after\r\n"),
         {track, "block(" + camera + " nop#1)"}},
        // What the writer writes for the trees the decoder builds from a
        // block's last byte, a type without fields, a server without names
        // and a recording without messages.
        {"unknown without data", dem_track + dem_block("unknown { id 0x40; }"),
         {track, "block(" + camera + " unknown#F(id(64:2)))"}},
        {"temp_entity of the types without fields",
         dem_track + dem_block("temp_entity { entitytype 14; } temp_entity { entitytype 255; }"),
         {track, "block(" + camera + " temp_entity#1(entitytype(14:2)) temp_entity#1(entitytype(255:2)))"}},
        {"serverinfo without names",
         dem_track + dem_block("serverinfo { sounds; models; mapname \"m\"; multi 0; maxclients 1; "
                               "serverversion 15; }"),
         {track, "block(" + camera +
                     " serverinfo#1(serverversion(15:4) maxclients(1:2) multi(0:2) mapname(\"m\":10) models sounds))"}},
        {"a track alone", dem_track, {track}},
        {"reals that are not finite", dem_track + "block {\r\n camera inf -inf nan;\r\n time -nan(0x000001);\r\n}\r\n",
         {track, "block(camera(inf:6 -inf:6 nan:6) time#1(T-nan:1))"}},
    };
    // expect_trees uses EXPECT, so a failing case reports its label and the later cases still run.
    for (const shape_case& c : cases) expect_trees(c);
}

// QWD texts start with sblock, cblock or fblock, with no track before them.
TEST(TextParseQwd, TreesHaveTheDecodersShapesAndHints) {
    // The sblock header of time, seq1 and seq2 is sorted into that order whatever order it comes
    // in, and a connless given before time still ends up after it. An sblock with only time and
    // connless parses without sequence numbers. unknown keeps byte values in hex, so id 0x41 dumps
    // as 0x41:1, while the DEM unknown above dumps its id 0x40 as 64:2. deltapacketentities puts
    // its frame first even when entities come before it.
    const shape_case cases[] = {
        {"an sblock header is put into template order",
         "sblock {\n seq2 2;\n time 1.0s;\n seq1 1;\n}\n", {"sblock(time#1(T1:1) seq1(1:4) seq2(2:4))"}},
        {"header with reliable, then messages",
         "sblock { time 1.0; seq1 1; seq2 2; reliable 1 2; updatestat { value 5; index 1; } "
         "intermission { angles 1.0 2.0 3.0; origin 4.0 5.0 6.0; } modellist \"a\" \"b\"; }",
         {"sblock(time#1(T1:1) seq1(1:4) seq2(2:4) reliable(1:0 2:0) updatestat#1(index(1:2) value(5:2)) "
          "intermission#1(origin(4:5 5:5 6:5) angles(1:8 2:8 3:8)) modellist#1(\"a\":11 \"b\":11))"}},
        {"connless after time", "sblock { time 1.0s; connless { ping; } }",
         {"sblock(time#1(T1:1) connless#1(ping#1))"}},
        {"connless before time", "sblock { connless { challenge \"c\"; } time 1.0s; }",
         {"sblock(time#1(T1:1) connless#1(challenge#1(\"c\":10)))"}},
        {"cblock: load is a long, fields in template order",
         "cblock { uk_angles 1.0 2.0 3.0; fire; speed 1 2 3; angles 4.0 5.0 6.0; load 7; time 1.0s; }",
         {"cblock(time#1(T1:1) load(7:4) angles(4:6 5:6 6:6) speed(1:3 2:3 3:3) fire uk_angles(1:6 2:6 3:6))"}},
        {"fblock", "fblock { seq1 1; seq2 2; time 0.5s; }", {"fblock(time#1(T0.5:1) seq1(1:4) seq2(2:4))"}},
        {"nails: origin in integers",
         "sblock { time 1.0s; seq1 1; seq2 2; nails { nail { angles_2 1.0; origin 1 2 3; angles_1 0.0; } } }",
         {"sblock(time#1(T1:1) seq1(1:4) seq2(2:4) nails#80006(nail(origin(1:3 2:3 3:3) angles_1(0:6) "
          "angles_2(1:8))))"}},
        {"deltapacketentities: frame first",
         "sblock { time 1.0s; seq1 1; seq2 2; deltapacketentities { deltapacketentity { entity 7; } frame 5; "
         "deltapacketentity { remove; entity 8; } } packetentities; }",
         {"sblock(time#1(T1:1) seq1(1:4) seq2(2:4) deltapacketentities#80008(frame(5:2) "
          "deltapacketentity(entity(7:2)) deltapacketentity(entity(8:2) remove)) packetentities#80007)"}},
        {"playerinfo: ping is a real",
         "sblock { time 1.0s; seq1 1; seq2 2; playerinfo { ping 2.5; frame 1; origin 0.0 0.0 0.0; player 3; } }",
         {"sblock(time#1(T1:1) seq1(1:4) seq2(2:4) playerinfo#80005(player(3:2) origin(0:5 0:5 0:5) "
          "frame(1:2) ping(2.5:0)))"}},
        {"playerinfo: two-byte angles, bits without data",
         "sblock { time 1.0s; seq1 1; seq2 2; playerinfo { angles_2 9.0; unknown_mask_bits 9; frame 1; "
         "origin 0.0 0.0 0.0; player 3; } }",
         {"sblock(time#1(T1:1) seq1(1:4) seq2(2:4) playerinfo#80005(unknown_mask_bits(9:0) player(3:2) "
          "origin(0:5 0:5 0:5) frame(1:2) angles_2(9:27)))"}},
        {"unknown keeps byte values, in sblock and connless",
         "sblock { time 1.0s; seq1 1; seq2 2; unknown { data 1 2; id 0x41; } }\n"
         "sblock { time 1.0s; connless { unknown { id 0x41; } } }",
         {"sblock(time#1(T1:1) seq1(1:4) seq2(2:4) unknown#F(id(0x41:1) data(0x01:1 0x02:1)))",
          "sblock(time#1(T1:1) connless#1(unknown#F(id(0x41:1))))"}},
        {"empty lists: a download without bytes, name lists, nails",
         "sblock { time 1.0s; seq1 1; seq2 2; download { size -1; percent 0; data; } "
         "modellist { first 0; models; next 0; } soundlist; nails; }",
         {"sblock(time#1(T1:1) seq1(1:4) seq2(2:4) download#1(size(-1:3) percent(0:2) data) "
          "modellist#1(first(0:2) models next(0:2)) soundlist#1 nails#80006)"}},
        {"sound and stopsound pack channel and entity; serverdata of protocol 24; bare temp_entity",
         "sblock { time 1.0s; seq1 1; seq2 2; sound { origin 0.0 0.0 0.0; soundnum 2; entity 1023; channel 7; } "
         "stopsound { entity 8191; channel 1; } serverdata { mapname \"m\"; client 1; game \"g\"; age 2; "
         "serverversion 24; } temp_entity { entitytype 14; } }",
         {"sblock(time#1(T1:1) seq1(1:4) seq2(2:4) sound#80001(channel(7:0) entity(1023:0) soundnum(2:2) "
          "origin(0:5 0:5 0:5)) stopsound#80002(channel(1:0) entity(8191:0)) serverdata#1(serverversion(24:4) "
          "age(2:4) game(\"g\":10) client(1:2) mapname(\"m\":10)) temp_entity#1(entitytype(14:2)))"}},
        {"updateping: ping is an integer",
         "sblock { time 1.0s; seq1 1; seq2 2; updateping { ping 20; player 1; } }",
         {"sblock(time#1(T1:1) seq1(1:4) seq2(2:4) updateping#1(player(1:2) ping(20:3)))"}},
    };
    for (const shape_case& c : cases) expect_trees(c);
}

// DM2 texts need no track; block, betweenblock and endblock are each a top-level tree of their
// own.
TEST(TextParseDm2, TreesHaveTheDecodersShapesAndHints) {
    // Builds exactly 256 values; a case further down shows that 255 are refused.
    const std::string inventory = [] {
        std::string s = "inventory";
        for (int i = 0; i < 256; ++i) s += " 1";
        return s + ";";
    }();
    // A unicast becomes a node of its own in front of the message it applies to, not its parent.
    // connected values come back as bytes, so 1 dumps as 0x01:2. frame with a value dumps as
    // frame#1(7:4), while frame with a body takes the structured form frame#100005(...).
    const shape_case cases[] = {
        {"unicast is a node of its own before its message",
         "block { unicast 2; print { string \"x\"; level 1; } }\r\n",
         {"block(unicast#20(2:2) print#1(level(1:2) string(\"x\":10)))"}},
        {"areas without values, connected with bytes",
         "block { frame { connected 1 2; areas; seq2 2; seq1 1; } }",
         {"block(frame#100005(seq1(1:4) seq2(2:4) areas connected(0x01:2 0x02:2)))"}},
        {"frame as a plain message", "block { frame 7; }", {"block(frame#1(7:4))"}},
        {"betweenblock and endblock", "betweenblock;\nblock { nop; }\nendblock;\n",
         {"betweenblock", "block(nop#1)", "endblock"}},
        {"configstring index is a short, muzzleflash value a byte",
         "block { configstring { string \"s\"; index 5; } muzzleflash { value 3; entity 1; } }",
         {"block(configstring#1(index(5:3) string(\"s\":10)) muzzleflash#1(entity(1:3) value(3:2)))"}},
        {"packetentities with entities, spawnbaseline entity a byte-or-short",
         "block { packetentities { packetentity { entity 1; } } spawnbaseline { sound 3; entity 300; } }",
         {"block(packetentities#100004(packetentity(entity(1:31))) "
          "spawnbaseline#100003(entity(300:31) sound(3:2)))"}},
        {"playerinfo with stats; temp_entity with a direction",
         "block { playerinfo { stats { stat { value 9; index 1; } } fov 90; } "
         "temp_entity { movedir 0.0 0.0 1.0; origin 0.0 0.0 0.0; entitytype 1; } }",
         {"block(playerinfo#100002(fov(90:2) stats(stat(index(1:2) value(9:3)))) "
          "temp_entity#1(entitytype(1:2) origin(0:5 0:5 0:5) movedir(0:28 0:24 1:24)))"}},
        {"deltapacketentities with one data; playerinfo alone",
         "block { deltapacketentities { data 1 2; } playerinfo; deltapacketentities; }",
         {"block(deltapacketentities#1(data(1:2 2:2)) playerinfo#100002 deltapacketentities#1)"}},
        {"inventory of 256 values", "block { " + inventory + " }",
         {"block(inventory#1(" + [] {
              // Builds 256 copies of "1:3" joined by single spaces, with no leading space.
              std::string s;
              for (int i = 0; i < 256; ++i) s += std::string(i ? " " : "") + "1:3";
              return s;
          }() + "))"}},
    };
    for (const shape_case& c : cases) expect_trees(c);
}

// A `serverversion` sets the protocol of the parse's own conversion through
// the format's derivation; a later parse starts from nothing.
TEST(TextParse, ServerversionSetsTheConversionsProtocol) {
    // One vocabulary serves all four parses below.
    all_keywords_scope vocabulary;
    const std::string qwd = "sblock { time 1.0s; seq1 1; seq2 2; serverdata { serverversion 28; age 1; game \"qw\"; "
                            "client 1; mapname \"m\"; uk_floats 1.0; } }";
    const std::string dm2 = "block { serverdata { serverversion 26; key 1; isdemo 0; game \"\"; client 1; "
                            "mapname \"m\"; } }";
    const std::string no_serverdata = "block { nop; }";

    // qwd_protocol derives capabilities from the announced version, and the result must equal what
    // qwd_protocol(28, 0) gives directly.
    parse_outcome outcome = parse_text(qwd, nullptr, qwd_protocol);
    EXPECT_EQ(outcome.protocol.version, 28);
    EXPECT_EQ(outcome.protocol.capabilities, qwd_protocol(28, 0).capabilities);
    EXPECT_TRUE(outcome.protocol.has(QWD_CAP_NEW_MOVE_LAYOUT));

    // For version 26, the DM2 derivation leaves out DM2_CAP_FRAME_SUPPRESS_COUNT but sets
    // DM2_CAP_KNOWN_LAYOUTS.
    outcome = parse_text(dm2, nullptr, dm2_protocol);
    EXPECT_EQ(outcome.protocol.version, 26);
    EXPECT_FALSE(outcome.protocol.has(DM2_CAP_FRAME_SUPPRESS_COUNT));
    EXPECT_TRUE(outcome.protocol.has(DM2_CAP_KNOWN_LAYOUTS));

    // This runs after the version-26 parse, yet it reads version 0. Each parse_text call builds
    // its own conversion starting from protocol(0, 0), and those capabilities include
    // DM2_CAP_FRAME_SUPPRESS_COUNT.
    outcome = parse_text(no_serverdata, nullptr, dm2_protocol);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.protocol.version, 0);
    EXPECT_TRUE(outcome.protocol.has(DM2_CAP_FRAME_SUPPRESS_COUNT));

    // Without a derivation the number alone is kept.
    outcome = parse_text(dm2);
    // The version is still taken from serverversion, but no capabilities are derived.
    EXPECT_EQ(outcome.protocol.version, 26);
    EXPECT_EQ(outcome.protocol.capabilities, 0u);
}

// A conversion reads its text with its own format's grammar: the first
// statement of another format's text is a syntax error there, before any
// tree reaches the output; its own first statement is not.
TEST(TextParse, AFormatsGrammarTakesOnlyItsOwnLeadingStatements) {
    // Fatal messages start with program_name.
    const std::string prog = program_name;
    const std::string qwd_text = "fblock { time 1.0s; seq1 1; seq2 2; }\n";
    const std::string dm2_text = "block { nop; }\n";
    // Each grammar is given its own text, the leading statements of the two other formats, and an
    // empty text. near names the token the parser stops at, or is null when the text should parse.
    const struct {
        const format_grammar* grammar;
        std::string text;
        const char* near;  // null: parses
    } cases[] = {
        {&dem_grammar, dem_track, nullptr}, {&dem_grammar, qwd_text, "fblock"}, {&dem_grammar, dm2_text, "block"},
        {&qwd_grammar, qwd_text, nullptr},  {&qwd_grammar, dem_track, "track"}, {&qwd_grammar, dm2_text, "block"},
        {&dm2_grammar, dm2_text, nullptr},  {&dm2_grammar, dem_track, "track"}, {&dm2_grammar, qwd_text, "fblock"},
        {&dem_grammar, "", "end of input"}, {&qwd_grammar, "", "end of input"}, {&dm2_grammar, "", "end of input"},
    };
    // Each case gets a fresh vocabulary, since parse_text leaves selecting one to the caller.
    for (const auto& c : cases) {
        all_keywords_scope vocabulary;
        const parse_outcome outcome = parse_text(c.text, nullptr, nullptr, c.grammar);
        if (c.near == nullptr) {
            EXPECT_EQ(outcome.status, 0) << c.text << outcome.err;
            EXPECT_EQ(outcome.trees.size(), 1u) << c.text;
            continue;
        }
        EXPECT_EQ(outcome.status, 1) << c.text;
        EXPECT_EQ(outcome.err, prog + ": line 1: parse error near `" + c.near + "'\n") << c.text;
        EXPECT_TRUE(outcome.trees.empty()) << c.text;
    }
}

TEST(TextParse, BadTextsEndTheRunWithTheirMessage) {
    const std::string prog = program_name;
    // One value short of the 256 an inventory needs.
    const std::string inventory255 = [] {
        std::string s = "inventory";
        for (int i = 0; i < 255; ++i) s += " 1";
        return s + ";";
    }();
    // An err starting with "line " is the parser's own message and gets the program name added
    // below. The others are whole messages from checks on a parsed message, for fields that are
    // missing, repeated or too wide.
    struct {
        const char* what;
        // The texts also show how values are echoed. version 1.5 fails near `1.50000000`, and
        // 10000000000000000000.0 read as a float is reported as 9.99999998e+18.
        std::string text;
        std::string err;
        // Counts the trees output before the failing statement: for example, 1 for the DEM track,
        // or for the first block when the second block holds a 255-value inventory.
        std::size_t trees_before;  // top-level statements output before the error
    } cases[] = {
        {"empty text", "", "line 1: parse error near `end of input'\n", 0},
        {"a text that starts with a message", "nop;\n", "line 1: parse error near `nop'\n", 0},
        {"a track and a statement that is no block", dem_track + "nop;\n", "line 2: parse error near `nop'\n", 1},
        {"missing semicolon", dem_track + "block {\n camera 0.0 0.0 0.0;\n nop\n}\n",
         "line 5: parse error near `}'\n", 1},
        {"brace never closed", dem_track + "block {\n camera 0.0 0.0 0.0;\n nop;\n",
         "line 5: parse error near `end of input'\n", 1},
        {"empty braces", dem_track + dem_block("nop;") + "block {\n}\n", "line 6: parse error near `}'\n", 2},
        {"DEM block without camera", dem_track + "block {\n nop;\n}\n", "line 4: parse error near `}'\n", 1},
        {"DEM block with two cameras", dem_track + dem_block(" camera 1.0 1.0 1.0;\n"),
         "line 4: parse error near `camera'\n", 1},
        {"a QWD message in a DEM block", dem_track + dem_block(" choke 1;\n"), "line 4: parse error near `choke'\n",
         1},
        {"a field outside its message", dem_track + dem_block(" entity 1;\n"),
         "line 4: parse error near `entity'\n", 1},
        {"a field the message lacks", dem_track + dem_block(" damage { save 1; take 1; entity 1; }\n"),
         "line 4: parse error near `entity'\n", 1},
        {"a camera in a DM2 text", "block {\n camera 0.0 0.0 0.0;\n}\n", "line 2: parse error near `camera'\n", 0},
        {"integers where reals belong", dem_track + dem_block(" setangle 1 2 3;\n"),
         "line 4: parse error near `1'\n", 1},
        {"an integer is no time", dem_track + dem_block(" time 5;\n"), "line 4: parse error near `;'\n", 1},
        {"a real where an integer belongs", dem_track + dem_block(" version 1.5;\n"),
         "line 4: parse error near `1.50000000'\n", 1},
        {"a NaN where an integer belongs", dem_track + dem_block(" version -nan(0x00ABCD);\n"),
         "line 4: parse error near `-nan(0x00ABCD)'\n", 1},
        {"a string where an integer belongs", dem_track + dem_block(" setview \"x\";\n"),
         "line 4: parse error near `\"'\n", 1},
        {"too few reals", dem_track + dem_block(" setangle 1.0 2.0;\n"), "line 4: parse error near `;'\n", 1},
        {"a pair with one field", dem_track + dem_block(" cdtrack { fromtrack 1; }\n"),
         "line 4: parse error near `}'\n", 1},
        {"a pair with the same field twice", dem_track + dem_block(" cdtrack { fromtrack 1; fromtrack 2; }\n"),
         "line 4: parse error near `fromtrack'\n", 1},
        {"unknown with data and no id", dem_track + dem_block(" unknown { data 1; }\n"),
         "line 4: parse error near `}'\n", 1},
        {"unknown with its id twice", dem_track + dem_block(" unknown { id 1; id 2; }\n"),
         "line 4: parse error near `id'\n", 1},
        {"a name list of integers", dem_track + dem_block(" serverinfo { models 1; }\n"),
         "line 4: parse error near `1'\n", 1},
        {"a block form given arguments", dem_track + dem_block(" updatestat 1;\n"),
         "line 4: parse error near `1'\n", 1},
        {"a statement after endblock", "endblock;\nblock { nop; }\n", "line 2: parse error near `block'\n", 1},
        {"an sblock message before the header", "sblock { choke 1; }", "line 1: parse error near `choke'\n", 0},
        {"unicast without a message", "block { unicast 1; }", "line 1: parse error near `}'\n", 0},
        {"a deltapacketentities without frame", "sblock { time 1.0s; seq1 1; seq2 2; deltapacketentities { } }",
         "line 1: parse error near `}'\n", 0},
        {"a DM2 frame with two connected", "block { frame { seq1 1; seq2 2; areas; connected; connected; } }",
         "line 1: parse error near `connected'\n", 0},
        {"a required field missing", dem_track + dem_block(" sound {\n entity 1; soundnum 1; origin 0.0 0.0 0.0; }\n"),
         prog + ": Syntax error in line 4. In message sound channel command missing.\n", 1},
        {"a field given twice",
         dem_track + dem_block(" sound { channel 1; entity 1; soundnum 1; origin 0.0 0.0 0.0;\n vol 1.0; vol 0.5; }\n"),
         prog + ": Syntax error in line 4. In message sound are additional commands.\n", 1},
        {"temp_entity without origin for a type that has one",
         dem_track + dem_block(" temp_entity { entitytype 13; }\n"),
         prog + ": Syntax error in line 4. In message temp_entity origin command missing.\n", 1},
        {"temp_entity alone for a type beyond a byte",
         dem_track + dem_block(" temp_entity { entitytype 270; }\n"),
         prog + ": Syntax error in line 4. 270 does not fit the byte field entitytype.\n", 1},
        // A value wider than its field would be cut, or would take more
        // bytes than the entity's bits announce: never written.
        {"updateentity frame beyond its byte",
         dem_track + dem_block(" updateentity {\n  entity 1;\n  frame 300;\n }\n"),
         prog + ": Syntax error in line 6. 300 does not fit the byte field frame.\n", 1},
        {"updateentity effects below a byte",
         dem_track + dem_block(" updateentity { entity 1; effects -129; }\n"),
         prog + ": Syntax error in line 4. -129 does not fit the byte field effects.\n", 1},
        // The values of a bit list come back once each, in rising order.
        {"a bit list with a value twice",
         dem_track + dem_block(" clientdata { health 1; currentammo 1; ammo_shells 1; ammo_nails 1; ammo_rockets 1;\n"
                               " ammo_cells 1; weapon 1; weapons 2 2; }\n"),
         prog + ": Syntax error in line 5. 2 after 2: the values of weapons are bits, each once in rising order.\n", 1},
        {"a bit list out of order", "sblock { time 1.0s; seq1 1; seq2 2; playerinfo { player 1; origin 0.0 0.0 0.0;\n"
                                    " frame 1; flag 5 3; } }",
         prog + ": Syntax error in line 2. 3 after 5: the values of flag are bits, each once in rising order.\n", 0},
        {"an empty name in a name list",
         dem_track + dem_block(" serverinfo { serverversion 15; maxclients 1; multi 0; mapname \"m\";\n"
                               " models \"a\" \"\" \"b\"; sounds; }\n"),
         prog + ": Syntax error in line 5. an empty name would end the list of models.\n", 1},
        // A real the scaled writers would store as 0.
        {"a coord that is no number", dem_track + dem_block(" damage { save 1; take 1; origin nan 0.0 0.0; }\n"),
         prog + ": Syntax error in line 4. nan does not fit the coord field origin.\n", 1},
        {"an infinite coord", dem_track + dem_block(" damage { save 1; take 1; origin 0.0 -inf 0.0; }\n"),
         prog + ": Syntax error in line 4. -inf does not fit the coord field origin.\n", 1},
        {"a coord beyond the 64-bit range once scaled",
         dem_track + dem_block(" damage { save 1; take 1; origin 0.0 0.0 10000000000000000000.0; }\n"),
         prog + ": Syntax error in line 4. 9.99999998e+18 does not fit the coord field origin.\n", 1},
        {"an infinite angle", dem_track + dem_block(" setangle 0.0 inf 0.0;\n"),
         prog + ": Syntax error in line 4. inf does not fit the angle field setangle.\n", 1},
        {"a short beyond 16 bits",
         dem_track + dem_block(" setview 65536;\n"),
         prog + ": Syntax error in line 4. 65536 does not fit the short field setview.\n", 1},
        {"temp_entity of a type without fields given twice",
         dem_track + dem_block(" temp_entity { entitytype 14; entitytype 14; }\n"),
         prog + ": Syntax error in line 4. In message temp_entity origin command missing.\n", 1},
        {"serverinfo without its model list",
         dem_track + dem_block(" serverinfo { serverversion 15; maxclients 1; multi 0; mapname \"m\"; sounds; }\n"),
         prog + ": Syntax error in line 4. In message serverinfo models command missing.\n", 1},
        {"more fields than the template has",
         dem_track + dem_block(" damage { save 1; take 1; origin 0.0 0.0 0.0; save 2; }\n"),
         prog + ": Syntax error in line 4. too many commands.\n", 1},
        {"an sblock header without seq1", "sblock { time 1.0s; seq2 1; }",
         prog + ": Syntax error in line 0. In message (null) seq1 command missing.\n", 0},
        {"a cblock without load", "cblock {\n time 1.0s; angles 0.0 0.0 0.0; speed 0 0 0; uk_angles 0.0 0.0 0.0; }",
         prog + ": Syntax error in line 1. In message cblock load command missing.\n", 0},
        // The QWD packed fields: a value the writer would cut is refused.
        {"a QWD sound entity beyond 10 bits",
         "sblock {\n time 1.0s; seq1 1; seq2 2;\n sound { channel 1; entity 1024; soundnum 1; origin 0.0 0.0 0.0; } }",
         prog + ": Syntax error in line 3. 1024 does not fit the 10-bit field entity.\n", 0},
        {"a QWD packet entity beyond 11 bits (9, and 512 and 1024 of the extensions)",
         "sblock { time 1.0s; seq1 1; seq2 2; packetentities { packetentity { entity 2048; } } }",
         prog + ": Syntax error in line 1. 2048 does not fit the 11-bit field entity.\n", 0},
        {"a nail beyond its 12 bits",
         "sblock { time 1.0s; seq1 1; seq2 2; nails { nail { origin 0 4096 0; angles_1 0.0; angles_2 0.0; } } }",
         prog + ": Syntax error in line 1. 4096 does not fit the 12-bit field origin.\n", 0},
        {"a QWD temp_entity without origin for a type that has one",
         "sblock { time 1.0s; seq1 1; seq2 2;\n temp_entity { entitytype 13; } }",
         prog + ": Syntax error in line 2. In message temp_entity origin command missing.\n", 0},
        {"an inventory of 255 values", "block { nop; }\nblock {\n " + inventory255 + " }\n",
         "line 3: inventory needs 256 values near `inventory'\n", 1},
    };
    // Each case parses with its own vocabulary scope and its own conversion.
    for (const auto& c : cases) {
        all_keywords_scope vocabulary;
        parse_outcome outcome = parse_text(c.text);
        // Every bad text ends the run with exit status 1, which parse_text catches as fatal_exit.
        EXPECT_EQ(outcome.status, 1) << c.what;
        // The parser's own lines carry the program name (no input name is
        // known here) before the line number.
        const std::string expected = c.err.rfind("line ", 0) == 0 ? prog + ": " + c.err : c.err;
        EXPECT_EQ(outcome.err, expected) << c.what;
        // Trees handed to the output before the error stay collected.
        EXPECT_EQ(outcome.trees.size(), c.trees_before) << c.what;
    }
}
