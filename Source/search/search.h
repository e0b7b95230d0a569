// The search: node search, quiescence, move picker, root driver and threads.
#pragma once
#include "board/thread_data.h"

// Root driver.
void root_search(int thread_index);
void publish_result(ThreadData* td);
void report_info(int thread_index, int pv_number, int depth, int score, const uint16_t* pv);
void print_info_line(int thread_index, int pv_number, int depth, int score, const uint16_t* pv);

// Node search and quiescence.
int search(Position* pos, int side, int ply, int depth, int alpha, int beta, int node_type, uint16_t* pv);
int search_moves(Position* pos, int side, int ply, int depth, int alpha, int beta, int in_check, int node_type,
                 uint16_t* pv);
int qsearch(Position* pos, int side, int ply, int depth, int alpha, int beta, int node_type, uint16_t* pv);
MoveEntry* next_move(Position* pos);
uint8_t classify_move(const Position* pos, int side, const MoveEntry* entry);
// The move, made by `side`, attacks the opponent's king with the mover (or the
// promoted piece) or by discovery. Not tested when origin and destination coincide.
bool gives_check(const Position* pos, int side, const MoveEntry* entry);
// The mover outranks what stands on the destination (rough values), the move is
// no en-passant capture, and the exchange on the destination loses more than 70.
bool loses_material(const Position* pos, int side, const MoveEntry* entry);
// Copies a child's line from index ply + 1 up to and including its first 0.
void copy_child_line(uint16_t* pv, const uint16_t* child, int ply);

// Move-class bits of classify_move.
constexpr uint8_t CLASS_CAPTURE = 0x01, CLASS_CHECK = 0x02, CLASS_ADVANCED_PAWN = 0x20,
                  CLASS_SEVENTH_RANK = 0x28, CLASS_QUEEN_PROMOTION = 0x30, CLASS_TACTICAL = 0x3F,
                  CLASS_LOSING_CHECK = 0x40;   // set by the move loop: a check that loses material

// Picker stage word: low 4 bits the stage, the rest flags.
constexpr uint16_t PICK_HASH_FIRST = 0x10, PICK_QSEARCH_MARK = 0x20, PICK_BY_EXCHANGE = 0x40,
                   PICK_QUIET_CHECKS = 0x80, PICK_STAGE_MASK = 0x0F;
// Set by the node search once late-move pruning has dropped the quiet moves:
// the picker then hands out only the losing captures still to come.
constexpr uint16_t PICK_SKIP_QUIETS = 0x100;
constexpr uint16_t PICK_MAIN_SEARCH = 0x70;

// Value of the piece standing on a capture's destination, by piece code.
constexpr int16_t capture_value[16] = {210, 220, 230, 230, 240, 250, 0, 0, 210, 220, 230, 230, 240, 250, 0, 0};

// Move-ordering statistics (see picker.cpp).
constexpr int CONTINUATION_COUNT = 3;     // continuation histories of the moves 1, 2 and 4 plies back

// A move on the board: neither a null move nor the end of a list.
inline bool real_move(Move m) { return m != NULL_MOVE && m != END_OF_LIST; }
inline bool is_promotion(const MoveEntry* m) { return (m->move & MOVE_FLAGS) && piece_type(m->piece) == PAWN; }
// The move being searched at a ply, by its stack entry: a real move, and
// neither a capture nor a promotion.
inline bool real_quiet_move(const SearchStackEntry* e) {
    return real_move(e->current->move) && !(e->move_class & CLASS_CAPTURE) && !is_promotion(e->current);
}
// Moves of one node, kept for the statistics once its best move is known.
struct MoveList {
    static constexpr int CAPACITY = 64;
    const MoveEntry* moves[CAPACITY];
    int count = 0;
    void add(const MoveEntry* m) {
        if (count < CAPACITY) moves[count++] = m;
    }
};
// The history score of a quiet move: the side's history, the pawn
// structure's history and the continuation histories (null entries
// skipped), averaged and clamped.
int quiet_score(const ThreadData* td, int side, const MoveEntry* m, int16_t* const (&cont)[CONTINUATION_COUNT]);
// The capture history of a capture or promotion.
int capture_history_of(const ThreadData* td, const MoveEntry* m);
// The bonus (and malus) of a best move found at `depth`.
int history_bonus(int depth);
// After a node whose best move raised alpha: the best move gains, the moves of
// its kind tried before it lose (quiet moves by the side's, the pawn
// structure's and the continuation histories, captures by the capture history, every tried
// capture also when a quiet move was best); a quiet best move also becomes a
// killer (the evasion killer in check) and the counter move.
void update_ordering_on_best(ThreadData* td, int ply, int depth, const MoveEntry* best, bool best_is_quiet,
                             const MoveList& quiets, const MoveList& captures, bool in_check);
// A quiet table move that cuts the node off before any search gains as a
// searched best move would, and becomes a killer and the counter move.
void update_ordering_on_hash_cut(ThreadData* td, int ply, int depth, Move move);
// Every move of this node failed low: the opponent's quiet move that led
// here refuted ours and gains in the opponent's continuation histories.
void update_ordering_on_fail_low(ThreadData* td, int ply, int depth);
// The evaluation corrected by what searches of positions with the same pawn
// structure, and of positions reached by the same last move, found; kept away
// from the mate range.
int corrected_eval(ThreadData* td, int ply, int side, int raw);
// After a search of `depth` that scored `score` where the evaluation said
// `raw`: the corrections move toward the difference, the more the deeper.
void update_eval_correction(ThreadData* td, int ply, int side, int depth, int raw, int score);
// The opponent's quiet last move gains or loses history by how much it
// changed the evaluation: `eval_sum` is its evaluation before the move plus
// ours after it (both from the mover's side: negative when it gained).
void update_history_by_eval(ThreadData* td, int ply, int eval_sum);
// Clears killers and hash moves; the history tables only when they belong
// to an earlier generation (search_control.history_generation).
void reset_ordering(ThreadData* td);

// Threads.
int start_search(int mode);          // non-zero when the search thread cannot be started
int init_thread_data(int index);     // non-zero on failure
// Recomputes the SearchControl totals from all blocks (takes the report lock).
void sum_counters();
// The same for callers that already hold the report lock.
void sum_counters_under_lock();
// The Threads setting, kept within 1..MAX_THREADS.
int active_settings_threads();
void search_master();
void run_search();
void helper_thread(int index);

// Shared single values of a search thread's block (thread_depth, root_score,
// best_move_depth, aspiration_state) and the counters are read by other
// threads while the owner writes them: these helpers make each access atomic
// without changing the block's layout.
template <typename T> inline T shared_load(const T& field) {
    T value;
    __atomic_load(&field, &value, __ATOMIC_RELAXED);
    return value;
}
template <typename T> inline void shared_store(T& field, T value) { __atomic_store(&field, &value, __ATOMIC_RELAXED); }
