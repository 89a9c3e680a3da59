// The DMO text form: a comment head, a header block of key and value lines,
// and one line of tokens per input record, marked every mark_step game tics.
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/little_endian.h"
#include "common/replacing_output.h"
#include "common/runtime.h"
#include "dmo/dmo.h"

namespace {

// Bits 8 to 11 of the action word hold the weapon number: for bits 0x201, (0x201 & 0xF00) >> 8
// gives 2, written as NW2.
constexpr std::uint32_t DMO_WEAPON_BITS = 0xF00;
constexpr int DMO_WEAPON_SHIFT = 8;
// The "# " of a mark starts at this offset after shorter token texts; a token text longer than it
// is followed by all 38 blanks of DMO_COMMENT_PAD.
constexpr int DMO_COMMENT_COLUMN = 40;
constexpr char DMO_COMMENT_PAD[] = "                                      ";  // 38 blanks
// Enough for every line but those with a long file name or player name.
constexpr int DMO_LINE_SIZE = 512;

// Tokens of the action bits, by bit number; bits 8 to 11 hold the weapon.
constexpr const char* bit_tokens[32] = {
    "JU",    "CR",    "FW",    "AU",    "AD",   "RU", "AC6",  "AC7",   // bits 0 to 7
    nullptr, nullptr, nullptr, nullptr, "AC12", "LU", "LD",   "VI",    // 8 to 15
    "MK",    "AR",    "LC",    "HW",    "IL",   "PA", "AC22", "AC23",  // 16 to 23
    "HD",    "JP",    "AC26",  "IR",    "TA",   "UT", "IN",   "AC31",  // 24 to 31
};

// The header lines for multi_rule values 1, 2 and 3 of one game kind.
struct multi_rule_names {
    std::uint32_t kind;
    const char* spawn;
    const char* coop;
    const char* no_spawn;
};

// write_multi_rule writes a line for each row whose kind bit is set in file.kind.
constexpr multi_rule_names multi_rules[] = {
    {GAME_DUKE_13D, " MultiRule:         DukeMatch(spawn)", " MultiRule:         Coop",
     " MultiRule:         Dukematch(no spawn)"},
    {GAME_REDNECK, " MultiRule:         RedneckMatch(spawn)", " MultiRule:         Coop",
     " MultiRule:         Redneckmatch(no spawn)"},
};

// Appends tokens separated by one blank to a buffer of DMO_TOKEN_TEXT_SIZE
// characters; the longest record (every field and bit set) needs about 130.
struct token_text {
    char* buffer;
    int length = 0;

