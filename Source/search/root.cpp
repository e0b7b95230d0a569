// The root of the search: iterative deepening with aspiration windows and
// MultiPV passes over the root moves, tablebase use at the root, publishing
// the main thread's best line and the info lines.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/moves.h"
#include "base/platform.h"
#include "base/settings.h"
#include "base/output.h"
#include "eval/eval.h"
#include "base/search_control.h"
#include "search/line_check.h"
#include "search/search.h"
#include "search/selectivity.h"
#include "search/timeman.h"
#include "search/tunable.h"
#include "search/tt.h"
#include "search/wdl.h"
#include "tablebase/syzygy.h"

namespace {

constexpr int ASPIRATION_LIMIT = 5001;      // window ends beyond it open to infinity
TUNABLE(ASPIRATION_BASE, 15, 5, 40)
constexpr int ASPIRATION_SCORE_DIVISOR = 16;
constexpr int ASPIRATION_SHALLOW_DEPTH = 6;
constexpr int ASPIRATION_SHALLOW_STEP = 10;
// A searched move that gets no real score keeps -11000 minus its number, so these keys preserve
// the order of the pass and stay above the unsearched block while fewer than 500 moves are
// numbered.
constexpr int SEARCHED_KEY_BASE = -11000;   // key of a root move while it is searched
constexpr int UNSEARCHED_KEY_BASE = -11500;  // keys of the moves after the last searched one
constexpr int BAD_ROOT_CAPTURE = -50;
constexpr int ROOT_QUIET_FLAG_BONUS = 60;
constexpr int HISTORY_SCALE = 256;
constexpr int TB_ROOT_WIN = 9799, TB_ROOT_LOSS = -9800;
constexpr int TB_MOVE_RULE50 = 9;           // above it a tablebase move is played without search
constexpr int TB_MOVE_DEPTH = 99;
constexpr int TB_ROOT_PROBE_DEPTH = 70;
constexpr int ROOT_REDUCTION_DEPTH = 6;
constexpr int ROOT_REDUCTION_MOVES = 5;
constexpr int ROOT_REDUCTION_MARGIN = 50;
// The loop still goes on after depth 67, because 68 is below 69, and stops after depth 68.
constexpr int MAX_ITERATIONS = 69;          // d + 1 must stay below it
constexpr int GAME_RECORD_ROOM = 884;
constexpr double CURRMOVE_DELAY = 3.5;
constexpr float NOISE_NEVER = 9999.0f;
constexpr int HASH_FILL_DEPTH = 6;          // info lines sample the table only above it
constexpr int LAST_PRINTED_PV_INDEX = 66;
constexpr int CONSOLE_MOVES_RUNNING = 8;
constexpr int CONSOLE_MOVES_FINAL = 32;
constexpr int CONSOLE_INDENT = 30;
constexpr int TB_DISPLAY_LIMIT = 9899;

// The helpers' shared root-order perturbation: two multiply-with-carry
// generators, read and written by every helper without a lock.
std::atomic<uint32_t> mwc_z{1}, mwc_w{1};

inline bool stop_set() { return search_control.stop_requested.load(std::memory_order_relaxed) != 0; }
inline void request_stop() { search_control.stop_requested.store(1); }
inline double elapsed_seconds() { return monotonic_seconds() - search_control.search_start; }

// Each generator multiplies its low 16 bits and adds its high 16 bits as the carry. From the
// initial 1 and 1 the states become 36969 and 18000, and the result is 2422818384. Two helpers may
// read the same state and one update may be lost; that costs some randomness but cannot tear a
// value.
uint32_t next_perturbation() {
    uint32_t z = mwc_z.load(std::memory_order_relaxed), w = mwc_w.load(std::memory_order_relaxed);
    z = 36969 * (z & 0xFFFF) + (z >> 16);
    w = 18000 * (w & 0xFFFF) + (w >> 16);
    mwc_z.store(z, std::memory_order_relaxed);
    mwc_w.store(w, std::memory_order_relaxed);
    return (z << 16) + w;
}

// Brings the entry with the highest key among from .. end marker to `from`
// (an earlier entry wins a tie).
void bring_best_forward(MoveEntry* from) {
    // `from` must not be the end marker, since the scan starts one entry behind it. The two
    // entries are swapped rather than shifted, so the displaced move lands in the winner's old
    // slot.
    MoveEntry* best = from;
    for (MoveEntry* e = from + 1; e->move != END_OF_LIST; e++)
        if (e->score > best->score) best = e;
    if (best != from) {
        MoveEntry t = *best;
        *best = *from;
        *from = t;
    }
}

// The order for the next pass: the searched moves by their keys, the rest
// behind them in their present order.
void resort_root_moves(MoveEntry* from, int searched) {
    // A selection sort of the first `searched` slots, each taking the highest key left in the
    // list. The entries behind then get -11500, -11501 and so on, so that the next pass, which
    // picks by key, meets them in the order they stand in now.
    int i = 0;
    for (; i < searched && from[i].move != END_OF_LIST; i++) bring_best_forward(from + i);
    int key = UNSEARCHED_KEY_BASE;
    for (; from[i].move != END_OF_LIST; i++) from[i].score = int16_t(key--);
}

// This key decides the order of the first pass; later passes overwrite it. Captures that lose more
// than 50 by exchange fall to a small number (a victim of type 4 gives 8), the others rank by
// victim with the cheaper attacker ahead. A quiet move with history 1280 gets 5, or 65 when it
// carries a flag.
int root_move_key(const ThreadData* td, const Position* pos, int side, const MoveEntry* m) {
    if (m->captured != EMPTY) {
        if (see(pos, side, move_from(m->move), move_to(m->move)) < BAD_ROOT_CAPTURE)
            return piece_type(m->captured) + 4;
        return capture_value[m->captured] - piece_type(m->piece);
    }
    int key = td->ordering.quiet_history[side][move_from(m->move) * 64 + move_to(m->move)] / HISTORY_SCALE;
    if (m->move & MOVE_FLAGS) key += ROOT_QUIET_FLAG_BONUS;
    return key;
}

bool in_move_list(const MoveEntry* list, Move move) {
    for (const MoveEntry* m = list; m->move != END_OF_LIST; m++)
        if (m->move == move) return true;
    return false;
}

// The root does not pass through search(), which fills these fields at other nodes, yet its
// children read `in_check` from their parent's entry. Without a king on the board the result is
// "not in check".
void set_root_check(ThreadData* td, SearchStackEntry* root) {
    const Position* pos = &td->pos;
    const int side = pos->side_to_move;
    const int ksq = pos->king_sq[side];
    const Bitboard occ = pos->pieces[0] | pos->pieces[8];
    root->checker = uint8_t(ksq < NO_SQUARE ? find_attacker(pos, ksq, side ^ 1, occ) : NO_SQUARE);
    root->in_check = root->checker != NO_SQUARE;
}

// A late quiet root move is reduced as the moves of a PV node are, by the
// depth and its number (the root has no history of its own to adjust by).
int root_move_reduction(int depth, int searched) {
    if (depth < LMR_depth) return 0;
    // The cap leaves at least one ply: at depth 6 a table value of 5 becomes 4, and the move is
    // searched to 6 - 1 - 4 = 1. The floor of 1 means a move that qualifies is reduced by
    // something.
    const int r = reduction_table_entry(lmr_quiet, depth, searched);
    return r > depth - 2 ? depth - 2 : r < 1 ? 1 : r;
}

void set_thread_depth(ThreadData* td, int d) { shared_store(td->thread_depth, uint8_t(d)); }

// Helper threads spread over the depths and disturb the root order a little,
// so that they do not all walk the main thread's tree.
int helper_depth(int d) {
    const SearchControl& sc = search_control;
    const int limit = sc.depth_limit;
    const int main_depth = sc.iteration_depth.load();
    // Near the start and at the limit there is no spreading; a helper just catches up with the
    // main thread.
    if (d <= 5 || d >= limit) {
        d = d > main_depth ? d : main_depth;
        return d < limit ? d : limit;
    }
    if (sc.multipv > 1) return d > main_depth ? d : main_depth;
    const int threads = active_settings_threads();
    int n = 0;
    for (int i = 0; i < threads; i++) {
        // The calling thread's own slot still shows its previous depth here, because root_search
        // stores the new one after this returns.
        const ThreadData* t = load_thread_block(i);
        if (t != nullptr && shared_load(t->thread_depth) >= d) n++;
    }
    // With 8 threads q is 5, so a depth already reached by five of them is skipped, and the second
    // step would need 15 and cannot happen. With 64 threads q is 19, and 57 threads at this depth
    // push the helper two plies on.
    const int q = (threads + 14) / 4;
    if (n >= q) d++;
    if (n >= 3 * q) d++;
    d = d > main_depth ? d : main_depth;
    return d < limit ? d : limit;
}

void perturb_root_order(ThreadData* td, MoveEntry* list) {
    if (list[0].move == END_OF_LIST || list[1].move == END_OF_LIST) return;
    // The first move keeps its key, so the current best is not handicapped. The others lose 0 to
    // 15 points; as the keys of searched moves lie one apart, this swaps near neighbours but
    // hardly touches moves with a real score far above them.
    for (MoveEntry* m = list + 1; m->move != END_OF_LIST; m++) {
        td->rng_seed += next_perturbation();
        m->score = int16_t(m->score - int(td->rng_seed & 15));
    }
}

void print_progress(int n, const MoveEntry* m) {
    SearchControl& sc = search_control;
    // The lock covers both the summing of the counters and the lines sent, so no other report that
    // takes it can come in between.
    report_lock.lock();
    sum_counters_under_lock();
    const double el = elapsed_seconds();
    const double nodes = double(sc.totals.nodes);
    char line[160];
    if (n == 0) {
        snprintf(line, sizeof line, "info depth %d time %.0f nodes %.0f nps %.0f hashfull %.0f",
                 int(sc.iteration_depth.load()), el * 1000.0, nodes, el > 0.001 ? nodes / el : 0.0,
                 double(tt_hashfull()) * 1000.0);
        send_line(line);
    }
    if (sc.multipv == 1) {
        snprintf(line, sizeof line, "info currmove %s%s currmovenumber %d", square_names[move_from(m->move)],
                 square_names[move_to(m->move)], n + 1);
        send_line(line);
    }
    report_lock.unlock();
}

bool output_wanted(int depth, const uint16_t* pv) {
    const SearchControl& sc = search_control;
    // A requested stop lifts the time threshold, so the last result can be shown even in a search
    // shorter than `noise`. NOISE_NEVER is tested separately because it must keep the output
    // silent after a stop as well.
    if (!stop_set() && double(sc.noise) > elapsed_seconds()) return false;
    if (sc.noise == NOISE_NEVER || depth == 0 || pv[1] == NULL_MOVE) return false;
    return true;
}

bool wanted_at_root(const Position* pos, Move move) {
    const SearchControl& sc = search_control;
    for (int i = 0; i < sc.searchmove_count; i++)
        if (generated_form(pos, sc.searchmoves[i]) == move) return true;
    return false;
}

// go searchmoves: only the listed moves stay at the root; when none of them
// is legal there, every move does.
int keep_searchmoves(const Position* pos, MoveEntry* list, int count) {
    if (search_control.searchmove_count == 0) return count;
    MoveEntry* kept = list;
    // Filtering in place works because `kept` never runs ahead of `m`. When nothing matched,
    // nothing was written, so the full list and its end marker are still intact for the fallback.
    for (MoveEntry* m = list; m->move != END_OF_LIST; m++)
        if (wanted_at_root(pos, m->move)) *kept++ = *m;
    if (kept == list) return count;
    kept->move = END_OF_LIST;
    return int(kept - list);
}

// A proven result (mate, a tablebase win or loss, a tablebase draw at the
// root) is certain; other scores go through the model.
Wdl shown_wdl(int score, const Position* root) {
    constexpr Wdl WON{1000, 0, 0}, DRAWN{0, 1000, 0}, LOST{0, 0, 1000};
    if (search_control.root_tb_result == 2 && score == 0) return DRAWN;
    // Scores of this kind shrink by the ply at which they were found, hence the allowance of
    // MAX_PLY below the full value.
    if (score >= SCORE_TB_WIN - MAX_PLY) return WON;
    if (score <= -(SCORE_TB_WIN - MAX_PLY)) return LOST;
    return wdl_from_score(score, wdl_material(root));
}

// Ends a search without iterating: mate, stalemate, depth 0 or a tablebase move.
void finish_early(ThreadData* td, bool publish) {
    if (publish) publish_result(td);
    request_stop();
}

}  // namespace

