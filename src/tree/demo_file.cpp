// The file handling the Quake-family containers share.
#include "tree/demo_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/input_spool.h"
#include "common/little_endian.h"
#include "tree/binary_output.h"

// The cached window holds the bytes from `start` on (a negative start means nothing is cached). A
// request inside it is copied out, and any other refills the whole window from `offset`. False
// when the count exceeds the window, the offset is negative, the seek fails, or the file ends
// before `count` bytes.
bool chunk_reader::read(std::int64_t offset, unsigned char* out, std::size_t count) {
    if (count > sizeof bytes || offset < 0) return false;
    if (start < 0 || offset < start || offset + static_cast<std::int64_t>(count) > start + static_cast<std::int64_t>(length)) {
        if (fseeko(file, offset, SEEK_SET) != 0) return false;
        start = offset;
        length = std::fread(bytes, 1, sizeof bytes, file);
        if (length < count) return false;
    }
    std::memcpy(out, bytes + (offset - start), count);
    return true;
}

long walk_demo_blocks(const char* name, long (*count_blocks)(chunk_reader& reader, std::int64_t file_size)) {
    const char* path = input_path(name);
    struct stat status;
    // Anything but an existing regular file counts 0 blocks; the size handed on comes from fstat
    // of the opened stream, not from the earlier stat.
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    scoped_stream file(std::fopen(path, "rb"));
    if (!file || fstat(fileno(file.get()), &status) != 0) return 0;
    auto reader = std::make_unique_for_overwrite<chunk_reader>();
    reader->file = file.get();
    return count_blocks(*reader, status.st_size);
}

bool find_recording_cut(const char* name, bool (*find)(chunk_reader& reader, std::int64_t file_size,
                                                       recording_cut& cut),
                        recording_cut& cut) {
    const char* path = input_path(name);
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    scoped_stream file(std::fopen(path, "rb"));
    if (!file || fstat(fileno(file.get()), &status) != 0) return false;
    auto reader = std::make_unique_for_overwrite<chunk_reader>();
    reader->file = file.get();
    return find(*reader, status.st_size, cut);
}

std::string recording_cut_detail(const char* name, const recording_cut& cut) {
    char detail[160];
    // A negative declared length means the length field itself was cut: offset 4096 with 10 bytes
    // present of 32 declared reads "name: last block at offset 4096 cut short (10 of 32 bytes)".
    if (cut.declared >= 0)
        std::snprintf(detail, sizeof detail, ": last block at offset %lld cut short (%lld of %lld bytes)",
                      static_cast<long long>(cut.offset), static_cast<long long>(cut.present),
                      static_cast<long long>(cut.declared));
    else
        std::snprintf(detail, sizeof detail, ": last block at offset %lld cut short (%lld bytes, its length cut too)",
                      static_cast<long long>(cut.offset), static_cast<long long>(cut.present));
    return name + std::string(detail);
}

bool recorded_float_bytes(const unsigned char* bytes) {
    const std::uint32_t bits = load_le32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    const float size = std::fabs(value);
    // A value is taken as plausibly recorded when it is finite, below 1e6 in size, and either
    // exactly zero or at least 1e-6 in size; a word with only its lowest bit set (a denormal)
    // fails.
    return std::isfinite(value) && size < 1e6f && (value == 0.0f || size >= 1e-6f);
}

bool detect_statement_text(const char* name, std::initializer_list<const char*> first_keywords) {
    constexpr std::size_t look_ahead = 1000;
    constexpr std::size_t minimum = 20;
    unsigned char bytes[look_ahead];
    std::size_t count = 0;
    {
        scoped_stream file(std::fopen(input_path(name), "rb"));
        if (!file) return false;
        count = std::fread(bytes, 1, sizeof bytes, file.get());
    }
    // Only the first 1000 bytes are looked at, and a file of fewer than 20 bytes is never taken
    // for text.
    if (count < minimum) return false;

    bool in_comment = false;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char c = bytes[i];
        if (in_comment) {
            if (c == '\n') in_comment = false;
            continue;
        }
        // A listed keyword at the current byte, outside a comment, decides for text. It is a
        // prefix match, and a keyword cut off by the end of the 1000 bytes does not match.
        for (const char* keyword : first_keywords) {
            const std::size_t length = std::strlen(keyword);
            if (count - i >= length && std::memcmp(bytes + i, keyword, length) == 0) return true;
        }
        if (count - i >= 2 && bytes[i] == '/' && bytes[i + 1] == '/') {
            in_comment = true;
            // Skips the second slash; the comment runs to the next newline.
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') continue;
        // Any other byte before a keyword means the file is not statement text.
        return false;
    }
    return false;
}

std::FILE* open_demo_file(const char* name, const char* mode, stream_buffer& buffer, bool& is_stdout) {
    // "-" is standard output for writing only: read or changed in place, it
    // is the file of that name.
    is_stdout = std::strchr(mode, 'w') != nullptr && std::strcmp(name, "-") == 0;
    if (is_stdout) return stdout;
    // The buffer is made on first use and kept in the caller's holder for later opens.
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(STREAM_BUFFER_SIZE);
    return open_buffered(name, mode, buffer.get());
}

bool is_regular_stream(std::FILE* file) {
    struct stat status;
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

void read_demo_bytes(std::FILE* file, void* into, std::size_t count, const std::string& name) {
    if (count != 0 && std::fread(into, 1, count, file) != count) fatal_error(ERR_READ, "%s", name.c_str());
}

bool demo_more_blocks(std::FILE* file, bool sized, std::int64_t size) {
    if (!sized) {
        const int c = std::getc(file);
        if (c == EOF) return false;
        // Without a size, the end of input is found by peeking one byte and pushing it back, so no
        // position is needed.
        std::ungetc(c, file);
        return true;
    }
    const off_t position = ftello(file);
    return position >= 0 && position < size;
}

void release_demo_file(std::FILE* file, bool is_stdout) {
    // Clearing the output first makes any later block write fail with "binary output not set"
    // rather than reach this stream.
    binary_output_release(file);
    drop_stream(file, is_stdout);
}

void close_demo_file(std::FILE*& file, bool is_stdout, const std::string& name) {
    binary_output_release(file);
    close_stream(file, name, is_stdout);
}

void write_in_place(std::FILE* file, const std::string& name, const std::uint8_t* bytes, std::size_t count,
                    std::int64_t offset, const std::uint8_t* old) {
    const int fd = fileno(file);
    const off_t at = static_cast<off_t>(offset);
    ssize_t written;
    do {
        // Retried when a signal interrupts it before any byte is written.
        written = pwrite(fd, bytes, count, at);
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(count)) return;

    const int code = written < 0 ? errno : ERR_WRITE;
    if (written > 0) {
        const std::size_t done = static_cast<std::size_t>(written);
        // On a partial write, the already written prefix is overwritten with the old bytes to undo
        // it. If that fails too, the error says the block was only partly repaired.
        if (pwrite(fd, old, done, at) != written)
            fatal_error(code, "%s (block at offset %lld only partly repaired)", name.c_str(),
                        static_cast<long long>(offset));
    }
    fatal_error(code, "%s", name.c_str());
}

void sync_repaired_file(std::FILE* file, const std::string& name) {
    if (fsync(fileno(file)) != 0) fatal_error(errno, "%s", name.c_str());
}
