// The hand-crafted evaluation: special endings, cache, attack maps, pieces,
// king safety, passed pawns, threats, tempo, phase blend and drawish scaling.
//
// Every term is a packed middle-game/end-game pair summed per colour; the
// blend happens once at the end.
#include "eval/hce.h"

#include <cstring>

#include "board/moves.h"
#include "eval/eval.h"
#include "eval/eval_bits.h"
#include "eval/eval_context.h"
#include "eval/eval_trace.h"
#include "eval/pawns.h"

namespace {

// ----------------------------------------------------------------------------
// Constants
// ----------------------------------------------------------------------------

constexpr int32_t COUNT_PAWNS = 0xF;
constexpr int32_t COUNT_KNIGHT_BISHOP = 0xFF0;
constexpr int32_t COUNT_ROOK_QUEEN = 0xFF000;
constexpr int32_t COUNT_KNIGHT_ROOK_QUEEN = 0xFF0F0;
constexpr int32_t KBN_ONLY = SIG_KNIGHT + SIG_BISHOP;  // 0x110
constexpr int32_t BISHOP_PAIR_ONLY = 2 * SIG_BISHOP;
constexpr int32_t KNIGHT_ONLY = SIG_KNIGHT;

constexpr int NPM_OPENING = 58;          // above this the end-game weight is 0
constexpr float EG_WEIGHT_PER_UNIT = 0.017f;
constexpr int NPM_DRAWISH = 10;          // scaling looks only at light material

constexpr Bitboard CENTRE_16 = 0x3C3C3C3C0000ULL;  // c3..f6
constexpr Bitboard UPPER_HALF = 0xFFFFFFFF00000000ULL;
constexpr Bitboard LOWER_HALF = 0x00000000FFFFFFFFULL;
constexpr Bitboard FILES_B_TO_G = ~(FILE_A_BB | FILE_H_BB);
constexpr Bitboard RANKS_2_TO_7 = 0x00FFFFFFFFFFFF00ULL;

constexpr int KNIGHT_ZONE_WEIGHT = 4, BISHOP_ZONE_WEIGHT = 3, ROOK_ZONE_WEIGHT = 4,
              QUEEN_ZONE_WEIGHT = 5;
constexpr int QUEEN_CONTACT_THREAT = 800;
constexpr int HUNG_PAWN_THREAT = 64;
constexpr int HUNG_PIECE_THREAT = 256;
constexpr int KING_DANGER_CAP = 39;

constexpr float KNIGHT_MOBILITY_CURVE[9] = {-0.5f, -0.15f, 0.0f, 0.11f, 0.21f, 0.29f, 0.37f, 0.44f, 0.5f};
constexpr float BISHOP_MOBILITY_CURVE[14] = {-0.5f, -0.2f, -0.07f, 0.02f, 0.1f, 0.17f, 0.24f,
                                             0.3f,  0.35f, 0.4f,   0.45f, 0.5f, 0.5f,  0.5f};
constexpr float ROOK_MOBILITY_CURVE[15] = {-0.5f, -0.2f, -0.07f, 0.02f, 0.1f, 0.17f, 0.24f, 0.3f,
                                           0.35f, 0.4f,  0.45f,  0.5f,  0.5f, 0.5f,  0.5f};
constexpr float QUEEN_MOBILITY_CURVE[28] = {-0.5f, -0.28f, -0.18f, -0.11f, -0.05f, 0.0f, 0.05f,
                                            0.09f, 0.13f,  0.17f,  0.21f,  0.24f,  0.27f, 0.31f,
                                            0.34f, 0.37f,  0.39f,  0.42f,  0.45f,  0.47f, 0.5f,
                                            0.5f,  0.5f,   0.5f,   0.5f,   0.5f,   0.5f,  0.5f};
constexpr float OUTPOST_UNSUPPORTED = 0.4f;
constexpr float OUTPOST_SUPPORTED = 1.0f;
constexpr float SHIELD_STEP = 0.111f;
// By the number of king steps to the nearest pawn path (5 and more: 1.0).
constexpr float KING_PAWN_DISTANCE_WEIGHT[6] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};

// Tables of the special endings, a1 first.
constexpr int8_t CENTRE[64] = {
    60, 50, 40, 30, 30, 40, 50, 60,  50, 40, 30, 20, 20, 30, 40, 50,
    40, 30, 20, 10, 10, 20, 30, 40,  30, 20, 10,  0,  0, 10, 20, 30,
    30, 20, 10,  0,  0, 10, 20, 30,  40, 30, 20, 10, 10, 20, 30, 40,
    50, 40, 30, 20, 20, 30, 40, 50,  60, 50, 40, 30, 30, 40, 50, 60};
