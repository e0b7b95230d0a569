// Openings for data generation: a start (a book position, a Chess960 set-up
// or the standard one), a few random plies, and a short search that keeps
// only positions neither side is already winning.
#include "driver/genfens.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <strings.h>
#include <unordered_set>

#include "board/chess960_setup.h"
#include "board/moves.h"
#include "board/thread_data.h"
#include "base/platform.h"
#include "driver/settings.h"
#include "driver/uci.h"
#include "driver/uci_parse.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/timeman.h"

namespace {

constexpr int START_RANDOM_PLIES = 8;   // from the standard or a Chess960 start: 8 or 9
constexpr int BOOK_RANDOM_PLIES = 2;    // after a book line: 2 or 3
constexpr int PLAYABLE_SCORE = 400;     // centipawns; beyond it one side is already winning
constexpr uint64_t CHECK_NODES = 3000;  // the short search that judges a candidate
// Candidates per position: first with every check, then without the score
// and repetition checks, at last without the book (its lines may all be unusable).
constexpr int PICKY_ATTEMPTS = 200;
constexpr int BOOK_ATTEMPTS = 400;
constexpr int MAX_ATTEMPTS = 1000;
constexpr int MAX_MOVES = 256;
// A book line may not fill the game record: random plies and a search follow.
constexpr int BOOK_PLY_LIMIT = MAX_GAME_PLY - 2 * MAX_PLY;
constexpr long MAX_COUNT = 100000000;
constexpr float QUIET_NOISE = 99999.0f;
constexpr float NO_TIME_LIMIT = 1.0e7f;

using Random = std::mt19937_64;

unsigned pick(Random& rng, unsigned n) { return unsigned(rng() % n); }

Position* game_pos() { return &game_thread->pos; }

int legal_moves(Move* out) {
    Position* pos = game_pos();
    MoveEntry* end = gen_all(pos);
    int n = 0;
    for (MoveEntry* m = gen_all_start(pos); m < end && n < MAX_MOVES; ++m)
        if (is_legal(pos, pos->side_to_move, m->move)) out[n++] = m->move;
    return n;
}

bool play_book_line(const OpeningLine& line) {
    const char* fen = line.fen.empty() ? START_FEN : line.fen.c_str();
    if (!fen_is_safe(fen)) return false;
    set_position(game_pos(), fen);
    for (const std::string& text : line.moves) {
        Move m;
        if (game_thread->game_ply >= BOOK_PLY_LIMIT || parse_move(text.c_str(), &m) != 1) return false;
        make_move(game_pos(), m);
    }
    return true;
}

bool set_up_start(Random& rng, const std::vector<OpeningLine>& book, bool use_book, bool chess960) {
    if (use_book) return play_book_line(book[pick(rng, unsigned(book.size()))]);
    if (chess960) {
        char fen[80];
        chess960_fen(int(pick(rng, CHESS960_SETUP_COUNT)), fen);
        set_position(game_pos(), fen);
    } else {
        set_position(game_pos(), START_FEN);
    }
    return true;
}

bool play_random_plies(Random& rng, int plies) {
    Move moves[MAX_MOVES];
    for (int i = 0; i < plies; i++) {
        const int n = legal_moves(moves);
        if (n == 0) return false;
        make_move(game_pos(), moves[pick(rng, unsigned(n))]);
    }
    return true;
}

// The settings of the judging searches for the time of a generation: one
// thread on the calling thread, a node limit, no table, no output, and the
// hand-crafted evaluation, whose integer arithmetic gives the same verdicts
// on every machine (the network's floating point may round differently
// from build to build). The previous settings come back at the end.
class JudgingSettings {
public:
    JudgingSettings()
        : settings_(active_settings), level_mode_(c().level_mode), hash_enabled_(c().hash_enabled),
          infinite_(c().infinite_search), use_nn_(c().use_nn_eval), move_time_(c().move_time), noise_(c().noise),
          depth_limit_(c().depth_limit), node_limit_(c().node_limit), threads_in_use_(c().threads_in_use) {
        active_settings.Threads = 1;
        active_settings.MultiPV = 1;
        active_settings.UCI_LimitStrength = 0;
        active_settings.eval_variety = 0;
        c().threads_in_use = 1;
        c().level_mode = 1;
        c().move_time = NO_TIME_LIMIT;
        c().depth_limit = MAX_DEPTH;
        c().node_limit = CHECK_NODES;
        c().infinite_search = 0;
        c().hash_enabled = 0;
        c().noise = QUIET_NOISE;
        switch_evaluator(0);
    }
    ~JudgingSettings() {
        active_settings = settings_;
        c().threads_in_use = threads_in_use_;
        c().level_mode = level_mode_;
        c().move_time = move_time_;
        c().depth_limit = depth_limit_;
        c().node_limit = node_limit_;
        c().infinite_search = infinite_;
        c().hash_enabled = hash_enabled_;
        c().noise = noise_;
        switch_evaluator(use_nn_);
    }
    JudgingSettings(const JudgingSettings&) = delete;
    JudgingSettings& operator=(const JudgingSettings&) = delete;

private:
    static SearchControl& c() { return search_control; }
    // The evaluation caches hold the scores of one evaluator only.
    static void switch_evaluator(uint8_t use_nn) {
        if (c().use_nn_eval != use_nn) c().eval_caches_stale = 1;
        c().use_nn_eval = use_nn;
    }
    const EngineSettings settings_;
    const uint8_t level_mode_, hash_enabled_, infinite_, use_nn_;
    const float move_time_, noise_;
    const int8_t depth_limit_;
    const uint64_t node_limit_;
    const int16_t threads_in_use_;
};

// A short search of the game position under JudgingSettings, run the way
// the start-up speed measurement runs it.
int quick_score() {
    SearchControl& c = search_control;
    game_thread->history[game_thread->game_ply].move = NULL_MOVE;
    c.searchmove_count = 0;  // every candidate move counts, whatever the last go named
    prepare_search();
    if (init_thread_data(0) != 0) std::exit(1);
    // Each verdict from nothing but the position: no move-ordering statistics
    // of the searches before it.
    c.history_generation++;
    c.search_start = monotonic_seconds();
    c.stop_requested.store(0);
    root_search(0);
    c.stop_requested.store(0);
    c.search_state.store(STATE_IDLE);
    return c.result_pv[1] == NULL_MOVE ? SCORE_MATE : c.result_score;
}

// FEN with full counters; in Chess960 the castling rights name their rooks'
// files (Shredder-FEN), which no reader can mistake.
void write_fen(bool chess960, char* out) {
    const Position* pos = game_pos();
    char fen[128];
    position_to_fen(pos, fen, 0);
    if (chess960 && pos->castling != 0) {
        char rights[5];
        int n = 0;
        for (int right = 0; right < 4; right++) {
            if (!(pos->castling & (1 << right))) continue;
            const char file = char('A' + (pos->castle_rook[right] & 7));
            rights[n++] = right < 2 ? file : char(file - 'A' + 'a');
        }
        rights[n] = 0;
        char* castling = strchr(strchr(fen, ' ') + 1, ' ') + 1;
        char* after = strchr(castling, ' ');
        char rest[16];
        snprintf(rest, sizeof rest, "%s", after);
        snprintf(castling, size_t(fen + sizeof fen - castling), "%s%s", rights, rest);
    }
    snprintf(out, 160, "%s %d %d", fen, pos->rule50, 1 + game_thread->game_ply / 2);
}

}  // namespace

