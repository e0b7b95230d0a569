#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "board/moves.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "driver/settings.h"
#include "search/thread_block.h"
#include "tablebase/syzygy.h"

namespace {

const std::string TABLE_DIR = std::string(ORLO_DATA_DIR) + "/syzygy";

bool tables_present() {
    struct stat st;
    return stat((TABLE_DIR + "/KQvK.rtbw").c_str(), &st) == 0;
}

// Runs the initialisation and returns what it printed.
std::string init_tables(const std::string& paths) {
    testing::internal::CaptureStdout();
    syzygy_init(paths.c_str());
    return testing::internal::GetCapturedStdout();
}

class SyzygyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_board_tables();
        init_zobrist();
        if (game_thread == nullptr) game_thread = alloc_thread_data();
    }

    void SetUp() override {
        ASSERT_NE(game_thread, nullptr);
        if (!tables_present()) GTEST_SKIP() << "shared Syzygy tables absent under " << TABLE_DIR;
        set_default_settings(&active_settings);
        pos = &game_thread->pos;
        init_tables(TABLE_DIR);
    }

    // The FEN reader leaves the fifty-move counter alone, so it is set here.
    const Position* at(const char* fen, int rule50 = 0) {
        set_position(pos, fen);
        pos->rule50 = uint8_t(rule50);
        return pos;
    }

    // Legal moves of the position as generated.
    bool generated_and_legal(Move m) {
        MoveEntry* end = gen_all(pos);
        for (MoveEntry* e = pos->thread->stack[pos->thread->ply].list_start; e < end; e++)
            if (e->move == m) return is_legal(pos, pos->side_to_move, m) != 0;
        return false;
    }

    Position* pos = nullptr;
};