// Mating corners for a dark-squared bishop (a1, h8).
constexpr int8_t CORNER[64] = {
    9, 8, 7, 6, 5, 4, 3, 2,  8, 7, 6, 5, 4, 3, 2, 3,
    7, 6, 4, 3, 2, 1, 3, 4,  6, 5, 3, 1, 0, 2, 4, 5,
    5, 4, 2, 0, 1, 3, 5, 6,  4, 3, 1, 2, 3, 4, 6, 7,
    3, 2, 3, 4, 5, 6, 7, 8,  2, 3, 4, 5, 6, 7, 8, 9};
constexpr int8_t CENTRE2[64] = {
    0, 0, 0, 0, 0, 0, 0, 0,  0, 1, 1, 1, 1, 1, 1, 0,
    0, 1, 2, 2, 2, 2, 1, 0,  0, 1, 2, 2, 2, 2, 1, 0,
    0, 1, 2, 2, 2, 2, 1, 0,  0, 1, 2, 2, 2, 2, 1, 0,
    0, 1, 1, 1, 1, 1, 1, 0,  0, 0, 0, 0, 0, 0, 0, 0};

constexpr int KPK_WON = 2;
constexpr int KPK_WIN_BONUS = 800;

// ----------------------------------------------------------------------------
// Small accessors
// ----------------------------------------------------------------------------

inline Bitboard pieces_of(const Position* pos, int c, int type) { return pos->pieces[make_piece(c, type)]; }
inline Bitboard all_of(const Position* pos, int c) { return pos->pieces[c * 8]; }
inline int count_field(int32_t counts, int shift) { return (counts >> shift) & 15; }
inline int knights_in(int32_t counts) { return count_field(counts, 4); }
inline int bishops_in(int32_t counts) { return count_field(counts, 8); }
inline int piece_count(int32_t counts) {
    return count_field(counts, 4) + count_field(counts, 8) + count_field(counts, 12) + count_field(counts, 16);
}

// ----------------------------------------------------------------------------
// 1. Special endings
// ----------------------------------------------------------------------------

// Nothing, a lone bishop, or one or two knights: no mate can be forced.
bool cannot_mate(int32_t counts) { return counts < KBN_ONLY && knights_in(counts) <= 2; }

int kbnk_value(const Position* pos, int strong) {
    int weak_king = pos->king_sq[strong ^ 1];
    if (pieces_of(pos, strong, BISHOP) & LIGHT_SQUARES) weak_king ^= 7;
    const int d = king_distance(pos->king_sq[WHITE], pos->king_sq[BLACK]);
    return 700 + 16 * CORNER[weak_king] + 8 * CENTRE2[pos->king_sq[strong]] - 8 * d;
}

// A rook or queen against the bare king: drive it to the edge, bring the king.
int heavy_piece_value(const Position* pos, int side) {
    int value[2] = {100 * pos->phase_units[WHITE], 100 * pos->phase_units[BLACK]};
    const int stronger = pos->phase_units[WHITE] > pos->phase_units[BLACK] ? WHITE : BLACK;
    const int d = king_distance(pos->king_sq[WHITE], pos->king_sq[BLACK]);
    value[stronger] += 100 + 4 * (CENTRE[pos->king_sq[stronger ^ 1]] - 4 * d);
    return value[side] - value[side ^ 1];
}

// Stronger side against a bare king; false when the general evaluation must run.
bool versus_bare_king(const Position* pos, int strong, int side, int* result) {
    const int32_t counts = pos->material_sig[strong];
    if (counts == KBN_ONLY) {
        const int v = kbnk_value(pos, strong);
        *result = side == strong ? v : -v;
        return true;
    }
    if (counts & COUNT_ROOK_QUEEN) {
        *result = heavy_piece_value(pos, side);
        return true;
    }
    return false;
}

// King and pawn against king, through the start-up table.
int kpk_value(const Position* pos, int strong, int side) {
    const int pawn = first_square(pieces_of(pos, strong, PAWN));
    const int flip = strong == WHITE ? 0 : 56;
    const int viewed = pawn ^ flip;
    const int mirror = (viewed & 7) >= 4 ? 7 : 0;
    const int rank = viewed >> 3;
    const int file = (viewed & 7) ^ mirror;
    const int promotion = (pawn & 7) + (strong == WHITE ? 56 : 0);

    int value = 4 * rank + king_distance(pos->king_sq[strong ^ 1], promotion) -
                king_distance(pos->king_sq[strong], promotion);
    const int index = kpk_index(side == strong ? 0 : 1, rank, file, pos->king_sq[strong] ^ flip ^ mirror,
                                pos->king_sq[strong ^ 1] ^ flip ^ mirror);
    if (KpkTable[index] == KPK_WON) value += KPK_WIN_BONUS;
    return side == strong ? value : -value;
}

