// Helpers of the QWD tests: blocks built from bytes, decoded in memory, and
// the table of real recordings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qwd/qwd.h"
#include "support/tree_dump.h"

// The bytes of whole blocks: a server block around `packet`, a server
// block of sequenced messages, a client block around a 36-byte command, a
// frame block.
std::string qwd_server_block(const std::string& packet, float time = 0.0f);
std::string qwd_sequenced_block(const std::string& messages, std::uint32_t s1 = 1, std::uint32_t s2 = 1);
std::string qwd_client_block(const std::string& command, float time = 0.0f);
std::string qwd_frame_block(std::int32_t seq1, std::int32_t seq2, float time = 0.0f);

// A record ready for decoding (no file behind it); its name lists empty,
// standing at protocol `protocol` as after a serverdata of it (0: none yet).
std::unique_ptr<qwd_record> test_qwd_record(int protocol = 0, const char* name = "test.qwd");

// Decodes the block `block` (as stored in a file, at file offset `offset`)
// and dumps the whole tree. `overrun` receives the buffer's flag.
std::string decode_qwd_block(qwd_record& record, const std::string& block, bool with_offsets = false,
                             long offset = 0, bool* overrun = nullptr);
// Decodes `messages` as the server messages of one sequenced block and
// dumps them (the children after `time`, `seq1` and `seq2`).
std::string decode_qwd_messages(qwd_record& record, const std::string& messages);

// The real recordings of the two shared demo folders, checked by hand over
// each file's block chain and serverdata. The real-demo tests take what
// they expect from here and assert how much they checked. bps.qwd and
// qw-ctf_dm4jump.qwd come from servers with protocol extensions: their
// serverdata opens with tag pairs before the version, and `extensions`
// names what they announce.
struct real_qwd_recording {
    const char* name;
    int protocol;   // of its first serverdata
    long blocks;    // of its block chain
    long unknown;   // `unknown` messages the decoder meets
    long longest;   // the longest server packet, in bytes
    const char* extensions;  // what the summary names after the protocol ("" for none)
};
inline constexpr real_qwd_recording real_qwd_recordings[] = {
    {"bps.qwd", 28, 2647, 0, 749,
     "FTEX TRANS MODELDBL ENTITYDBL ENTITYDBL2 COLOURMOD SPAWNSTATIC2 CHUNKEDDOWNLOADS FTE2 VOICECHAT MVD1 FLOATCOORDS"},
    {"bug.qwd", 28, 1338, 0, 747, ""},
    {"osm_demo4_proto25.qwd", 25, 34057, 0, 3643, ""},
    {"osm_qwz_demo01.qwd", 28, 91, 0, 747, ""},
    {"qw-ctf_dm4jump.qwd", 28, 900, 0, 758,
     "FTEX TRANS MODELDBL ENTITYDBL ENTITYDBL2 FLOATCOORDS COLOURMOD SPAWNSTATIC2 256PACKETENTITIES CHUNKEDDOWNLOADS "
     "FTE2 VOICECHAT MVD1 FLOATCOORDS"},
};
// The row of a file name (without its folder); null for a file not in it.
const real_qwd_recording* real_qwd_recording_named(const std::string& name);
// The tabled recordings of the qwd folders of both shared demo folders.
std::vector<std::string> real_qwd_files();
