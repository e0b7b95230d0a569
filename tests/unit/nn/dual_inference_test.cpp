// Inference of the dual-view family: the per-ply accumulators, updated by
// difference from a parent, grandparent, sibling or the cached bucket
// accumulator, must equal the plain forward pass exactly through searches'
// worth of moves made and taken back, with the vector kernels and with the
// plain loops; the features, buckets and output follow the file format's
// rules to the integer.
#include <fstream>
#include <sstream>

#include "board/chess960_setup.h"
#include "eval/hce.h"
#include "dual_test_util.h"
#include "search/thread_block.h"

using namespace nntest;

namespace {

struct GameLine {
    std::string fen;
    bool chess960 = false;
    std::vector<std::string> moves;
};

// Games of a PGN file: tags FEN and Variant, the moves of the main line
// (comments, variations, numbers, annotations and results dropped).
std::vector<GameLine> read_pgn(const std::string& path) {
    std::ifstream in(path);
    std::vector<GameLine> games;
    std::string line;
    GameLine game;
    bool in_moves = false;
    int comment = 0, variation = 0;
    auto finish = [&] {
        if (!game.moves.empty()) games.push_back(game);
        game = GameLine{};
        in_moves = false;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (comment == 0 && variation == 0 && !line.empty() && line[0] == '[') {
            if (in_moves) finish();
            const size_t q1 = line.find('"'), q2 = line.rfind('"');
            const std::string value = q1 != std::string::npos && q2 > q1 ? line.substr(q1 + 1, q2 - q1 - 1) : "";
            if (line.compare(0, 5, "[FEN ") == 0) game.fen = value;
            if (line.compare(0, 9, "[Variant ") == 0) game.chess960 = value.find("960") != std::string::npos ||
                                                                      value.find("andom") != std::string::npos;
            continue;
        }
        std::string word;
        auto end_word = [&] {
            // A move number may stand alone ("12.", "12...") or before its move ("12.Nf3").
            if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])) && word.find('.') != std::string::npos)
                word = word.substr(word.rfind('.') + 1);
            if (word.empty()) return;
            const bool number = word == "1-0" || word == "0-1" || word == "1/2-1/2";
            while (!word.empty() && std::strchr("+#!?", word.back())) word.pop_back();
            if (!number && !word.empty() && word != "*" && word[0] != '$') game.moves.push_back(word);
            word.clear();
            in_moves = true;
        };
        for (char c : line + " ") {
            if (comment) {
                if (c == '}') comment = 0;
            } else if (c == '{') {
                end_word();
                comment = 1;
            } else if (c == '(') {
                end_word();
                ++variation;
            } else if (c == ')') {
                if (variation) --variation;
            } else if (variation) {
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                end_word();
            } else {
                word += c;
            }
        }
    }
    finish();
    return games;
}

// A network of the family with seeded weights; the scale keeps most scores
// inside the network's cap so that the comparison sees them.
struct NetCase {
    const char* name;
    int buckets, hidden, outputs, qa, qb, scale, reach;
};

constexpr NetCase NET_CASES[] = {
    {"a bucket per king square, 96 neurons, 8 output buckets", 32, 96, 8, 255, 64, 100, 60},
    {"4 buckets, saturated activations, 3 output buckets", 4, 32, 3, 181, 100, 40, 992},
    {"QA 32767: the 32-bit sums widened after every multiply-add", 2, 64, 1, 32767, 1, 4000, 992},
};

struct WalkCounts {
    long checked = 0, capped = 0, castlings = 0, en_passants = 0, promotions = 0, captures = 0, null_moves = 0,
         king_moves = 0, small = 0, chess960_castlings = 0;
};

class DualWalk {
public:
    DualWalk(ThreadData* td, uint32_t seed, int width) : td_(td), rng_(seed), width_(width) {}