bool special_ending(const Position* pos, int side, int* result) {
    const int32_t cw = pos->material_sig[WHITE], cb = pos->material_sig[BLACK];
    if (!(pos->pieces[W_PAWN] | pos->pieces[B_PAWN])) {
        if (cannot_mate(cw) && cannot_mate(cb)) {
            *result = 0;
            return true;
        }
        if (cw >= KBN_ONLY && cb == 0) return versus_bare_king(pos, WHITE, side, result);
        if (cb >= KBN_ONLY && cw == 0) return versus_bare_king(pos, BLACK, side, result);
        return false;
    }
    if (cw != 0 && cb != 0) return false;
    const int strong = cw == 0 ? BLACK : WHITE;
    if (pos->material_sig[strong] == SIG_PAWN) {
        *result = kpk_value(pos, strong, side);
        return true;
    }
    return versus_bare_king(pos, strong, side, result);
}

// ----------------------------------------------------------------------------
// 3. Set-up
// ----------------------------------------------------------------------------

Bitboard king_zone_of(int king) {
    int file = king & 7, rank = king >> 3;
    file = file < 1 ? 1 : file > 6 ? 6 : file;
    rank = rank < 1 ? 1 : rank > 6 ? 6 : rank;
    const int centre = rank * 8 + file;
    return KingAttacks[centre] | square_bit(centre);
}

void set_up(EvalContext* ctx, ThreadData* td, int ply, int trace) {
    memset(ctx, 0, sizeof *ctx);
    const Position* pos = &td->pos;
    ctx->position = pos;
    ctx->thread = td;
    ctx->occupied = pos->pieces[0] | pos->pieces[8];
    ctx->ply = uint8_t(ply);
    ctx->trace = uint8_t(trace);

    const int npm = pos->phase_units[WHITE] + pos->phase_units[BLACK];
    ctx->eg_weight = npm > NPM_OPENING ? 0.0f : 1.0f - float(npm) * EG_WEIGHT_PER_UNIT;

    for (int c = 0; c < 2; ++c) {
        const int king = pos->king_sq[c];
        ctx->attacks[c][ATTACKS_ALL] = ctx->attacks[c][KING] = KingAttacks[king];
        ctx->king_zone[c] = king_zone_of(king);
    }
    const bool white_kingside = (pos->king_sq[WHITE] & 7) >= 4;
    const bool black_kingside = (pos->king_sq[BLACK] & 7) >= 4;
    ctx->mirror[WHITE] = white_kingside ? 0 : 7;
    ctx->mirror[BLACK] = black_kingside ? 56 : 63;
    ctx->same_wing = white_kingside == black_kingside;
}

// ----------------------------------------------------------------------------
// 5. Pieces
// ----------------------------------------------------------------------------

// A piece's attacks enter the maps; `reach` is the set used for the double
// attacks and the king-zone test (the queen's includes x-rays through its
// own bishops and rooks).
void record_attacks(EvalContext* ctx, int c, int type, Bitboard attacks, Bitboard reach, int zone_weight) {
    ctx->double_attacks[c] |= reach & ctx->attacks[c][ATTACKS_ALL];
    ctx->attacks[c][ATTACKS_ALL] |= attacks;
    ctx->attacks[c][type] |= attacks;
    if (reach & ctx->king_zone[c ^ 1]) ctx->king_attack_count[c ^ 1] += zone_weight;
}

// Material, square and mobility, shared by all four kinds.
int32_t piece_base(const EvalParam* material, const EvalParam* table, const EvalParam* mobility,
                   const EvalParam* trapped, const float* curve, int mobile_squares) {
    int32_t s = material->packed + table->packed + weighted(*mobility, curve[mobile_squares]);
    if (mobile_squares == 0) s += trapped->packed;
    return s;
}

int32_t outpost_terms(const EvalContext* ctx, int c, int q, Bitboard attacks, const EvalParam* outpost,
                      const EvalParam* outpost_attack) {
    int32_t s = 0;
    const Bitboard bit = square_bit(q);
    if (ctx->outposts[c] & bit)
        s += weighted(*outpost, (ctx->pawn_attacks[c] & bit) ? OUTPOST_SUPPORTED : OUTPOST_UNSUPPORTED);
    if (attacks & ctx->outposts[c]) s += outpost_attack->packed;
    return s;
}

