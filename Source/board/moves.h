// Attacks, move text, move generation, make/unmake, draw detection and
// static exchange: the move machinery every other part calls.
#pragma once
#include "board/position.h"
#include "board/slider_attacks.h"

// 1 when a piece of `colour` attacks sq (0 for sq = 64).
int square_attacked(const Position* pos, int sq, int colour);
// Least valuable attacker of `colour` on sq (lowest square within a kind),
// sliders blocked by `occupancy`; 64 when none (or sq = 64).
int find_attacker(const Position* pos, int sq, int colour, Bitboard occupancy);
// As find_attacker, counting only pieces whose square is in `occupancy`.
int find_attacker_in(const Position* pos, int sq, int colour, Bitboard occupancy);
// Pieces of `colour` pinned to its king, plus those pinned to its first queen.
Bitboard pinned_pieces(const Position* pos, int colour);

// Move text. Output buffers hold at least 16 characters.
// Coordinates ("e2e4", "null"); castling as king-takes-rook when
// search_control.chess960 is on; promotions "e7e8q" in UCI mode, "e7e8=Q" in
// console mode.
void move_to_text(const Position* pos, int side, Move move, char* out);
// The four text forms of a pseudo-legal move of the side to move, each with
// "+" when it gives check: coordinates, SAN ("Nbd2", "exd6", "o-o"), short SAN
// ("Nb", "ed", "O-O") and the alternative ("N1d2", or the other castling
// spelling). Where both file and rank are needed the SAN carries both.
void move_to_san(const Position* pos, Move move, char* coord, char* san, char* short_san, char* alt);
// Reads SAN or coordinate text against the game position (game_thread):
// 1 and the move when exactly one legal move matches, else 0; two matches
// print "ambiguous move".
int parse_move(const char* text, Move* out);
// Coordinate text as the position command reads it (castling recognised by the king's step
// or by king-takes-rook). 0 when the text is not four squares (plus a
// promotion letter).
Move move_from_coordinates(const Position* pos, const char* text);

// Generation: pseudo-legal moves appended at `list`; each returns the new
// list end (no terminator). `target` is a square: 64 for no restriction,
// else the checking piece's square (captures only onto it, quiet moves only
// between it and the own king; king moves, castling, en passant and
// promotions are never restricted).
MoveEntry* gen_captures(const Position* pos, int colour, MoveEntry* list, int target);
MoveEntry* gen_promotions(const Position* pos, int colour, int all_kinds, MoveEntry* list);
MoveEntry* gen_quiets(const Position* pos, int colour, MoveEntry* list, int target);
// Single pushes of the colour's pawns on its sixth rank (to the seventh).
MoveEntry* gen_seventh_rank_pushes(const Position* pos, int colour, MoveEntry* list);
// Complete pseudo-legal list for the side to move at the thread's current
// ply: captures, promotions (all kinds), seventh-rank pushes, quiet moves.
// The list starts at stack[ply].list_start (stack[ply].current is set to it)
// and ends with a 0xFFFF element; then stack[ply + 1].list_start is set to the
// element after that terminator and stack[ply + 2].list_start one element
// further. Returns the terminator's address. For plies beyond the stack
// (the game block's ply grows with every move made on it) the lists go to the
// last usable slot; a missing or foreign list start restarts at the buffer's
// third element, and a start without room for the position's moves gets an
// empty list instead of writing past the buffer.
MoveEntry* gen_all(Position* pos);
// Start of the list gen_all wrote last for the block's current ply (also
// when that ply lies beyond the stack); read it after gen_all.
MoveEntry* gen_all_start(const Position* pos);
// 1 when the pseudo-legal move leaves the colour's king safe (for castling:
// no square of the king's walk attacked once king and rook have left).
int is_legal(const Position* pos, int colour, Move move);
// is_legal for a colour whose king is not in check. A piece that stands on
// none of the king's lines opens no line onto it by leaving, so unless it is
// the king or takes en passant its move is legal without a look at the
// attackers.
inline int is_legal_out_of_check(const Position* pos, int colour, Move move) {
    const int from = move_from(move);
    const int king = pos->king_sq[colour];
    if (move != NULL_MOVE && king < NO_SQUARE && !((BishopPseudo[king] | RookPseudo[king]) & square_bit(from))) {
        const int type = piece_type(pos->board[from]);
        if (type != KING && !(type == PAWN && move_to(move) == pos->ep_square)) return 1;
    }
    return is_legal(pos, colour, move);
}
// True when the move word is one the generator produces for the position
// and it is legal: the check for a move that comes from outside the search.
bool is_generated_legal_move(Position* pos, Move move);

// Making and unmaking. Callers keep game_ply below MAX_GAME_PLY.
uint64_t make_move(Position* pos, Move move);
void unmake_move(Position* pos);
// The null move: the side to move passes, the en-passant square goes, and the
// game record gets an entry without a move (so repetitions see the pass).
void make_null_move(Position* pos);
void unmake_null_move(Position* pos);
// The key make_move would return, without making the move: lets the search
// fetch the child's table entry while it still works on the parent.
uint64_t key_after(const Position* pos, Move move);
// Called by make_move before the move is made, when set: the search's move
// trace installs itself here while it is switched on.
using MoveObserver = void (*)(const Position* pos, Move move);
extern MoveObserver move_observer;
// ply: distance from the search root (root = 1); 0 outside the search.
int is_draw(const Position* pos, int ply);

// Static exchange: from = 64 asks for the best gain of capturing first on `to`.
int see(const Position* pos, int side, int from, int to);
// Exchange values by piece type (empty, pawn .. king).
extern int see_piece_value[7];
constexpr int SEE_KING_CAPTURE = 9999;

// Counts the leaf nodes of the legal move tree to the given depth (depth 0 counts 1).
// The depth is cut to what the game record, the stack and the move buffer hold.
uint64_t perft(Position* pos, int depth);
