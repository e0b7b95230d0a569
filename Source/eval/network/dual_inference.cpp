// Inference of the dual-view network family. Each side has its own view of
// the board (ranks flipped for black, files mirrored so that its king stands
// on files e-h, the king's square choosing one of B buckets) and its own
// 16-bit accumulator over one shared first layer; the output layer squares
// the clipped accumulators (SCReLU) and multiplies them by the weights of the
// output bucket the piece count picks, in exact integer arithmetic.
//
// Accumulators are kept per search ply and brought up to date only when a
// position is evaluated: from the accumulators saved at the ply above, two
// plies above or this ply (the parent, grandparent or a sibling), whichever
// differs by the fewest pieces, or from the cached accumulator of the king's
// bucket and view ("Finny table", also brought up to date by difference).
// The difference is read off the piece bitboards saved with each
// accumulator, so make/unmake and the search do not take part at all: moves,
// captures, promotions, castling of either kind, en passant and null moves
// are just changed bitboards.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/output.h"
#include "base/settings.h"
#include "eval/eval.h"
#include "eval/network.h"
#include "eval/network/families.h"
#include "eval/network/lanes.h"
#include "eval/network/output_scale.h"

namespace {

using namespace nn_lanes;

constexpr int PIECE_BOARDS = 12;        // white pawn .. king, then black pawn .. king
constexpr int KINDS = 6;
constexpr int VIEWS_PER_BUCKET = 2;     // the king on files e-h as it stands, or mirrored there
constexpr int MAX_VIEWS = DUAL_MAX_INPUT_BUCKETS * VIEWS_PER_BUCKET;
constexpr uint8_t NO_VIEW = 0xFF;
constexpr int MAX_CHANGES = 64;         // a set of piece bitboards covers at most 64 squares
constexpr int FLIP_RANKS = 56;
constexpr int MIRROR_FILES = 7;
constexpr size_t BUFFER_ALIGN = 64;
constexpr double LOGITS_PER_CENTIPAWN = 1.0 / NN_CENTIPAWNS_PER_LOGIT;

}  // namespace

// One ply's accumulators are what they stand for: the piece bitboards of the
// position, and per side the view (bucket and mirror) they were summed for.
struct DualSlot {
    Bitboard pieces[PIECE_BOARDS];
    uint8_t view[2];    // NO_VIEW: nothing saved for that side
};

struct DualState {
    int16_t* ply_acc;      // [NN_PLY_SLOTS][2][hidden]
    int16_t* finny_acc;    // [2][buckets * 2][hidden]
    uint32_t generation;   // the network the contents were computed with
    int32_t hidden;
    int32_t buckets;
    DualSlot slot[NN_PLY_SLOTS];
    Bitboard finny_pieces[2][MAX_VIEWS][PIECE_BOARDS];
};