void evaluate_knights(EvalContext* ctx) {
    const EvalTerms& t = param_table.terms;
    const Position* pos = ctx->position;
    const EvalParam* table = ctx->same_wing ? t.pst_n1 : t.pst_n2;
    for (int c = 0; c < 2; ++c) {
        const int e = c ^ 1;
        for (Bitboard b = pieces_of(pos, c, KNIGHT); b; b &= b - 1) {
            const int q = first_square(b);
            const Bitboard a = KnightAttacks[q];
            record_attacks(ctx, c, KNIGHT, a, a, KNIGHT_ZONE_WEIGHT);
            const int m = bit_count(a & ~all_of(pos, c) & ~ctx->pawn_attacks[e]);
            ctx->score[c] += piece_base(t.mtl_knight, &table[q ^ ctx->mirror[c]], t.knight_mobility,
                                        t.knight_trapped, KNIGHT_MOBILITY_CURVE, m) +
                             outpost_terms(ctx, c, q, a, t.knight_outpost, t.knight_outpost_atk);
        }
    }
    close_slice_both(ctx, SLICE_KNIGHTS);
}

// Bishops blocked by their own rammed pawns on the bishop's colour.
void rammed_pawn_terms(EvalContext* ctx) {
    const Position* pos = ctx->position;
    const Bitboard rammed_white =
        pos->pieces[W_PAWN] & (pos->pieces[B_PAWN] >> 8) & FILES_B_TO_G & RANKS_2_TO_7;
    if (!rammed_white) return;
    const Bitboard rammed[2] = {rammed_white, rammed_white << 8};
    for (int c = 0; c < 2; ++c) {
        const Bitboard bishops = pieces_of(pos, c, BISHOP);
        if (!bishops) continue;
        int n = 0;
        if (bishops & LIGHT_SQUARES) n += bit_count(rammed[c] & LIGHT_SQUARES);
        if (bishops & DARK_SQUARES) n += bit_count(rammed[c] & DARK_SQUARES);
        ctx->score[c] += n * param_table.terms.bishop_rampawns->packed;
    }
}

void evaluate_bishops(EvalContext* ctx) {
    const EvalTerms& t = param_table.terms;
    const Position* pos = ctx->position;
    const EvalParam* table = ctx->same_wing ? t.pst_b1 : t.pst_b2;
    const Bitboard see_through = ctx->occupied & ~(pos->pieces[W_QUEEN] | pos->pieces[B_QUEEN]);
    for (int c = 0; c < 2; ++c) {
        const int e = c ^ 1;
        const Bitboard bishops = pieces_of(pos, c, BISHOP);
        for (Bitboard b = bishops; b; b &= b - 1) {
            const int q = first_square(b);
            const Bitboard a = bishop_attacks(q, see_through);
            record_attacks(ctx, c, BISHOP, a, a, BISHOP_ZONE_WEIGHT);
            const int m = bit_count(a & ~all_of(pos, c) & ~ctx->pawn_attacks[e]);
            ctx->score[c] += piece_base(t.mtl_bishop, &table[q ^ ctx->mirror[c]], t.bishop_mobility,
                                        t.bishop_trapped, BISHOP_MOBILITY_CURVE, m) +
                             outpost_terms(ctx, c, q, a, t.bishop_outpost, t.bishop_outpost_atk) +
                             bit_count(a & CENTRE_16) * t.bishop_mob2->packed;
        }
        if ((bishops & LIGHT_SQUARES) && (bishops & DARK_SQUARES)) ctx->score[c] += t.bishop_pair->packed;
    }
    rammed_pawn_terms(ctx);
    for (int c = 0; c < 2; ++c)
        ctx->minor_attacks[c] = ctx->attacks[c][PAWN] | ctx->attacks[c][KNIGHT] | ctx->attacks[c][BISHOP];
    close_slice_both(ctx, SLICE_BISHOPS);
}

