// What the containers of the Quake-family formats share about their files:
// recognising a text by its first statement, walking a binary file's block
// chain by small reads, and opening and closing the stream of a record.
#pragma once

#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "common/runtime.h"

// Reads a file in 64 KiB chunks and answers a few bytes at any offset from
// the chunk in memory; only bytes outside it cost a new read. The blocks of
// a demo are mostly far smaller than a chunk, so a walk over their headers
// costs about one read per 64 KiB.
struct chunk_reader {
    std::FILE* file;
    std::int64_t start = -1;
    std::size_t length = 0;
    unsigned char bytes[65536];

    // False when the `count` bytes (at most a chunk) are not all in the file.
    bool read(std::int64_t offset, unsigned char* out, std::size_t count);
};

// The block count a format's walk `count_blocks` gives over the file (0:
// no layout of the format fits). Only a regular file (or the copy of an
// input read once) is walked: asking first keeps a pipe from being opened,
// which would wait for a writer, and drained.
long walk_demo_blocks(const char* name, long (*count_blocks)(chunk_reader& reader, std::int64_t file_size));

// Where a recording cut short inside its last block stops (the game
// crashed, the disk filled): `complete_blocks` whole blocks, then the cut
// block at `offset`, of which `present` bytes are in the file out of the
// `declared` its length field gives (-1: the length field is cut too).
struct recording_cut {
    long complete_blocks = 0;
    std::int64_t offset = -1;
    std::int64_t present = 0;
    std::int64_t declared = -1;
};

// Runs a format's search for a cut recording (`find`) over the file, opened
// as walk_demo_blocks opens it; false when the file is no such recording.
bool find_recording_cut(const char* name, bool (*find)(chunk_reader& reader, std::int64_t file_size,
                                                       recording_cut& cut),
                        recording_cut& cut);

// "<name>: last block at offset N cut short (P of B bytes)", or "(P bytes,
// its length cut too)": the detail of the lines that name a cut recording.
std::string recording_cut_detail(const char* name, const recording_cut& cut);

// True for the four little-endian bytes of a float a recording holds (a
// time or a view angle): finite, below a million in size, and zero or at
// least a millionth. Other data read as floats (the tic bytes of a DOOM
// demo) give tiny, huge or invalid values.
bool recorded_float_bytes(const unsigned char* bytes);

// True when the file starts, within its first 1000 bytes and after blank
// space and "//" comment lines, with one of the keywords (the first bytes
// compared, whatever follows them). A file of fewer than 20 bytes is none.
bool detect_statement_text(const char* name, std::initializer_list<const char*> first_keywords);

// The file fields every Quake-family record has: open_demo_record fills
// the first six, and a conversion counts its blocks in `block_number` (the
// decoders' offset comments show it).
struct demo_file_fields {
    std::string name;
    std::int64_t size = 0;    // from the file system at opening; 0 for "-"
    std::FILE* file = nullptr;
    bool is_stdout = false;   // "-" opened for writing: standard output, never closed by us
    bool is_regular = false;  // a regular file (not a pipe, device or standard output)
    stream_buffer buffer;     // the stream's, from the opening to the end of the record
    long block_number = 0;
};

// The stream of a format record. "-" opened for writing is standard output
// (`is_stdout`); anything else is opened with full buffering into `buffer`
// (allocated at the first opening). Fatal on failure.
std::FILE* open_demo_file(const char* name, const char* mode, stream_buffer& buffer, bool& is_stdout);
bool is_regular_stream(std::FILE* file);
// For the destructor of a record when a fatal error unwinds: closes the
// stream (not standard output) without reporting and takes it away from
// the binary output.
void release_demo_file(std::FILE* file, bool is_stdout);
// Opens the stream of a format record (fields name, file, buffer, size,
// is_stdout, is_regular) for `mode` and positions a regular file at its
// start; fatal on failure.
template <class Record>
void open_demo_record(Record& record, const char* name, const char* mode) {
    record.name = name;
    record.file = open_demo_file(name, mode, record.buffer, record.is_stdout);
    record.size = record.is_stdout ? 0 : file_size_of(record.file, name);
    record.is_regular = !record.is_stdout && is_regular_stream(record.file);
    if (record.is_regular && fseeko(record.file, 0, SEEK_SET) != 0) fatal_error(errno, "%s", name);
}

// Reads exactly `count` bytes into `into`; a short read is fatal, "read
// error" with the record's name.
void read_demo_bytes(std::FILE* file, void* into, std::size_t count, const std::string& name);

// True while another block follows: in a file of known size, while the
// position is before its end; in a stream, while a byte can be read.
bool demo_more_blocks(std::FILE* file, bool sized, std::int64_t size);

// Takes the stream away from the binary output and closes it; standard
// output is only flushed. A failure is fatal with the record's name.
void close_demo_file(std::FILE*& file, bool is_stdout, const std::string& name);

// The start of an in-place repair: a file in which the format's recognition
// found no blocks is reported with the format's "bad ... file" and left
// alone (false: the caller goes on with its next file); else the record is
// opened on it for reading and writing.
template <class Record>
bool open_for_repair(Record& record, const char* name, long blocks, int bad_file_error,
                     void (*open)(Record&, const char*, const char*)) {
    if (blocks == 0) {
        report_error(bad_file_error, "%s", name);
        return false;
    }
    open(record, name, "r+b");
    return true;
}

// The in-place repairs write into the user's only copy of a recording.
// Writes `count` bytes of `bytes` over the file at `offset` in one write;
// `old` holds the bytes they replace. A write that stops part way has
// changed a prefix of the range; that prefix gets its old bytes back before
// the run ends with the error, so the file holds either the old bytes or
// the new ones. The error names the file.
void write_in_place(std::FILE* file, const std::string& name, const std::uint8_t* bytes, std::size_t count,
                    std::int64_t offset, const std::uint8_t* old);
// After the last write of a repair: the delayed errors of the writes show
// up here at the latest, while the run can still say so.
void sync_repaired_file(std::FILE* file, const std::string& name);