    // The current position: evaluated (mostly with its cache entry emptied,
    // so that it is computed) and compared with the plain forward pass.
    bool check() {
        const bool compute = rng_() % 8 != 0;
        if (compute) td_->eval_cache[(td_->pos.key & 0x7FFE) + td_->pos.side_to_move].key = 0;
        const int got = nn_evaluate(td_);
        const DualReference ref = dual_reference(current_dual_network, &td_->pos);
        ++counts.checked;
        counts.capped += ref.score != dual_capped(ref.score);
        counts.small += ref.score > -10 && ref.score < 10;
        char fen[128];
        position_to_fen(&td_->pos, fen, 0);
        EXPECT_EQ(got, dual_capped(ref.score)) << fen << " ply " << td_->ply;
        if (got != dual_capped(ref.score)) return false;
        if (!compute) return true;
        for (int side = 0; side < 2; ++side) {
            const int16_t* acc = nn_dual_accumulator(&td_->nn, td_->ply, side);
            for (int i = 0; i < current_dual_network->header.hidden; ++i)
                if (acc[i] != ref.acc[side][size_t(i)]) {
                    ADD_FAILURE() << fen << " ply " << td_->ply << " view " << side << " neuron " << i << ": " << acc[i]
                                  << " != " << ref.acc[side][size_t(i)];
                    return false;
                }
        }
        return true;
    }

    // A small search tree below the current position: every castling, en
    // passant and promotion, a few other moves, a null move now and then;
    // about one node in three is left unevaluated, as a search leaves nodes
    // cut off before their evaluation.
    bool explore(int depth) {
        const std::vector<Move> moves = legal_moves(td_);
        std::vector<Move> picked;
        for (Move m : moves)
            if (special(m)) picked.push_back(m);
        for (int i = 0; i < width_ && !moves.empty(); ++i) picked.push_back(moves[rng_() % moves.size()]);
        for (Move m : picked) {
            note(m);
            make_move(&td_->pos, m);
            bool ok = rng_() % 3 == 0 || check();
            if (ok && depth > 1) ok = explore(depth - 1);
            unmake_move(&td_->pos);
            if (!ok) return false;
        }
        const int s = td_->pos.side_to_move;
        if (depth > 1 && rng_() % 3 == 0 && !square_attacked(&td_->pos, td_->pos.king_sq[s], s ^ 1)) {
            ++counts.null_moves;
            make_null(td_);
            bool ok = check();
            if (ok) ok = explore(depth - 1);
            unmake_null(td_);
            if (!ok) return false;
        }
        return true;
    }

    WalkCounts counts;

private:
    bool special(Move m) const {
        const int piece = td_->pos.board[move_from(m)];
        if (piece_type(piece) == KING && (m & MOVE_FLAGS)) return true;
        if (piece_type(piece) == PAWN && (move_to(m) == td_->pos.ep_square || (m & MOVE_FLAGS))) return true;
        return false;
    }
    void note(Move m) {
        const int piece = td_->pos.board[move_from(m)];
        const bool castle = piece_type(piece) == KING && (m & MOVE_FLAGS);
        counts.castlings += castle;
        counts.chess960_castlings += castle && square_file(move_from(m)) != 4;
        counts.king_moves += piece_type(piece) == KING && !castle;
        counts.en_passants += piece_type(piece) == PAWN && move_to(m) == td_->pos.ep_square;
        counts.promotions += piece_type(piece) == PAWN && (m & MOVE_FLAGS) != 0;
        counts.captures += !castle && td_->pos.board[move_to(m)] != EMPTY;
    }

    ThreadData* td_;
    std::mt19937 rng_;
    int width_;
};

class DualInferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_engine_once();
        active_settings.eval_variety = 0;
        search_control.use_nn_eval = 1;
        search_control.target_time = 100000.0f;
        td = alloc_thread_data();
        ASSERT_NE(td, nullptr);
        saved_game_thread = game_thread;
        game_thread = td;   // the move reader reads the game position
    }
    void TearDown() override {
        for (ThreadData*& t : thread_data)
            if (t == td) t = nullptr;
        game_thread = saved_game_thread;
        search_control.chess960 = 0;
        free_thread_data(td);
        load_and_capture("embedded");
    }

    void install_case(const NetCase& c, uint32_t seed) {
        DualHeader h = dual_default_header(c.buckets, c.hidden, c.outputs);
        h.qa = c.qa;
        h.qb = c.qb;
        h.scale = c.scale;
        DualNetwork net;
        ASSERT_TRUE(dual_create_random(&net, h, seed, c.reach));
        install_dual(net, dir);
        dual_free(&net);
    }

    // Plays the game line, exploring a tree below every position; false at
    // the first mismatch.
    bool walk_game(DualWalk& walk, const GameLine& game, int depth) {
        search_control.chess960 = game.chess960 ? 1 : 0;
        set_position(&td->pos, game.fen.empty() ? START_FEN : game.fen.c_str());
        td->ply = 1;
        if (!walk.check()) return false;
        for (const std::string& text : game.moves) {
            if (!walk.explore(depth)) return false;
            Move m;
            if (parse_move(text.c_str(), &m) != 1) {
                char fen[128];
                position_to_fen(&td->pos, fen, 0);
                ADD_FAILURE() << "unreadable move " << text << " in " << fen;
                return false;
            }
            make_move(&td->pos, m);
            td->ply = 1;
            if (td->game_ply > MAX_GAME_PLY - 2 * MAX_PLY) break;
            if (!walk.check()) return false;
        }
        return true;
    }

    // Random games from each start position of the file, a tree below each position.
    bool walk_positions(DualWalk& walk, const std::vector<std::string>& fens, int plies, int depth,
                        std::mt19937& rng) {
        for (const std::string& fen : fens) {
            set_position(&td->pos, fen.c_str());
            td->ply = 1;
            if (!walk.check()) return false;
            for (int i = 0; i < plies; ++i) {
                if (!walk.explore(depth)) return false;
                const std::vector<Move> moves = legal_moves(td);
                if (moves.empty()) break;
                make_move(&td->pos, moves[rng() % moves.size()]);
                td->ply = 1;
                if (!walk.check()) return false;
            }
        }
        return true;
    }

    std::vector<std::string> fixture_fens() {
        std::vector<std::string> fens;
        std::ifstream in(std::string(ORLO_FIXTURE_DIR) + "/dual_walk.epd");
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) fens.push_back(line);
        // Chess960 set-ups with both kinds of castling still to come.
        for (int number : {0, 105, 333, 518, 959}) {
            char fen[96];
            chess960_fen(number, fen);
            fens.push_back(fen);
        }
        return fens;
    }

    ThreadData* td = nullptr;
    ThreadData* saved_game_thread = nullptr;
    TempDir dir;
};

// The fixtures in tests/: a real game, an underpromotion, positions with
// castling of both kinds (Chess960 too), en passant, promotions by capture,
// kings crossing between the d- and e-files (the mirror) and between buckets.
TEST_F(DualInferenceTest, IncrementalEqualsPlainForwardPassOverFixtures) {
    const std::vector<GameLine> games = read_pgn(std::string(ORLO_FIXTURE_DIR) + "/dual_games.pgn");
    ASSERT_EQ(games.size(), 2u);
    const std::vector<std::string> fens = fixture_fens();
    ASSERT_GE(fens.size(), 10u);
    for (const NetCase& c : NET_CASES)
        for (DualKernels kernels : {DUAL_KERNELS_VECTOR, DUAL_KERNELS_PLAIN}) {
            SCOPED_TRACE(std::string(c.name) + (kernels == DUAL_KERNELS_PLAIN ? ", plain loops" : ", vector kernels"));
            install_case(c, 41);
            current_dual_network->kernels = kernels;
            const uint64_t refreshes = td->nn.full_refreshes;
            DualWalk walk(td, 7, 2);
            for (const GameLine& game : games) ASSERT_TRUE(walk_game(walk, game, 3));
            std::mt19937 rng(99);
            ASSERT_TRUE(walk_positions(walk, fens, 24, 3, rng));
            const WalkCounts& n = walk.counts;
            EXPECT_GT(n.checked, 5000);
            EXPECT_LT(n.capped * 4, n.checked) << "too many scores at the cap to compare";
            EXPECT_LT(n.small * 4, n.checked) << "too many scores near 0 to compare";
            EXPECT_GT(n.castlings, 200);
            EXPECT_GT(n.chess960_castlings, 50);
            EXPECT_GT(n.en_passants, 10);
            EXPECT_GT(n.promotions, 50);
            EXPECT_GT(n.captures, 500);
            EXPECT_GT(n.null_moves, 200);
            EXPECT_GT(n.king_moves, 500);
            // Most updates went by difference from a ply, not through the bucket cache.
            EXPECT_LT(td->nn.full_refreshes - refreshes, uint64_t(n.checked) / 2);
        }
}