void evaluate_rooks(EvalContext* ctx) {
    const EvalTerms& t = param_table.terms;
    const Position* pos = ctx->position;
    const EvalParam* table = ctx->same_wing ? t.pst_r1 : t.pst_r2;
    const Bitboard no_queens = ctx->occupied & ~(pos->pieces[W_QUEEN] | pos->pieces[B_QUEEN]);
    for (int c = 0; c < 2; ++c) {
        const int e = c ^ 1;
        const Bitboard rooks = pieces_of(pos, c, ROOK);
        const Bitboard see_through = no_queens & ~rooks;
        const Bitboard enemy_half = c == WHITE ? UPPER_HALF : LOWER_HALF;
        const bool enemy_king_back = relative_rank(c, pos->king_sq[e]) >= 6;
        for (Bitboard b = rooks; b; b &= b - 1) {
            const int q = first_square(b);
            const Bitboard a = rook_attacks(q, see_through);
            record_attacks(ctx, c, ROOK, a, a, ROOK_ZONE_WEIGHT);
            const int m = bit_count(a & ~all_of(pos, c) & ~ctx->minor_attacks[e]);
            int32_t s = piece_base(t.mtl_rook, &table[q ^ ctx->mirror[c]], t.rook_mobility, t.rook_trapped,
                                   ROOK_MOBILITY_CURVE, m);
            s += bit_count(a & file_bb(q) & enemy_half) * t.rook_mob2->packed;
            if (!(file_bb(q) & ctx->all_pawns)) s += t.rook_openfile->packed;
            if (relative_rank(c, q) == 6 && enemy_king_back) s += t.rook_7th->packed;
            ctx->score[c] += s;
        }
    }
    for (int c = 0; c < 2; ++c) ctx->minor_rook_attacks[c] = ctx->minor_attacks[c] | ctx->attacks[c][ROOK];
    close_slice_both(ctx, SLICE_ROOKS);
}

void evaluate_queens(EvalContext* ctx) {
    const EvalTerms& t = param_table.terms;
    const Position* pos = ctx->position;
    const EvalParam* table = ctx->same_wing ? t.pst_q1 : t.pst_q2;
    const Bitboard occ = ctx->occupied;
    for (int c = 0; c < 2; ++c) {
        const int e = c ^ 1;
        const Bitboard own_bishops = pieces_of(pos, c, BISHOP), own_rooks = pieces_of(pos, c, ROOK);
        for (Bitboard b = pieces_of(pos, c, QUEEN); b; b &= b - 1) {
            const int q = first_square(b);
            const Bitboard a = bishop_attacks(q, occ) | rook_attacks(q, occ);
            const Bitboard reach = bishop_attacks(q, occ & ~own_bishops) | rook_attacks(q, occ & ~own_rooks);
            record_attacks(ctx, c, QUEEN, a, reach, QUEEN_ZONE_WEIGHT);
            const int m = bit_count(a & ~all_of(pos, c) & ~ctx->minor_rook_attacks[e]);
            ctx->score[c] += piece_base(t.mtl_queen, &table[q ^ ctx->mirror[c]], t.queen_mobility,
                                        t.queen_trapped, QUEEN_MOBILITY_CURVE, m);
        }
    }
    for (int c = 0; c < 2; ++c) ctx->nonking_attacks[c] = ctx->minor_rook_attacks[c] | ctx->attacks[c][QUEEN];
    close_slice_both(ctx, SLICE_QUEENS);
}

// ----------------------------------------------------------------------------
// 6. King safety
// ----------------------------------------------------------------------------

// Pawns in front of the king: the zone moved one rank toward the enemy, each
// square counting when an own pawn stands on it or one or two squares behind.
int shield_count(const EvalContext* ctx, int c) {
    const Bitboard pawns = pieces_of(ctx->position, c, PAWN);
    const Bitboard ahead = push(c, ctx->king_zone[c]);
    const Bitboard covered = pawns | push(c, pawns) | push(c, push(c, pawns));
    return bit_count(ahead & covered);
}