bool parse_genfens(const char* args, GenfensRequest* out, std::string* reason) {
    *out = GenfensRequest{};
    char word[256];
    const char* p = args;
    auto next_word = [&]() {
        while (*p == ' ' || *p == '\t') p++;
        size_t n = strcspn(p, " \t");
        size_t kept = n < sizeof word - 1 ? n : sizeof word - 1;
        memcpy(word, p, kept);
        word[kept] = 0;
        p += n;
        return kept > 0;
    };
    char* end = nullptr;
    if (!next_word() || (out->count = strtol(word, &end, 10), *end != 0) || out->count <= 0) {
        *reason = "bad genfens request, it needs a positive count: genfens N seed S book <file|None>";
        return false;
    }
    if (out->count > MAX_COUNT) out->count = MAX_COUNT;
    while (next_word()) {
        if (strcmp(word, "seed") == 0 && next_word()) out->seed = strtoull(word, nullptr, 10);
        else if (strcmp(word, "book") == 0 && next_word())
            out->book = strcasecmp(word, "none") == 0 ? "" : word;
    }
    return true;
}

void generate_openings(const GenfensRequest& request, const std::vector<OpeningLine>& book, bool chess960,
                       const std::function<void(const char*)>& emit) {
    const JudgingSettings judging;
    Random rng(request.seed);
    std::unordered_set<uint64_t> seen;
    Move moves[MAX_MOVES];
    for (long i = 0; i < request.count; i++) {
        for (int attempt = 0; attempt < MAX_ATTEMPTS; attempt++) {
            const bool use_book = !book.empty() && attempt < BOOK_ATTEMPTS;
            const bool picky = attempt < PICKY_ATTEMPTS;
            if (!set_up_start(rng, book, use_book, chess960)) continue;
            const int plies = (use_book ? BOOK_RANDOM_PLIES : START_RANDOM_PLIES) + int(pick(rng, 2));
            if (!play_random_plies(rng, plies) || legal_moves(moves) == 0) continue;
            if (picky && seen.count(game_pos()->key) != 0) continue;
            if (picky && std::abs(quick_score()) > PLAYABLE_SCORE) continue;
            seen.insert(game_pos()->key);
            char fen[160];
            write_fen(chess960, fen);
            emit(fen);
            break;
        }
    }
    set_position(game_pos(), START_FEN);
}

void genfens_command(const char* args) {
    GenfensRequest request;
    std::string reason;
    // Answers never start with "info string genfens ": readers take every
    // such line for a position.
    if (!parse_genfens(args, &request, &reason)) {
        send_linef("info string %s", reason.c_str());
        return;
    }
    std::vector<OpeningLine> book;
    if (!request.book.empty() && !read_opening_lines(request.book.c_str(), &book)) {
        send_linef("info string cannot read the genfens book %s", request.book.c_str());
        return;
    }
    generate_openings(request, book, search_control.chess960 != 0,
                      [](const char* fen) { send_linef("info string genfens %s", fen); });
}