// The games of ../shared/data/pgn (Chess960 among them), each position with
// a shallow tree below it.
TEST_F(DualInferenceTest, IncrementalEqualsPlainForwardPassOverSharedGames) {
    const std::string dir_path = std::string(ORLO_DATA_DIR) + "/pgn";
    const char* files[] = {"cutechess-fischerrandom.pgn", "kasparov-deep-blue-1997.pgn", "nepomniachtchi-liren-game1.pgn",
                           "stockfish-learning.pgn",      "engine-games-8s-a.pgn",       "engine-games-8s-b.pgn"};
    std::vector<GameLine> games;
    for (const char* name : files) {
        std::vector<GameLine> some = read_pgn(dir_path + "/" + name);
        if (some.size() > 25) some.resize(25);
        games.insert(games.end(), some.begin(), some.end());
    }
    if (games.empty()) GTEST_SKIP() << "no games in " << dir_path << " (shared data absent)";
    for (DualKernels kernels : {DUAL_KERNELS_VECTOR, DUAL_KERNELS_PLAIN}) {
        SCOPED_TRACE(kernels == DUAL_KERNELS_PLAIN ? "plain loops" : "vector kernels");
        install_case(NET_CASES[0], 5);
        current_dual_network->kernels = kernels;
        DualWalk walk(td, 11, 1);
        for (const GameLine& game : games) ASSERT_TRUE(walk_game(walk, game, 2));
        EXPECT_GT(walk.counts.checked, 20000);
    }
}

// One feature row and one output weight per view, summed by hand: white
// king g1 (bucket 1 by its square), black king b8 (b1 in its own view,
// mirrored to g1: bucket 1 too), a white queen on d1.
TEST_F(DualInferenceTest, FeaturesBucketsAndOutputByHand) {
    DualHeader h = dual_default_header(2, 32, 1);
    for (uint8_t& b : h.king_bucket) b = 0;
    h.king_bucket[6] = h.king_bucket[1] = 1;
    h.scale = 10000;
    DualNetwork net;
    ASSERT_TRUE(dual_allocate(&net, h));
    const int H = 32;
    // White's view: own queen, d1 as it stands: 768 + 4 * 64 + 3.
    net.ft_weight[size_t(768 + 256 + 3) * H + 0] = 100;
    // Black's view: the other side's queen; d1 flipped to d8 (59), mirrored to e8 (60).
    net.ft_weight[size_t(768 + 384 + 256 + 60) * H + 1] = 50;
    net.out_weight[0] = 2;        // side to move, neuron 0
    net.out_weight[H + 1] = 3;    // the other side, neuron 1
    install_dual(net, dir);
    dual_free(&net);
    struct Case {
        const char* fen;
        int score;
    } cases[] = {
        // 100^2 * 2 + 50^2 * 3 = 27500; / 255 = 107; * 10000 / (255 * 64) = 65
        {"1k6/8/8/8/8/8/8/3Q2K1 w - - 0 1", 65},
        // Black to move: neuron 0 of black's view and neuron 1 of white's are 0.
        {"1k6/8/8/8/8/8/8/3Q2K1 b - - 0 1", 0},
        // The white king on g2 is in bucket 0, whose rows are zero: 7500 / 255 = 29 -> 17.
        {"1k6/8/8/8/8/8/6K1/3Q4 w - - 0 1", 17},
        // The white king on b1 stands in bucket 1 mirrored, and sees the queen on e1.
        {"1k6/8/8/8/8/8/8/1K1Q4 w - - 0 1", 17},
        // ... and the queen on e1 as if on d1 (20000 / 255 = 78 -> 47), black's view sees nothing.
        {"1k6/8/8/8/8/8/8/1K2Q3 w - - 0 1", 47},
    };
    for (const Case& c : cases) {
        set_position(&td->pos, c.fen);
        td->ply = 1;
        EXPECT_EQ(nn_evaluate(td), c.score) << c.fen;
        EXPECT_EQ(dual_reference(current_dual_network, &td->pos).score, c.score) << c.fen;
    }
}