// Attacks on the king zone, checks and the danger curve, when the enemy still
// has enough material to attack.
void king_attack(EvalContext* ctx, int c) {
    const EvalTerms& t = param_table.terms;
    const Position* pos = ctx->position;
    const int e = c ^ 1;
    const int king = pos->king_sq[c];
    const Bitboard zone = ctx->king_zone[c];
    int32_t& score = ctx->score[c];
    int& counter = ctx->king_attack_count[c];

    const int n = shield_count(ctx, c);
    if (n < 9) {
        score += weighted(*t.pawn_shield, float(n - 9) * SHIELD_STEP);
        counter -= n < 8 ? n : 8;
    } else {
        counter -= 8;
    }

    // Squares the enemy can use: not its own, not covered by our lesser pieces,
    // not held twice by us, and held once by us only if it holds them twice.
    const Bitboard safe = ~all_of(pos, e) & ~ctx->minor_rook_attacks[c] & ~ctx->double_attacks[c] &
                          (~ctx->attacks[c][ATTACKS_ALL] | ctx->double_attacks[e]);
    const Bitboard bishop_lines = bishop_attacks(king, ctx->occupied) & safe;
    const Bitboard rook_lines = rook_attacks(king, ctx->occupied) & safe;
    const Bitboard knight_jumps = KnightAttacks[king] & safe;
    const Bitboard* ea = ctx->attacks[e];

    const int checks = bit_count((bishop_lines & ea[BISHOP]) | (rook_lines & ea[ROOK]) |
                                 (knight_jumps & ea[KNIGHT])) +
                       ((ea[QUEEN] & bishop_lines) ? 1 : 0) + ((ea[QUEEN] & rook_lines) ? 1 : 0);

    const int pawn_pressure = bit_count(zone & ea[PAWN] & ~ctx->pawn_attacks[c]);
    const int knight_pressure = bit_count(ea[KNIGHT] & (knight_jumps | (zone & ~ctx->minor_attacks[c])));
    const int bishop_pressure = bit_count(ea[BISHOP] & (bishop_lines | (zone & ~ctx->minor_attacks[c])));
    const int rook_pressure = bit_count(ea[ROOK] & (rook_lines | (zone & ~ctx->minor_rook_attacks[c])));
    const int queen_pressure =
        bit_count(ea[QUEEN] & (bishop_lines | rook_lines | (zone & ~ctx->nonking_attacks[c])));
    counter += 2 * checks + 2 * pawn_pressure + 4 * knight_pressure + 3 * bishop_pressure +
               4 * rook_pressure + (queen_pressure >= 3 ? 15 : 5 * queen_pressure);

    if (checks > 0) score += checks * t.enemy_checks->packed;
    if (KingAttacks[king] & safe & ea[QUEEN]) ctx->threats[c] += QUEEN_CONTACT_THREAT;

    if (counter > 1) {
        const int m = counter < KING_DANGER_CAP ? counter : KING_DANGER_CAP;
        const float f = float(1.0 - 0.006 * m) * 0.0018f * float(m * m);
        score += weighted(pieces_of(pos, e, QUEEN) ? *t.king_danger1 : *t.king_danger2, f);
    }
}

// Steps from the king's neighbourhood to the nearest square in front of a pawn.
int king_pawn_steps(const EvalContext* ctx, int king) {
    const Position* pos = ctx->position;
    const Bitboard paths = front_fill(WHITE, pos->pieces[W_PAWN]) | front_fill(BLACK, pos->pieces[B_PAWN]);
    Bitboard region = KingAttacks[king] | square_bit(king);
    int steps = 0;
    while (!(region & paths) && steps < 8) {
        region = king_grow(region);
        ++steps;
    }
    return steps;
}

void king_safety(EvalContext* ctx, int c) {
    const EvalTerms& t = param_table.terms;
    const Position* pos = ctx->position;
    const int e = c ^ 1;
    const int king = pos->king_sq[c];
    int32_t& score = ctx->score[c];

    score += t.pst_k[king ^ ctx->mirror[c]].packed;
    if (pos->phase_units[e] > 8) king_attack(ctx, c);
    if (!(KingAttacks[king] & ~all_of(pos, c) & ~ctx->attacks[e][ATTACKS_ALL])) score += t.king_trapped->packed;
    if (ctx->all_pawns) {
        const int steps = king_pawn_steps(ctx, king);
        if (steps > 0) score += weighted(*t.king_pawn_dist, KING_PAWN_DISTANCE_WEIGHT[steps < 5 ? steps : 5]);
    }
    if (ctx->trace) close_slice(ctx, SLICE_KING, c);
}

// ----------------------------------------------------------------------------
// 8. Threats
// ----------------------------------------------------------------------------

