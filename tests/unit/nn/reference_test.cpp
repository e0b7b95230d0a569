// The ninth network's scores (the old family's last) against a plain float
// forward pass: the first layer summed row by row in floats, the heads in
// double precision.
//
// The inference sums the first layer exactly, in integers of the stored
// weight unit; the reference rounds its float sums, so the two outputs differ
// by about 1e-5 at most (a few thousandths of a centipawn). A score may then
// still differ by one centipawn where the output lies that close to a whole
// centipawn and truncation takes the two to different sides of it; nothing
// may differ by more.
#include "nn_test_util.h"
#include "search/thread_block.h"

using namespace nntest;

namespace {

// The network's score as a straightforward float forward pass gives it.
int reference_score(const Position* pos, const Network* net) {
    const int h1 = net->hidden1;
    std::vector<float> acc(static_cast<size_t>(h1));
    nn_refresh_reference(pos, net, acc.data());
    auto head = [&](int r) {
        double sum = 0;
        for (int j = 0; j < h1; ++j) sum += double(acc[j] >= 0 ? acc[j] : acc[j] * 0.0625f) * net->w2[r * h1 + j];
        return sum;
    };
    if (nn_pawn_ending(pos)) return expected_score(head(2));
    const double phase = nn_phase(pos);
    return expected_score((1 - phase) * head(1) + phase * head(0));
}

std::string strip_suffixes(std::string text) {
    while (!text.empty() && std::strchr("+#!?", text.back())) text.pop_back();
    return text;
}

// A piece move's SAN without its origin ("Nge2" as "Ne2"): the games leave
// it out where the other piece is pinned.
std::string without_origin(const std::string& san) {
    if (san.size() < 3 || !std::isupper(static_cast<unsigned char>(san[0]))) return san;
    const bool capture = san.find('x') != std::string::npos;
    return san.substr(0, 1) + (capture ? "x" : "") + san.substr(san.size() - 2);
}

// The legal move a PGN move text names; false when none or several do.
bool find_san_move(ThreadData* td, const std::string& text, Move* out) {
    const std::string want = strip_suffixes(text);
    const bool castle = want.rfind("O-O", 0) == 0;
    int found = 0;
    for (Move m : legal_moves(td)) {
        char coord[16], san[16], short_san[16], alt[16];
        move_to_san(&td->pos, m, coord, san, short_san, alt);
        const std::string form = strip_suffixes(castle ? short_san : san);
        if (form == want || (!castle && without_origin(form) == want)) {
            *out = m;
            ++found;
        }
    }
    return found == 1;
}

// The move texts of the games of a PGN file (tags, comments, variations,
// move numbers and results left out), one list per game.
std::vector<std::vector<std::string>> read_pgn_moves(const std::string& path) {
    std::vector<std::vector<std::string>> games;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return games;
    std::string token;
    int comment = 0, variation = 0;
    bool in_tag = false;
    auto flush = [&] {
        if (token.empty()) return;
        const bool number = std::isdigit(static_cast<unsigned char>(token[0])) &&
                            (token.find('.') != std::string::npos || token.find('-') != std::string::npos);
        if (token == "*" || token == "1/2-1/2") {
        } else if (!number && token[0] != '$') {
            if (games.empty()) games.emplace_back();
            games.back().push_back(token);
        }
        token.clear();
    };
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (comment) {
            if (c == '}') comment = 0;
        } else if (c == '{') {
            flush();
            comment = 1;
        } else if (c == '(') {
            flush();
            ++variation;
        } else if (c == ')') {
            if (variation) --variation;
        } else if (variation) {
        } else if (in_tag) {
            if (c == ']') in_tag = false;
        } else if (c == '[') {
            flush();
            in_tag = true;
            if (games.empty() || !games.back().empty()) games.emplace_back();
        } else if (std::isspace(c)) {
            flush();
        } else {
            token += char(c);
        }
    }
    flush();
    std::fclose(f);
    return games;
}

class NetworkReferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_engine_once();
        load_and_capture(ninth_network_path());
        active_settings.eval_variety = 0;
        td = alloc_thread_data();
        ASSERT_NE(td, nullptr);
    }
    void TearDown() override {
        free_thread_data(td);
        load_and_capture("embedded");
    }

    // The score at a ply that allows a difference update, the cache bypassed.
    int evaluate_at(int ply) {
        td->ply = int16_t(ply);
        td->eval_cache[(td->pos.key & 0x7FFE) + td->pos.side_to_move].key = 0;
        return nn_evaluate(td);
    }

    // Compares the current position; counts scores one centipawn apart.
    void compare(int ply, const std::string& where) {
        const int score = evaluate_at(ply);
        const int reference = reference_score(&td->pos, current_network);
        ASSERT_LE(std::abs(score - reference), 1) << where << " score " << score << " reference " << reference;
        ++positions;
        off_by_one += score != reference;
    }

    ThreadData* td = nullptr;
    int positions = 0;
    int off_by_one = 0;
};

// Positions of every kind the heads and the feature encoding tell apart,
// each scored from scratch and again by difference from its predecessor.
TEST_F(NetworkReferenceTest, FixturePositionsMatchTheFloatForwardPass) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9",
        "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/2KR1B1R b - - 4 9",   // kings on opposite wings
        "2r2rk1/1b2qppp/p3pn2/1p6/3P4/P1NB1N2/1P3PPP/R2Q1RK1 w - - 0 16",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 b - - 0 10",
        "8/5pk1/6p1/3R4/p6P/r5P1/5PK1/8 w - - 0 45",                        // rook ending
        "8/8/4kp2/8/2K2P2/8/6P1/8 b - - 0 60",                              // kings and pawns: head 2
        "6k1/5ppp/8/8/8/8/5PPP/3Q2K1 w - - 0 40",
        "4k3/8/8/8/8/8/8/4K2R w K - 0 1",
        "1k6/8/8/8/8/8/8/6KQ b - - 0 1",
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const char* fen : fens) {
            ASSERT_EQ(set_position(&td->pos, fen), 0) << fen;
            compare(pass == 0 ? 1 : 2, fen);
        }
}

// Thousands of positions from real games, evaluated along each game the way
// a search meets them: mostly by difference against the last position of
// the same side to move, every tenth from scratch.
TEST_F(NetworkReferenceTest, GamePositionsMatchTheFloatForwardPass) {
    const std::string path = std::string(ORLO_DATA_DIR) + "/pgn/engine-games-8s-a.pgn";
    const std::vector<std::vector<std::string>> games = read_pgn_moves(path);
    if (games.empty()) GTEST_SKIP() << "shared data absent: " << path;
    int unread_games = 0;
    for (size_t g = 0; g < games.size(); ++g) {
        ASSERT_EQ(set_position(&td->pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 0);
        for (size_t i = 0; i < games[g].size(); ++i) {
            Move m;
            if (!find_san_move(td, games[g][i], &m)) {
                ++unread_games;
                break;
            }
            make_move(&td->pos, m);
            compare(i % 10 == 0 ? 1 : 2, "game " + std::to_string(g + 1) + " move " + games[g][i]);
        }
    }
    EXPECT_LE(unread_games, int(games.size()) / 20);
    EXPECT_GT(positions, 5000);
    // Rounding can only rarely carry a score across a whole centipawn.
    EXPECT_LT(off_by_one, positions / 100) << off_by_one << " of " << positions;
}

}  // namespace