// The output bucket by the number of pieces, kings included: with output
// bias b * QA * QB / 4 and no other weights, a position scores 100 b.
TEST_F(DualInferenceTest, OutputBucketFollowsThePieceCount) {
    struct Case {
        int outputs;
        const char* fen;
        int bucket;
    } cases[] = {
        {8, "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},                                 // 2 pieces
        {8, "4k3/8/8/8/8/8/5PP1/4K1N1 w - - 0 1", 0},                            // 5
        {8, "4k3/8/8/8/8/8/4PPP1/4K1N1 w - - 0 1", 1},                           // 6
        {8, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 7},      // 32
        {3, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 2},      // (32 - 2) / 11
        {3, "4k3/8/8/8/8/8/PPPPPPPP/R3K2R w - - 0 1", 0},                         // 12: 10 / 11
        {3, "4k3/8/8/8/8/8/PPPPPPPP/R3KB1R w - - 0 1", 1},                        // 13
        {1, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
        {16, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 15},    // 30 / 2
        {16, "4k3/8/8/8/8/8/5PP1/4K1N1 w - - 0 1", 1},                           // 3 / 2
    };
    for (const Case& c : cases) {
        DualHeader h = dual_default_header(1, 32, c.outputs);
        DualNetwork net;
        ASSERT_TRUE(dual_allocate(&net, h));
        for (int b = 0; b < c.outputs; ++b) net.out_bias[b] = b * h.qa * h.qb / 4;
        install_dual(net, dir);
        dual_free(&net);
        set_position(&td->pos, c.fen);
        td->ply = 1;
        EXPECT_EQ(nn_evaluate(td), 100 * c.bucket) << c.outputs << " buckets: " << c.fen;
        EXPECT_EQ(td->nn.head_used, 1 + c.bucket) << c.fen;
    }
}

// A position, its colour-flipped twin and its left-right mirror (without
// castling rights) are the same position for the side to move's view.
TEST_F(DualInferenceTest, ColourFlipAndFileMirrorScoreTheSame) {
    install_case(NET_CASES[0], 3);
    auto mirror_files = [](const std::string& fen) {
        std::string out;
        size_t i = 0;
        std::string rank;
        for (; i < fen.size() && fen[i] != ' '; ++i) {
            if (fen[i] == '/') {
                out += std::string(rank.rbegin(), rank.rend()) + "/";
                rank.clear();
            } else {
                rank += fen[i];
            }
        }
        out += std::string(rank.rbegin(), rank.rend());
        return out + fen.substr(i);
    };
    const char* fens[] = {
        "r4rk1/1b3ppp/p3pn2/1pq5/4P3/P1N2Q2/1PB2PPP/R4RK1 b - - 0 18",
        "8/5pk1/6p1/1P6/8/6P1/5PK1/8 w - - 0 40",
        "2kr4/ppp2ppp/2n1b3/8/4P3/2N1B3/PPP2PPP/3R2K1 w - - 0 10",
        "8/3k4/8/3p4/3P4/8/3K4/8 w - - 0 1",
    };
    for (const char* fen : fens) {
        set_position(&td->pos, fen);
        td->ply = 1;
        const int score = nn_evaluate(td);
        set_position(&td->pos, flip_fen(fen).c_str());
        td->ply = 1;
        EXPECT_EQ(nn_evaluate(td), score) << "colour flip of " << fen;
        set_position(&td->pos, mirror_files(fen).c_str());
        td->ply = 1;
        EXPECT_EQ(nn_evaluate(td), score) << "file mirror of " << fen;
    }
}

// The evaluation entry treats a dual-view score as it treats the other
// family's: the network for covered material, the hand-crafted evaluation
// for the rest, contempt and the fifty-move damping on top; the cache
// answers at deeper plies; a new network empties what the old one left.
TEST_F(DualInferenceTest, EvaluationEntryCacheAndNetworkChange) {
    install_case(NET_CASES[0], 9);
    thread_data[0] = td;
    set_position(&td->pos, "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
    td->ply = 1;
    const int nn = nn_evaluate(td);
    EXPECT_EQ(nn, dual_capped(dual_reference(current_dual_network, &td->pos).score));
    td->ply = 1;
    EXPECT_EQ(evaluate(td, WHITE, 1, 0), nn);

    search_control.target_time = 5.0f;
    search_control.root_side = WHITE;
    active_settings.Contempt = 40;
    active_settings.contempt2 = 15;
    td->pos.rule50 = 30;
    const int t = contempt_term(&td->pos, 40, 15);
    td->ply = 1;
    EXPECT_EQ(evaluate(td, WHITE, 1, 0), fifty_move_damped(nn + t, 30));
    search_control.target_time = 100000.0f;
    active_settings.Contempt = default_settings.Contempt;
    active_settings.contempt2 = default_settings.contempt2;
    td->pos.rule50 = 0;

    set_position(&td->pos, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");   // one bare pawn: hand-crafted
    td->ply = 1;
    td->nn.head_used = 0;
    EXPECT_EQ(evaluate(td, WHITE, 1, 0), hce_evaluate(td, WHITE, 1, 0));
    EXPECT_EQ(td->nn.head_used, 0);
    search_control.use_nn_eval = 0;
    set_position(&td->pos, START_FEN);
    td->ply = 1;
    EXPECT_EQ(evaluate(td, WHITE, 1, 0), hce_evaluate(td, WHITE, 1, 0));
    EXPECT_EQ(td->nn.head_used, 0);
    search_control.use_nn_eval = 1;

    // The cache answers below ply 1 only.
    set_position(&td->pos, START_FEN);
    td->ply = 3;
    const int first = nn_evaluate(td);
    const uint64_t hits = td->eval_cache_hits;
    EXPECT_EQ(nn_evaluate(td), first);
    EXPECT_EQ(td->eval_cache_hits, hits + 1);

    // Another network: caches and accumulators of the old one are gone.
    install_case(NET_CASES[1], 10);
    EXPECT_EQ(td->nn.dual, nullptr);
    td->ply = 3;
    EXPECT_EQ(nn_evaluate(td), dual_capped(dual_reference(current_dual_network, &td->pos).score));
    EXPECT_EQ(td->eval_cache_hits, hits + 1);
    // Back to the ninth network of the other family: its scores as ever.
    load_and_capture(ninth_network_path());
    EXPECT_EQ(current_dual_network->ft_weight, nullptr);
    EXPECT_EQ(td->nn.dual, nullptr);
    td->ply = 1;
    EXPECT_EQ(nn_evaluate(td), 22);
    thread_data[0] = nullptr;
}

// The evaluation variety moves a score by at most about two centipawns, by
// the key, and only once the game has moves before the search.
TEST_F(DualInferenceTest, VarietyOnlyWithAGameHistory) {
    install_case(NET_CASES[0], 13);
    set_position(&td->pos, START_FEN);
    active_settings.eval_variety = 1;
    td->ply = 1;
    EXPECT_EQ(nn_evaluate(td), dual_capped(dual_reference(current_dual_network, &td->pos).score));
    make_move(&td->pos, legal_moves(td)[3]);
    make_move(&td->pos, legal_moves(td)[5]);
    td->ply = 1;
    const int noisy = nn_evaluate(td);
    const int step = int((uint32_t(td->pos.key) ^ td->nn.noise_seed) & 255) - 127;
    const int64_t plain = dual_reference(current_dual_network, &td->pos).score;
    EXPECT_EQ(noisy, dual_capped(plain + int64_t(step * 0.0001 * 166.6666717529297)));
    active_settings.eval_variety = 0;
    EXPECT_EQ(nn_evaluate(td), dual_capped(plain));
}

// A network loaded into the same record while a thread's accumulators were
// not released (a block outside the registry): the thread must start afresh.
TEST_F(DualInferenceTest, ANewNetworkIsNotBuiltOnTheOldOnesAccumulators) {
    game_thread = saved_game_thread;
    install_case(NET_CASES[0], 21);
    set_position(&td->pos, START_FEN);
    td->ply = 1;
    nn_evaluate(td);
    make_move(&td->pos, legal_moves(td)[0]);
    install_case(NET_CASES[0], 22);
    ASSERT_NE(td->nn.dual, nullptr);
    EXPECT_EQ(nn_evaluate(td), dual_capped(dual_reference(current_dual_network, &td->pos).score));
    for (int side = 0; side < 2; ++side) {
        const int16_t* acc = nn_dual_accumulator(&td->nn, td->ply, side);
        const DualReference ref = dual_reference(current_dual_network, &td->pos);
        for (int i = 0; i < current_dual_network->header.hidden; ++i) ASSERT_EQ(acc[i], ref.acc[side][size_t(i)]);
    }
}

}  // namespace
