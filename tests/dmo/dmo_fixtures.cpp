// The DMO fixtures of tests/data/dmo, built from their input records. The
// committed files are these bytes; the test in dmo_fixtures_test.cpp checks
// that, and rewrites them when ZORV_WRITE_DMO_FIXTURES is set.
#include "common/command_options.h"
#include "dmo/dmo_builder.h"

namespace {

// One player, 40 game tics: first the records that show the token rules,
// then a plain walk that changes from tic to tic.
demo_plan duke10_plan() {
    demo_plan plan;
    plan.header = {.kind = GAME_DUKE_10, .episode = 1, .map = 3, .skill = 3, .player_count = 1};
    plan.records = {
        {},                                           // WT
        {.gx = 5, .turn = -3, .bits = 0x201},         // GX5 TL3 NW2 JU
        {.bits = 0xF00},                              // NW15
        {.gy = -7},                                   // GY-7
        {.turn = 32767},                              // TR32767
        {.turn = -32768},                             // TL32768
        {.gx = -32768, .gy = 32767, .bits = 0xFFFFFFFF},  // every token
    };
    for (int tic = 8; tic <= 40; ++tic) {
        input_record walk;
        walk.gx = tic % 2 ? 2048 : 0;
        walk.turn = static_cast<std::int16_t>(tic % 5 - 2);
        walk.bits = tic % 7 == 0 ? 0x1 : 0;
        plan.records.push_back(walk);
    }
    plan.chunks = {{.tics = 25}, {.tics = 10, .stored = true}, {.tics = 5}};
    return plan;
}

// Four players, 2700 game tics: five batches of 630 game tics (four full
// chunks and a short one), respawning monsters, rule 1.
demo_plan duke13d_4p_plan() {
    demo_plan plan;
    plan.header = {.kind = GAME_DUKE_13D, .episode = 0, .map = 2, .skill = 3, .multi_rule = 1, .player_count = 4,
                   .respawn_monsters = 1};
    for (int tic = 1; tic <= 2700; ++tic) {
        for (int player = 0; player < 4; ++player) {
            input_record record;
            record.gx = static_cast<std::int16_t>((tic / 10) % 2 ? 100 * (player + 1) : 0);
            record.gy = static_cast<std::int16_t>(player == 2 ? -50 : 0);
            record.turn = static_cast<std::int16_t>(tic % 7 - 3);
            record.bits = (tic % 30 == 0 ? 1u << player : 0u) | (tic % 100 == 50 ? (player + 1u) << 8 : 0u);
            plan.records.push_back(record);
        }
    }
    plan.chunks = {{.tics = 630}, {.tics = 630}, {.tics = 630}, {.tics = 630}, {.tics = 180}};
    return plan;
}

// Single player 1.3D: the rule byte is set but a single-player demo has no
// rule line; respawn items 5, respawn inventory -1 as a signed value.
demo_plan duke13d_single_plan() {
    demo_plan plan;
    plan.header = {.kind = GAME_DUKE_13D, .episode = 2, .map = 6, .skill = 4, .multi_rule = 3, .player_count = 1,
                   .no_monsters = 1, .respawn_items = 5, .respawn_inventory = 0xFFFFFFFF};
    plan.records = {{.gx = 10}, {.gx = 10, .bits = 0x4}, {.gy = 3},
                    {.turn = 1},  {.bits = 0x10000}, {}};
    plan.chunks = {{.tics = 6}};
    return plan;
}

// Two players, rule 0; the middle chunk holds one game tic and one record
// of a second, which the reader drops.
demo_plan duke13d_rule0_plan() {
    demo_plan plan;
    plan.header = {.kind = GAME_DUKE_13D, .episode = 0, .map = 0, .skill = 2, .multi_rule = 0, .player_count = 2};
    for (int tic = 1; tic <= 5; ++tic) {
        plan.records.push_back({.gx = static_cast<std::int16_t>(tic)});
        plan.records.push_back({.gy = static_cast<std::int16_t>(-tic), .bits = 0x2});
    }
    plan.chunks = {{.tics = 2}, {.tics = 1, .stored = true, .extra_records = 1}, {.tics = 2}};
    return plan;
}

// Three players cooperative, fake player AI, the default name.
demo_plan redneck_coop_plan() {
    demo_plan plan;
    plan.header = {.kind = GAME_REDNECK, .map = 5, .skill = 2, .multi_rule = 1, .player_count = 3,
                   .fake_player_ai = 1, .name = "LEONARD"};
    for (int tic = 1; tic <= 4; ++tic)
        for (int player = 0; player < 3; ++player)
            plan.records.push_back({.gx = static_cast<std::int16_t>(player * tic),
                                    .turn = static_cast<std::int16_t>(tic == 2 ? -player : 0),
                                    .bits = player == 1 ? 0x80000000u : 0u});
    plan.chunks = {{.tics = 3}, {.tics = 1}};
    return plan;
}

// Single player with respawning monsters and an empty name.
demo_plan redneck_single_plan() {
    demo_plan plan;
    plan.header = {.kind = GAME_REDNECK, .map = 1, .skill = 1, .multi_rule = 0, .player_count = 1,
                   .respawn_monsters = 1, .name = ""};
    plan.records = {{.bits = 0x3}, {.gx = -1, .gy = 1}, {}};
    plan.chunks = {{.tics = 3, .stored = true}};
    return plan;
}

}  // namespace

std::vector<fixture> dmo_fixtures() {
    return {
        {"duke10.dmo", build_demo(duke10_plan())},
        {"duke13d_4p.dmo", build_demo(duke13d_4p_plan())},
        {"duke13d_single.dmo", build_demo(duke13d_single_plan())},
        {"duke13d_rule0.dmo", build_demo(duke13d_rule0_plan())},
        {"redneck_coop.dmo", build_demo(redneck_coop_plan())},
        {"redneck_single.dmo", build_demo(redneck_single_plan())},
    };
}
