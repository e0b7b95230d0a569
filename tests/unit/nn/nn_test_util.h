// Shared helpers of the network tests: start-up of the tables, temporary
// directories, small hand-made networks, random games, colour flips and the
// score of a network output.
#pragma once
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
#include "driver/settings.h"
#include "eval/eval.h"
#include "eval/network.h"
#include "eval/params.h"
#include "base/search_control.h"
#include "search/search.h"

namespace nntest {

inline void init_engine_once() {
    static bool done = false;
    if (done) return;
    done = true;
    init_board_tables();
    init_zobrist();
    set_default_settings(&active_settings);
    set_default_settings(&default_settings);
    build_eval_params();
    load_network();                           // NN_File defaults to the built-in network
    search_control.use_nn_eval = 1;
    search_control.target_time = 100000.0f;   // no contempt unless a test asks
}

// The score the inference gives for an output v, computed plainly: through
// the probability as a float and back.
inline int expected_score(double v) {
    const float p = float(1.0 / (1.0 + std::exp(-v)));
    if (p < 0.00001) return -1919;
    if (p > 0.99999) return 1919;
    return int(std::log(1.0 / double(p) - 1.0) * -166.6666717529297);
}

// A fresh directory under /tmp, removed with its files at the end.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/orlo_nn_XXXXXX";
        const char* p = mkdtemp(tmpl);
        path_ = p ? p : "/tmp";
    }
    ~TempDir() {
        const std::string cmd = "rm -rf '" + path_ + "'";
        if (path_ != "/tmp") (void)std::system(cmd.c_str());
    }
    std::string file(const char* name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void set_nn_file(const std::string& value) {
    std::snprintf(active_settings.NN_File, sizeof(active_settings.NN_File), "%s", value.c_str());
}

// Runs load_network and returns what it printed.
inline std::string load_and_capture(const std::string& nn_file) {
    set_nn_file(nn_file);
    testing::internal::CaptureStdout();
    load_network();
    return testing::internal::GetCapturedStdout();
}

// The ninth network, built in until the tenth replaced it: the old family's
// last network (a file of version 537), which that family's pinned scores
// and inference tests use.
inline std::string ninth_network_path() { return std::string(ORLO_FIXTURE_DIR) + "/ninth.nn"; }

// Where the evaluation tests start: `network` loaded, no evaluation variety,
// the network in use, and a clock that never runs short (no contempt unless
// a test asks).
inline void start_evaluation(const std::string& network) {
    init_engine_once();
    load_and_capture(network);
    active_settings.eval_variety = 0;
    search_control.use_nn_eval = 1;
    search_control.target_time = 100000.0f;
}

// A zero network of the given sizes whose first-layer bias is 1, so every
// neuron of the first layer is 1 and head r yields the sum of its row.
inline NetworkHeader header(int version, int piece, int extra, int h1, int h2, int outputs) {
    return NetworkHeader{int16_t(version), 1, piece, extra, h1, h2, outputs, 0};
}

inline bool make_network(Network* net, const NetworkHeader& h) {
    *net = Network{};
    if (!network_header_usable(h)) return false;
    network_set_sizes(net, h);
    if (!network_allocate(net)) return false;
    std::memset(net->weights, 0, sizeof(float) * size_t(net->weight_count));
    return true;
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Writes the network to a temporary file and makes it the network in use.
inline void install(const Network& net, const TempDir& dir, const char* name = "test.nn") {
    const std::string path = dir.file(name);
    ASSERT_TRUE(network_write_file(path.c_str(), &net));
    const std::string out = load_and_capture(path);
    ASSERT_EQ(out, "info string loaded " + path + "\n");
}

// The legal moves of the side to move.
inline std::vector<Move> legal_moves(ThreadData* td) {
    const int saved_ply = td->ply;
    td->ply = 1;
    td->stack[1].list_start = td->move_buffer;
    MoveEntry* end = gen_all(&td->pos);
    std::vector<Move> moves;
    for (MoveEntry* e = td->move_buffer; e < end; ++e)
        if (e->move != END_OF_LIST && is_legal(&td->pos, td->pos.side_to_move, e->move)) moves.push_back(e->move);
    td->ply = saved_ply;
    return moves;
}

// One step of a random walk through games: a random legal move, or the last
// move taken back one time in `take_back_one_in` (always when no move is
// left). False when the walk is stuck at the start without moves.
inline bool random_walk_step(ThreadData* td, std::mt19937& rng, unsigned take_back_one_in) {
    const std::vector<Move> moves = legal_moves(td);
    if (td->game_ply > 0 && (moves.empty() || rng() % take_back_one_in == 0))
        unmake_move(&td->pos);
    else if (!moves.empty())
        make_move(&td->pos, moves[rng() % moves.size()]);
    else
        return false;
    return true;
}

// FEN of the colour-flipped twin: colours swapped, ranks mirrored, the other
// side to move.
inline std::string flip_fen(const std::string& fen) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= fen.size()) {
        const size_t sp = fen.find(' ', start);
        fields.push_back(fen.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
        if (sp == std::string::npos) break;
        start = sp + 1;
    }
    std::vector<std::string> ranks;
    start = 0;
    const std::string& board = fields[0];
    while (true) {
        const size_t sl = board.find('/', start);
        ranks.push_back(board.substr(start, sl == std::string::npos ? std::string::npos : sl - start));
        if (sl == std::string::npos) break;
        start = sl + 1;
    }
    auto swap_case = [](std::string s) {
        for (char& c : s) c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
        return s;
    };
    std::string out;
    for (int i = int(ranks.size()) - 1; i >= 0; --i) {
        out += swap_case(ranks[i]);
        if (i) out += '/';
    }
    out += fields.size() > 1 && fields[1] == "w" ? " b" : " w";
    std::string castling = fields.size() > 2 ? swap_case(fields[2]) : "-";
    std::stable_sort(castling.begin(), castling.end(), [](char a, char b) { return std::isupper(a) && !std::isupper(b); });
    out += " " + castling;
    std::string ep = fields.size() > 3 ? fields[3] : "-";
    if (ep != "-") ep[1] = char('1' + ('8' - ep[1]));
    out += " " + ep;
    return out;
}

}  // namespace nntest