int active_settings_threads() {
    int n = active_settings.Threads;
    return n < 1 ? 1 : n > MAX_THREADS ? MAX_THREADS : n;
}

// Each thread runs this on its own ThreadData, with the root at stack index 1 and its children at
// ply 2. Thread 0 also owns the shared results: it probes the tablebases, publishes lines, judges
// the time and, on leaving the loop, stops the helpers. A helper that leaves the loop by itself
// ends nothing but its own work.
void root_search(int thread_index) {
    ThreadData* td = load_thread_block(thread_index);
    if (td == nullptr) return;
    SearchControl& sc = search_control;
    Position* pos = &td->pos;
    const bool main = thread_index == 0;
    const int side = pos->side_to_move, opp = side ^ 1;
    SearchStackEntry* root = &td->stack[1];

    reset_ordering(td);
    // The children read their parent's entry for extensions, tablebase state and the count of
    // double extensions, which is inherited down the line. Stale values from an earlier search
    // would change the tree, so they are reset by hand here.
    root->node_type = NODE_PV;
    root->alpha = -SCORE_INFINITE;
    root->beta = SCORE_INFINITE;
    root->checker = NO_SQUARE;
    root->tb_result = -1;
    root->hash_move = NULL_MOVE;
    root->excluded_move = NULL_MOVE;
    root->hash_move_extension = 0;
    root->double_extensions = 0;
    root->reduction = 0;
    root->moves_searched = 0;
    root->move_class = 0;
    root->iid_active = 0;
    root->threat[0] = root->threat[1] = 0;
    td->rng_seed = uint32_t(rand());

    const int ksq = pos->king_sq[side];
    const int in_check = ksq < NO_SQUARE && square_attacked(pos, ksq, opp);
    root->in_check = int16_t(in_check);
    const int eval = evaluate(td, side, 1, in_check);
    root->static_eval = int16_t(eval);
    td->stack[0].static_eval = int16_t(-eval);
    // The evaluation doubles as the first score to aim at: a helper whose first iteration begins
    // deeper than 1 centres its window on it.
    shared_store(td->root_score, int16_t(eval));
    td->root_eval = int16_t(eval);

    if (main) {
        refresh_selectivity();
        sc.result_score = int16_t(eval);
        // Gives a depth 0 search its line. It is left out in check because quiescence tests
        // legality with the routine for positions out of check.
        if (!in_check) qsearch(pos, side, 1, 0, -SCORE_INFINITE, SCORE_INFINITE, NODE_PV, td->root_pv);
        sc.root_tb_result = -1;
    }

    // Root moves: the legal ones, in generation order.
    gen_all(pos);
    MoveEntry* list = root->list_start;
    MoveEntry* kept = list;
    for (MoveEntry* m = list; m->move != END_OF_LIST; m++)
        if (is_legal(pos, side, m->move)) *kept++ = *m;
    kept->move = END_OF_LIST;
    const int move_count = keep_searchmoves(pos, list, int(kept - list));

    // Mate or stalemate, or no move at all to iterate over. Depth 1 keeps the published score
    // inside the per-depth tables.
    if (move_count == 0) {
        shared_store(td->root_score, int16_t(in_check ? SCORE_IN_CHECK : 0));
        set_thread_depth(td, 1);
        shared_store(td->best_move_depth, uint8_t(1));
        shared_store(td->seldepth, uint8_t(1));
        finish_early(td, main);
        return;
    }
    if (main && sc.depth_limit < 1) {
        // In check no quiescence line was produced for this position, so none is copied. The score
        // was already published above as the evaluation.
        if (sc.depth_limit == 0 && !in_check) memcpy(sc.result_pv, td->root_pv, sizeof sc.result_pv);
        request_stop();
        return;
    }

    for (MoveEntry* m = list; m->move != END_OF_LIST; m++) m->score = int16_t(root_move_key(td, pos, side, m));
    // Counted after the searchmoves filter, so a single listed move is treated like a single legal
    // one.
    if (main && move_count == 1) sc.single_reply = 1;

    int tb = -1;
    if (main) {
        Move tb_move = NULL_MOVE;
        tb = syzygy_probe_root(pos, &tb_move);
        // The root probe can supply a move as well as a result. When it finds nothing, the second
        // probe still yields a result, without a move, to steer the search.
        if (tb == -1) {
            tb_move = NULL_MOVE;
            tb = syzygy_probe_wdl(pos, TB_ROOT_PROBE_DEPTH);
        }
        sc.root_tb_result = int8_t(tb);
        // Result 4 is a win and 0 a loss; the values between score as a draw.
        const int tb_score = tb == 4 ? TB_ROOT_WIN : tb == 0 ? TB_ROOT_LOSS : 0;
        // The list was already filtered, so a tablebase move excluded by searchmoves is not
        // played. With the fifty-move counter at 9 or less the search goes on and uses the result
        // as guidance.
        if (tb_move != NULL_MOVE && pos->rule50 > TB_MOVE_RULE50 && in_move_list(list, tb_move)) {
            td->root_pv[1] = tb_move;
            td->root_pv[2] = NULL_MOVE;
            shared_store(td->root_score, int16_t(tb_score));
            count_event(td->tb_hits);
            shared_store(td->best_move_depth, uint8_t(TB_MOVE_DEPTH));
            shared_store(td->seldepth, uint8_t(TB_MOVE_DEPTH));
            set_thread_depth(td, 1);
            finish_early(td, true);
            return;
        }
    } else if (sc.root_tb_result != -1) {
        return;  // only the main thread searches a tablebase root
    }

    // Any value but -1 makes the children probe even when their fifty-move counter is not 0, and
    // replaces their immediate score by a comparison. With a root win (4), a child where the
    // opponent has 2 or more satisfies r >= 6 - 4 and returns its beta, which refutes the move
    // that gave the win away.
    root->tb_result = tb;
    shared_store(td->best_move_depth, uint8_t(0));
    const int multipv = sc.multipv < 1 ? 1 : sc.multipv;
    uint16_t child[MAX_PLY];
    // Nodes of the last pass over the root moves and of its best move.
    uint64_t pass_nodes = 0, best_move_nodes = 0;

    for (int d = 1;; d++) {
        if (main) {
            set_thread_depth(td, d);
            sc.iteration_depth.store(int8_t(d));
        } else {
            d = helper_depth(d);
            perturb_root_order(td, list);
            set_thread_depth(td, d);
        }

        // Pass k starts at list + k. Each earlier pass left its best move at its own first slot,
        // so the k moves already reported are out of reach and the pass finds the next best one.
        for (int k = 0; k < multipv && k < move_count; k++) {
            const int prev = td->root_score;
            shared_store(td->aspiration_state, uint8_t(0));
            // With the base at 15, a previous score of 32 at depth 2 gives 2 + 15 + 40 = 57, so
            // the window runs from -25 to 89. From depth 6 on the shallow surcharge is gone.
            int w = abs(prev) / ASPIRATION_SCORE_DIVISOR + ASPIRATION_BASE;
            if (d < ASPIRATION_SHALLOW_DEPTH) w += (ASPIRATION_SHALLOW_DEPTH - d) * ASPIRATION_SHALLOW_STEP;
            int lo = d == 1 ? -SCORE_INFINITE : prev - w;
            int hi = d == 1 ? SCORE_INFINITE : prev + w;

            while (!stop_set()) {
                const int a = lo > -ASPIRATION_LIMIT ? lo : -SCORE_INFINITE;
                const int b = hi < ASPIRATION_LIMIT ? hi : SCORE_INFINITE;
                set_root_check(td, root);
                const bool root_in_check = root->in_check != 0;
                root->moves_searched = 0;
                root->depth = int16_t(d);
                root->alpha = int16_t(a);
                root->beta = int16_t(b);
                // `best` is the highest score seen, even one below the window, and sets the next
                // window after a fail low. `cur` is the alpha that later moves must beat; it
                // starts at the window's lower end.
                int best = -SCORE_INFINITE;
                int cur = a;
                // Reset for each window, so the share handed to time management describes the last
                // attempt alone.
                pass_nodes = best_move_nodes = 0;

                for (MoveEntry* m = list + k; m->move != END_OF_LIST; m++) {
                    // Picking the best remaining move one at a time spares sorting the tail when a
                    // fail high ends the pass early.
                    bring_best_forward(m);
                    root->current = m;
                    root->move_class = classify_move(pos, side, m);
                    const int n = root->moves_searched;
                    // Set before the search, so a move that does not raise alpha keeps its place
                    // among the failures. If the first move scores 10, the second 25 and the third
                    // fails, the keys 10, 25 and -11002 put the second move first next time.
                    m->score = int16_t(SEARCHED_KEY_BASE - n);

                    if (main && k == 0 && sc.uci_mode) {
                        const double el = elapsed_seconds();
                        if (el > CURRMOVE_DELAY && el > double(sc.noise)) print_progress(n, m);
                    }

                    // Only the main thread reads its own iterations' scores.
                    int reduction = 0;
                    if (main && d >= ROOT_REDUCTION_DEPTH && n >= ROOT_REDUCTION_MOVES && !root_in_check &&
                        !(root->move_class & CLASS_TACTICAL)) {
                        // Reductions need a pass that is going about as well as the last
                        // iteration. After a score of 40 the threshold is -10: while the best is
                        // -10 or lower, later moves get full depth, since one of them may have to
                        // save the position. A side without pieces or without pawns is not reduced
                        // either.
                        const int last = sc.score_by_depth[d - 1];
                        const int t = last >= -9749 ? last - ROOT_REDUCTION_MARGIN : -9800;
                        if (best > t && pos->phase_units[side] > 0 && pawn_count(pos, side) > 0)
                            reduction = root_move_reduction(d, n);
                    }
                    // The child reads this to correct its own depth in hindsight, so it must match
                    // the depth actually searched and is cleared before each unreduced repeat.
                    root->reduction = uint8_t(reduction);

                    const uint64_t nodes_before = td->nodes;
                    make_move(pos, m->move);
                    // search() can return before it touches the line, for example at its
                    // mate-distance bounds; the marker then keeps an old continuation from being
                    // copied.
                    child[2] = NULL_MOVE;
                    int score;
                    // The first move needs a true score for the others to be measured against. In
                    // the depth 1 case every move gets the open window, and with it a real score
                    // to be sorted by.
                    if (n == 0 || (d == 1 && sc.target_nps > 1000)) {
                        score = -search(pos, opp, 2, d - 1, -b, -a, NODE_PV, child);
                        // Stored even when the move fails low, so the leading move outranks the
                        // failures' keys and stays in front for the repeat.
                        m->score = int16_t(score);
                    } else {
                        // A null window asks merely whether the move beats `cur`: with 20 the
                        // child gets -21 to -20. A yes is checked at full depth if the move was
                        // reduced, and then searched with the real upper bound for an exact score.
                        score = -search(pos, opp, 2, d - 1 - reduction, -cur - 1, -cur, NODE_CUT, child);
                        if (score > cur && reduction > 0 && !stop_set()) {
                            root->reduction = 0;
                            score = -search(pos, opp, 2, d - 1, -cur - 1, -cur, NODE_CUT, child);
                        }
                        if (score > cur && !stop_set()) {
                            root->reduction = 0;
                            score = -search(pos, opp, 2, d - 1, -b, -cur, NODE_PV, child);
                            if (score > cur) m->score = int16_t(score);
                        }
                    }
                    unmake_move(pos);

                    // A stopped search returns 0, which is no score. Leaving before anything is
                    // stored keeps the last line and score, and the interrupted move does not
                    // count as searched; the move has already been taken back.
                    if (stop_set()) {
                        best = 0;
                        break;
                    }
                    root->moves_searched++;
                    const uint64_t move_nodes = td->nodes - nodes_before;
                    pass_nodes += move_nodes;
                    // `best` starts at minus infinity, so the first move replaces the line even
                    // when it fails low. Score, line and depth are stored before publish_result,
                    // which reads all three.
                    if (score > best) {
                        best_move_nodes = move_nodes;
                        shared_store(td->root_score, int16_t(score));
                        td->root_pv[1] = m->move;
                        copy_child_line(td->root_pv, child, 1);
                        shared_store(td->best_move_depth, uint8_t(d));
                        if (main && k == 0) publish_result(td);
                        best = score;
                        if (score > cur) cur = score;
                    }
                    // The state tells how the window stands: 2 after a fail high, 1 while no move
                    // has beaten the lower end, 0 otherwise.
                    if (best > a) {
                        if (best >= b) {
                            shared_store(td->aspiration_state, uint8_t(2));
                            break;
                        }
                        shared_store(td->aspiration_state, uint8_t(0));
                    } else {
                        shared_store(td->aspiration_state, uint8_t(1));
                    }
                }
                resort_root_moves(list + k, root->moves_searched);

                if (a < best && best < b) break;
                // A fail low also brings the upper end toward the window,
                // a fail high moves the upper end only; each miss widens.
                if (best <= a) {
                    hi = (a + b) / 2;
                    lo = best - w;
                } else {
                    hi = best + w;
                }
                w += w / 2;
            }

            if (main && multipv > 1 && !stop_set() && td->root_pv[1] != NULL_MOVE && output_wanted(d, td->root_pv)) {
                // The lock taken here is released at the end of print_info_line.
                report_lock.lock();
                sum_counters_under_lock();
                sc.hash_fill = d > HASH_FILL_DEPTH ? tt_hashfull() : 0.0f;
                print_info_line(0, k + 1, d, td->root_score, td->root_pv);
            }
            if (stop_set()) break;
        }

        depth_stats_lock.lock();
        // All threads add to this shared array, hence the lock. The amount is the thread's running
        // node total, not the nodes of this depth alone.
        sc.nodes_by_depth[d] += shared_load(td->nodes);
        depth_stats_lock.unlock();
        if (main && !stop_set()) {
            sc.completed_time = float(elapsed_seconds());
            sc.completed_depth = uint8_t(d);
            // A best move that took 600 of 800 nodes gives 0.75; a pass without nodes counts as 1.
            const float share = pass_nodes > 0 ? float(double(best_move_nodes) / double(pass_nodes)) : 1.0f;
            if (iteration_ends_search(d, share)) request_stop();
        }

        const int score = td->root_score;
        // Once a mate lies within the depth just searched, for either side, deeper iterations have
        // nothing shorter to find. At depth 5 a score of SCORE_MATE - 6 or more ends the loop.
        const bool go_on = !stop_set() && score < SCORE_MATE - 1 - d && score >= d - (SCORE_MATE - 1) &&
                           d < sc.depth_limit && td->game_ply + d < GAME_RECORD_ROOM && d + 1 < MAX_ITERATIONS;
        if (!go_on) break;
    }
    if (main) request_stop();
}