void threats_against(EvalContext* ctx, int c) {
    const EvalTerms& t = param_table.terms;
    const Position* pos = ctx->position;
    const int e = c ^ 1;
    const Bitboard enemy_attacks = ctx->attacks[e][ATTACKS_ALL];
    const Bitboard own_attacks = ctx->attacks[c][ATTACKS_ALL];
    const Bitboard weak = (ctx->double_attacks[e] & ~ctx->pawn_attacks[c] & ~ctx->double_attacks[c]) |
                          (enemy_attacks & ~own_attacks);
    int32_t& score = ctx->score[c];

    const Bitboard pawns = pieces_of(pos, c, PAWN) & enemy_attacks & ~ctx->pawn_attacks[c] & ~ctx->pawn_attacks[e];
    const Bitboard hung_pawns = pawns & weak;
    score += bit_count(hung_pawns) * t.hung_pawn->packed + bit_count(pawns & ~weak) * t.attacked_pawn->packed;
    ctx->threats[c] += HUNG_PAWN_THREAT * bit_count(hung_pawns);
    ctx->hung |= hung_pawns;

    const Bitboard minors = (pieces_of(pos, c, KNIGHT) | pieces_of(pos, c, BISHOP)) & enemy_attacks;
    const Bitboard hung_minors = minors & (weak | ctx->pawn_attacks[e]);
    score += bit_count(hung_minors) * t.hung_minor->packed +
             bit_count(minors & ~weak & ~ctx->pawn_attacks[c]) * t.attacked_minor->packed;
    ctx->threats[c] += HUNG_PIECE_THREAT * bit_count(hung_minors);
    ctx->hung |= hung_minors;

    const Bitboard majors = (pieces_of(pos, c, ROOK) | pieces_of(pos, c, QUEEN)) & ctx->minor_attacks[e];
    score += bit_count(majors) * t.hung_major->packed;
    ctx->threats[c] += HUNG_PIECE_THREAT * bit_count(majors);
    ctx->hung |= majors;

    // Enemy pawn pushes that would fork or chase a piece.
    const Bitboard empty = ~ctx->occupied;
    const Bitboard single = push(e, pieces_of(pos, e, PAWN)) & empty;
    const Bitboard third_rank = rank_bb(e == WHITE ? 2 : 5);
    const Bitboard twice = push(e, single & third_rank) & empty;
    const Bitboard targets = (single | twice) & ~ctx->pawn_attacks[c] & (~own_attacks | ctx->pawn_attacks[e]);
    const Bitboard pieces = all_of(pos, c) & ~pieces_of(pos, c, PAWN) & ~pieces_of(pos, c, KING);
    score += bit_count(pawn_attack_set(e, targets) & pieces & ~ctx->hung) * t.ppush_threat->packed;

    score += bit_count(pinned_pieces(pos, c) & all_of(pos, c) & ~pieces_of(pos, c, PAWN)) *
             t.pinned_piece->packed;
}

// ----------------------------------------------------------------------------
// 10./11. Blend and drawish scaling
// ----------------------------------------------------------------------------

int blend(int32_t packed, float eg_weight) {
    const float eg = float(eg_half(packed)) * eg_weight;
    return int(double(eg) + double(mg_half(packed)) * double(1.0f - eg_weight));
}

struct SideFacts {
    int npm, pawns, king;
    int32_t counts;
    Bitboard pawn_set, bishops;
};

SideFacts facts_of(const Position* pos, int c) {
    return {pos->phase_units[c], pos->material_sig[c] & COUNT_PAWNS, pos->king_sq[c], pos->material_sig[c],
            pieces_of(pos, c, PAWN), pieces_of(pos, c, BISHOP)};
}

bool wins_by_more(const SideFacts& s, const SideFacts& w) {
    return s.pawns >= 3 || w.npm + w.pawns + 1 < s.npm + s.pawns || w.npm < 1;
}

// Every pawn of the stronger side on the defending king's file or beside it
// and not past the king's rank: the king stands in front of them.
bool pawns_held_by_king(const SideFacts& s, const SideFacts& w, int strong) {
    const Bitboard files = file_bb(w.king) | shift_west(file_bb(w.king)) | shift_east(file_bb(w.king));
    if (s.pawn_set & ~files) return false;
    const int king_rank = relative_rank(strong, w.king);
    for (Bitboard b = s.pawn_set; b; b &= b - 1)
        if (relative_rank(strong, first_square(b)) > king_rank) return false;
    return true;
}

float reduce(float a, const SideFacts& s, const SideFacts& w, int strong) {
    const bool defender_minor = (w.counts & COUNT_KNIGHT_BISHOP) != 0;
    double x = double(a) * (s.pawns == 1 ? (defender_minor ? 0.6 : 0.8) : (defender_minor ? 0.8 : 0.9));
    if (pawns_held_by_king(s, w, strong)) x *= 0.75;
    return float(x);
}

