/*
 * Helpers for the DEM tests: lookups in the table of real recordings, a dem_record that carries
 * only a name, and block buffers built from raw message bytes, which decode_messages decodes with
 * the DEM vocabulary and then dumps as a tree.
 */
#include "dem/dem_test_support.h"

#include <cstring>

#include "support/process.h"

const real_dem_recording* real_dem_recording_named(const std::string& name) {
    for (const real_dem_recording& row : real_dem_recordings)
        if (name == row.name) return &row;
    return nullptr;
}

std::vector<std::filesystem::path> real_dem_files() {
    // Only the files whose names appear in real_dem_recordings are kept.
    const std::vector<std::string> paths = tabled_recordings(
        "dem", ".dem", [](const std::string& name) { return real_dem_recording_named(name) != nullptr; });
    return {paths.begin(), paths.end()};
}

std::unique_ptr<dem_record> test_record(const char* name) {
    auto record = std::make_unique<dem_record>();
    record->name = name;
    return record;
}

std::unique_ptr<message_buffer> block_buffer(dem_record&, const std::string& messages, long offset) {
    auto buffer = std::make_unique<message_buffer>();
    // This is the same 16-byte header that the tests' block_of builds, followed by the messages.
    std::string block = le32(static_cast<std::int32_t>(messages.size())) + std::string(12, '\0') + messages;
    std::memcpy(buffer->data, block.data(), block.size());
    message_buffer_load(*buffer, block.size(), offset);
    return buffer;
}

std::string decode_messages(dem_record& record, const std::string& messages) {
    vocabulary_select(dem_vocabulary);
    auto buffer = block_buffer(record, messages);
    node_ptr block(dem_decode_block(*buffer, record, false));
    // The first child comes ahead of the messages, so the dump starts at the one after it.
    return dump_tree(node_children(block.get())->next);
}

