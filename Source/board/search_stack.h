// Per-ply search state and the per-thread move-ordering tables. They are
// defined with the per-thread block that embeds them: the move generator keeps
// its lists in three fields of the stack entries, and every floor from the
// board up works on the block.
#pragma once
#include <cstdint>
#include "board/types.h"

enum NodeType : int16_t { NODE_PV = 0, NODE_CUT = 1, NODE_ALL = -1 };

struct SearchStackEntry {
    int16_t node_type;
    int16_t depth;
    int16_t static_eval;
    int16_t alpha, beta;
    int16_t in_check;
    uint8_t reduction;
    uint8_t iid_active;
    int16_t move_class;
    int16_t threat[2];
    int16_t moves_searched;
    int32_t tb_result;
    uint16_t hash_move;
    uint16_t killer1, killer2;
    uint16_t evasion_killer;
    uint8_t checker;
    uint16_t picker_stage;
    MoveEntry* list_start;
    MoveEntry* current;
};

struct OrderingTables {
    int16_t history_table[16 * 64];
    uint16_t counter_move[16 * 64];
    uint16_t counter_move2[16 * 64];
    uint16_t follow_up[16 * 64];
};