namespace {

// One side's view of the current position.
struct View {
    int index;      // bucket * 2 + mirrored
    int xor_mask;   // orients a square: rank flip for black, file mirror
    int base;       // first feature of the bucket
};

View view_of(const DualNetwork* net, int side, int king_sq) {
    const int flip = side == BLACK ? FLIP_RANKS : 0;
    int kk = (king_sq & 63) ^ flip;
    const int mirror = (kk & 7) < 4 ? MIRROR_FILES : 0;
    kk ^= mirror;
    const int bucket = net->header.king_bucket[kk];
    return {bucket * VIEWS_PER_BUCKET + (mirror ? 1 : 0), flip ^ mirror, bucket * DUAL_FEATURES_PER_BUCKET};
}

// Feature offset of piece board k within a bucket, seen by `side`.
inline int board_offset(int side, int k) {
    const int colour = k / KINDS, kind = k % KINDS;
    return (colour == side ? 0 : DUAL_THEIR_PIECES) + kind * 64;
}

inline void gather_pieces(const Position* pos, Bitboard* out) {
    for (int k = 0; k < KINDS; ++k) {
        out[k] = pos->pieces[make_piece(WHITE, PAWN + k)];
        out[KINDS + k] = pos->pieces[make_piece(BLACK, PAWN + k)];
    }
}

inline int changed_squares(const Bitboard* a, const Bitboard* b) {
    int n = 0;
    for (int k = 0; k < PIECE_BOARDS; ++k) n += __builtin_popcountll(a[k] ^ b[k]);
    return n;
}

// The first-layer rows that take one accumulator from the pieces `from` to
// the pieces `to`.
struct RowList {
    const int16_t* add[MAX_CHANGES];
    const int16_t* sub[MAX_CHANGES];
    int nadd = 0;
    int nsub = 0;
};

void collect_rows(const DualNetwork* net, int side, const View& v, const Bitboard* from, const Bitboard* to,
                  RowList* rows) {
    const size_t hidden = size_t(net->header.hidden);
    // Usually two or three boards differ: find them without a branch per board.
    unsigned changed = 0;
    for (int k = 0; k < PIECE_BOARDS; ++k) changed |= unsigned(from[k] != to[k]) << k;
    for (; changed; changed &= changed - 1) {
        const int k = __builtin_ctz(changed);
        const int16_t* first = net->ft_weight + size_t(v.base + board_offset(side, k)) * hidden;
        for (Bitboard b = from[k] & ~to[k]; b; b &= b - 1)
            rows->sub[rows->nsub++] = first + size_t(__builtin_ctzll(b) ^ v.xor_mask) * hidden;
        for (Bitboard b = to[k] & ~from[k]; b; b &= b - 1)
            rows->add[rows->nadd++] = first + size_t(__builtin_ctzll(b) ^ v.xor_mask) * hidden;
    }
}

// ---------------------------------------------------------------------------
// Kernels. The 16-bit sums wrap; the loader's bound makes every final sum
// exact, and wrapping arithmetic reaches it whatever the order of the rows.

// dst = src + rows added - rows subtracted, as plain loops: the kernels of a
// build without vector instructions, and the tests' second path.
void apply_rows_plain(int16_t* dst, const int16_t* src, const RowList& rows, int hidden) {
    for (int j = 0; j < hidden; ++j) {
        uint16_t v = uint16_t(src[j]);
        for (int a = 0; a < rows.nadd; ++a) v = uint16_t(v + uint16_t(rows.add[a][j]));
        for (int s = 0; s < rows.nsub; ++s) v = uint16_t(v - uint16_t(rows.sub[s][j]));
        dst[j] = int16_t(v);
    }
}

// The output layer's sum over both accumulators, before the division by QA.
int64_t output_sum_plain(const int16_t* us, const int16_t* them, const int16_t* w, int hidden, int qa) {
    int64_t sum = 0;
    for (int i = 0; i < hidden; ++i) {
        const int64_t c = std::clamp<int32_t>(us[i], 0, qa);
        sum += c * c * w[i];
    }
    for (int i = 0; i < hidden; ++i) {
        const int64_t c = std::clamp<int32_t>(them[i], 0, qa);
        sum += c * c * w[hidden + i];
    }
    return sum;
}

#if defined(__SSE2__)
static_assert(DUAL_HIDDEN_STEP % SHORT_LANES == 0, "accumulators are whole vectors");

// Up to this many rows added and this many subtracted in one pass; more
// take further passes over the destination.
constexpr int ROWS_PER_PASS = 4;

template <int NADD, int NSUB>
void apply_pass(int16_t* dst, const int16_t* src, const int16_t* const* add, const int16_t* const* sub, int hidden) {
    const int16_t* a[NADD > 0 ? NADD : 1];
    const int16_t* s[NSUB > 0 ? NSUB : 1];
    for (int i = 0; i < NADD; ++i) a[i] = add[i];
    for (int i = 0; i < NSUB; ++i) s[i] = sub[i];
    for (int j = 0; j < hidden; j += SHORT_LANES) {
        VecS v = s_load(src + j);
#pragma GCC unroll 4
        for (int i = 0; i < NADD; ++i) v = s_add(v, s_load(a[i] + j));
#pragma GCC unroll 4
        for (int i = 0; i < NSUB; ++i) v = s_sub(v, s_load(s[i] + j));
        s_store(dst + j, v);
    }
}

using PassKernel = void (*)(int16_t*, const int16_t*, const int16_t* const*, const int16_t* const*, int);
using PassTable = std::array<std::array<PassKernel, ROWS_PER_PASS + 1>, ROWS_PER_PASS + 1>;

template <size_t... I>
constexpr PassTable make_pass_table(std::index_sequence<I...>) {
    PassTable table{};
    ((table[I / (ROWS_PER_PASS + 1)][I % (ROWS_PER_PASS + 1)] =
          &apply_pass<int(I / (ROWS_PER_PASS + 1)), int(I % (ROWS_PER_PASS + 1))>),
     ...);
    return table;
}
constexpr PassTable PASS_KERNELS = make_pass_table(std::make_index_sequence<(ROWS_PER_PASS + 1) * (ROWS_PER_PASS + 1)>{});

void apply_rows_vector(int16_t* dst, const int16_t* src, const RowList& rows, int hidden) {
    int a = 0, s = 0;
    do {
        const int na = std::min(ROWS_PER_PASS, rows.nadd - a), ns = std::min(ROWS_PER_PASS, rows.nsub - s);
        PASS_KERNELS[na][ns](dst, src, rows.add + a, rows.sub + s, hidden);
        a += na;
        s += ns;
        src = dst;
    } while (a < rows.nadd || s < rows.nsub);
}

// One vector of one side: clipped to 0..QA, times the weight (fits 16 bits
// by the loader's bound), times the clipped value again with a multiply-add
// into the 32-bit sums.
inline VecD screlu_madd(VecD sum, const int16_t* acc, const int16_t* w, VecS lo, VecS hi) {
    const VecS c = s_clamp(s_load(acc), lo, hi);
    return d_madd_add(sum, s_mul_low(c, s_load(w)), c);
}

// The 32-bit sums are widened before they can overflow. Two vectors of each
// side at a time make four independent chains of multiply-adds, so that the
// loop waits on none of them; integer sums do not depend on their order.
int64_t output_sum_vector(const int16_t* us, const int16_t* them, const int16_t* w, int hidden, int qa,
                          int per_widening) {
    const VecS lo = s_set(0), hi = s_set(int16_t(qa));
    const int16_t* w_them = w + hidden;
    VecQ q[2] = {q_zero(), q_zero()};
    const int step = per_widening >= hidden / SHORT_LANES ? hidden : per_widening * SHORT_LANES;
    for (int start = 0; start < hidden; start += step) {
        const int end = std::min(hidden, start + step);
        VecD d[4] = {d_zero(), d_zero(), d_zero(), d_zero()};
        int j = start;
        for (; j + 2 * SHORT_LANES <= end; j += 2 * SHORT_LANES) {
            d[0] = screlu_madd(d[0], us + j, w + j, lo, hi);
            d[1] = screlu_madd(d[1], them + j, w_them + j, lo, hi);
            d[2] = screlu_madd(d[2], us + j + SHORT_LANES, w + j + SHORT_LANES, lo, hi);
            d[3] = screlu_madd(d[3], them + j + SHORT_LANES, w_them + j + SHORT_LANES, lo, hi);
        }
        if (j < end) {
            d[0] = screlu_madd(d[0], us + j, w + j, lo, hi);
            d[1] = screlu_madd(d[1], them + j, w_them + j, lo, hi);
        }
        for (const VecD& sum : d) q_add_widened(q, sum);
    }
    return q_sum(q);
}
#endif

inline void apply_rows(const DualNetwork* net, int16_t* dst, const int16_t* src, const RowList& rows) {
    if (dst == src && rows.nadd == 0 && rows.nsub == 0) return;
#if defined(__SSE2__)
    if (net->kernels == DUAL_KERNELS_VECTOR) return apply_rows_vector(dst, src, rows, net->header.hidden);
#endif
    apply_rows_plain(dst, src, rows, net->header.hidden);
}

inline int64_t output_sum(const DualNetwork* net, const int16_t* us, const int16_t* them, const int16_t* w) {
#if defined(__SSE2__)
    if (net->kernels == DUAL_KERNELS_VECTOR)
        return output_sum_vector(us, them, w, net->header.hidden, net->header.qa, net->sums_before_widening);
#endif
    return output_sum_plain(us, them, w, net->header.hidden, net->header.qa);
}

// ---------------------------------------------------------------------------
// Per-thread state.

inline int16_t* ply_accumulator(DualState* ds, int slot, int side) {
    return ds->ply_acc + (size_t(slot) * 2 + size_t(side)) * size_t(ds->hidden);
}
inline int16_t* finny_accumulator(DualState* ds, int side, int view) {
    return ds->finny_acc + (size_t(side) * size_t(ds->buckets * VIEWS_PER_BUCKET) + size_t(view)) * size_t(ds->hidden);
}

int16_t* alloc_shorts(size_t count) {
    size_t bytes = (count * sizeof(int16_t) + BUFFER_ALIGN - 1) / BUFFER_ALIGN * BUFFER_ALIGN;
    if (bytes == 0) bytes = BUFFER_ALIGN;
    return static_cast<int16_t*>(std::aligned_alloc(BUFFER_ALIGN, bytes));
}

// Plies beyond the slots share the last one.
inline int ply_slot(int ply) { return ply < 0 ? 0 : (ply < NN_PLY_SLOTS ? ply : NN_PLY_SLOTS - 1); }

// Empties the ply slots and sets every cached bucket accumulator to the bias
// with no pieces, for the network in use.
void reset_tables(DualState* ds, const DualNetwork* net) {
    ds->generation = net->generation;
    for (DualSlot& slot : ds->slot) slot.view[0] = slot.view[1] = NO_VIEW;
    const size_t bytes = size_t(ds->hidden) * sizeof(int16_t);
    for (int side = 0; side < 2; ++side)
        for (int v = 0; v < ds->buckets * VIEWS_PER_BUCKET; ++v) {
            std::memcpy(finny_accumulator(ds, side, v), net->ft_bias, bytes);
            std::memset(ds->finny_pieces[side][v], 0, sizeof(ds->finny_pieces[side][v]));
        }
}

// The thread's state for the network in use: obtained at its first
// evaluation, obtained anew for other sizes, emptied for another network.
// Null when memory is short.
DualState* prepare_state(NNState* st, const DualNetwork* net) {
    DualState* ds = st->dual;
    const int hidden = net->header.hidden, buckets = net->header.input_buckets;
    if (ds && ds->hidden == hidden && ds->buckets == buckets) {
        if (ds->generation != net->generation) reset_tables(ds, net);
        return ds;
    }
    dual_release_state(st);
    ds = static_cast<DualState*>(std::calloc(1, sizeof(DualState)));
    if (!ds) return nullptr;
    ds->hidden = hidden;
    ds->buckets = buckets;
    ds->ply_acc = alloc_shorts(size_t(NN_PLY_SLOTS) * 2 * size_t(hidden));
    ds->finny_acc = alloc_shorts(size_t(2) * size_t(buckets) * VIEWS_PER_BUCKET * size_t(hidden));
    st->dual = ds;
    if (!ds->ply_acc || !ds->finny_acc) {
        dual_release_state(st);
        return nullptr;
    }
    reset_tables(ds, net);
    st->noise_seed = uint32_t(std::rand());
    return ds;
}

// The ply slots a position may start from (the parent, the grandparent and
// the last one saved at its own ply) and by how many squares their pieces
// differ from the current ones; the count does not depend on the view.
struct PlySources {
    int slot[3];
    int changes[3];
    int count = 0;
};

PlySources ply_sources(const DualState* ds, int dest, const Bitboard* now) {
    PlySources sources;
    for (int c : {dest - 1, dest - 2, dest}) {
        if (c < 0) continue;
        const DualSlot& slot = ds->slot[c];
        if (slot.view[0] == NO_VIEW && slot.view[1] == NO_VIEW) continue;
        sources.slot[sources.count] = c;
        sources.changes[sources.count++] = changed_squares(slot.pieces, now);
    }
    return sources;
}

// Brings one side's accumulator of slot `dest` to the current pieces from
// the nearest saved one of the same view; counts the updates that go through
// the bucket cache.
void update_side(DualState* ds, const DualNetwork* net, int dest, int side, const View& v, const Bitboard* now,
                 const PlySources& sources, uint64_t* refreshes) {
    int best = -1, best_changes = MAX_CHANGES + 1;
    for (int i = 0; i < sources.count; ++i)
        if (ds->slot[sources.slot[i]].view[side] == v.index && sources.changes[i] < best_changes) {
            best = sources.slot[i];
            best_changes = sources.changes[i];
        }
    Bitboard* cached = ds->finny_pieces[side][v.index];
    int16_t* out = ply_accumulator(ds, dest, side);
    RowList rows;
    if (best >= 0 && best_changes <= changed_squares(cached, now)) {
        collect_rows(net, side, v, ds->slot[best].pieces, now, &rows);
        apply_rows(net, out, ply_accumulator(ds, best, side), rows);
    } else {
        int16_t* acc = finny_accumulator(ds, side, v.index);
        collect_rows(net, side, v, cached, now, &rows);
        apply_rows(net, acc, acc, rows);
        std::memcpy(cached, now, sizeof(Bitboard) * PIECE_BOARDS);
        std::memcpy(out, acc, size_t(ds->hidden) * sizeof(int16_t));
        ++*refreshes;
    }
    ds->slot[dest].view[side] = uint8_t(v.index);
}

// The output bucket of a piece count, kings included.
int output_bucket(const DualNetwork* net, int pieces) {
    const int buckets = net->header.output_buckets;
    const int divisor = (DUAL_MAX_PIECES + buckets - 1) / buckets;
    return std::clamp((pieces - 2) / divisor, 0, buckets - 1);
}

// Centipawns for the side to move from the two accumulators.
int64_t network_score(const DualNetwork* net, const int16_t* us, const int16_t* them, int bucket) {
    const DualHeader& h = net->header;
    const int16_t* w = net->out_weight + size_t(bucket) * 2 * size_t(h.hidden);
    const int64_t t = output_sum(net, us, them, w) / h.qa + net->out_bias[bucket];
    return t * h.scale / (int64_t(h.qa) * h.qb);
}

}  // namespace