TEST_F(SyzygyTest, InitCountsWdlTablesAndFreesOnRepeat) {
    EXPECT_EQ(init_tables(TABLE_DIR), "info string found 35 tablebases\n");
    EXPECT_EQ(syzygy_max_pieces(), 4);
    // ';' separates directories; a missing one only lowers nothing.
    EXPECT_EQ(init_tables("/no/such/dir;" + TABLE_DIR), "info string found 35 tablebases\n");
    EXPECT_EQ(init_tables("/no/such/dir"), "info string found 0 tablebases\n");
    EXPECT_EQ(syzygy_max_pieces(), 0);
    EXPECT_EQ(syzygy_probe_wdl(at("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), 10), WDL_NONE);
    EXPECT_EQ(init_tables(TABLE_DIR), "info string found 35 tablebases\n");
    EXPECT_EQ(syzygy_probe_wdl(at("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), 10), WDL_WIN);
}

TEST_F(SyzygyTest, EmptyPathMeansNoTables) {
    for (const char* none : {"", "<empty>"}) {
        init_tables(TABLE_DIR);
        EXPECT_EQ(init_tables(none), "") << "'" << none << "'";
        EXPECT_EQ(syzygy_max_pieces(), 0);
        Move m = 0x1234;
        EXPECT_EQ(syzygy_probe_wdl(at("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), 10), WDL_NONE);
        EXPECT_EQ(syzygy_probe_root(at("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), &m), WDL_NONE);
        EXPECT_EQ(m, NULL_MOVE);
    }
    // Tables come back with the next real path.
    EXPECT_EQ(init_tables(TABLE_DIR), "info string found 35 tablebases\n");
    EXPECT_EQ(syzygy_probe_wdl(at("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), 10), WDL_WIN);
}

struct WdlCase {
    const char* fen;
    int depth;
    int expected;
    const char* what;
};

TEST_F(SyzygyTest, WdlProbeResultsAndGuards) {
    const WdlCase cases[] = {
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 1, WDL_WIN, "KQvK, queen side to move"},
        {"4k3/8/8/8/8/8/8/3QK3 b - - 0 1", 1, WDL_LOSS, "KQvK, lone king to move"},
        {"4k3/8/8/8/8/8/8/3NK3 w - - 0 1", 1, WDL_DRAW, "KNvK"},
                {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 0, WDL_WIN, "depth 0 is at the minimum"},
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", 5, WDL_NONE, "castling rights are never probed"},
        {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", 5, WDL_NONE, "black castling rights too"},
        {"4k3/8/8/8/8/8/8/1NRQK3 b - - 0 1", 5, WDL_NONE, "5 pieces, beyond the tables"},
        {"4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1", 99, WDL_NONE, "many pieces"},
    };
    for (const WdlCase& c : cases) EXPECT_EQ(syzygy_probe_wdl(at(c.fen), c.depth), c.expected) << c.what;
    // The search probe ignores the fifty-move counter.
    EXPECT_EQ(syzygy_probe_wdl(at("7k/8/8/8/8/8/8/KBN5 w - - 0 1", 60), 1), WDL_WIN);

    active_settings.syzygy_probe_depth = 3;
    EXPECT_EQ(syzygy_probe_wdl(at("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), 2), WDL_NONE);
    EXPECT_EQ(syzygy_probe_wdl(at("4k3/8/8/8/8/8/8/3QK3 w - - 0 1"), 3), WDL_WIN);
}

TEST_F(SyzygyTest, RootProbeGivesWinningMove) {
    const char* fens[] = {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "7k/8/8/8/8/8/8/KBN5 w - - 0 1",
                          "8/8/8/8/8/1k6/7r/K7 b - - 0 1"};
    for (const char* fen : fens) {
        Move m = NULL_MOVE;
        ASSERT_EQ(syzygy_probe_root(at(fen), &m), WDL_WIN) << fen;
        ASSERT_TRUE(generated_and_legal(m)) << fen << " move " << m;
        // After the move the opponent is lost.
        make_move(pos, m);
        EXPECT_EQ(syzygy_probe_wdl(pos, 1), WDL_LOSS) << fen;
        unmake_move(pos);
    }
}

TEST_F(SyzygyTest, RootProbeConvertsPromotion) {
    Move m = NULL_MOVE;
    // The tables' choice here is e8=Q (the fathom tool shows the same).
    ASSERT_EQ(syzygy_probe_root(at("8/4P3/8/8/8/8/k7/7K w - - 0 1"), &m), WDL_WIN);
    EXPECT_EQ(m, make_move_word(52, 60, PROMO_QUEEN));
}

TEST_F(SyzygyTest, RootProbeCountsTheFiftyMoveRule) {
    struct {
        const char* fen;
        int rule50;
        int expected;
    } cases[] = {
        {"7k/8/8/8/8/8/8/KBN5 w - - 0 1", 0, WDL_WIN},
        {"7k/8/8/8/8/8/8/KBN5 w - - 0 1", 60, WDL_CURSED_WIN},  // 56 plies to zeroing, 60 used
        {"7k/8/8/8/8/8/8/KBN5 b - - 0 1", 0, WDL_LOSS},
        {"7k/8/8/8/8/8/8/KBN5 b - - 0 1", 60, WDL_BLESSED_LOSS},
    };
    for (const auto& c : cases) {
        Move m = NULL_MOVE;
        EXPECT_EQ(syzygy_probe_root(at(c.fen, c.rule50), &m), c.expected) << c.fen << " " << c.rule50;
        EXPECT_TRUE(generated_and_legal(m)) << c.fen;
    }
}

TEST_F(SyzygyTest, RootProbeRefusesWhatItCannotRank) {
    struct {
        const char* fen;
        const char* what;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "castling rights"},
        {"4k3/8/8/8/8/8/8/1NRQK3 w - - 0 1", "5 pieces"},
        {"4k3/4Q3/4K3/8/8/8/8/8 b - - 0 1", "checkmate"},
        {"k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", "stalemate"},
    };
    for (const auto& c : cases) {
        Move m = 0x1234;
        EXPECT_EQ(syzygy_probe_root(at(c.fen), &m), WDL_NONE) << c.what;
        EXPECT_EQ(m, NULL_MOVE) << c.what;
    }
}

}  // namespace
