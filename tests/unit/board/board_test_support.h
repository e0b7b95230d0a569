// Shared set-up of the board tests: tables, keys and a game block whose
// position the move reader works on.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/moves.h"
#include "board/thread_data.h"
#include "base/search_control.h"
#include "search/thread_block.h"

inline void init_board_once() {
    static bool done = false;
    if (done) return;
    done = true;
    init_board_tables();
    init_zobrist();
}

inline int sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

inline Move mv(const char* from, const char* to, uint16_t flags = 0) {
    return make_move_word(sq(from), sq(to), flags);
}

inline std::string fen_of(const Position* pos, int with_counters = 0) {
    char out[128];
    position_to_fen(pos, out, with_counters);
    return out;
}

// Every legal move of the side to move, in generation order.
inline std::vector<Move> legal_moves(Position* pos) {
    ThreadData* td = pos->thread;
    MoveEntry* end = gen_all(pos);
    std::vector<Move> moves;
    for (MoveEntry* m = td->stack[td->ply].list_start; m < end; m++)
        if (is_legal(pos, pos->side_to_move, m->move)) moves.push_back(m->move);
    return moves;
}

inline std::vector<MoveEntry> pseudo_moves(Position* pos) {
    ThreadData* td = pos->thread;
    MoveEntry* end = gen_all(pos);
    return std::vector<MoveEntry>(td->stack[td->ply].list_start, end);
}

// A fixture owning the game block (game_thread) with the console settings.
class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_board_once();
        saved_game_thread_ = game_thread;
        td_ = alloc_thread_data();
        ASSERT_NE(td_, nullptr);
        game_thread = td_;
        search_control.chess960 = 0;
        search_control.uci_mode = 1;
    }
    void TearDown() override {
        game_thread = saved_game_thread_;
        free_thread_data(td_);
        search_control.chess960 = 0;
        search_control.uci_mode = 1;
    }
    Position* set(const char* fen) {
        set_position(&td_->pos, fen);
        return &td_->pos;
    }
    Position* pos() { return &td_->pos; }

    ThreadData* td_ = nullptr;
    ThreadData* saved_game_thread_ = nullptr;
};

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
constexpr const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
