// The output of the binary block writers of the Quake-family formats: one
// open stream at a time, the buffer a writer fills with one block, and the
// policy of when the stream is flushed.
//
// A format's record installs its stream with binary_output_select (DEM:
// dem_set_output) and takes it away when it closes; the block writers hand
// each finished block to binary_output_write.
#pragma once

#include <cstddef>
#include <cstdio>

struct message_buffer;

// When the stream is flushed.
enum class output_flush {
    each_block,  // every block is flushed as soon as it is written
    // A regular file gathers its blocks in the stream's buffer and is flushed
    // before the next block would overflow it (and at closing, or by the exit
    // of a fatal error); anything else is flushed after each block.
    when_full_if_regular,
};

struct binary_output {
    std::FILE* file = nullptr;
    const char* name = "";
    bool flush_each_block = true;
    std::size_t unflushed = 0;  // bytes written since the last flush
};

// Makes the stream the output; `is_regular` tells whether it is a regular
// file (only those batch their blocks).
void binary_output_select(std::FILE* file, const char* name, bool is_regular, output_flush flush);
// Clears the output when `file` is the current one (a record being closed).
void binary_output_release(std::FILE* file);
// The close of a format record's stream: releases it as the output, then
// closes it, or only flushes it when it is standard output (which stays
// open for whatever the program writes after the file). A failure is fatal
// with the system's error and `name`. Null does nothing.
void binary_stream_close(std::FILE* file, bool is_stdout, const char* name);
binary_output& binary_output_current();

// One write of the bytes to the output, flushed as binary_output_select
// chose. No output selected: fatal, detail "binary output not set". A short
// write: "write error" with the output's name; a failing flush: the
// system's error.
void binary_output_write(const void* bytes, std::size_t count);

// The one buffer the block writers fill for every block.
message_buffer& binary_output_buffer();
