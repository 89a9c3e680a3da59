// The DEM file record: opening (with the layout search for reading),
// closing, and the output slot of the DEM block writer.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/runtime.h"
#include "dem/dem.h"
#include "dem/dem_write.h"
#include "tree/binary_output.h"
#include "tree/demo_file.h"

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

}  // namespace

dem_record::~dem_record() { release_demo_file(file, is_stdout); }

void dem_open(dem_record& record, const char* name, const char* mode) {
    record.name = name;
    record.track_length = 0;
    record.block_count = 0;
    record.cut = dem_cut();
    record.block_number = 0;
    record.pipe_offset = 0;
    record.file = open_demo_file(name, mode, record.buffer, record.is_stdout);
    if (record.is_stdout) {
        record.size = 0;
        record.is_pipe = false;
        record.is_regular = false;
    } else {
        record.size = file_size_of(record.file, name);
        record.is_pipe = is_fifo(record.file);
        record.is_regular = is_regular_stream(record.file);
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
    record.cut = layout.cut;
}

void dem_set_output(dem_record& record, output_flush flush) {
    binary_output_select(record.file, record.name.c_str(), record.is_regular, flush);
}

// A cut recording ends, for its readers, where its cut block starts.
bool dem_more_blocks(dem_record& record) {
    return demo_more_blocks(record.file, !record.is_pipe, record.cut.damaged() ? record.cut.offset : record.size);
}

void dem_report_cut(const char* name, const dem_cut& cut, long complete_blocks, const char* what_was_done) {
    if (!cut.damaged()) return;
    report_error(ERR_DEM_DAMAGED, "%s, %ld complete blocks %s", dem_cut_detail(name, cut).c_str(), complete_blocks,
                 what_was_done);
}

void dem_report_cut(const dem_record& record, const char* what_was_done) {
    dem_report_cut(record.name.c_str(), record.cut, record.block_count, what_was_done);
}

void dem_close(dem_record& record) {
    close_demo_file(record.file, record.is_stdout, record.name);
    record.name.clear();
    reset_decoder_state(record);
}
