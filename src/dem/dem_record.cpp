// The DEM file record: opening (with the layout search for reading),
// closing, and the output slot of the DEM block writer.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/runtime.h"
#include "dem/dem.h"
#include "tree/binary_output.h"

namespace {

void reset_decoder_state(dem_record& record) {
    record.precache_models.assign(1, std::string());
    record.model_count = 0;
    record.precache_sounds.assign(1, std::string());
    record.sound_count = 0;
    record.last_health = 100;
    record.last_armor = 0;
    record.pending_take = 0;
    record.pending_save = 0;
}

bool is_fifo(std::FILE* file) {
    struct stat status;
    return fstat(fileno(file), &status) == 0 && S_ISFIFO(status.st_mode);
}

bool is_regular_file(std::FILE* file) {
    struct stat status;
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

dem_record::~dem_record() {
    if (file && !is_stdout) std::fclose(file);
    binary_output_release(file);
}

void dem_open(dem_record& record, const char* name, const char* mode) {
    record.name = name;
    record.track_length = 0;
    record.block_count = 0;
    record.block_number = 0;
    record.pipe_offset = 0;
    // "-" is standard output for writing only: read or repaired in place, it
    // is the file of that name, never the output stream.
    record.is_stdout = std::strchr(mode, 'w') != nullptr && std::strcmp(name, "-") == 0;
    if (record.is_stdout) {
        record.file = stdout;
        record.size = 0;
        record.is_pipe = false;
        record.is_regular = false;
    } else {
        if (!record.buffer) record.buffer = std::make_unique_for_overwrite<char[]>(STREAM_BUFFER_SIZE);
        record.file = open_buffered(name, mode, record.buffer.get());
        record.size = file_size_of(record.file, name);
        record.is_pipe = is_fifo(record.file);
        record.is_regular = is_regular_file(record.file);
    }
    reset_decoder_state(record);
    if (record.is_stdout || record.is_pipe) return;

    if (fseeko(record.file, 0, SEEK_SET) != 0) fatal_error(errno, "%s", name);
    if (std::strchr(mode, 'w')) return;
    dem_layout layout;
    errno = 0;
    // The callers test the file first, so this fails only when the file
    // changed in between. A search that merely did not fit leaves no system
    // error; it still must not end the run with status 0.
    if (!dem_find_layout(name, layout)) fatal_error(errno ? errno : ERR_BAD_DEM, "%s", name);
    record.track_length = layout.track_length;
    record.block_count = layout.block_count;
}

void dem_set_output(dem_record& record, output_flush flush) {
    binary_output_select(record.file, record.name.c_str(), record.is_regular, flush);
}

bool dem_more_blocks(dem_record& record) {
    if (record.is_pipe) {
        int c = std::getc(record.file);
        if (c == EOF) return false;
        std::ungetc(c, record.file);
        return true;
    }
    off_t position = ftello(record.file);
    return position >= 0 && position < record.size;
}

void dem_close(dem_record& record) {
    std::FILE* file = record.file;
    record.file = nullptr;
    binary_stream_close(file, record.is_stdout, record.name.c_str());
    record.name.clear();
    reset_decoder_state(record);
}
