/*
 * Builds DMO files byte by byte for the tests. header_bytes lays out the header of each game
 * layout. build_demo turns a plan's player records into rows, one per game tic, and stores each
 * row as bytewise differences from the row before in the same batch. Each chunk's bytes are then
 * stored as they are or LZW-coded through lzw_encode_codes and pack_codes. The header's record
 * count always comes from the chunks, not from the plan.
 */
#include "dmo/dmo_builder.h"

#include <bit>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

#include "common/command_options.h"

namespace {

// Little-endian: low byte first; bits above 16 are dropped.
void put_u16(byte_string& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(byte_string& out, std::uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

void append(byte_string& out, const byte_string& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

// Packs codes low bit first, code k taking the bits that 256 + k needs: 9 bits up to k = 255, 10
// from k = 256, and so on. A first code of 0x41 fills one byte with 0x41 and carries 1 bit. A
// width of at most 15 plus fewer than 8 held bits fits in the 32-bit accumulator.
byte_string pack_codes(const std::vector<unsigned>& codes) {
    byte_string out;
    std::uint32_t accumulator = 0;
    int held = 0;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        int width = static_cast<int>(std::bit_width(256u + k));
        accumulator |= codes[k] << held;
        held += width;
        while (held >= 8) {
            out.push_back(static_cast<std::uint8_t>(accumulator));
            accumulator >>= 8;
            held -= 8;
        }
    }
    // The last partial byte is padded with zero bits.
    if (held > 0) out.push_back(static_cast<std::uint8_t>(accumulator));
    return out;
}

// The dictionary maps a prefix code and the next byte to a new code, numbered from 256. "aaa"
// gives codes {97, 256}: 'a' goes out when (a, a) is added as 256, then the remaining "aa" is
// found as 256 and goes out at the end. Empty data gives no codes.
std::vector<unsigned> lzw_encode_codes(const byte_string& data) {
    std::vector<unsigned> codes;
    if (data.empty()) return codes;
    std::map<std::pair<unsigned, std::uint8_t>, unsigned> dictionary;
    unsigned next_entry = 256;
    unsigned current = data[0];
    for (std::size_t i = 1; i < data.size(); ++i) {
        auto found = dictionary.find({current, data[i]});
        if (found != dictionary.end()) {
            current = found->second;
            continue;
        }
        codes.push_back(current);
        dictionary[{current, data[i]}] = next_entry++;
        current = data[i];
    }
    codes.push_back(current);
    // The decoder stops with "code size" once its dictionary reaches 32768.
    if (codes.size() >= 32768 - 256) throw std::length_error("too much data for one LZW block");
    return codes;
}

byte_string chunk_bytes(std::uint16_t uncompressed_size, std::uint16_t string_total, const byte_string& data) {
    byte_string out;
    // The first field counts the data plus the two 16-bit fields after it.
    put_u16(out, static_cast<std::uint32_t>(data.size() + 4));
    put_u16(out, uncompressed_size);
    put_u16(out, string_total);
    append(out, data);
    return out;
}

byte_string compressed_chunk(const byte_string& plain) {
    // Empty input is written as a stored chunk, since it gives no codes.
    if (plain.empty()) return stored_chunk(plain);
    std::vector<unsigned> codes = lzw_encode_codes(plain);
    // The string total is 256 plus the number of codes.
    return chunk_bytes(static_cast<std::uint16_t>(plain.size()), static_cast<std::uint16_t>(256 + codes.size()),
                       pack_codes(codes));
}

byte_string stored_chunk(const byte_string& plain) {
    // A stored chunk has a string total of 0 and its bytes as they are.
    return chunk_bytes(static_cast<std::uint16_t>(plain.size()), 0, plain);
}

byte_string header_bytes(const header_fields& f) {
    byte_string out;
    put_u32(out, f.record_count);
    // The 1.0 layout is the count, episode, map, skill and player count: 9 bytes.
    if (f.kind == GAME_DUKE_10) {
        out.insert(out.end(), {f.episode, f.map, f.skill});
        put_u16(out, f.player_count);
    } else if (f.kind == GAME_DUKE_13D) {
        out.insert(out.end(), {f.episode, f.map, f.skill, f.multi_rule});
        put_u16(out, f.player_count);
        put_u16(out, f.no_monsters);
        put_u32(out, f.respawn_monsters);
        put_u32(out, f.respawn_items);
        put_u32(out, f.respawn_inventory);
    } else {
        // This layout has three zero bytes, then skill, rule and map, and after the respawn and AI
        // fields a zero-padded 512-byte name cut to 512 characters, then one byte per player
        // numbered from 0.
        out.insert(out.end(), {0, 0, 0, f.skill, f.multi_rule, f.map});
        put_u16(out, f.player_count);
        put_u16(out, f.no_monsters);
        put_u32(out, f.respawn_monsters);
        put_u32(out, f.respawn_items);
        put_u32(out, f.respawn_inventory);
        put_u32(out, f.fake_player_ai);
        byte_string name(512, 0);
        for (std::size_t i = 0; i < f.name.size() && i < name.size(); ++i) name[i] = static_cast<std::uint8_t>(f.name[i]);
        append(out, name);
        for (unsigned i = 0; i < f.player_count; ++i) out.push_back(static_cast<std::uint8_t>(i));
    }
    return out;
}

// Ten bytes per record: three 16-bit fields and a 32-bit bit field, the size that extra_records
// counts in.
byte_string record_bytes(const input_record& record) {
    byte_string out;
    put_u16(out, static_cast<std::uint16_t>(record.gx));
    put_u16(out, static_cast<std::uint16_t>(record.gy));
    put_u16(out, static_cast<std::uint16_t>(record.turn));
    put_u32(out, record.bits);
    return out;
}

byte_string build_demo(const demo_plan& plan) {
    const std::uint32_t players = plan.header.player_count;
    byte_string chunks;
    std::uint32_t record_count = 0;
    std::size_t next_record = 0;
    std::uint32_t batch_records = 0;
    byte_string previous_row;  // the row before, within the current batch
    for (const chunk_plan& chunk : plan.chunks) {
        byte_string plain;
        for (std::uint32_t tic = 0; tic < chunk.tics; ++tic) {
            byte_string row;
            // plan.records must hold players records per tic of every chunk; at() throws when they
            // run out.
            for (std::uint32_t p = 0; p < players; ++p) append(row, record_bytes(plan.records.at(next_record++)));
            byte_string stored = row;
            if (!previous_row.empty())
                for (std::size_t i = 0; i < row.size(); ++i)
                    stored[i] = static_cast<std::uint8_t>(row[i] - previous_row[i]);
            append(plain, stored);
            previous_row = row;
        }
        // Extra records are filler bytes of 0x77. They are counted in the record count but not in
        // the batch, and they are not part of any row.
        plain.insert(plain.end(), chunk.extra_records * 10, 0x77);
        append(chunks, chunk.stored ? stored_chunk(plain) : compressed_chunk(plain));
        record_count += chunk.tics * players + chunk.extra_records;
        batch_records += chunk.tics * players;
        // The batch is checked only after a whole chunk. Once it reaches 2520 records (630 tics
        // for four players), the next chunk's first row is stored whole.
        if (batch_records >= 2520) {
            batch_records = 0;
            previous_row.clear();
        }
    }
    header_fields header = plan.header;
    header.record_count = record_count;
    byte_string out = header_bytes(header);
    append(out, chunks);
    return out;
}

byte_string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return byte_string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const byte_string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