void publish_result(ThreadData* td) {
    SearchControl& sc = search_control;
    // The comparison must come before the copy below, which overwrites the previous best move.
    if (td->root_pv[1] != sc.result_pv[1]) sc.best_move_change_depth = td->best_move_depth;
    sc.result_score = td->root_score;
    sc.result_depth = td->best_move_depth;
    memcpy(sc.result_pv, td->root_pv, sizeof sc.result_pv);
    // An immediate tablebase move has depth 99, beyond the per-depth tables.
    if (sc.result_depth < MAX_PLY) {
        sc.score_by_depth[sc.result_depth] = sc.result_score;
        sc.best_move_by_depth[sc.result_depth] = sc.result_pv[1];
    }
    // With several lines the output comes from root_search after each pass, so printing here as
    // well would repeat the first line.
    if (sc.result_depth > 1 && sc.multipv == 1)
        report_info(td->thread_index, 0, sc.result_depth, sc.result_score, td->root_pv);
}

void report_info(int thread_index, int pv_number, int depth, int score, const uint16_t* pv) {
    if (!output_wanted(depth, pv)) return;
    SearchControl& sc = search_control;
    // print_info_line gives this lock back, so there is no unlock here.
    report_lock.lock();
    sum_counters_under_lock();
    sc.hash_fill = depth > HASH_FILL_DEPTH ? tt_hashfull() : 0.0f;
    print_info_line(thread_index, pv_number, depth, score, pv);
}