int dual_evaluate(ThreadData* td) {
    NNState* st = &td->nn;
    const DualNetwork* net = current_dual_network;
    const Position* pos = &td->pos;
    const int ply = td->ply;
    DualState* ds = prepare_state(st, net);
    if (!ds) {
        send_line("error initializing NN!");
        return SCORE_IN_CHECK;
    }

    count_event(td->evals);
    const int s = pos->side_to_move;
    EvalCacheEntry& entry = eval_cache_entry(td, pos->key, s);
    if (entry.key == pos->key && ply > 1) {
        count_event(td->eval_cache_hits);
        st->nn_score = entry.nn_score;
        return entry.nn_score;
    }

    Bitboard now[PIECE_BOARDS];
    gather_pieces(pos, now);
    const int dest = ply_slot(ply);
    const PlySources sources = ply_sources(ds, dest, now);
    for (int side = 0; side < 2; ++side)
        update_side(ds, net, dest, side, view_of(net, side, pos->king_sq[side]), now, sources, &st->full_refreshes);
    std::memcpy(ds->slot[dest].pieces, now, sizeof(now));

    const int bucket = output_bucket(net, __builtin_popcountll(pos->pieces[0] | pos->pieces[8]));
    int64_t score = network_score(net, ply_accumulator(ds, dest, s), ply_accumulator(ds, dest, s ^ 1), bucket);
    if (active_settings.eval_variety && game_has_history(td)) {
        const int step = int((uint32_t(pos->key) ^ st->noise_seed) & NN_VARIETY_MASK) - NN_VARIETY_MIDDLE;
        score += int64_t(double(step) * NN_VARIETY_STEP * NN_CENTIPAWNS_PER_LOGIT);
    }
    const int capped = int(std::clamp<int64_t>(score, -NN_SCORE_LIMIT, NN_SCORE_LIMIT));
    st->head_used = int16_t(1 + bucket);
    st->logit = float(double(capped) * LOGITS_PER_CENTIPAWN);
    st->nn_score = int16_t(capped);
    entry.key = pos->key;
    entry.nn_score = int16_t(capped);
    return capped;
}

void dual_release_state(NNState* state) {
    DualState* ds = state->dual;
    if (!ds) return;
    std::free(ds->ply_acc);
    std::free(ds->finny_acc);
    std::free(ds);
    state->dual = nullptr;
}

const int16_t* nn_dual_accumulator(const NNState* st, int ply, int side) {
    DualState* ds = st->dual;
    if (!ds) return nullptr;
    return ply_accumulator(ds, ply_slot(ply), side);
}
