#include "common/runtime.h"

#include "common/input_spool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

std::string program_name = "zorv";

namespace {

// Texts of the codes 20000 to 20044, indexed by code minus 20000.
constexpr const char* error_messages[] = {
    "too few arguments",
    "too many arguments",
    "read error",
    "write error",
    "wrong predefined game type",
    "unknown game type",
    "bad LMP file",
    "bad version byte",
    "unknown version byte",
    "impossible version change",
    "argument missing",
    "too many action parameters",
    "invalid option value",
    "illegal option",
    "missing input filename",
    "missing output filename",
    "compression error",
    "decompression error",
    "not supported yet",
    "bad DMO file",
    "bad DEM file",
    "DEM parsing: unterminated string constant",
    "DEM parsing: constant is out-of-bounds",
    "DEM parsing: bad escape sequence",
    "DEM structure: internal error",
    "DEM parsing: unrecognized token",
    "network problem",
    "shared memory problem",
    "bad QWD file",
    "general error",
    "not compiled in",
    "bad DM2 file",
    "text parsing: unterminated string constant",
    "text parsing: constant is out-of-bounds",
    "text parsing: unrecognized token",
    "QWD structure: internal error",
    "DM2 structure: internal error",
    "damaged DEM file",
    "damaged QWD file",
    "damaged DM2 file",
    "bad MVD file",
    "MVD structure: internal error",
    "damaged MVD file",
    "protocol not supported",
    "bad MVD2 file",
};
static_assert(sizeof error_messages / sizeof error_messages[0] ==
              ERROR_TABLE_LAST - ERROR_TABLE_FIRST + 1);

fatal_hook_fn fatal_hook = nullptr;
bool status_line_is_open = false;
std::string status_line_text;  // the open status line so far, not yet written

// Standard error is unbuffered: one fwrite is one write of the whole text
// (a pipe takes up to PIPE_BUF bytes in one piece).
void write_whole(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// Before an error or warning line: the open status line ends there, in
// one write, so that the line stands on its own.
void end_open_status_line() {
    if (!status_line_is_open) return;
    status_line_is_open = false;
    std::string line;
    line.swap(status_line_text);
    write_whole(line + "\n");
}
int reported_status = 0;

void remember_failure(int code) {
    if (reported_status == 0) reported_status = code != 0 ? code : 1;
}

// Thrown by the hook of run_surviving_fatal_errors.
struct step_failed {
    int status;
};

[[noreturn]] void end_step(int status) { throw step_failed{status}; }

void print_error_line(int code, const char* format, va_list args) {
    end_open_status_line();
    char detail[1000];
    std::vsnprintf(detail, sizeof detail, format, args);
    const char* text = error_text(code);
    if (text)
        std::fprintf(stderr, "%s: %s: %s\n", program_name.c_str(), detail, text);
    else
        std::fprintf(stderr, "%s: %s: errno=%d\n", program_name.c_str(), detail, code);
}

[[noreturn]] void end_process(int status) {
    if (fatal_hook) {
        fatal_hook(status);
    }
    std::exit(status);
}

}  // namespace

void set_program_name(const char* argv0) {
    // The name as invoked, without the folder it was found in: error lines
    // say "zorv: ..." whether it ran as zorv, ./zorv or /usr/bin/zorv.
    program_name = argv0 ? argv0 : "";
    if (const std::size_t slash = program_name.find_last_of('/');
        slash != std::string::npos && slash + 1 < program_name.size())
        program_name.erase(0, slash + 1);
}

fatal_hook_fn set_fatal_hook(fatal_hook_fn hook) {
    fatal_hook_fn previous = fatal_hook;
    fatal_hook = hook;
    return previous;
}

void end_run(int status) { end_process(status); }

const char* error_table_text(int code) {
    if (code < ERROR_TABLE_FIRST || code > ERROR_TABLE_LAST) return nullptr;
    return error_messages[code - ERROR_TABLE_FIRST];
}

const char* error_text(int code) {
    if (code >= 1 && code <= 9999) return std::strerror(code);
    return error_table_text(code);
}

void fatal_error(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    print_error_line(code, format, args);
    va_end(args);
    end_process(code);
}

int write_error_code() { return errno >= 1 && errno <= 9999 ? errno : ERR_WRITE; }

void fatal_message(int status, const char* format, ...) {
    end_open_status_line();
    char message[1000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", program_name.c_str(), message);
    end_process(status);
}

void report_error(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    print_error_line(code, format, args);
    va_end(args);
    remember_failure(code);
}

int run_exit_status() { return reported_status; }

void run_exit_status_note(int code) { remember_failure(code); }

void run_exit_status_clear() { reported_status = 0; }

int run_surviving_fatal_errors(void (*step)(const void* context), const void* context) {
    const fatal_hook_fn outer = fatal_hook;
    fatal_hook = end_step;
    try {
        step(context);
    } catch (const step_failed& failure) {
        fatal_hook = outer;
        remember_failure(failure.status);
        return failure.status;
    } catch (...) {
        fatal_hook = outer;
        throw;
    }
    fatal_hook = outer;
    return 0;
}

void status_line_open() { status_line_is_open = true; }

void status_printf(const char* format, ...) {
    status_line_is_open = true;
    char piece[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    status_line_text += piece;
}

bool status_line_end(const char* suffix) {
    if (!status_line_is_open) return false;
    status_line_is_open = false;
    std::string line;
    line.swap(status_line_text);
    write_whole(line + suffix + "\n");
    return true;
}
void status_line_close() {
    status_line_is_open = false;
    status_line_text.clear();
}

namespace {
std::string syntax_file;  // empty: the lines name no file
}  // namespace

void syntax_file_name(const char* name) { syntax_file = name != nullptr ? name : ""; }

void syntax_error(long line, const char* text) {
    end_open_status_line();
    if (syntax_file.empty())
        std::fprintf(stderr, "%s: Syntax error in line %ld. %s.\n", program_name.c_str(), line, text);
    else
        std::fprintf(stderr, "%s: %s: Syntax error in line %ld. %s.\n", program_name.c_str(), syntax_file.c_str(),
                     line, text);
    end_process(1);
}

void syntax_warning(long line, const char* text) {
    end_open_status_line();
    if (syntax_file.empty())
        std::fprintf(stderr, "%s: Syntax warning in line %ld. %s.\n", program_name.c_str(), line, text);
    else
        std::fprintf(stderr, "%s: %s: Syntax warning in line %ld. %s.\n", program_name.c_str(), syntax_file.c_str(),
                     line, text);
}

void warning_message(const char* format, ...) {
    end_open_status_line();
    std::fprintf(stderr, "%s: warning: ", program_name.c_str());
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

char* format_playtime(double seconds, char* buffer) {
    int h = static_cast<int>(seconds / 3600);
    double r = seconds - h * 3600.0;
    int m = static_cast<int>(r / 60);
    r -= m * 60.0;
    int s = static_cast<int>(r);
    int c = static_cast<int>((r - s) * 100);
    if (h != 0)
        std::snprintf(buffer, 40, "%d:%02d:%02d.%02dh", h, m, s, c);
    else if (m != 0)
        std::snprintf(buffer, 40, "%d:%02d.%02dm", m, s, c);
    else
        std::snprintf(buffer, 40, "%d.%02ds", s, c);
    return buffer;
}

namespace {

// A float below 10^6 in magnitude, which put_seconds_fixed8 takes; every
// time of a demo is one.
bool is_short_float(long double seconds) {
    const float single = static_cast<float>(seconds);
    return static_cast<long double>(single) == seconds && std::fabs(single) < 1e6f;
}

// A short float as printf's "%#.8Lf" writes it; returns the end (not
// terminated). The text writer puts a time on every block, and printf's
// long double form cost more than the rest of the line.
char* put_seconds_fixed8(long double seconds, char* out) {
    const float single = static_cast<float>(seconds);
    const std::uint64_t scaled = float_scaled_by_power_of_ten(single, 8);  // below 10^14
    char* at = out;
    if (std::signbit(single)) *at++ = '-';
    at = std::to_chars(at, at + 16, scaled / 100000000).ptr;
    *at++ = '.';
    std::uint64_t fraction = scaled % 100000000;
    for (int i = 7; i >= 0; --i, fraction /= 10) at[i] = static_cast<char>('0' + fraction % 10);
    return at + 8;
}

// The float the text reader makes of a time form: the seconds text to the
// nearest double and that to the nearest float, then the minutes and the
// hours added one at a time, each sum rounded to a float.
float time_read_back(double seconds_text, int h, int m) {
    float value = static_cast<float>(seconds_text);
    if (h != 0 || m != 0) value = static_cast<float>(static_cast<double>(value) + m * 60.0);
    if (h != 0) value = static_cast<float>(static_cast<double>(value) + h * 3600.0);
    return value;
}

// The seconds of a time form with eight decimals where those read back as
// the time `whole`, and with as many more as that needs elsewhere (a float
// keeps at most 9 significant digits, so the smallest need the most
// decimals, 49 characters at most); returns the end. The eight decimals are
// scaled / 10^8 with scaled below 2^53, whose nearest double a correctly
// rounded division gives.
char* put_seconds_exact(float seconds, int h, int m, float whole, char* out, std::size_t room) {
    const double eight = static_cast<double>(float_scaled_by_power_of_ten(seconds, 8)) / 1e8;
    if (time_read_back(std::signbit(seconds) ? -eight : eight, h, m) == whole) return put_seconds_fixed8(seconds, out);
    int length = 0;
    for (int decimals = 9; decimals <= 60; ++decimals) {
        length = std::snprintf(out, room, "%.*f", decimals, static_cast<double>(seconds));
        if (length <= 0 || static_cast<std::size_t>(length) >= room) break;
        double number = 0;
        std::from_chars(out, out + length, number);
        if (time_read_back(number, h, m) == whole) break;
    }
    return out + std::clamp(length, 0, static_cast<int>(room) - 1);
}

}  // namespace

std::uint64_t float_scaled_by_power_of_ten(float value, int scale) {
    static constexpr std::uint64_t powers_of_five[] = {1,      5,       25,       125,       625,       3125,      15625,
                                                       78125,  390625,  1953125,  9765625,   48828125,  244140625,
                                                       1220703125};
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The float is mantissa * 2^(biased - 150), the mantissa below 2^24 (a
    // zero or a subnormal, below 2^-126, rounds to 0 whatever its mantissa).
    // Times 10^scale = 5^scale * 2^scale it is product * 2^shift, and the
    // product stays below 2^55.
    const int biased = static_cast<int>(bits >> 23 & 0xFF);
    const std::uint64_t mantissa = (bits & 0x7FFFFF) | 0x800000;
    const std::uint64_t product = mantissa * powers_of_five[scale];
    const int shift = biased - 150 + scale;
    if (shift >= 0) return product << shift;
    if (shift <= -64) return 0;  // below 2^55 * 2^-64
    std::uint64_t scaled = product >> -shift;
    const std::uint64_t remainder = product & ((std::uint64_t{1} << -shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (-shift - 1);
    if (remainder > half || (remainder == half && (scaled & 1) != 0)) ++scaled;
    return scaled;
}

char* format_time_exact(double seconds, char* buffer) {
    int h = static_cast<int>(seconds / 3600);
    long double r = static_cast<long double>(seconds) - h * 3600.0L;
    int m = static_cast<int>(r / 60);
    r -= m * 60.0L;
    if (!is_short_float(r)) {
        if (h != 0)
            std::snprintf(buffer, 64, "%d:%02d:%#.8Lfh", h, m, r);
        else if (m != 0)
            std::snprintf(buffer, 64, "%d:%#.8Lfm", m, r);
        else
            std::snprintf(buffer, 64, "%#.8Lfs", r);
        return buffer;
    }
    // The same forms without printf (at most 43 characters).
    char* at = buffer;
    if (h != 0) {
        at = std::to_chars(at, at + 12, h).ptr;
        *at++ = ':';
        if (m >= 0 && m < 10) *at++ = '0';
    }
    if (h != 0 || m != 0) {
        at = std::to_chars(at, at + 12, m).ptr;
        *at++ = ':';
    }
    // A time that is no float (only callers other than the text writer pass
    // one) keeps the eight decimals.
    const float whole = static_cast<float>(seconds);
    if (static_cast<double>(whole) == seconds)
        at = put_seconds_exact(static_cast<float>(r), h, m, whole, at, static_cast<std::size_t>(buffer + 62 - at));
    else
        at = put_seconds_fixed8(r, at);
    *at++ = h != 0 ? 'h' : m != 0 ? 'm' : 's';
    *at = 0;
    return buffer;
}

// Standard output (an output named "-") is flushed, never closed: it stays
// open for whatever the program writes after the file.
void close_stream(std::FILE*& handle, const std::string& name, bool keep_open) {
    std::FILE* file = handle;
    handle = nullptr;
    if (file == nullptr) return;
    keep_open = keep_open || file == stdout;
    if ((keep_open ? std::fflush(file) : std::fclose(file)) != 0) fatal_error(errno, "%s", name.c_str());
}

void drop_stream(std::FILE*& handle, bool keep_open) {
    std::FILE* file = handle;
    handle = nullptr;
    if (file != nullptr && !keep_open && file != stdout) std::fclose(file);
}

text_file::~text_file() { drop_stream(handle); }

std::FILE* open_buffered(const char* name, const char* mode, char* buffer) {
    std::FILE* file = std::fopen(mode[0] == 'r' ? input_path(name) : name, mode);
    if (!file) fatal_error(errno, "%s", name);
    // A directory opens for reading on some systems; say what it is rather
    // than failing later with a read error.
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        fatal_error(EISDIR, "%s", name);
    }
    if (std::setvbuf(file, buffer, _IOFBF, STREAM_BUFFER_SIZE) != 0) {
        int saved = errno ? errno : ENOMEM;
        std::fclose(file);
        fatal_error(saved, "setvbuf");
    }
    return file;
}

std::int64_t file_size_of(std::FILE* file, const char* name) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0) fatal_error(errno, "%s", name);
    return status.st_size;
}

int file_modification_year(std::FILE* file, const char* name) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0) fatal_error(errno, "%s", name);
    std::tm local{};
    time_t when = status.st_mtime;
    if (!localtime_r(&when, &local)) fatal_error(errno ? errno : EINVAL, "%s", name);
    return local.tm_year;
}

void text_file_open(text_file& file, const char* name, const char* mode) {
    file.name = name;
    if (!file.buffer) file.buffer = std::make_unique_for_overwrite<char[]>(STREAM_BUFFER_SIZE);
    file.handle = open_buffered(name, mode, file.buffer.get());
    std::int64_t size = file_size_of(file.handle, name);
    file.size = static_cast<std::int32_t>(size > INT32_MAX ? INT32_MAX : size);
}

void text_file_close(text_file& file) {
    close_stream(file.handle, file.name);
    file.name.clear();
}

void write_crlf_line(std::FILE* file, const char* line) {
    std::fputs(line, file);
    std::fputs("\r\n", file);
}

char* trim_blanks(char* line) {
    std::size_t length = std::strlen(line);
    if (length == 0) return line;
    while (length > 0) {
        char c = line[length - 1];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        line[--length] = '\0';
    }
    while (*line == ' ' || *line == '\t') ++line;
    return line;
}
