// Common runtime shared by zorv and kelvad: error codes and their texts,
// the reporting routines, time formatting, the file record of the
// conversions, CR LF line output and line trimming.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// The system's own error codes; each has a fixed text in the message table.
enum error_code : int {
    ERR_TOO_FEW_ARGUMENTS = 20000,
    ERR_TOO_MANY_ARGUMENTS = 20001,
    ERR_READ = 20002,
    ERR_WRITE = 20003,
    ERR_WRONG_GAME_TYPE = 20004,
    ERR_UNKNOWN_GAME_TYPE = 20005,
    ERR_BAD_LMP = 20006,
    ERR_BAD_VERSION_BYTE = 20007,
    ERR_UNKNOWN_VERSION_BYTE = 20008,
    ERR_IMPOSSIBLE_VERSION_CHANGE = 20009,
    ERR_ARGUMENT_MISSING = 20010,
    ERR_TOO_MANY_ACTIONS = 20011,
    ERR_INVALID_OPTION_VALUE = 20012,
    ERR_ILLEGAL_OPTION = 20013,
    ERR_MISSING_INPUT = 20014,
    ERR_MISSING_OUTPUT = 20015,
    ERR_COMPRESSION = 20016,
    ERR_DECOMPRESSION = 20017,
    ERR_NOT_SUPPORTED = 20018,
    ERR_BAD_DMO = 20019,
    ERR_BAD_DEM = 20020,
    ERR_DEM_UNTERMINATED_STRING = 20021,
    ERR_DEM_OUT_OF_BOUNDS = 20022,
    ERR_DEM_BAD_ESCAPE = 20023,
    ERR_DEM_INTERNAL = 20024,
    ERR_DEM_UNRECOGNIZED_TOKEN = 20025,
    ERR_NETWORK = 20026,
    ERR_SHARED_MEMORY = 20027,
    ERR_BAD_QWD = 20028,
    ERR_GENERAL = 20029,
    ERR_NOT_COMPILED_IN = 20030,
    ERR_BAD_DM2 = 20031,
    ERR_TEXT_UNTERMINATED_STRING = 20032,
    ERR_TEXT_OUT_OF_BOUNDS = 20033,
    ERR_TEXT_UNRECOGNIZED_TOKEN = 20034,
    ERR_QWD_INTERNAL = 20035,
    ERR_DM2_INTERNAL = 20036,
    // Not fatal: a recording cut short was used up to its last complete block.
    ERR_DEM_DAMAGED = 20037,
    // A QWD or DM2 recording cut short inside its last block.
    ERR_QWD_DAMAGED = 20038,
    ERR_DM2_DAMAGED = 20039,
    ERR_BAD_MVD = 20040,
    ERR_MVD_INTERNAL = 20041,
    // An MVD recording cut short inside its last block.
    ERR_MVD_DAMAGED = 20042,
    // A recording of a protocol whose layouts this program does not know;
    // its error line names the number ("protocol 25 is not supported").
    ERR_UNSUPPORTED_PROTOCOL = 20043,
    ERR_BAD_MVD2 = 20044,
};

constexpr int ERROR_TABLE_FIRST = 20000;
constexpr int ERROR_TABLE_LAST = 20044;

// The invocation name (argument zero) without its folder, which begins
// every error line.
extern std::string program_name;
void set_program_name(const char* argv0);

// The fixed text of a code 20000..20044, or nullptr for any other code.
const char* error_table_text(int code);
// The text of an error line for `code`: the system's text of an error
// number (1..9999), the fixed text of 20000..20044, else nullptr.
const char* error_text(int code);

