// Bytes of DMO files for the tests: an LZW encoder that writes what the
// decoder reads, chunk and header builders, and whole demos built from
// input records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using byte_string = std::vector<std::uint8_t>;

// Packs codes from the least significant bit, each as wide as the decoder
// reads it: code k (from 0) takes the bit width of 256 + k, at least 9.
byte_string pack_codes(const std::vector<unsigned>& codes);

// Plain LZW without clear or end code; entry 256 + k is the string of code
// k followed by the first byte of code k + 1.
std::vector<unsigned> lzw_encode_codes(const byte_string& data);

// A chunk with its head: length, uncompressed size, string_total, data.
byte_string chunk_bytes(std::uint16_t uncompressed_size, std::uint16_t string_total, const byte_string& data);
// The chunk of `plain` bytes, compressed (stored when empty) or stored.
byte_string compressed_chunk(const byte_string& plain);
byte_string stored_chunk(const byte_string& plain);

// Header fields as the file holds them (Duke Nukem 3D episode and map are
// stored minus 1, the Redneck Rampage rule minus 1).
struct header_fields {
    std::uint32_t kind = 0;
    std::uint32_t record_count = 0;
    std::uint8_t episode = 0;
    std::uint8_t map = 0;
    std::uint8_t skill = 0;
    std::uint8_t multi_rule = 0;
    std::uint16_t player_count = 1;
    std::uint16_t no_monsters = 0;
    std::uint32_t respawn_monsters = 0;
    std::uint32_t respawn_items = 0;
    std::uint32_t respawn_inventory = 0;
    std::uint32_t fake_player_ai = 0;
    std::string name{};  // Redneck Rampage; at most 512 bytes, unterminated at 512
};
byte_string header_bytes(const header_fields& fields);

struct input_record {
    std::int16_t gx = 0;
    std::int16_t gy = 0;
    std::int16_t turn = 0;
    std::uint32_t bits = 0;
};
byte_string record_bytes(const input_record& record);

// One chunk of a demo: how many game tics it holds, whether it is stored
// rather than compressed, and whole records appended after its game tics
// (a partial game tic the reader drops).
struct chunk_plan {
    std::uint32_t tics = 0;
    bool stored = false;
    std::uint32_t extra_records = 0;
};

// A demo with its records (players in order within each game tic) split
// into chunks by plan, rows difference coded per batch as the reader
// decodes them. The header's record_count is set from the chunks.
struct demo_plan {
    header_fields header;
    std::vector<input_record> records;
    std::vector<chunk_plan> chunks;
};
byte_string build_demo(const demo_plan& plan);

// The fixtures of tests/data/dmo, by file name.
struct fixture {
    const char* file_name;
    byte_string bytes;
};
std::vector<fixture> dmo_fixtures();

byte_string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const byte_string& bytes);
