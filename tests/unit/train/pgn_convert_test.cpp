// The PGN converter: fastchess games into training records, keeping the
// positions the data generator keeps.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/thread_data.h"
#include "fastchess_pgn.h"
#include "search/thread_block.h"
#include "train_record.h"
#include "unit/nn/nn_test_util.h"

namespace {

// The converter replays games on the engine's game position.
void set_up_board() {
    // The allocation happens just when game_thread is still null, so a second test in the same
    // process reuses the block. The index is written on every call, which makes repeated calls
    // harmless.
    nntest::init_engine_once();
    if (game_thread == nullptr) game_thread = alloc_thread_data();
    game_thread->thread_index = GAME_THREAD_INDEX;
}

// The reader works on the local string stream, so the stream is declared first and outlives it.
// One PgnGame is filled again and again, and push_back copies it before the next call overwrites
// it.
std::vector<PgnGame> read_games(const std::string& text) {
    std::istringstream in(text);
    PgnReader reader(in);
    std::vector<PgnGame> games;
    PgnGame g;
    while (reader.next(&g)) games.push_back(g);
    return games;
}

// The record's board, side, castling and en-passant fields.
std::string position_of(const TrainRecord& r) {
    // A record that cannot be written as a FEN gives the empty string. That matches none of the
    // expected positions, so the comparison fails and names the record.
    char fen[128];
    if (!record_to_fen(r, fen)) return "";
    std::string text = fen;
    size_t at = 0;
    // Each round moves to the next space, so after four rounds the index stands on the space
    // behind the en-passant field. "4k3/8/8/8/8/8/4P3/R3K3 w Q - 0 1" is cut to
    // "4k3/8/8/8/8/8/4P3/R3K3 w Q -". With fewer spaces the index becomes npos, the loop stops and
    // substr keeps the whole text.
    for (int field = 0; field < 4 && at != std::string::npos; field++) at = text.find(' ', at + 1);
    return text.substr(0, at);
}

// Scores are written in pawns and read as centipawns with their sign, so "-1.07/9" gives -107. A
// number without a slash and depth behind it does not count as a score, and a mate is a kind of
// its own, not a large number.
TEST(PgnConvert, CommentScores) {
    struct Case {
        const char* comment;
        CommentKind kind;
        int centipawns;
    } cases[] = {
        {"+0.35/12 0.211s", COMMENT_SCORE, 35},
        {"-1.07/9 0.1s", COMMENT_SCORE, -107},
        {"0.00/13 0.107s", COMMENT_SCORE, 0},
        {"+M5/20 0.100s", COMMENT_MATE, 0},
        {"-M3/7 0.01s", COMMENT_MATE, 0},
        {"book", COMMENT_NO_SCORE, 0},
        {"", COMMENT_NO_SCORE, 0},
        {"+0.35 no depth", COMMENT_NO_SCORE, 0},
        {"White wins by adjudication", COMMENT_NO_SCORE, 0},
    };
    for (const Case& c : cases) {
        const CommentScore s = read_comment_score(c.comment);
        EXPECT_EQ(s.kind, c.kind) << c.comment;
        // The zeros in the mate and no-score rows are only fillers; the value is compared for real
        // scores alone.
        if (c.kind == COMMENT_SCORE) {
            EXPECT_EQ(s.centipawns, c.centipawns) << c.comment;
        }
    }
}

TEST(PgnConvert, ReadsTagsMovesCommentsAndResults) {
    std::ifstream in(std::string(ORLO_FIXTURE_DIR) + "/fastchess_games.pgn");
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<PgnGame> games = read_games(text.str());
    // The fatal check on the count guards the indexing below: a missing fixture leaves the text
    // empty and the test stops here.
    ASSERT_EQ(games.size(), 4u);
    EXPECT_EQ(games[0].white_result, RESULT_WIN);
    EXPECT_EQ(games[1].white_result, RESULT_DRAW);
    EXPECT_EQ(games[2].white_result, RESULT_LOSS);
    // A game without a result is still read and returned, marked with -1. The conversion test
    // expects no records from it.
    EXPECT_EQ(games[3].white_result, -1);
    ASSERT_EQ(games[0].moves.size(), 11u);
    EXPECT_EQ(games[0].moves[0].san, "e4");
    EXPECT_EQ(games[0].moves[0].comment, "book");
    EXPECT_EQ(games[0].moves[2].san, "Nf3");
    EXPECT_EQ(games[0].moves[2].comment, "+0.35/12 0.211s");
    EXPECT_EQ(games[1].fen, "4k3/8/8/8/8/8/4P3/R3K3 w Q - 0 1");
    // Variations and annotations are no moves; a result ends the move text.
    const std::vector<PgnGame> side_lines = read_games("[Result \"1-0\"]\n1. e4! {+0.1/5 0.1s} (1. d4 d5) e5?! $2 1-0\n");
    // The bracketed line stands between the two moves, so counting its d4 and d5 would give four.
    // The suffixes "!" and "?!" are dropped from the stored move, and the comment stays with e4.
    ASSERT_EQ(side_lines.size(), 1u);
    ASSERT_EQ(side_lines[0].moves.size(), 2u);
    EXPECT_EQ(side_lines[0].moves[0].san, "e4");
    EXPECT_EQ(side_lines[0].moves[0].comment, "+0.1/5 0.1s");
    EXPECT_EQ(side_lines[0].moves[1].san, "e5");
}

// Book moves, captures, promotions, positions in check, mate and tablebase
// scores and games without a result give no record; scores are the mover's,
// clamped; the result is seen from the side to move.
TEST(PgnConvert, KeepsTheDataGeneratorsPositions) {
    set_up_board();
    std::ifstream in(std::string(ORLO_FIXTURE_DIR) + "/fastchess_games.pgn");
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<PgnGame> games = read_games(text.str());
    ASSERT_EQ(games.size(), 4u);
    struct Expected {
        const char* fen;
        int score, result, game_ply;
    };
    // One list per game of the fixture, in file order. Plies count from the game's own starting
    // position, and the gaps are the positions left out: in the second game ply 1 is absent
    // because the rook on a8 checks the king on e8. A white win reads as RESULT_LOSS in the rows
    // with Black to move, and 3000 is the clamp in both directions.
    const std::vector<std::vector<Expected>> expected = {
        {
            {"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", 35, RESULT_WIN, 2},
            {"rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -", -20, RESULT_LOSS, 3},
            {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -", 40, RESULT_WIN, 4},
            {"r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq -", -10, RESULT_LOSS, 5},
            {"r1bqkbnr/1pp2ppp/p1p5/4p3/4P3/5N2/PPPP1PPP/RNBQK2R w KQkq -", 30, RESULT_WIN, 8},
            {"r1bqkbnr/1pp2ppp/p1p5/4p3/4P3/5N2/PPPP1PPP/RNBQ1RK1 b kq -", 0, RESULT_LOSS, 9},
        },
        {
            {"4k3/8/8/8/8/8/4P3/R3K3 w Q -", 500, RESULT_DRAW, 0},
            {"R7/3k4/8/8/8/8/4P3/4K3 w - -", 3000, RESULT_DRAW, 2},
            {"R7/3k4/8/8/4P3/8/8/4K3 b - -", -3000, RESULT_DRAW, 3},
        },
        {
            {"Q7/4k3/8/8/8/8/8/4K3 b - -", -910, RESULT_WIN, 1},
        },
        {},
    };
    for (size_t g = 0; g < games.size(); g++) {
        SCOPED_TRACE("game " + std::to_string(g + 1));
        // A fresh vector per game lets its size be compared with the count that the conversion
        // reports.
        std::vector<TrainRecord> records;
        const GameConversion c = convert_game(games[g], &records);
        EXPECT_TRUE(c.complete);
        ASSERT_EQ(records.size(), expected[g].size());
        EXPECT_EQ(c.records, int(records.size()));
        for (size_t i = 0; i < records.size(); i++) {
            const Expected& e = expected[g][i];
            EXPECT_EQ(position_of(records[i]), e.fen) << i;
            EXPECT_EQ(records[i].score, e.score) << e.fen;
            EXPECT_EQ(records[i].result, e.result) << e.fen;
            EXPECT_EQ(records[i].game_ply, e.game_ply) << e.fen;
        }
    }
}

// A move that cannot be read ends the game's conversion; what came before it
// is kept, and the next game is read as usual.
TEST(PgnConvert, UnreadableMoveKeepsTheRecordsBeforeIt) {
    set_up_board();
    const std::vector<PgnGame> games = read_games(
        "[Result \"1-0\"]\n1. e4 {+0.30/10 0.1s} e5 {-0.20/10 0.1s} 2. Ke3 {+0.10/10 0.1s} Nc6 {-0.1/9 0.1s} 1-0\n"
        "[Result \"0-1\"]\n[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n1. e4 {+0.30/10 0.1s} 0-1\n"
        "[Result \"1/2-1/2\"]\n1. d4 {+0.30/10 0.1s} 1/2-1/2\n");
    ASSERT_EQ(games.size(), 3u);
    std::vector<TrainRecord> records;
    // The king cannot go from e1 to e3, so only the positions before e4 and before e5 give
    // records. Nc6 has a usable score but comes after the break and adds nothing.
    const GameConversion broken = convert_game(games[0], &records);
    EXPECT_FALSE(broken.complete);
    EXPECT_EQ(broken.records, 2);
    // This board has no kings, so the game fails before its first move, even though that move
    // carries a valid score.
    const GameConversion no_kings = convert_game(games[1], &records);
    EXPECT_FALSE(no_kings.complete);
    EXPECT_EQ(no_kings.records, 0);
    const GameConversion fine = convert_game(games[2], &records);
    EXPECT_TRUE(fine.complete);
    EXPECT_EQ(fine.records, 1);
    // The three calls share one vector and append to it, while each returned count covers its own
    // call: 2 + 0 + 1 = 3.
    EXPECT_EQ(records.size(), 3u);
}

}  // namespace
