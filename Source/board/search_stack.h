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
    int16_t static_eval;       // the evaluation with its correction (in check: SCORE_IN_CHECK)
    int16_t raw_eval;          // the evaluation before the correction
    int16_t search_eval;       // what the pruning decisions take: static_eval or a table bound beyond it
    int16_t alpha, beta;
    int16_t in_check;
    uint8_t reduction;
    uint8_t iid_active;
    uint8_t improving;         // static evaluation above the one two plies before
    uint8_t tt_pv;             // a PV node, or one the table says was searched as one
    int16_t move_class;
    int16_t threat[2];
    int16_t moves_searched;
    int32_t tb_result;
    uint16_t hash_move;
    uint16_t excluded_move;    // left out by a singular-extension search of this node
    int8_t hash_move_extension;
    uint8_t double_extensions; // two-ply extensions along the line to this node
    uint16_t killer1, killer2;
    uint16_t evasion_killer;
    uint8_t checker;
    uint16_t picker_stage;
    MoveEntry* list_start;
    MoveEntry* current;
};

// Move-ordering statistics. Every history value moves toward +-HISTORY_LIMIT
// (search/picker.cpp) by "gravity", so none of them can overflow.
using PieceToHistory = int16_t[16 * 64];      // by piece code * 64 + destination

struct OrderingTables {
    int16_t quiet_history[2][64 * 64];        // side, origin * 64 + destination
    int16_t capture_history[16 * 64][8];      // piece * 64 + destination, captured type
    // The quiet move's value after a given move one, two and four plies
    // earlier, by that move's piece and destination.
    PieceToHistory continuation[16 * 64];
    uint16_t counter_move[16 * 64];
    // A quiet move's value in positions of one pawn structure (hashed), by
    // piece and destination.
    PieceToHistory pawn_history[512];
    // How far searches found the evaluation off, by side to move and pawn
    // structure, in 1/CORRECTION_GRAIN centipawns (search/picker.cpp).
    int16_t eval_correction[2][16384];
    // The same by side to move and the move that led to the position.
    PieceToHistory move_correction[2];
    // The same by side to move and the last two moves together (hashed).
    int16_t pair_correction[2][16384];
    // The same by side to move and the placement of one colour's pieces
    // other than pawns (white's, then black's).
    int16_t piece_correction[2][2][16384];
    uint32_t generation;                      // search_control.history_generation they belong to
};
