// DMO demos of Duke Nukem 3D (1.0/1.1 and 1.3D) and Redneck Rampage: the
// content test, the file record, the header reader, the chunk and batch
// readers, and the two actions (summary and text form).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/command_options.h"

constexpr int DMO_RECORD_SIZE = 10;
constexpr int DMO_MAX_RECORDS = 2520;                                 // per batch
constexpr int DMO_OUTPUT_SIZE = DMO_MAX_RECORDS * DMO_RECORD_SIZE;    // 25200
constexpr int DMO_DATA_SIZE = 2 * DMO_OUTPUT_SIZE;                    // 50400
constexpr int DMO_REDNECK_BASE_HEADER = 542;
constexpr int DMO_REDNECK_MAX_PLAYERS = 8;
constexpr int DMO_HEADER_CAPACITY = DMO_REDNECK_BASE_HEADER + DMO_REDNECK_MAX_PLAYERS;
constexpr int DMO_NAME_OFFSET = 30;
constexpr int DMO_NAME_CAPACITY = 512;
constexpr double DMO_TICS_PER_SECOND = 30.0;

// One open DMO file, from dmo_open to dmo_close.
struct dmo_file {
    std::string name;
    std::FILE* handle = nullptr;
    std::uint8_t header[DMO_HEADER_CAPACITY] = {};
    int header_size = 0;
    std::uint32_t kind = 0;  // GAME_DUKE_10, GAME_DUKE_13D or GAME_REDNECK; set before the header is read
    const char* game_name = "";
    const char* version_name = "";
    std::uint32_t game_tics = 0;
    std::int64_t file_size = 0;
    std::uint8_t skill = 0;
    std::uint8_t episode = 0;
    std::uint8_t map = 0;
    std::uint8_t multi_rule = 0;
    double play_time = 0;
    std::uint16_t player_count = 0;
    std::uint32_t respawn_monsters = 0;
    std::uint32_t respawn_items = 0;
    std::uint32_t respawn_inventory = 0;
    std::uint32_t fake_player_ai = 0;
    std::uint32_t no_monsters = 0;
    std::string player_name;

    dmo_file() = default;
    dmo_file(const dmo_file&) = delete;
    dmo_file& operator=(const dmo_file&) = delete;
    // Closes a file left open by an unwinding fatal error.
    ~dmo_file();
};

// One chunk as read: its head, and its data before and after decompression.
struct dmo_chunk {
    std::uint16_t length = 0;
    std::uint16_t uncompressed_size = 0;
    std::uint16_t string_total = 0;  // 0: stored; else 256 + number of LZW codes
    std::uint16_t compressed_length = 0;
    std::uint32_t game_tics = 0;
    std::uint8_t data[DMO_DATA_SIZE];
    std::uint8_t output[DMO_OUTPUT_SIZE];
};

// The rows of consecutive chunks, gathered until they hold up to 2520
// records, with their row differences undone. Large: allocate it once per
// action, not on the stack.
struct dmo_batch {
    std::uint32_t batch_tics = 0;
    std::uint8_t raw[DMO_DATA_SIZE];
    std::uint8_t records[DMO_OUTPUT_SIZE];
    dmo_chunk chunk;  // work area of dmo_read_batch
};

// GAME_DUKE_10, GAME_DUKE_13D, GAME_REDNECK or 0. Reports nothing and
// leaves no file open.
std::uint32_t dmo_detect(const char* name);

void dmo_open(dmo_file& file, const char* name, const char* mode);
// Reads the header of the layout in `kind` from the start of the file; does
// not position the stream for the data.
void dmo_read_header(dmo_file& file);
// Reads and decompresses the chunk at the current position.
void dmo_read_chunk(dmo_file& file, dmo_chunk& chunk);
// Reads chunks from the current position into one batch and decodes it.
void dmo_read_batch(dmo_file& file, dmo_batch& batch);
void dmo_close(dmo_file& file);

// Turns rows 1 to row_count - 1 of `raw`, each stored as its byte-wise
// difference from the row before, into plain rows in `records`.
void dmo_undo_differences(const std::uint8_t* raw, std::uint8_t* records, std::uint32_t row_count,
                          std::uint32_t row_size);

// Open with mode "rb", choose the layout (the content test, or the forced
// game of `options`) and read the header: the start of both actions.
// `known_kind`, when not 0, is a content test result the caller already has.
void dmo_open_for_reading(dmo_file& file, const char* name, const command_options& options,
                          std::uint32_t known_kind);

// One input record of a row.
struct dmo_record {
    std::int16_t gx = 0;
    std::int16_t gy = 0;
    std::int16_t turn = 0;
    std::uint32_t bits = 0;
};

dmo_record dmo_unpack_record(const std::uint8_t* bytes);
// The token text of a record ("GX5 TL3 NW2 JU", "WT"); `buffer` holds at
// least DMO_TOKEN_TEXT_SIZE characters.
constexpr int DMO_TOKEN_TEXT_SIZE = 256;
char* dmo_record_tokens(const dmo_record& record, char* buffer);

// Actions called by the dispatcher.
void dmo_info(const char* name, const command_options& options);
void dmo_to_text(const char* input, const char* output, command_options& options);
