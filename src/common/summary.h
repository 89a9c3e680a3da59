// The summary of one demo file, as the info action shows it. Each format's
// info function fills one demo_summary and hands it to summary_print, which
// writes either the lines of the summary on standard error or, with --json,
// one JSON object on standard output. Both forms come from the same record,
// so they always agree.
#pragma once

#include <string>
#include <vector>

#include "common/command_options.h"

enum summary_layout {
    // Game demos with a header (LMP, DMO): the game, version, map, skill and
    // players on the first line, game tics and play time on the second.
    SUMMARY_GAME_DEMO,
    // Quake-family recordings: one line with the form and the frame count.
    SUMMARY_RECORDING,
};

// How the settings of the first line are written: LMP says ", respawn ",
// DMO writes them as the game's own command-line switches (" /t1").
enum summary_settings_style {
    SETTINGS_WORDS,
    SETTINGS_SWITCHES,
};

// A player of a recorded match as its summary names him.
struct summary_player {
    std::string name;
    std::string team;  // empty without teams
    int frags = 0;
};

// What a recording of a QuakeWorld match names (MVD): `present` when the
// format fills it. Names are mapped from the Quake character set.
struct summary_match {
    bool present = false;
    std::string map;        // short name ("dm4")
    std::string map_title;  // the level's title
    std::string server;     // the host name
    std::string date;       // empty where the file holds none
    int protocol = 0;
    std::vector<std::string> extensions;  // "MVD1 0x00000020"
    std::vector<summary_player> players;
    double duration = 0;  // seconds
};

struct demo_summary {
    summary_layout layout = SUMMARY_GAME_DEMO;
    std::string file;
    std::string format;  // "LMP", "DMO", "DEM", ...
    std::string form;    // "bin" or "txt"
    std::string game;    // the game's name as the summary shows it

    // SUMMARY_GAME_DEMO
    std::string version;  // may be empty: a version byte no table entry names
    std::string map;      // "Map15", "E1M3"
    int skill = 0;        // as shown (LMP: the skill byte plus 1)
    int players = 0;
    std::string rule;                   // multiplayer rule, when the format names one
    std::vector<std::string> classes;   // player classes (Hexen)
    std::vector<std::string> settings;  // "respawn", "fast", or switches such as "/t1"
    summary_settings_style settings_style = SETTINGS_WORDS;
    int recorded_by = -1;  // the recording player, shown for multiplayer demos
    long tics = 0;
    double duration = 0;  // seconds
    long footer_bytes = 0;  // bytes a recording engine put after the end marker
    bool trailer = false;   // those bytes are no footer (a WAD) but other data

    // SUMMARY_RECORDING
    long frames = -1;  // -1: not counted (a text)
    // A recording cut short inside its last block: `frames` counts the
    // complete blocks; the cut block starts at `cut_offset` (-1: not cut),
    // declares `cut_declared` bytes (-1: its length is cut too) and has
    // `cut_present` of them.
    long long cut_offset = -1;
    long long cut_present = 0;
    long long cut_declared = -1;
    // The protocol a recording announces (0: not shown), and whether this
    // program reads it; a recording of another one is summarised, and its
    // conversions refuse it.
    int protocol = 0;
    bool protocol_supported = true;
    summary_match match;
    // The protocol extensions a recording announces (QWD): one entry per
    // tag, the tag and the names of its word's bits ("FTEX TRANS ..."), and
    // the protocol number they extend. Empty: none.
    std::vector<std::string> extensions;
    int extended_protocol = 0;

    // A file that could not be summarised: the error code and the detail of
    // its error line. error_code 0: no error.
    int error_code = 0;
    std::string error_detail;
};

// Makes `summary` that of a binary recording cut short inside its last
// block: `complete_blocks` frames, then the cut block at `offset` with
// `present` of its `declared` bytes (-1: its length field is cut too).
void summary_set_cut(demo_summary& summary, long complete_blocks, long long offset, long long present,
                     long long declared);

// Writes the summary in the form the options ask for. A summary with an
// error is reported as an error line (report_error), and with --json also
// as an object with the file, the error text and the code.
void summary_print(const demo_summary& summary, const command_options& options);

// Writes the JSON object of a summary on standard output, in one piece.
void summary_print_json(const demo_summary& summary);
// The code of the first JSON line that could not be written (the system's
// error number, 28 on a full device), or 0.
int summary_json_write_error();

// The text lines of a summary without an error, as the info action prints
// them on standard error.
std::string summary_text(const demo_summary& summary);

// The one-line JSON object of a summary, with its line feed.
std::string summary_json(const demo_summary& summary);

// `text` as a JSON string with its quotes: quote, backslash and control
// characters escaped; a byte that is not part of valid UTF-8 becomes
// U+FFFD, so the output is always valid JSON.
std::string json_quoted(const std::string& text);

// The summary of a Quake-family file: a text of the format, or a binary with
// at least one block (the frame count), else the format's "bad ... file"
// error for this file, after which the info action goes on.
void quake_family_info(const char* name, const command_options& options, const char* format, const char* game,
                       bool (*is_text)(const char* name), long (*binary_blocks)(const char* name),
                       int bad_file_code);
// The summary quake_family_info prints, for a format that adds to it.
demo_summary quake_family_summary(const char* name, const char* format, const char* game,
                                  bool (*is_text)(const char* name), long (*binary_blocks)(const char* name),
                                  int bad_file_code);
