// Input files of the cutter: opening, the frame index, reading one frame.
#include "cutter/demfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "common/replacing_output.h"
#include "common/runtime.h"
#include "dem/dem.h"
#include "tree/message_walk.h"
#include "tree/node.h"
#include "tree/quake_driver.h"

struct demfile {
    dem_record record;
    int frame_count = 0;
    std::vector<frame_entry> frames;
};

namespace {

// One block at a time is read; the buffer is reused for every block.
message_buffer& block_buffer() {
    static message_buffer buffer;
    return buffer;
}

// Reads the block at the stream's position and notes its time and whether
// it carries multiplayer information. False when a message of the block runs
// past the block's end: the file is damaged.
bool index_next_block(dem_record& record, frame_entry& entry) {
    entry.offset = static_cast<long>(ftello(record.file));
    if (entry.offset < 0) fatal_error(errno, "%s", record.name.c_str());
    entry.protocol = record.protocol.version;
    entry.protocol_flags = record.protocol.flags;
    message_buffer& buffer = block_buffer();
    dem_read_block(record, buffer);
    dem_set_number_forms(record.protocol, buffer);
    // The messages one by one rather than dem_decode_block: a damaged block
    // makes the file no DEM file for the cutter instead of ending the run.
    return walk_messages(buffer, DEM_BLOCK_HEADER_SIZE, record, dem_decode_message, [&entry](node* message, std::size_t) {
        // The last time message of a block wins.
        if (message->type == KW_TIME && node_children(message)) entry.time = node_float(node_children(message));
        if (is_multi_message(message)) entry.has_multi = 1;
        return true;
    });
}

// Builds the frame index; false for a damaged file.
bool build_index(demfile& file) {
    std::size_t capacity = 0;
    float previous_time = 0.0f;
    while (dem_more_blocks(file.record)) {
        if (file.frames.size() == capacity) {
            capacity = 2 * capacity + 1;
            try {
                file.frames.reserve(capacity);
            } catch (const std::bad_alloc&) {
                fatal_error(ENOMEM, "frames realloc");
            } catch (const std::length_error&) {
                fatal_error(ENOMEM, "frames realloc");
            }
        }
        frame_entry entry;
        entry.time = previous_time;
        if (!index_next_block(file.record, entry)) return false;
        previous_time = entry.time;
        file.frames.push_back(entry);
    }
    try {
        std::vector<frame_entry>(file.frames).swap(file.frames);
    } catch (const std::bad_alloc&) {
        fatal_error(ENOMEM, "frames realloc");
    }
    std::size_t count = file.frames.size();
    for (std::size_t i = 0; i < count; ++i) {
        frame_entry& entry = file.frames[i];
        entry.next_time = i + 1 < count ? file.frames[i + 1].time : entry.time;
        entry.duration = entry.next_time - entry.time;
    }
    return true;
}

}  // namespace

bool is_multi_message(const node* message) {
    return message->type == KW_UPDATENAME || message->type == KW_UPDATECOLORS;
}

void demfile_release::operator()(demfile* file) const { delete file; }

int demfile_frame_count(const demfile& file) { return file.frame_count; }

const char* demfile_name(const demfile& file) { return file.record.name.c_str(); }

float demfile_last_time(const demfile& file) { return file.frames.back().next_time; }

const frame_entry& demfile_frame(const demfile& file, int number) {
    return file.frames[static_cast<std::size_t>(number)];
}

demfile_ptr open_demfile(const char* name) {
    if (dem_detect_binary(name) == 0) return nullptr;
    demfile_ptr file(new (std::nothrow) demfile);
    if (!file) fatal_error(ENOMEM, "demfile malloc");
    dem_open(file->record, name, "rb");
    node_free(dem_read_track(file->record));
    if (!build_index(*file)) return nullptr;
    // The frame numbers of the commands are ints.
    if (file->frames.empty() || file->frames.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    file->frame_count = static_cast<int>(file->frames.size());
    return file;
}

void close_demfile(demfile_ptr file) {
    if (file) dem_close(file->record);
}

node* read_frame_block(state& s, int number) {
    demfile& file = *s.demfiles[static_cast<std::size_t>(s.current)];
    const frame_entry& entry = demfile_frame(file, number);
    if (fseeko(file.record.file, entry.offset, SEEK_SET) != 0) fatal_error(errno, "%s", file.record.name.c_str());
    message_buffer& buffer = block_buffer();
    dem_read_block(file.record, buffer);
    // Frames are read in any order: each with the layouts of its own place.
    file.record.protocol = dem_protocol(entry.protocol, entry.protocol_flags);
    node_ptr block(dem_decode_block(buffer, file.record, false));
    quake_check_block(buffer, block, ERR_BAD_DEM, file.record.name.c_str());
    return block.release();
}

const char* open_input_named(const state& s, const char* name) {
    struct stat named;
    if (stat(name, &named) != 0) return nullptr;
    for (const demfile_ptr& file : s.demfiles) {
        struct stat opened;
        if (file->record.file && fstat(fileno(file->record.file), &opened) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino)
            return file->record.name.c_str();
    }
    return nullptr;
}

namespace {

bool same_file(const char* name, const struct stat& other) {
    struct stat named;
    return stat(name, &named) == 0 && named.st_dev == other.st_dev && named.st_ino == other.st_ino;
}

}  // namespace

bool names_status_stream(const state& s, const char* name) {
    struct stat stream;
    const int descriptor = s.output ? fileno(s.output) : -1;
    return descriptor >= 0 && fstat(descriptor, &stream) == 0 && same_file(name, stream);
}

bool names_open_output(const state& s, const char* name) {
    struct stat target;
    return s.output_dem && stat(s.output_dem->target.final_path.c_str(), &target) == 0 && same_file(name, target);
}
