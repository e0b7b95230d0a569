// Inference of the single-view network family. The board is seen from the
// side to move: two halves of 448 piece-square features (own pieces, then the
// opponent's), each half mirrored so that its king stands on files e-h, in
// one of two king buckets, plus material-difference inputs. The first layer
// is kept per thread and side to move, and updated by difference against the
// last position this thread evaluated with the same side to move.
#include <cmath>
#include <cstdlib>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/settings.h"
#include "base/output.h"
#include "eval/eval.h"
#include "eval/network.h"
#include "eval/network/families.h"
#include "eval/network/lanes.h"
#include "eval/network/output_scale.h"

namespace {

constexpr float LEAK_SLOPE = 0.0625f;
constexpr int PHASE_FULL_UNITS = 62;
constexpr float PHASE_PER_UNIT = 0.016f;
constexpr int HALF_FEATURES = 448;
constexpr int BUCKET_FEATURES = 896;
constexpr int PIECE_ROW = 64;
constexpr int PASSED_OFFSET = 384;
constexpr int MAX_SLOT_FEATURE_DELTA = 8;
constexpr int MAX_SLOT_SQUARE_DELTA = 8;
constexpr int SCORE_LIMIT = NN_SCORE_LIMIT;
constexpr double P_FLOOR = 0.00001;
constexpr double P_CEILING = 0.99999;
constexpr double CENTIPAWNS_PER_LOGIT = -NN_CENTIPAWNS_PER_LOGIT;
constexpr double VARIETY_STEP = NN_VARIETY_STEP;
constexpr size_t BUFFER_ALIGN = 64;

inline int sig_count(int32_t sig, int kind) { return (sig >> (4 * (kind - 1))) & 15; }
inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---------------------------------------------------------------------------
// Vector kernels, written once over the lane operations of lanes.h.

using namespace nn_lanes;

static_assert(NN_ROW_UNITS_ALIGN % LANES == 0, "a padded row is whole vectors");

// The float value of one stored unit.
constexpr float UNIT = float(NN_WEIGHT_SCALE);

// For a slope below 1, max(x, x * slope) is exactly the leaky rectifier.
inline float leaky(float x) { return x >= 0.0f ? x : x * LEAK_SLOPE; }

// The slope is a power of two, so scaling a negative sum by the unit and then
// by the slope rounds exactly as scaling it by their product once.
static_assert(LEAK_SLOPE == 0.0625f, "the slope is a power of two");
constexpr float UNIT_BELOW_ZERO = UNIT * LEAK_SLOPE;

// The features whose rows bring a saved first layer to the current ones.
struct RowPlan {
    int16_t sub[2 * NN_MAX_FEATURES];   // subtracted
    int16_t add[2 * NN_MAX_FEATURES];   // added
    int nsub = 0;
    int nadd = 0;
    bool from_bias = false;    // start from the first-layer bias instead of saved values
    const int32_t* source = nullptr;   // the saved values started from
};

// Rows summed in 16 bits before they meet the 32-bit sums: the 16-bit sum of
// a group is exact, whatever wrapped on the way, when the magnitudes of its
// rows' largest weights add up to no more than the 16-bit range. A row holding
// -32768 reaches past that range alone: it is a group of its own, added
// widened.
constexpr int32_t GROUP_REACH_LIMIT = NN_NARROW_REACH_LIMIT;

struct RowGroup {
    int16_t end;     // the group is rows [previous end, end)
    bool narrow;     // summed in 16 bits
};

// The whole first layer in one pass, a block of vectors at a time: the block
// stays in registers while every row passes over it, then it is stored,
// activated, and multiplied into the heads while still in registers.
struct LayerPass {
    const int16_t* rows[2 * NN_MAX_FEATURES];
    RowGroup groups[2 * NN_MAX_FEATURES];
    int ngroups;
    int nsub;
    int nrows;
    bool from_bias;
    int32_t bias;
    const int32_t* in;         // the saved values the rows are added to
    int32_t* out;              // where the new values go (may be in)
    float* act;
    const float* heads[2];
};

// A head's sum runs in HEAD_SPAN float partial sums, neuron j going to
// partial j mod HEAD_SPAN, and the partials are added by halves at the end:
// the same additions in the same order for any lane count, so a build for
// another processor evaluates to the same bit. With AVX-512 that is two
// independent vectors, so the multiply-adds of one head do not wait on each
// other.
constexpr int HEAD_SPAN = 32;
constexpr int HEAD_PARTIALS = HEAD_SPAN / LANES;
// The dot products of the later layers likewise in DOT_SPAN partials.
constexpr int DOT_SPAN = 16;
constexpr int DOT_PARTIALS = DOT_SPAN / LANES;
static_assert(HEAD_SPAN % LANES == 0 && DOT_SPAN % LANES == 0, "spans are whole vectors");

// 32-bit vectors summed together: eight of them and the 16-bit sums of a row
// group stay within 16 vector registers. A block is whole head spans.
constexpr int BLOCK_VECTORS = HEAD_PARTIALS > 8 ? HEAD_PARTIALS : 8;
constexpr int SMALL_BLOCK_VECTORS = NN_ROW_UNITS_ALIGN / LANES;
constexpr int W_LANES = LANES * WIDE_PER_W;
static_assert(SMALL_BLOCK_VECTORS % WIDE_PER_W == 0 && BLOCK_VECTORS % WIDE_PER_W == 0, "blocks are whole 16-bit vectors");
static_assert(BLOCK_VECTORS % HEAD_PARTIALS == 0 && SMALL_BLOCK_VECTORS % HEAD_PARTIALS == 0,
              "a block starts at partial 0");

// The partials added by halves (p[q] += p[q + n/2] until one is left), then
// the lanes of that vector, by halves too.
template <int N>
inline float sum_partials(VecF (&part)[N]) {
    static_assert((N & (N - 1)) == 0, "partials by halves");
    for (int n = N / 2; n >= 1; n /= 2)
        for (int q = 0; q < n; ++q) part[q] = v_add(part[q], part[q + n]);
    return v_sum(part[0]);
}

// Rows [from, to) of the pass into the block at j's 32-bit sums, each widened.
template <int BV>
inline void add_rows_wide(const LayerPass& p, int from, int to, int j, VecI (&x)[BV]) {
    for (int i = from; i < to; ++i) {
        const int16_t* row = p.rows[i] + j;
        if (i < p.nsub) {
#pragma GCC unroll 32
            for (int k = 0; k < BV; ++k) x[k] = i_sub(x[k], i_widen(row + k * LANES));
        } else {
#pragma GCC unroll 32
            for (int k = 0; k < BV; ++k) x[k] = i_add(x[k], i_widen(row + k * LANES));
        }
    }
}

// Rows [from, to) summed in 16 bits, then widened once into the block at j.
template <int BV>
inline void add_rows_narrow(const LayerPass& p, int from, int to, int j, VecI (&x)[BV]) {
    constexpr int BW = BV / WIDE_PER_W;
    VecW d[BW];
#pragma GCC unroll 32
    for (int k = 0; k < BW; ++k) d[k] = w_zero();
    const int sub_end = to < p.nsub ? to : p.nsub;
    int i = from;
    for (; i < sub_end; ++i) {
        const int16_t* row = p.rows[i] + j;
#pragma GCC unroll 32
        for (int k = 0; k < BW; ++k) d[k] = w_sub(d[k], row + k * W_LANES);
    }
    for (; i < to; ++i) {
        const int16_t* row = p.rows[i] + j;
#pragma GCC unroll 32
        for (int k = 0; k < BW; ++k) d[k] = w_add(d[k], row + k * W_LANES);
    }
#pragma GCC unroll 32
    for (int k = 0; k < BW; ++k) w_widen_add(d[k], x + k * WIDE_PER_W);
}

// The block's vectors must live in registers: every loop over them is
// unrolled, and each row is read at constant offsets from the block's start.
template <int NHEADS, int BV>
inline void layer_block(LayerPass& p, int j, VecF (&part)[NHEADS > 0 ? NHEADS : 1][HEAD_PARTIALS]) {
    const VecF slope = v_set(LEAK_SLOPE);
    const VecF unit = v_set(UNIT);
    const VecF unit_below = v_set(UNIT_BELOW_ZERO);
    VecI x[BV];
#pragma GCC unroll 32
    for (int k = 0; k < BV; ++k) x[k] = p.from_bias ? i_set(p.bias) : i_load(p.in + j + k * LANES);
    int from = 0;
    for (int g = 0; g < p.ngroups; ++g) {
        const RowGroup group = p.groups[g];
        if (group.narrow)
            add_rows_narrow<BV>(p, from, group.end, j, x);
        else
            add_rows_wide<BV>(p, from, group.end, j, x);
        from = group.end;
    }
#pragma GCC unroll 32
    for (int k = 0; k < BV; ++k) {
        i_store(p.out + j + k * LANES, x[k]);
        const VecF a = i_leaky_scaled(x[k], unit, unit_below, slope);
        // Only the second layer reads the activations back; the heads take
        // them from the registers.
        if (NHEADS == 0) v_store(p.act + j + k * LANES, a);
        for (int h = 0; h < NHEADS; ++h)
            part[h][k % HEAD_PARTIALS] = v_madd(a, v_load(p.heads[h] + j + k * LANES), part[h][k % HEAD_PARTIALS]);
    }
}

// n is the padded row length, whole small blocks.
template <int NHEADS>
void first_layer_pass(LayerPass& p, int n, float* sums) {
    VecF part[NHEADS > 0 ? NHEADS : 1][HEAD_PARTIALS];
    for (auto& head : part)
        for (VecF& v : head) v = v_zero();
    constexpr int BLOCK = BLOCK_VECTORS * LANES;
    constexpr int SMALL_BLOCK = SMALL_BLOCK_VECTORS * LANES;
    int j = 0;
    for (; j + BLOCK <= n; j += BLOCK) layer_block<NHEADS, BLOCK_VECTORS>(p, j, part);
    for (; j < n; j += SMALL_BLOCK) layer_block<NHEADS, SMALL_BLOCK_VECTORS>(p, j, part);
    for (int h = 0; h < NHEADS; ++h) sums[h] = sum_partials(part[h]);
}

// The usual update is one 16-bit group of a few rows, and its shape (rows
// subtracted, rows added) is one of a handful. Such a pass gets a kernel with
// the shape fixed: the row pointers stay in registers and nothing branches on
// the rows. It walks the layer a head span at a time, one 32-bit vector for
// each partial sum of a head, so the heads add up exactly as in the blocked
// pass and the output is the same to the last bit.
constexpr int PAIR = HEAD_PARTIALS * LANES;                 // neurons per step
constexpr int CHUNKS_PER_PAIR = HEAD_PARTIALS / WIDE_PER_W;  // 16-bit vectors per step
static_assert(HEAD_PARTIALS % WIDE_PER_W == 0 && NN_ROW_UNITS_ALIGN % PAIR == 0, "steps are whole 16-bit vectors");

// SPLIT: the subtracted and the added rows are two 16-bit sums, for updates
// whose rows only fit 16 bits that way.
template <int NHEADS, int NSUB, int NADD, bool SPLIT>
void shaped_pass(const LayerPass& p, int n, float* sums) {
    constexpr int NROWS = NSUB + NADD;
    static_assert(NADD > 0 && (NSUB > 0 || !SPLIT), "each sum starts from a row");
    const int16_t* rows[NROWS];
#pragma GCC unroll 16
    for (int i = 0; i < NROWS; ++i) rows[i] = p.rows[i];
    const VecF slope = v_set(LEAK_SLOPE);
    const VecF unit = v_set(UNIT);
    const VecF unit_below = v_set(UNIT_BELOW_ZERO);
    VecF part[NHEADS][HEAD_PARTIALS];
    for (auto& head : part)
        for (VecF& v : head) v = v_zero();
    // Copies the compiler need not read again after each store to out.
    const int32_t* const in = p.in;
    int32_t* const out = p.out;
    const float* heads[NHEADS];
    for (int h = 0; h < NHEADS; ++h) heads[h] = p.heads[h];
    constexpr int STEPS_PER_LINE = NN_ROW_UNITS_ALIGN / PAIR;
    // Rows are walked a cache line at a time; the hardware finds the next
    // lines of each row by itself (asking for them ahead measured slower).
    for (int line = 0; line < n; line += NN_ROW_UNITS_ALIGN) {
#pragma GCC unroll 16
        for (int step = 0; step < STEPS_PER_LINE; ++step) {
            const int j = line + step * PAIR;
            VecI x[HEAD_PARTIALS];
#pragma GCC unroll 4
            for (int k = 0; k < HEAD_PARTIALS; ++k) x[k] = i_load(in + j + k * LANES);
#pragma GCC unroll 4
            for (int c = 0; c < CHUNKS_PER_PAIR; ++c) {
                const int o = j + c * W_LANES;
                VecW d = w_load(rows[NSUB] + o);
#pragma GCC unroll 16
                for (int i = NSUB + 1; i < NROWS; ++i) d = w_add(d, rows[i] + o);
                if constexpr (SPLIT) {
                    VecW e = w_load(rows[0] + o);
#pragma GCC unroll 16
                    for (int i = 1; i < NSUB; ++i) e = w_add(e, rows[i] + o);
                    w_widen_sub(e, x + c * WIDE_PER_W);
                } else {
#pragma GCC unroll 16
                    for (int i = 0; i < NSUB; ++i) d = w_sub(d, rows[i] + o);
                }
                w_widen_add(d, x + c * WIDE_PER_W);
            }
#pragma GCC unroll 4
            for (int k = 0; k < HEAD_PARTIALS; ++k) {
                i_store(out + j + k * LANES, x[k]);
                const VecF a = i_leaky_scaled(x[k], unit, unit_below, slope);
#pragma GCC unroll 4
                for (int h = 0; h < NHEADS; ++h) part[h][k] = v_madd(a, v_load(heads[h] + j + k * LANES), part[h][k]);
            }
        }
    }
    for (int h = 0; h < NHEADS; ++h) sums[h] = sum_partials(part[h]);
}

struct PassShape {
    int sub;
    int add;
};

// The shapes that make up nearly all updates in a search: a sibling or the
// grandparent two quiet moves away, captures and their material inputs.
constexpr PassShape COMMON_SHAPES[] = {{1, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {4, 2},
                                       {4, 3}, {4, 4}, {4, 5}, {5, 3}, {5, 4}, {5, 5}, {5, 6}, {6, 4},
                                       {6, 5}, {6, 6}, {7, 5}, {7, 6}};

constexpr int SHAPE_TABLE_SIZE = 8;
using PassKernel = void (*)(const LayerPass&, int, float*);
using KernelTable = std::array<std::array<PassKernel, SHAPE_TABLE_SIZE>, SHAPE_TABLE_SIZE>;

// The kernels by rows subtracted and added; null for the other shapes.
template <int NHEADS, bool SPLIT, size_t... I>
constexpr KernelTable make_kernel_table(std::index_sequence<I...>) {
    KernelTable table{};
    ((table[COMMON_SHAPES[I].sub][COMMON_SHAPES[I].add] =
          COMMON_SHAPES[I].sub > 0 || !SPLIT ? &shaped_pass<NHEADS, COMMON_SHAPES[I].sub, COMMON_SHAPES[I].add, SPLIT>
                                             : nullptr),
     ...);
    return table;
}
template <int NHEADS, bool SPLIT>
constexpr KernelTable SHAPED_KERNELS =
    make_kernel_table<NHEADS, SPLIT>(std::make_index_sequence<std::size(COMMON_SHAPES)>{});

// Cuts the rows, subtracted ones first, into groups whose reaches fit 16
// bits. An update rarely needs more than one.
int group_rows(const Network* net, const RowPlan& plan, RowGroup* groups) {
    const int nrows = plan.nsub + plan.nadd;
    int32_t total = 0;
    for (int i = 0; i < plan.nsub; ++i) total += net->row_reach[plan.sub[i]];
    for (int i = 0; i < plan.nadd; ++i) total += net->row_reach[plan.add[i]];
    if (total <= GROUP_REACH_LIMIT) {
        groups[0] = {int16_t(nrows), true};
        return nrows > 0 ? 1 : 0;
    }
    int n = 0, start = 0;
    int32_t reach = 0;
    for (int i = 0; i < nrows; ++i) {
        const int32_t r = net->row_reach[i < plan.nsub ? plan.sub[i] : plan.add[i - plan.nsub]];
        if (r > GROUP_REACH_LIMIT) {
            if (i > start) groups[n++] = {int16_t(i), true};
            groups[n++] = {int16_t(i + 1), false};
            start = i + 1;
            reach = 0;
            continue;
        }
        if (reach + r > GROUP_REACH_LIMIT) {
            groups[n++] = {int16_t(i), true};
            start = i;
            reach = 0;
        }
        reach += r;
    }
    if (start < nrows) groups[n++] = {int16_t(nrows), true};
    return n;
}

// heads are rows of the padded head block (zero weights past hidden1).
template <int NHEADS>
void first_layer(const Network* net, int32_t* out, float* act, const RowPlan& plan, const float* const* heads,
                 float* sums) {
    const size_t stride = size_t(net->w1_stride);
    LayerPass p;
    p.nsub = plan.nsub;
    p.nrows = plan.nsub + plan.nadd;
    p.from_bias = plan.from_bias;
    p.bias = net->bias_units;
    p.in = plan.source;
    p.out = out;
    p.act = act;
    for (int h = 0; h < NHEADS; ++h) p.heads[h] = heads[h];
    for (int i = 0; i < plan.nsub; ++i) p.rows[i] = net->w1_units + size_t(plan.sub[i]) * stride;
    for (int i = 0; i < plan.nadd; ++i) p.rows[plan.nsub + i] = net->w1_units + size_t(plan.add[i]) * stride;
    if constexpr (NHEADS > 0) {
        if (!p.from_bias && plan.nsub < SHAPE_TABLE_SIZE && plan.nadd < SHAPE_TABLE_SIZE) {
            // A few rows always fit 16 bits together; more are checked by their reaches.
            bool together = p.nrows <= net->narrow_rows, apart = false;
            if (!together) {
                int32_t reach_sub = 0, reach_add = 0;
                for (int i = 0; i < plan.nsub; ++i) reach_sub += net->row_reach[plan.sub[i]];
                for (int i = 0; i < plan.nadd; ++i) reach_add += net->row_reach[plan.add[i]];
                together = reach_sub + reach_add <= NN_NARROW_REACH_LIMIT;
                apart = reach_sub <= NN_NARROW_REACH_LIMIT && reach_add <= NN_NARROW_REACH_LIMIT;
            }
            const PassKernel kernel = together ? SHAPED_KERNELS<NHEADS, false>[plan.nsub][plan.nadd]
                                      : apart  ? SHAPED_KERNELS<NHEADS, true>[plan.nsub][plan.nadd]
                                               : nullptr;
            if (kernel) {
                kernel(p, net->w1_stride, sums);
                return;
            }
        }
    }
    p.ngroups = group_rows(net, plan, p.groups);
    first_layer_pass<NHEADS>(p, net->w1_stride, sums);
}

float dot(const float* a, const float* b, int n) {
    VecF s[DOT_PARTIALS];
    for (VecF& v : s) v = v_zero();
    int j = 0;
    for (; j + DOT_SPAN <= n; j += DOT_SPAN)
        for (int q = 0; q < DOT_PARTIALS; ++q) s[q] = v_madd(v_load(a + j + q * LANES), v_load(b + j + q * LANES), s[q]);
    float sum = sum_partials(s);
    for (; j < n; ++j) sum += a[j] * b[j];
    return sum;
}

void activate_in_place(float* x, int n) {
    const VecF slope = v_set(LEAK_SLOPE);
    int j = 0;
    for (; j + LANES <= n; j += LANES) {
        const VecF v = v_load(x + j);
        v_store(x + j, v_max(v, v_mul(v, slope)));
    }
    for (; j < n; ++j) x[j] = leaky(x[j]);
}

// ---------------------------------------------------------------------------
// Buffers.

// A zeroed buffer of count 32-bit values (floats or integers).
template <typename T>
T* alloc_lanes(int count) {
    static_assert(sizeof(T) == 4, "32-bit lanes");
    size_t bytes = size_t(count) * sizeof(T);
    bytes = (bytes + BUFFER_ALIGN - 1) / BUFFER_ALIGN * BUFFER_ALIGN;
    if (bytes == 0) bytes = BUFFER_ALIGN;
    T* p = static_cast<T*>(std::aligned_alloc(BUFFER_ALIGN, bytes));
    if (p) std::memset(p, 0, bytes);
    return p;
}

void empty_slots(NNState* st) {
    for (AccumulatorSlot& slot : st->slot) {
        slot.owner = nullptr;
        slot.saved_count = 0;
    }
    st->last_slot[0] = st->last_slot[1] = 0;
}

// Obtains the buffers for the network's sizes; false when memory is short
// (whatever was obtained is released again, so the next call retries).
bool prepare_state(NNState* st, const Network* net) {
    const int h2_needed = network_uses_hidden2(net) ? net->hidden2 : 0;
    // The first-layer buffers hold whole padded rows.
    if (st->accumulator && st->capacity_hidden1 >= net->w1_stride && st->capacity_hidden2 >= h2_needed)
        return true;
    single_release_state(st);
    st->accumulator = alloc_lanes<float>(net->w1_stride);
    st->slot_block = alloc_lanes<int32_t>(NN_SLOTS * net->w1_stride);
    if (h2_needed) st->hidden2_out = alloc_lanes<float>(h2_needed);
    if (!st->accumulator || !st->slot_block || (h2_needed && !st->hidden2_out)) {
        single_release_state(st);
        return false;
    }
    for (int i = 0; i < NN_SLOTS; ++i) st->slot[i].saved_accumulator = st->slot_block + size_t(i) * size_t(net->w1_stride);
    st->capacity_hidden1 = net->w1_stride;
    st->capacity_hidden2 = h2_needed;
    empty_slots(st);
    std::memset(st->marks, 0, sizeof(st->marks));
    st->noise_seed = uint32_t(std::rand());
    return true;
}

// ---------------------------------------------------------------------------
// Features.

// Room for the material inputs is kept: a legal position has at most 48
// piece and passed-pawn features, an edited board may have more pieces than
// the list holds, and those are left out.
constexpr int MAX_SQUARE_FEATURES = NN_MAX_FEATURES - 5;

constexpr Bitboard FILE_A_BB = 0x0101010101010101ULL;
constexpr Bitboard FILE_H_BB = FILE_A_BB << 7;

// Squares a pawn of the given colour must cross to promote that are watched
// by the other side's pawns: every square behind (from the owner's view) a
// pawn of `blockers` on its own file or a neighbouring one.
inline Bitboard blocked_span(int colour, Bitboard blockers) {
    Bitboard x = blockers | ((blockers << 1) & ~FILE_A_BB) | ((blockers >> 1) & ~FILE_H_BB);
    if (colour == WHITE) {
        x >>= 8;
        x |= x >> 8;
        x |= x >> 16;
        x |= x >> 32;
    } else {
        x <<= 8;
        x |= x << 8;
        x |= x << 16;
        x |= x << 32;
    }
    return x;
}

// The square features of a position as sets: per half (side to move first)
// the squares of each kind (king, pawn to queen, passed pawn), the XOR that
// orients the half and the half's first feature. Kind k of a half on square
// q is feature base + 64 k + (q XOR mask).
static_assert(PIECE_ROW * (NN_SET_KINDS - 1) == PASSED_OFFSET, "passed pawns are the last kind of a half");

struct FeatureSets {
    Bitboard squares[2][NN_SET_KINDS];
    int mask[2];
    int base[2];
    int bucket;
};

void build_sets(const Position* pos, const Network* net, FeatureSets* fs) {
    const int s = pos->side_to_move;
    const int rank_flip = s == BLACK ? 56 : 0;
    const int ks = pos->king_sq[s], ko = pos->king_sq[s ^ 1];
    const bool ks_queenside = (ks & 7) < 4, ko_queenside = (ko & 7) < 4;
    const bool second_bucket = ks_queenside != ko_queenside && net->piece_inputs >= 2 * BUCKET_FEATURES;
    const int B = second_bucket ? BUCKET_FEATURES : 0;
    fs->bucket = second_bucket ? 1 : 0;
    for (int h = 0; h < 2; ++h) {
        const int colour = s ^ h;
        const int king = h == 0 ? ks : ko;
        const bool queenside = h == 0 ? ks_queenside : ko_queenside;
        fs->mask[h] = rank_flip + (queenside ? 7 : 0);
        fs->base[h] = B + h * HALF_FEATURES;
        const Bitboard* own = &pos->pieces[make_piece(colour, 0)];
        Bitboard* sq = fs->squares[h];
        sq[0] = Bitboard(1) << king;
        for (int kind = PAWN; kind <= QUEEN; ++kind) sq[kind] = own[kind];
        sq[NN_SET_KINDS - 1] = own[PAWN] & ~blocked_span(colour, pos->pieces[make_piece(colour ^ 1, PAWN)]);
    }
}

inline int push_squares(Bitboard b, int base, int mask, int16_t* out, int n) {
    for (; b; b &= b - 1) out[n++] = int16_t(base + (__builtin_ctzll(b) ^ mask));
    return n;
}

// The same for the squares a set gained or lost since a saved position:
// mostly none or one, so the first is written without a branch (out needs
// room for one more).
inline int push_changed_squares(Bitboard b, int base, int mask, int16_t* out, int n) {
    constexpr Bitboard TOP = Bitboard(1) << 63;
    out[n] = int16_t(base + (__builtin_ctzll(b | TOP) ^ mask));
    n += b != 0;
    return push_squares(b & (b - 1), base, mask, out, n);
}

// How many square features the sets stand for, before any cut.
int square_feature_total(const FeatureSets& fs) {
    int total = 0;
    for (const auto& half : fs.squares)
        for (Bitboard b : half) total += __builtin_popcountll(b);
    return total;
}

// The square features in list order. An overfull edited board is cut at the
// room the list has; *complete tells whether nothing was left out.
int list_square_features(const FeatureSets& fs, int16_t* out, bool* complete) {
    *complete = square_feature_total(fs) <= MAX_SQUARE_FEATURES;
    int16_t room[2 * NN_SET_KINDS * 64];
    int16_t* dst = *complete ? out : room;
    int n = 0;
    for (int h = 0; h < 2; ++h)
        for (int kind = 0; kind < NN_SET_KINDS; ++kind)
            n = push_squares(fs.squares[h][kind], fs.base[h] + PIECE_ROW * kind, fs.mask[h], dst, n);
    if (*complete) return n;
    std::memcpy(out, room, sizeof(int16_t) * MAX_SQUARE_FEATURES);
    return MAX_SQUARE_FEATURES;
}

int add_material_inputs(const Position* pos, const Network* net, int s, int16_t* out, int n) {
    const int N = net->piece_inputs, o = s ^ 1;
    const int32_t mine = pos->material_sig[s], theirs = pos->material_sig[o];
    auto diff = [&](int kind) { return sig_count(mine, kind) - sig_count(theirs, kind); };
    if (net->version >= 536) {
        out[n++] = int16_t(N + 5 + clamp_int(diff(PAWN), -5, 5));
        out[n++] = int16_t(N + 13 + clamp_int(diff(KNIGHT), -2, 2));
        out[n++] = int16_t(N + 18 + clamp_int(diff(BISHOP), -2, 2));
        out[n++] = int16_t(N + 23 + clamp_int(diff(ROOK), -2, 2));
        out[n++] = int16_t(N + 28 + clamp_int(diff(QUEEN), -2, 2));
    } else if (net->extra_inputs >= 32) {
        out[n++] = int16_t(N + 16 + clamp_int(pos->phase_units[s] - pos->phase_units[o], -13, 13));
    }
    return n;
}

// The score goes through the probability as a float and back, so it is
// ln(1/p - 1) of that float, not the output itself; the round trip moves the
// logit by at most 3.5e-6 while |v| < SHORTCUT_LOGIT (p rounded to 2^-24
// relative, divided by 1 - p > 0.017), about 6e-4 centipawns. Away from a
// whole centipawn by more than that, truncating v itself gives the same score
// without the exponential and the logarithm. The search never needs the
// probability itself: it is worked out from the kept logit when asked for.
constexpr float SHORTCUT_LOGIT = 4.0f;
constexpr double SHORTCUT_MARGIN = 1e-3;   // centipawns

float logit_probability(float v) { return float(1.0 / (1.0 + std::exp(-double(v)))); }

int logit_to_centipawns(float v) {
    if (std::fabs(v) < SHORTCUT_LOGIT) {
        const double cp = double(v) * -CENTIPAWNS_PER_LOGIT;
        const double frac = std::fabs(cp - std::trunc(cp));
        if (frac > SHORTCUT_MARGIN && frac < 1.0 - SHORTCUT_MARGIN) return int(cp);
    }
    const float p = logit_probability(v);
    if (p < P_FLOOR) return -SCORE_LIMIT;
    if (p > P_CEILING) return SCORE_LIMIT;
    return int(std::log(1.0 / double(p) - 1.0) * CENTIPAWNS_PER_LOGIT);
}

}  // namespace

int nn_collect_features(const Position* pos, const Network* net, int16_t* out, int* bucket) {
    FeatureSets fs;
    build_sets(pos, net, &fs);
    *bucket = fs.bucket;
    bool complete;
    const int n = list_square_features(fs, out, &complete);
    return add_material_inputs(pos, net, pos->side_to_move, out, n);
}

int nn_slot_features(const AccumulatorSlot* slot, int16_t* out) {
    FeatureSets fs;
    std::memcpy(fs.squares, slot->saved_squares, sizeof(fs.squares));
    fs.bucket = slot->saved_bucket;
    for (int h = 0; h < 2; ++h) {
        fs.mask[h] = slot->saved_masks[h];
        fs.base[h] = (slot->saved_bucket ? BUCKET_FEATURES : 0) + h * HALF_FEATURES;
    }
    bool complete;
    const int n = list_square_features(fs, out, &complete);
    std::memcpy(out + n, slot->saved_material, sizeof(int16_t) * size_t(slot->saved_material_count));
    return n + slot->saved_material_count;
}

float nn_phase(const Position* pos) {
    const int units = pos->phase_units[WHITE] + pos->phase_units[BLACK];
    return units > PHASE_FULL_UNITS ? 1.0f : float(units) * PHASE_PER_UNIT;
}

bool nn_pawn_ending(const Position* pos) { return pos->phase_units[WHITE] == 0 && pos->phase_units[BLACK] == 0; }

void nn_refresh_reference(const Position* pos, const Network* net, float* out) {
    int16_t features[NN_MAX_FEATURES];
    int bucket;
    const int n = nn_collect_features(pos, net, features, &bucket);
    for (int j = 0; j < net->hidden1; ++j) out[j] = net->tail[1];
    for (int i = 0; i < n; ++i) {
        const float* row = net->w1 + size_t(features[i]) * net->hidden1;
        for (int j = 0; j < net->hidden1; ++j) out[j] += row[j];
    }
}

namespace {

// What the evaluation knows of the current position's features before any
// list is built: how many square features there are (cut at the list's room)
// and the material inputs.
struct CurrentInputs {
    int square_count;
    bool complete;
    int16_t material[NN_MAX_MATERIAL_INPUTS];
    int material_count;
    uint64_t material_key;   // the material inputs packed, for a quick comparison
};

constexpr int MATERIAL_KEY_BITS = 12;
static_assert(NN_MAX_INPUTS < (1 << MATERIAL_KEY_BITS) && NN_MAX_MATERIAL_INPUTS * MATERIAL_KEY_BITS <= 64,
              "material inputs pack into one key");

uint64_t material_key(const int16_t* material, int count) {
    uint64_t key = 0;
    for (int i = 0; i < count; ++i) key |= uint64_t(uint16_t(material[i])) << (MATERIAL_KEY_BITS * i);
    return key;
}

CurrentInputs current_inputs(const Position* pos, const Network* net, const FeatureSets& fs) {
    CurrentInputs now;
    const int total = square_feature_total(fs);
    now.complete = total <= MAX_SQUARE_FEATURES;
    now.square_count = now.complete ? total : MAX_SQUARE_FEATURES;
    now.material_count = add_material_inputs(pos, net, pos->side_to_move, now.material, 0);
    now.material_key = material_key(now.material, now.material_count);
    return now;
}

// The current feature list in st->features, as nn_collect_features lists it.
void current_feature_list(NNState* st, const FeatureSets& fs, const CurrentInputs& now) {
    bool complete;
    const int n = list_square_features(fs, st->features, &complete);
    std::memcpy(st->features + n, now.material, sizeof(int16_t) * size_t(now.material_count));
}

// The difference between two feature lists found with the marks: features
// of the saved list that are not current are subtracted (in saved order),
// current ones that were not saved are added (in list order).
void diff_by_marks(NNState* st, const int16_t* saved, int saved_count, RowPlan* plan) {
    const int n = st->feature_count;
    for (int i = 0; i < n; ++i) st->marks[st->features[i]] = 1;
    for (int i = 0; i < saved_count; ++i) {
        const int f = saved[i];
        plan->sub[plan->nsub] = int16_t(f);
        plan->nsub += st->marks[f] ^ 1;
        st->marks[f] = 0;
    }
    for (int i = 0; i < n; ++i) {
        const int f = st->features[i];
        plan->add[plan->nadd] = int16_t(f);
        plan->nadd += st->marks[f];
        st->marks[f] = 0;
    }
}

// The same difference read off the square sets, when both lists are complete
// and both halves are oriented alike: within one half and kind a feature
// stands for one square, so the saved features that are gone are the squares
// of the saved sets missing from the current ones (and likewise for the
// additions). The sums are exact, so the rows may come in any order.
void diff_by_sets(const AccumulatorSlot& slot, const FeatureSets& fs, const CurrentInputs& now, RowPlan* plan) {
    // Usually only two or three of the sets change: find them without a
    // branch per set, then walk just those.
    constexpr int SETS = 2 * NN_SET_KINDS;
    const Bitboard* f = &slot.saved_squares[0][0];
    const Bitboard* t = &fs.squares[0][0];
    unsigned changed = 0;
    for (int i = 0; i < SETS; ++i) changed |= unsigned(f[i] != t[i]) << i;
    int nsub = 0, nadd = 0;
    for (; changed; changed &= changed - 1) {
        const int i = __builtin_ctz(changed);
        const int h = i >= NN_SET_KINDS ? 1 : 0;
        const int first = fs.base[h] + PIECE_ROW * (i - h * NN_SET_KINDS);
        nsub = push_changed_squares(f[i] & ~t[i], first, fs.mask[h], plan->sub, nsub);
        nadd = push_changed_squares(t[i] & ~f[i], first, fs.mask[h], plan->add, nadd);
    }
    // The material inputs change with captures and promotions only.
    if (slot.saved_material_key != now.material_key)
        for (int i = 0; i < now.material_count; ++i) {
            const bool moved = slot.saved_material[i] != now.material[i];
            plan->sub[nsub] = slot.saved_material[i];
            plan->add[nadd] = now.material[i];
            nsub += moved;
            nadd += moved;
        }
    plan->nsub = nsub;
    plan->nadd = nadd;
}

// What a difference by square sets needs alike in the saved and the current
// position: the side to move, the bucket, the orientation of both halves and
// lists that left nothing out (-1 when the current one did).
int32_t sets_layout(int side, int bucket, const int* mask, bool complete) {
    return complete ? side | bucket << 1 | mask[0] << 2 | mask[1] << 8 : -1;
}

constexpr int SLOTS_PER_TWO_PLIES = 4;   // slots go by ply, then side to move

// The slot the current position starts from by its square sets: the one
// saved at this ply (a sibling, usually) or two plies up (the grandparent on
// the search line), whichever is nearer by the squares whose occupancy
// changed and the material inputs. -1 when neither is usable or nearer than
// a fresh start from the bias.
int nearest_slot(const NNState* st, const Network* net, int dest, int32_t layout, Bitboard occupancy,
                 uint64_t material_key) {
    if (layout < 0) return -1;
    constexpr int MATERIAL_ROWS = 2;   // a capture usually moves one material input
    const int candidates[2] = {dest, dest - SLOTS_PER_TWO_PLIES};
    int best = -1, best_rows = st->feature_count;
    for (int c : candidates) {
        const AccumulatorSlot& slot = st->slot[c];
        if (slot.owner != net || slot.owner_generation != net->generation || slot.saved_layout != layout) continue;
        const int rows = __builtin_popcountll(occupancy ^ slot.saved_occupancy) +
                         (slot.saved_material_key != material_key ? MATERIAL_ROWS : 0);
        if (rows < best_rows) {
            best = c;
            best_rows = rows;
        }
    }
    return best;
}

// Decides how the current features are reached (by difference from a slot
// whose saved position is close enough, else from the bias) and records the
// current position in the slot of this ply, which it returns. The saved
// values themselves are brought up to date by the first-layer pass. The usual
// difference is read off the square sets; feature lists are built only when
// it cannot be.
AccumulatorSlot& plan_first_layer(NNState* st, const Network* net, const Position* pos, int ply,
                                  const FeatureSets& fs, const CurrentInputs& now, RowPlan* plan) {
    const int side = pos->side_to_move;
    const int dest = 2 * (ply < 0 ? 0 : (ply < NN_PLY_SLOTS ? ply : NN_PLY_SLOTS - 1)) + side;
    const Bitboard occupancy = pos->pieces[0] | pos->pieces[8];
    const int n = st->feature_count;

    const int32_t layout = sets_layout(side, fs.bucket, fs.mask, now.complete);
    const int nearest = ply >= 2 ? nearest_slot(st, net, dest, layout, occupancy, now.material_key) : -1;
    if (nearest >= 0) {
        diff_by_sets(st->slot[nearest], fs, now, plan);
        plan->source = st->slot[nearest].saved_accumulator;
    } else {
        const AccumulatorSlot& last = st->slot[st->last_slot[side]];
        const int count_delta = n - last.saved_count;
        const bool reuse = last.owner == net && last.owner_generation == net->generation && last.saved_side == side &&
                           count_delta <= MAX_SLOT_FEATURE_DELTA &&
                           -count_delta <= MAX_SLOT_FEATURE_DELTA &&
                           __builtin_popcountll(occupancy ^ last.saved_occupancy) <= MAX_SLOT_SQUARE_DELTA &&
                           st->bucket == last.saved_bucket && ply >= 2;
        current_feature_list(st, fs, now);
        if (reuse) {
            int16_t saved[NN_MAX_FEATURES];
            const int saved_count = nn_slot_features(&last, saved);
            diff_by_marks(st, saved, saved_count, plan);
            plan->source = last.saved_accumulator;
        } else {
            ++st->full_refreshes;
            plan->from_bias = true;
            for (int i = 0; i < n; ++i) plan->add[plan->nadd++] = st->features[i];
        }
    }
    AccumulatorSlot& slot = st->slot[dest];
    st->last_slot[side] = int16_t(dest);
    slot.owner = net;
    slot.owner_generation = net->generation;
    slot.saved_side = uint8_t(side);
    slot.saved_count = int16_t(n);
    slot.saved_bucket = st->bucket;
    slot.saved_occupancy = occupancy;
    std::memcpy(slot.saved_squares, fs.squares, sizeof(fs.squares));
    slot.saved_masks[0] = int16_t(fs.mask[0]);
    slot.saved_masks[1] = int16_t(fs.mask[1]);
    slot.saved_layout = layout;
    slot.saved_material_count = int8_t(now.material_count);
    std::memcpy(slot.saved_material, now.material, sizeof(int16_t) * size_t(now.material_count));
    slot.saved_material_key = now.material_key;
    return slot;
}

// The output before scaling: the first layer, the optional second layer and
// the heads chosen by the material (head 2 for kings and pawns only, else
// heads 1 and 0 blended by the phase).
float network_output(NNState* st, const Network* net, const Position* pos, const RowPlan& plan, float phase,
                     int32_t* saved) {
    const bool pawn_ending = nn_pawn_ending(pos);
    st->head_used = pawn_ending ? 2 : 1;

    if (!network_uses_hidden2(net)) {
        const size_t h1 = size_t(net->w1_stride);
        const float* w2 = net->heads_padded;
        if (pawn_ending) {
            const float* heads[1] = {w2 + 2 * h1};
            float sum[1];
            first_layer<1>(net, saved, st->accumulator, plan, heads, sum);
            return sum[0];
        }
        // With all the pieces on the board the blend gives head 1 no weight.
        if (phase == 1.0f) {
            const float* heads[1] = {w2};
            float sum[1];
            first_layer<1>(net, saved, st->accumulator, plan, heads, sum);
            return sum[0];
        }
        const float* heads[2] = {w2, w2 + h1};
        float sum[2];
        first_layer<2>(net, saved, st->accumulator, plan, heads, sum);
        return (1.0f - phase) * sum[1] + phase * sum[0];
    }

    first_layer<0>(net, saved, st->accumulator, plan, nullptr, nullptr);
    const float bias2 = net->tail[2];
    for (int j = 0; j < net->hidden2; ++j)
        st->hidden2_out[j] = dot(st->accumulator, net->w2 + size_t(j) * net->hidden1, net->hidden1) + bias2;
    activate_in_place(st->hidden2_out, net->hidden2);
    const size_t h2 = size_t(net->hidden2);
    if (pawn_ending) return dot(st->hidden2_out, net->w3 + 2 * h2, net->hidden2);
    return (1.0f - phase) * dot(st->hidden2_out, net->w3 + h2, net->hidden2) +
           phase * dot(st->hidden2_out, net->w3, net->hidden2);
}

}  // namespace

int single_evaluate(ThreadData* td) {
    NNState* st = &td->nn;
    const Network* net = current_network;
    const Position* pos = &td->pos;
    const int ply = td->ply;
    if (!net->weights) return SCORE_IN_CHECK;
    if (!prepare_state(st, net)) {
        send_line("error initializing NN!");
        return SCORE_IN_CHECK;
    }
    st->network = net;

    count_event(td->evals);
    const int s = pos->side_to_move;
    EvalCacheEntry& entry = eval_cache_entry(td, pos->key, s);
    if (entry.key == pos->key && ply > 1) {
        count_event(td->eval_cache_hits);
        st->nn_score = entry.nn_score;
        return entry.nn_score;
    }

    const float phase = nn_phase(pos);

    FeatureSets fs;
    build_sets(pos, net, &fs);
    const CurrentInputs now = current_inputs(pos, net, fs);
    st->feature_count = int16_t(now.square_count + now.material_count);
    st->bucket = int16_t(fs.bucket);

    RowPlan plan;
    AccumulatorSlot& slot = plan_first_layer(st, net, pos, ply, fs, now, &plan);
    float v = network_output(st, net, pos, plan, phase, slot.saved_accumulator);
    if (active_settings.eval_variety && game_has_history(td))
        v += float(double(int((uint32_t(pos->key) ^ st->noise_seed) & NN_VARIETY_MASK) - NN_VARIETY_MIDDLE) *
                   VARIETY_STEP);

    st->logit = v;
    const int score = logit_to_centipawns(v);
    st->nn_score = int16_t(score);
    entry.key = pos->key;
    entry.nn_score = int16_t(score);
    return score;
}

float nn_probability(const NNState* st) { return logit_probability(st->logit); }

const AccumulatorSlot* nn_last_slot(const NNState* st, int side) { return &st->slot[st->last_slot[side]]; }

void nn_activate_slot(NNState* st, int side) {
    const int32_t* saved = nn_last_slot(st, side)->saved_accumulator;
    const VecF slope = v_set(LEAK_SLOPE);
    const VecF unit = v_set(UNIT);
    const VecF unit_below = v_set(UNIT_BELOW_ZERO);
    for (int j = 0; j < st->capacity_hidden1; j += LANES)
        v_store(st->accumulator + j, i_leaky_scaled(i_load(saved + j), unit, unit_below, slope));
}

void single_release_state(NNState* state) {
    std::free(state->accumulator);
    std::free(state->hidden2_out);
    std::free(state->slot_block);
    state->accumulator = nullptr;
    state->hidden2_out = nullptr;
    state->slot_block = nullptr;
    for (AccumulatorSlot& slot : state->slot) slot.saved_accumulator = nullptr;
    empty_slots(state);
    state->network = nullptr;
    state->capacity_hidden1 = 0;
    state->capacity_hidden2 = 0;
}