// The caller must hold report_lock, with the counters summed and `hash_fill` set; this function
// releases the lock after sending, so nothing may be printed under it afterwards.
void print_info_line(int thread_index, int pv_number, int depth, int score, const uint16_t* pv) {
    SearchControl& sc = search_control;
    int s = score;
    // A known root result overrides the searched score. A win is shown as SCORE_TB_WIN unless the
    // search found something at or above the display limit, such as a mate, and a draw is shown as
    // 0 whatever the search says.
    if (sc.root_tb_result == 4 && score < TB_DISPLAY_LIMIT) s = SCORE_TB_WIN;
    else if (sc.root_tb_result == 0 && score >= -TB_DISPLAY_LIMIT) s = -SCORE_TB_WIN;
    else if (sc.root_tb_result == 2) s = 0;

    // The line is written in the root position's terms (castling text), which
    // the game position still holds while its search runs.
    const Position* root = &game_thread->pos;
    const bool uci = sc.uci_mode != 0;
    // A GUI plays the line out: it ends where the game would.
    const int max_moves = uci ? playable_line_length(pv, LAST_PRINTED_PV_INDEX)
                              : stop_set() ? CONSOLE_MOVES_FINAL : CONSOLE_MOVES_RUNNING;
    char moves[LAST_PRINTED_PV_INDEX * 12 + 8 * CONSOLE_INDENT];
    int len = 0;
    moves[0] = 0;
    int side = root->side_to_move;
    for (int i = 1; i <= max_moves && i < MAX_PLY && pv[i] != NULL_MOVE; i++, side ^= 1) {
        char text[16];
        move_to_text(root, side, pv[i], text);
        if (i > 1) {
            // Console lines wrap after every eight moves, with an indent that lines the
            // continuation up below the first.
            if (!uci && (i - 1) % CONSOLE_MOVES_RUNNING == 0)
                len += snprintf(moves + len, sizeof moves - len, "\n%*s", CONSOLE_INDENT, "");
            else
                len += snprintf(moves + len, sizeof moves - len, " ");
        }
        len += snprintf(moves + len, sizeof moves - len, "%s", text);
    }

    const double el = elapsed_seconds();
    const double nodes = double(sc.totals.nodes);
    const double nps = el > 0.001 ? nodes / el : 0.0;
    char line[sizeof moves + 256];
    if (uci) {
        char prefix[24] = "";
        if (sc.multipv > 1) snprintf(prefix, sizeof prefix, "multipv %d ", pv_number);
        char score_text[24];
        // Mate scores count plies and the output counts moves. A mate on the first move is found
        // at ply 2 and scores SCORE_MATE - 2, which prints as 1; being mated at ply 3 prints as
        // -1.
        if (s > TB_DISPLAY_LIMIT) snprintf(score_text, sizeof score_text, "mate %d", (SCORE_MATE - s) / 2);
        else if (s < -(TB_DISPLAY_LIMIT + 1)) snprintf(score_text, sizeof score_text, "mate -%d", (s + SCORE_MATE) / 2);
        else snprintf(score_text, sizeof score_text, "cp %d", s);
        char wdl_text[32] = "";
        if (active_settings.UCI_ShowWDL) {
            const Wdl w = shown_wdl(s, root);
            snprintf(wdl_text, sizeof wdl_text, " wdl %d %d %d", w.win, w.draw, w.loss);
        }
        // The root sits at ply 1, so one is taken off the deepest ply to give the depth below it.
        snprintf(line, sizeof line,
                 "info %s%sdepth %d seldepth %d score %s%s time %.0f nodes %.0f nps %.0f tbhits %.0f hashfull %.0f pv %s",
                 prefix, "", depth, int(sc.seldepth) - 1, score_text, wdl_text, el * 1000.0, nodes, nps,
                 double(sc.totals.tb_hits), double(sc.hash_fill) * 1000.0, moves);
    } else {
        snprintf(line, sizeof line, "%02d] %02d%c %5.1f %7.0fK %5d  %s%s", thread_index, depth,
                 pv_number > 0 ? '.' : ' ', el, nodes / 1000.0, s, moves,
                 thread_index == 0 && pv_number == sc.multipv ? "\n" : "");
    }
    send_line(line);
    report_lock.unlock();
}