    // Puts one blank before every token but the first, then advances length by the count snprintf
    // returns; the caller's buffer must hold DMO_TOKEN_TEXT_SIZE characters.
    void add(const char* format, int value) {
        if (length > 0) buffer[length++] = ' ';
        length += std::snprintf(buffer + length, static_cast<std::size_t>(DMO_TOKEN_TEXT_SIZE - length), format,
                                value);
    }
};

void write_line(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 512-byte stack line first; only when vsnprintf reports that more was needed does
// it format again into a string of exactly that size plus the terminator.
void write_line(std::FILE* out, const char* format, ...) {
    char line[DMO_LINE_SIZE];
    va_list args, again;
    va_start(args, format);
    // The first vsnprintf consumes args, so the second pass needs its own copy of the list.
    va_copy(again, args);
    int needed = std::vsnprintf(line, sizeof line, format, args);
    if (needed >= 0 && static_cast<std::size_t>(needed) >= sizeof line) {
        std::string longer(static_cast<std::size_t>(needed) + 1, '\0');
        std::vsnprintf(longer.data(), longer.size(), format, again);
        write_crlf_line(out, longer.c_str());
    } else {
        write_crlf_line(out, line);
    }
    va_end(again);
    va_end(args);
}

// The file name starts at offset 2 + n + 1 + (24 - n) + 1 = 28 for a game name of n characters:
// with n = 8, 16 label characters are printed. A game name over 24 characters clamps the label to
// nothing and pushes the file name right.
void write_comment_head(const dmo_file& file, std::FILE* out) {
    // The file name starts in column 28, as the values of the next two lines.
    constexpr char label[] = "DMO file:            ";
    int label_length = 24 - static_cast<int>(std::strlen(file.game_name));
    if (label_length < 0) label_length = 0;
    char time[40];
    write_line(out, "# %s %.*s %s", file.game_name, label_length, label, file.name.c_str());
    write_line(out, "# Total play time:          %s", format_playtime(file.play_time, time));
    write_line(out, "# Number of game tics:      %lu", static_cast<unsigned long>(file.game_tics));
    // A blank line separates the comment head from HeaderStart.
    write_crlf_line(out, "");
}

// Values 1 to 3 get their game's wording; any other value is written as a bare number.
void write_multi_rule(const dmo_file& file, std::FILE* out) {
    for (const multi_rule_names& names : multi_rules) {
        if (!(file.kind & names.kind)) continue;
        switch (file.multi_rule) {
        case 1:
            write_crlf_line(out, names.spawn);
            break;
        case 2:
            write_crlf_line(out, names.coop);
            break;
        case 3:
            write_crlf_line(out, names.no_spawn);
            break;
        default:
            write_line(out, " MultiRule:         %d", file.multi_rule);
            break;
        }
    }
}

// Writes the key and value lines in a fixed order. The Duke and Redneck respawn and monster lines
// appear only when nonzero, while the Redneck name line is always written. The block ends with
// DataStart, after which dmo_to_text writes the record lines.
void write_header_block(const dmo_file& file, std::FILE* out) {
    write_crlf_line(out, "HeaderStart");
    write_line(out, " Game:              %s", file.game_name);
    write_line(out, " Version:           %s", file.version_name);
    write_line(out, " Skill:             %d", file.skill);
    write_line(out, " Episode:           %d", file.episode);
    write_line(out, " Map:               %d", file.map);
    write_line(out, " Player:            %d", file.player_count);
    // The multiplayer rule is written only for two or more players.
    if (file.player_count > 1) write_multi_rule(file, out);
    if (file.kind & (GAME_DUKE_13D | GAME_REDNECK)) {
        if (file.respawn_monsters)
            write_line(out, " Respawn Monsters:  %ld", static_cast<long>(static_cast<std::int32_t>(file.respawn_monsters)));
        if (file.respawn_items)
            write_line(out, " Respawn Items:     %ld", static_cast<long>(static_cast<std::int32_t>(file.respawn_items)));
        if (file.respawn_inventory)
            write_line(out, " Respawn Inventory: %ld",
                       static_cast<long>(static_cast<std::int32_t>(file.respawn_inventory)));
        if (file.no_monsters)
            write_line(out, " NoMonsters:        %ld", static_cast<long>(static_cast<std::int32_t>(file.no_monsters)));
    }
    if (file.kind & GAME_REDNECK) {
        if (file.fake_player_ai)
            write_line(out, " FakePlayerAI:      %ld", static_cast<long>(static_cast<std::int32_t>(file.fake_player_ai)));
        write_line(out, " Name:              \"%s\"", file.player_name.c_str());
    }
    write_crlf_line(out, "HeaderEnd");
    write_crlf_line(out, "");
    write_crlf_line(out, "DataStart");
}

// The mark of a record, or the empty text.
void mark_comment(long game_tic, std::uint32_t position, std::int32_t mark_step, char* comment,
                  std::size_t size) {
    comment[0] = '\0';
    if (mark_step == 0 || position != 0) return;
    // Marks go only on the first player's record (position 0) of tics 1, 1 + step, 1 + 2 * step
    // and so on. With step 35 these are tics 1, 36 and 71. Step 1 marks every tic, since a
    // remainder by 1 is never 1, and step 0 marks none.
    if (mark_step != 1 && game_tic % mark_step != 1) return;
    char time[40];
    // The tic is right-aligned in five places; the time is the tic divided by DMO_TICS_PER_SECOND,
    // truncated to whole seconds.
    std::snprintf(comment, size, "%5ld (%s)", game_tic, format_playtime(game_tic / DMO_TICS_PER_SECOND, time));
}

void write_record_line(std::FILE* out, const char* tokens, const char* comment) {
    if (comment[0] == '\0') {
        write_crlf_line(out, tokens);
        return;
    }
    int length = static_cast<int>(std::strlen(tokens));
    // Every token text has at least two characters ("WT"), so padding is at most 38, the length of
    // DMO_COMMENT_PAD.
    int padding = length > DMO_COMMENT_COLUMN ? static_cast<int>(sizeof DMO_COMMENT_PAD - 1)
                                              : DMO_COMMENT_COLUMN - length;
    write_line(out, "%s%.*s# %s", tokens, padding, DMO_COMMENT_PAD, comment);
}

}  // namespace

// Reads a 10-byte record: three signed 16-bit little-endian fields at offsets 0, 2 and 4, and the
// 32-bit action bits at offset 6.
dmo_record dmo_unpack_record(const std::uint8_t* bytes) {
    dmo_record record;
    record.gx = static_cast<std::int16_t>(load_le16(bytes));
    record.gy = static_cast<std::int16_t>(load_le16(bytes + 2));
    record.turn = static_cast<std::int16_t>(load_le16(bytes + 4));
    record.bits = load_le32(bytes + 6);
    return record;
}

// Tokens come in the order GX, GY, TR or TL, NW, then the action bits from bit 0 up. For gx 5,
// turn -3 and bits 0x201 this gives "GX5 TL3 NW2 JU".
char* dmo_record_tokens(const dmo_record& record, char* buffer) {
    token_text text{buffer};
    buffer[0] = '\0';
    if (record.gx != 0) text.add("GX%d", record.gx);
    if (record.gy != 0) text.add("GY%d", record.gy);
    // Printed as a plain int so that the leftmost turn, -32768, reads TL32768.
    if (record.turn > 0) text.add("TR%d", record.turn);
    if (record.turn < 0) text.add("TL%d", -static_cast<int>(record.turn));
    int weapon = static_cast<int>((record.bits & DMO_WEAPON_BITS) >> DMO_WEAPON_SHIFT);
    if (weapon != 0) text.add("NW%d", weapon);
    for (int bit = 0; bit < 32; ++bit) {
        // Bits 8 to 11 have no token and are written only through NW.
        if (!bit_tokens[bit] || !(record.bits & (1u << bit))) continue;
        if (text.length > 0) buffer[text.length++] = ' ';
        std::size_t token_length = std::strlen(bit_tokens[bit]);
        // The token is copied with its terminator, so the buffer stays a C string after every
        // step.
        std::memcpy(buffer + text.length, bit_tokens[bit], token_length + 1);
        text.length += static_cast<int>(token_length);
    }
    // A record with no field and no bit set reads WT.
    if (text.length == 0) std::strcpy(buffer, "WT");
    return buffer;
}

// Reads the binary DMO and writes the comment head, the header block, one record line per player
// and tic within the tic range, and DataEnd.
void dmo_to_text(const char* input, const char* output, command_options& options) {
    dmo_file file;
    dmo_open_for_reading(file, input, options, 0);
    output_file out;
    output_file_open(out, output);
    text_file& text = out.text;
    std::fprintf(stderr, "%s (DMO bin) -> %s (DMO txt)\n", input, output);

    write_comment_head(file, text.handle);
    write_header_block(file, text.handle);
    // The records start right after the header, whatever position opening the file left behind.
    if (std::fseek(file.handle, file.header_size, SEEK_SET) != 0) fatal_error(errno, "%s", input);

    // A range bound of 0 means unset: the range then runs from tic 1 to the last tic, capped at
    // INT32_MAX.
    if (options.tic_from == 0) options.tic_from = 1;
    if (options.tic_to == 0)
        options.tic_to = static_cast<std::int32_t>(file.game_tics > INT32_MAX ? INT32_MAX : file.game_tics);

    std::unique_ptr<dmo_batch> batch(new (std::nothrow) dmo_batch());
    // With nothrow, a failed allocation ends the run with ENOMEM instead of throwing.
    if (!batch) fatal_error(ENOMEM, "dmo_batch");

    long game_tic = 1;
    std::uint32_t position = 0;
    std::uint64_t tics_read = 0;
    char tokens[DMO_TOKEN_TEXT_SIZE];
    char comment[64];
    // Each batch holds batch_tics tics of player_count records each.
    while (tics_read < file.game_tics) {
        dmo_read_batch(file, *batch);
        tics_read += batch->batch_tics;
        std::uint32_t records = batch->batch_tics * file.player_count;
        for (std::uint32_t i = 0; i < records; ++i) {
            // The tic advances lazily, when the next record begins a new one. With two players,
            // records 0 and 1 are tic 1 and record 2 is tic 2 at position 0.
            if (position == file.player_count) {
                position = 0;
                ++game_tic;
            }
            // Every record counts for the numbering; the range only picks
            // the lines that are written.
            if (game_tic >= options.tic_from && game_tic <= options.tic_to) {
                dmo_record record = dmo_unpack_record(batch->records + static_cast<std::size_t>(i) * DMO_RECORD_SIZE);
                mark_comment(game_tic, position, options.mark_step, comment, sizeof comment);
                write_record_line(text.handle, dmo_record_tokens(record, tokens), comment);
            }
            ++position;
        }
    }
    // After the last batch, the read position must be exactly at the end of the file; anything
    // else is a read error.
    if (std::ftell(file.handle) != file.file_size) fatal_error(ERR_READ, "%s", input);

    write_crlf_line(text.handle, "DataEnd");
    dmo_close(file);
    output_file_close(out);
}
