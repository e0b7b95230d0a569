// The position record, the game record entry, the start-up tables and the
// routines that set up and print a position.
#pragma once
#include <cstdint>
#include "board/types.h"

struct ThreadData;

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

struct Position {
    ThreadData* thread;            // block that owns this position
    uint8_t board[64];             // piece code of each square
    Bitboard pieces[16];           // by piece code; 0 and 8 are all white / all black
    Bitboard moved_squares;        // from- and to-squares of every move since set-up
    Bitboard castle_clear_mask[4]; // order: white O-O, white O-O-O, black O-O, black O-O-O
    Bitboard castle_path_mask[4];
    uint64_t key;                  // Zobrist key; bit 32 = side to move
    uint64_t pawn_key;
    int32_t material_sig[2];       // packed piece counts per colour
    int16_t phase_units[2];        // knight 3, bishop 3, rook 5, queen 10
    uint8_t castle_rook[4];
    uint8_t king_sq[2];
    uint8_t side_to_move;
    uint8_t ep_square;
    uint8_t castling;              // 1 white O-O, 2 white O-O-O, 4 black O-O, 8 black O-O-O
    uint8_t rule50;
};

struct HistoryEntry {
    uint64_t key;
    uint64_t pawn_key;
    uint16_t move;
    uint8_t captured_type;
    uint8_t ep_square;
    uint64_t moved_squares;
    uint8_t rule50;
    uint8_t castling;
};

// Increments of the packed piece counts.
constexpr int32_t SIG_PAWN = 1, SIG_KNIGHT = 16, SIG_BISHOP = 256, SIG_ROOK = 4096, SIG_QUEEN = 65536;

inline int pawn_count(const Position* pos, int colour) { return pos->material_sig[colour] & (SIG_KNIGHT - 1); }

// "a1" .. "h8", indexed by square.
extern const char* const square_names[64];
extern uint64_t zobrist[16][64];

extern Bitboard Between[64][64];
extern Bitboard RayN[64], RayS[64], RayE[64], RayW[64];
extern Bitboard RayNE[64], RayNW[64], RaySE[64], RaySW[64];
extern Bitboard RookPseudo[64], BishopPseudo[64];
extern Bitboard KnightAttacks[64], KingAttacks[64];
extern Bitboard PawnAttacks[2][64];
extern Bitboard FrontSpan[2][64];
extern Bitboard NeighbourMask[64];
extern int32_t Log2Byte[256];
// King and pawn against king, from the pawn side's view with the pawn on files
// a-d moving up; 2 = won for the pawn side (see kpk_index).
extern uint8_t KpkTable[1 << 18];
constexpr uint8_t KPK_IMPOSSIBLE = 0, KPK_NOT_WON = 1, KPK_WON = 2, KPK_UNDECIDED = 4;

constexpr int kpk_index(int s, int pawn_rank, int pawn_file, int king, int lone_king) {
    return (s << 17) + ((4 * pawn_rank + pawn_file) << 12) + (king << 6) + lone_king;
}

// Bit scans and counts by the processor's instructions (tzcnt, lzcnt and
// popcnt where the target has them). lsb and msb expect a non-empty set.
inline int lsb(Bitboard b) { return __builtin_ctzll(b); }
inline int msb(Bitboard b) { return 63 ^ __builtin_clzll(b); }
inline int popcount(Bitboard b) { return __builtin_popcountll(b); }

void init_board_tables();
void init_zobrist();
// Reads FEN (placement, side, castling in KQkq or file letters, en passant;
// the counters are not read) and resets the owning block's game state.
// Placement beyond 8 ranks or 8 files is dropped; an en-passant square that
// no double push can have produced (wrong rank, occupied, no pawn that just
// moved) is dropped. Always returns 0.
int set_position(Position* pos, const char* fen);
// Grants the castling rights the field asks for and the placement supports
// (king on its back rank, exactly one rook on that side); sets castle_rook
// and the masks. The caller clears `castling` first.
void set_castling(Position* pos, const char* field);
void compute_keys(Position* pos);
// Writes FEN into out (at least 100 bytes); with_counters appends " rule50 game_ply".
void position_to_fen(const Position* pos, char* out, int with_counters);
// The console picture: FEN, eight ranks, the side to move; one block through
// the output lock and the log.
void print_board(const Position* pos);