// Rook's pawn with the wrong bishop (or none) and the defending king in the corner.
bool wrong_corner(const SideFacts& s, const SideFacts& w, int strong) {
    if (s.counts & COUNT_KNIGHT_ROOK_QUEEN) return false;
    int file;
    if (!(s.pawn_set & ~FILE_A_BB))
        file = 0;
    else if (!(s.pawn_set & ~FILE_H_BB))
        file = 7;
    else
        return false;
    const int promotion = file + (strong == WHITE ? 56 : 0);
    if (king_distance(w.king, promotion) > 1) return false;
    const Bitboard colour = (LIGHT_SQUARES & square_bit(promotion)) ? LIGHT_SQUARES : DARK_SQUARES;
    return !(s.bishops & colour);
}

float scale_factor(const Position* pos, int s) {
    const int npm_w = pos->phase_units[WHITE], npm_b = pos->phase_units[BLACK];
    const int diff = npm_w - npm_b;
    if (npm_w > NPM_DRAWISH || npm_b > NPM_DRAWISH || diff > 3 || diff < -3) return 1.0f;

    const int strong = s >= 0 ? WHITE : BLACK;
    const SideFacts st = facts_of(pos, strong), wk = facts_of(pos, strong ^ 1);
    if (st.pawns == 0)
        return (st.counts == BISHOP_PAIR_ONLY && wk.counts == KNIGHT_ONLY) ? 0.75f
                                                                          : float(st.npm * 0.007 + 0.1);
    if (wrong_corner(st, wk, strong)) return 0.05f;

    float sf;
    const int pawn_gap = st.pawns - wk.pawns;
    if (st.npm == wk.npm && bishops_in(st.counts) == 1 && bishops_in(wk.counts) == 1 && pawn_gap <= 2 &&
        pawn_gap >= -2) {
        const bool opposite = ((st.bishops & LIGHT_SQUARES) != 0) != ((wk.bishops & LIGHT_SQUARES) != 0);
        const float base = opposite ? ((st.counts & COUNT_ROOK_QUEEN) ? 0.9f : 0.6f) : 1.0f;
        sf = wins_by_more(st, wk) ? base : reduce(base, st, wk, strong);
    } else {
        sf = wins_by_more(st, wk) ? 1.0f : reduce(1.0f, st, wk, strong);
    }
    if (piece_count(st.counts) == 1 && piece_count(wk.counts) >= 2) sf = float(double(sf) * 0.8);
    return sf;
}

void write_threats(ThreadData* td, int ply, const int16_t threats[2]) {
    if (ply < 0 || ply >= MAX_PLY) return;
    td->stack[ply].threat[0] = threats[0];
    td->stack[ply].threat[1] = threats[1];
}

}  // namespace

int hce_evaluate(ThreadData* td, int side, int ply, int trace) {
    count_event(td->evals);
    const Position* pos = &td->pos;
    const int16_t no_threats[2] = {0, 0};

    // A position without both kings (a half-edited board) has nothing to score.
    if (pos->king_sq[WHITE] >= 64 || pos->king_sq[BLACK] >= 64) {
        write_threats(td, ply, no_threats);
        return 0;
    }
    int special;
    if (special_ending(pos, side, &special)) {
        write_threats(td, ply, no_threats);
        return special;
    }

    EvalCacheEntry& cached = eval_cache_entry(td, pos->key, side);
    if (cached.key == pos->key && ply > 1) {
        count_event(td->eval_cache_hits);
        write_threats(td, ply, cached.threats);
        return cached.hce_score;
    }

    EvalContext ctx;
    set_up(&ctx, td, ply, trace);
    pawn_pass(&ctx);
    evaluate_knights(&ctx);
    evaluate_bishops(&ctx);
    evaluate_rooks(&ctx);
    evaluate_queens(&ctx);
    king_safety(&ctx, WHITE);
    king_safety(&ctx, BLACK);
    passer_terms(&ctx);
    threats_against(&ctx, WHITE);
    threats_against(&ctx, BLACK);
    close_slice_both(&ctx, SLICE_THREATS);
    ctx.score[pos->side_to_move] += param_table.terms.stm_bonus->packed;
    close_slice_both(&ctx, SLICE_SPECIAL);

    const int s = blend(ctx.score[WHITE] - ctx.score[BLACK], ctx.eg_weight);
    const float sf = scale_factor(pos, s);
    int r = int(float(s) * sf);
    if (side == BLACK) r = -r;

    cached.key = pos->key;
    cached.hce_score = int16_t(r);
    cached.threats[0] = ctx.threats[0];
    cached.threats[1] = ctx.threats[1];
    write_threats(td, ply, ctx.threats);
    if (trace >= 1) print_trace(&ctx, sf);
    return r;
}

int hce_blend(int32_t packed, float eg_weight) { return blend(packed, eg_weight); }
