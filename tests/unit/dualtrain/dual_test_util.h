// Helpers of the two-perspective trainer's tests: records written straight
// from FEN (so that the feature code is checked against the board, not
// against the engine's own reading of it), games of random legal moves
// played by the engine, data directories, and a double-precision forward
// pass of the float model written out here for comparison.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board/moves.h"
#include "board/thread_data.h"
#include "dual_features.h"
#include "dual_model.h"
#include "search/thread_block.h"
#include "train_record.h"

namespace dualtest {

// A record of a FEN's board, side to move, castling and counters (the
// fullmove number read as the ply: 2 * (n - 1), + 1 with black to move).
inline TrainRecord record_of(const std::string& fen, int score = 0, int result = RESULT_DRAW) {
    TrainRecord r;
    std::memset(&r, 0, sizeof r);
    uint8_t board[64] = {};
    int sq = 56;
    size_t at = 0;
    for (; at < fen.size() && fen[at] != ' '; ++at) {
        const char c = fen[at];
        if (c == '/') sq -= 16;
        else if (std::isdigit(static_cast<unsigned char>(c))) sq += c - '0';
        else {
            const char* letters = "PNBRQK";
            const char* p = std::strchr(letters, std::toupper(c));
            board[sq++] = uint8_t((p - letters + 1) + (std::islower(c) ? 8 : 0));
        }
    }
    char side = 'w', castle[8] = "-";
    int rule50 = 0, move = 1;
    std::sscanf(fen.c_str() + at, " %c %7s %*s %d %d", &side, castle, &rule50, &move);
    int i = 0;
    for (int s = 0; s < 64; ++s)
        if (board[s]) {
            r.occupancy |= uint64_t(1) << s;
            r.pieces[i >> 1] |= uint8_t(board[s] << (4 * (i & 1)));
            ++i;
        }
    r.side_to_move = side == 'b' ? 1 : 0;
    for (const char* c = castle; *c; ++c)
        r.castling |= *c == 'K' ? 1 : *c == 'Q' ? 2 : *c == 'k' ? 4 : *c == 'q' ? 8 : 0;
    r.rule50 = uint8_t(rule50);
    r.game_ply = uint16_t(2 * (move - 1) + r.side_to_move);
    r.score = int16_t(score);
    r.result = uint8_t(result);
    return r;
}

// Where the piece on square sq stands in the record's lists.
inline int list_slot(const TrainRecord& r, int sq) {
    return __builtin_popcountll(r.occupancy & ((uint64_t(1) << sq) - 1));
}

inline void init_engine_once() {
    static bool done = false;
    if (!done) init_board_tables();
    done = true;
}

// Plays random legal games with the engine's move generator and keeps the
// records of the quiet positions as the generator does (no check, a move
// that is no capture), each game with its result.
struct GamePlayer {
    ThreadData* td = nullptr;
    std::mt19937_64 rng;
    explicit GamePlayer(uint64_t seed) : rng(seed) {
        init_engine_once();
        td = alloc_thread_data();
    }
    ~GamePlayer() {
        for (ThreadData*& t : thread_data)
            if (t == td) t = nullptr;
        free_thread_data(td);
    }
    std::vector<Move> legal() {
        td->ply = 1;
        td->stack[1].list_start = td->move_buffer;
        MoveEntry* end = gen_all(&td->pos);
        std::vector<Move> moves;
        for (MoveEntry* e = td->move_buffer; e < end; ++e)
            if (e->move != END_OF_LIST && is_legal(&td->pos, td->pos.side_to_move, e->move)) moves.push_back(e->move);
        return moves;
    }
    // One game of up to max_plies plies from fen; records of about every
    // other position, scores from a made-up material count.
    std::vector<TrainRecord> game(const char* fen, int max_plies) {
        set_position(&td->pos, fen);
        std::vector<TrainRecord> out;
        for (int ply = 0; ply < max_plies; ++ply) {
            const std::vector<Move> moves = legal();
            if (moves.empty()) break;
            const Move m = moves[rng() % moves.size()];
            const bool capture = td->pos.board[move_to(m)] != EMPTY;
            if (!capture && rng() % 3 != 0) out.push_back(record_from_position(&td->pos, int(rng() % 200) - 100, ply));
            make_move(&td->pos, m);
        }
        const uint8_t white_result = uint8_t(rng() % 3);
        for (TrainRecord& r : out) r.result = r.side_to_move == 0 ? white_result : flip_result(white_result);
        return out;
    }
};

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A fresh directory of data files, removed at the end.
struct DataDir {
    std::string path;
    DataDir() {
        char tmpl[] = "/tmp/orlo_dual_XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~DataDir() {
        if (path != "/tmp") (void)std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string worker(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "worker_%02d.bin", n);
        return file(name);
    }
    void append(int n, const std::vector<TrainRecord>& records) const {
        const int fd = open(worker(n).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(append_records(fd, records.data(), records.size()));
        close(fd);
    }
};

inline KingBuckets buckets(const char* text) {
    KingBuckets kb;
    std::string error;
    EXPECT_TRUE(parse_king_buckets(text, &kb, &error)) << error;
    return kb;
}

// The float model's output in double precision, from the definition.
inline double output_double(const DualModel& m, const DualFeatures& f) {
    const int h = m.shape.hidden;
    double y = m.out_bias[size_t(f.bucket)];
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < h; ++i) {
            double a = m.bias[size_t(i)];
            for (int k = 0; k < f.count; ++k) a += m.w[size_t(f.index[p][k]) * size_t(h) + size_t(i)];
            const double c = std::min(1.0, std::max(0.0, a));
            y += c * c * m.out[size_t(f.bucket) * 2 * size_t(h) + size_t(p) * size_t(h) + size_t(i)];
        }
    return y;
}

}  // namespace dualtest
