/*
 * Checks the tokens written for single input records. Each record is packed by record_bytes,
 * unpacked by dmo_unpack_record and turned into text by dmo_record_tokens. A second test checks
 * that the fields are read little endian.
 */
#include <gtest/gtest.h>

#include "dmo/dmo.h"
#include "dmo/dmo_builder.h"

TEST(DmoRecordTokens, TokensInTheirOrder) {
    struct {
        input_record record;
        const char* tokens;
    } cases[] = {
        {{}, "WT"},
        {{.gx = 5, .turn = -3, .bits = 0x201}, "GX5 TL3 NW2 JU"},
        {{.bits = 0xF00}, "NW15"},
        {{.gy = -7}, "GY-7"},
        {{.gx = -5, .turn = 0}, "GX-5"},
        {{.turn = 1}, "TR1"},
        {{.turn = -32768}, "TL32768"},
        {{.bits = 0x1000}, "AC12"},
        {{.bits = 0x80000040}, "AC6 AC31"},
        {{.gx = -32768, .gy = 32767, .turn = -32768, .bits = 0xFFFFFFFF},
         "GX-32768 GY32767 TL32768 NW15 JU CR FW AU AD RU AC6 AC7 AC12 LU LD VI MK AR LC HW IL PA AC22 AC23 HD JP "
         "AC26 IR TA UT IN AC31"},
    };
    // From the cases: a negative turn gives TL, a positive one TR, and 0 no token. Bits 8 to 11
    // give the NW number, 0x201 gives NW2 JU, and an empty record gives WT.
    for (auto& c : cases) {
        byte_string bytes = record_bytes(c.record);
        char buffer[DMO_TOKEN_TEXT_SIZE];
        EXPECT_STREQ(dmo_record_tokens(dmo_unpack_record(bytes.data()), buffer), c.tokens);
    }
}

TEST(DmoRecordTokens, FieldsAreLittleEndian) {
    const std::uint8_t bytes[10] = {0x34, 0x12, 0xFE, 0xFF, 0x00, 0x80, 0x01, 0x02, 0x03, 0x84};
    // 0x34, 0x12 give gx 0x1234; 0xFE, 0xFF give 0xFFFE, read as -2; 0x00, 0x80 give 0x8000, read
    // as -32768. The last four bytes give 0x84030201.
    dmo_record record = dmo_unpack_record(bytes);
    EXPECT_EQ(record.gx, 0x1234);
    EXPECT_EQ(record.gy, -2);
    EXPECT_EQ(record.turn, -32768);
    EXPECT_EQ(record.bits, 0x84030201u);
}