// Prints "<program>: <detail>: <text>" and ends the process with `code`
// as exit status. Never returns.
[[noreturn]] void fatal_error(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The code of a failed write: the system's error number where the write
// left one (28, a full disk), else ERR_WRITE. Callers clear errno before
// the write.
int write_error_code();

// Prints "<program>: <message>" (the message composed from the format and
// its arguments) and ends the process with `status`, for refusals that a
// code's fixed text would not explain. Never returns.
[[noreturn]] void fatal_message(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints the same line as fatal_error and returns. The run goes on, but
// its exit status will not be 0 (run_exit_status).
void report_error(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The exit status of a run that reached its end: 0, or the code of the
// first error reported with report_error or survived with
// run_surviving_fatal_errors.
int run_exit_status();
// Keeps `code` as the run's exit status, as report_error does, for a
// problem that a line of its own (a summary) has already told.
void run_exit_status_note(int code);
// Forgets the kept code (for runs of several actions in one process: tests).
void run_exit_status_clear();

// Runs `step` so that a fatal error inside it ends only the step: its line
// is printed, whatever the step holds is released by unwinding, the code is
// kept for run_exit_status, and that code is returned (0: the step ended
// normally). Used where every file of a run is to be tried (the summaries)
// even after one failed.
int run_surviving_fatal_errors(void (*step)(const void* context), const void* context);

// A status line written in parts on standard error (an announcement that
// ends when its action does) is open from status_line_open to
// status_line_close; an error or warning line printed meanwhile first ends
// it, so that every error line stands on a line of its own.
void status_line_open();
// Adds to the status line (opening one), which is kept until it ends and
// then written in one write: the lines of programs running side by side on
// one pipe (xargs -P) never mix within a line.
void status_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void status_line_close();
// Ends an open status line with `suffix` and a line feed (also for other
// output to standard error that must not join it); false, and nothing
// printed, when none is open.
bool status_line_end(const char* suffix = "");

// "<program>: Syntax error in line N. <text>." and exit status 1.
[[noreturn]] void syntax_error(long line, const char* text);
void syntax_warning(long line, const char* text);
// While a reader joins several input texts into one output, its syntax
// lines name the text they are about: "<program>: <file>: Syntax error in
// line N. <text>." Null (the default) names none.
void syntax_file_name(const char* name);
// "<program>: warning: <text>" on standard error; the run goes on.
void warning_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A process-ending error normally calls std::exit. Tests and fuzz targets
// install a hook that unwinds instead (it must not return); the line on
// standard error is printed either way. Code holding resources uses RAII so
// that unwinding releases them.
using fatal_hook_fn = void (*)(int exit_status);
// Returns the hook installed before.
fatal_hook_fn set_fatal_hook(fatal_hook_fn hook);

// Ends the process with `status` after a failure that has already been
// reported in a form of its own (through the hook when one is installed).
[[noreturn]] void end_run(int status);

// Short play-time form for summaries: 1:01:01.50h, 1:15.25m, 0.50s.
// The buffer must hold at least 40 characters; it is returned.
char* format_playtime(double seconds, char* buffer);
// Exact time form of the text notation: 1:02:5.50000000h, 0.00000000s.
// The seconds of a float time keep eight decimals where those read back as
// the same float, and get as many more as that needs elsewhere
// (0.0285947323s). The buffer must hold 64 characters.
char* format_time_exact(double seconds, char* buffer);

// |value| * 10^scale rounded to an integer, ties to even as printf rounds,
// by exact integer arithmetic; for the fast number forms of the texts.
// `scale` runs from 0 to 13, and the result must stay below 2^63.
std::uint64_t float_scaled_by_power_of_ten(float value, int scale);

// The size of the full buffer of streams opened by open_buffered.
constexpr std::size_t STREAM_BUFFER_SIZE = 65536;
// A stream buffer kept by the owner of the stream for as long as it is open.
using stream_buffer = std::unique_ptr<char[]>;

// The one close of every open stream, for the records that own one (the
// text, LMP, DMO and DEM files): closes `handle` and clears it; a failure
// ends the run with the system's error and `name`. Standard output
// (`keep_open`), which the program may write on after the file, is only
// flushed. A null handle is left alone.
void close_stream(std::FILE*& handle, const std::string& name, bool keep_open = false);
// The same close without a report, for an owner that goes while a fatal
// error unwinds (its destructor).
void drop_stream(std::FILE*& handle, bool keep_open = false);

// A stream owned by one scope, closed without a report when the scope ends:
// for readers that only look at a file (the format tests).
struct stream_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using scoped_stream = std::unique_ptr<std::FILE, stream_closer>;

// A file opened by name with a 64 KiB buffer and its size at opening time.
struct text_file {
    std::string name;
    std::FILE* handle = nullptr;
    std::int32_t size = 0;
    stream_buffer buffer;  // the stream's, from text_file_open to the end of the record

    text_file() = default;
    text_file(const text_file&) = delete;
    text_file& operator=(const text_file&) = delete;
    // Closes a file still open when unwinding from a fatal error; a normal
    // close goes through text_file_close, which reports failures.
    ~text_file();
};

void text_file_open(text_file& file, const char* name, const char* mode);
void text_file_close(text_file& file);

// Writes the line followed by CR LF.
void write_crlf_line(std::FILE* file, const char* line);

// Cuts trailing blanks, tabs, CR and LF in place and returns the position of
// the first character that is not a blank or tab.
char* trim_blanks(char* line);

// The year of the last modification of an open file in local time, counted
// from 1900, and its size; both fatal on failure with `name` as detail.
int file_modification_year(std::FILE* file, const char* name);
std::int64_t file_size_of(std::FILE* file, const char* name);

// Opens `name` with `mode` with full buffering; fatal on failure. With a
// `buffer` of STREAM_BUFFER_SIZE bytes, which the caller keeps until the
// stream is closed, the stream buffers that much; without one the C library
// may take its own, smaller size (glibc ignores the size it is asked for).
std::FILE* open_buffered(const char* name, const char* mode, char* buffer = nullptr);
