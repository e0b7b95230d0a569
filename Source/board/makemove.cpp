// Making and taking back moves incrementally, and the draw test over the
// game record.
#include "board/board_internal.h"

namespace {

constexpr int RULE50_MAX = 255;

inline bool on_last_rank(int sq) { return is_back_rank(sq); }

// The move as recorded: castling with the king's destination, a promotion
// always flagged (queen when the word had no flag), stray flags of other
// moves dropped, so that unmake can read the kind of move from the word.
inline Move normalised(Move move, int piece, int* to) {
    int from = move_from(move);
    uint16_t flags = move & MOVE_FLAGS;
    switch (piece_type(piece)) {
        case KING:
            if (!flags) return move;
            *to = castle_king_destination(move);
            return Move((from << 8) | *to | ((move & CASTLE_SHORT) ? CASTLE_SHORT : CASTLE_LONG));
        case PAWN:
            if (!on_last_rank(*to)) return Move(move & ~MOVE_FLAGS);
            return flags ? move : Move(move | PROMO_QUEEN);
        default:
            return Move(move & ~MOVE_FLAGS);
    }
}

inline void make_castling(Position* pos, Move move, int king, int from, int to, int side) {
    int right = castle_index(side, move);
    int rook_from = pos->castle_rook[right];
    int rook_to = (move & CASTLE_SHORT) ? to - 1 : to + 1;
    int rook = make_piece(side, ROOK);
    remove_piece(pos, rook, rook_from);
    if (to != from) shift_piece(pos, king, from, to);
    put_piece(pos, rook, rook_to);
    pos->rule50 = 0;
    pos->key ^= zobrist[king][from] ^ zobrist[king][to] ^ zobrist[rook][rook_from] ^ zobrist[rook][rook_to];
    pos->king_sq[side] = uint8_t(to);
}

inline void unmake_castling(Position* pos, Move move, int king, int from, int to, int side) {
    int rook = make_piece(side, ROOK);
    int rook_to = (move & CASTLE_SHORT) ? to - 1 : to + 1;
    remove_piece(pos, rook, rook_to);
    if (to != from) shift_piece(pos, king, to, from);
    put_piece(pos, rook, pos->castle_rook[castle_index(side, move)]);
    pos->king_sq[side] = uint8_t(from);
}

}  // namespace

MoveObserver move_observer = nullptr;

uint64_t make_move(Position* pos, Move move) {
    if (move_observer != nullptr) move_observer(pos, move);
    ThreadData* td = pos->thread;
    HistoryEntry* e = &td->history[td->game_ply];
    td->game_ply++;
    td->ply++;

    int from = move_from(move), to = move_to(move);
    int piece = pos->board[from];
    int captured = pos->board[to];
    move = normalised(move, piece, &to);
    bool castling = (move & MOVE_FLAGS) && piece_type(piece) == KING;
    if (castling) captured = EMPTY;

    td->last_move = move;
    e->move = move;
    e->captured_type = uint8_t(piece_type(captured));
    e->ep_square = pos->ep_square;
    e->rule50 = pos->rule50;
    e->castling = pos->castling;
    e->moved_squares = pos->moved_squares;
    e->key = pos->key;
    e->pawn_key = pos->pawn_key;

    int side = pos->side_to_move, opponent = side ^ 1;
    int old_ep = pos->ep_square;
    int old_castling = pos->castling;
    pos->ep_square = NO_SQUARE;
    pos->moved_squares |= square_bit(from) | square_bit(to);
    if (old_castling) {
        for (int right = 0; right < 4; right++)
            if (pos->castle_clear_mask[right] & pos->moved_squares) pos->castling &= uint8_t(~(1 << right));
    }
    if (pos->rule50 < RULE50_MAX) pos->rule50++;
    pos->side_to_move = uint8_t(opponent);
    if (old_ep != NO_SQUARE) pos->key ^= zobrist[0][old_ep];
    if (pos->castling != old_castling) pos->key ^= zobrist[0][old_castling] ^ zobrist[0][pos->castling];

    if (castling) {
        make_castling(pos, move, piece, from, to, side);
    } else {
        if (captured != EMPTY) {
            remove_piece(pos, captured, to);
            pos->key ^= zobrist[captured][to];
            if (piece_type(captured) == PAWN) pos->pawn_key ^= zobrist[captured][to];
            pos->rule50 = 0;
        }
        shift_piece(pos, piece, from, to);
        uint64_t step_keys = zobrist[piece][from] ^ zobrist[piece][to];
        pos->key ^= step_keys;
        int type = piece_type(piece);
        if (type == KING) pos->king_sq[side] = uint8_t(to);
        if (type == PAWN) {
            pos->pawn_key ^= step_keys;
            pos->rule50 = 0;
            int ahead = side == WHITE ? 8 : -8;
            if (to == from + 2 * ahead) {
                pos->ep_square = uint8_t(from + ahead);
                pos->key ^= zobrist[0][from + ahead];
            } else if (to == old_ep) {
                int victim_sq = old_ep - ahead;
                int victim = make_piece(opponent, PAWN);
                remove_piece(pos, victim, victim_sq);
                pos->key ^= zobrist[victim][victim_sq];
                pos->pawn_key ^= zobrist[victim][victim_sq];
            } else if (on_last_rank(to)) {
                remove_piece(pos, piece, to);
                pos->key ^= zobrist[piece][to];
                pos->pawn_key ^= zobrist[piece][to];
                int promoted = make_piece(side, promotion_type(move));
                put_piece(pos, promoted, to);
                pos->key ^= zobrist[promoted][to];
            }
        }
    }
    pos->key = (pos->key & ~(uint64_t(1) << 32)) | (uint64_t(opponent) << 32);
    return pos->key;
}

namespace {

// Castling, pawn moves and words with flags: the moves whose key changes
// beyond the mover's step and the captured piece.
uint64_t special_move_key(const Position* pos, Move move, uint64_t key, int* to) {
    int from = move_from(move);
    int piece = pos->board[from];
    int captured = pos->board[*to];
    move = normalised(move, piece, to);
    int side = pos->side_to_move;
    if ((move & MOVE_FLAGS) && piece_type(piece) == KING) {
        int rook = make_piece(side, ROOK);
        int rook_from = pos->castle_rook[castle_index(side, move)];
        int rook_to = (move & CASTLE_SHORT) ? *to - 1 : *to + 1;
        return key ^ zobrist[piece][from] ^ zobrist[piece][*to] ^ zobrist[rook][rook_from] ^ zobrist[rook][rook_to];
    }
    if (captured != EMPTY) key ^= zobrist[captured][*to];
    key ^= zobrist[piece][from] ^ zobrist[piece][*to];
    if (piece_type(piece) != PAWN) return key;
    int ahead = side == WHITE ? 8 : -8;
    if (*to == from + 2 * ahead) return key ^ zobrist[0][from + ahead];
    if (*to == pos->ep_square) return key ^ zobrist[make_piece(side ^ 1, PAWN)][*to - ahead];
    if (on_last_rank(*to)) key ^= zobrist[piece][*to] ^ zobrist[make_piece(side, promotion_type(move))][*to];
    return key;
}

}  // namespace

uint64_t key_after(const Position* pos, Move move) {
    int from = move_from(move), to = move_to(move);
    int piece = pos->board[from];
    uint64_t key = pos->key;
    if (pos->ep_square != NO_SQUARE) key ^= zobrist[0][pos->ep_square];
    if ((move & MOVE_FLAGS) || piece_type(piece) == PAWN) {
        key = special_move_key(pos, move, key, &to);
    } else {
        int captured = pos->board[to];
        if (captured != EMPTY) key ^= zobrist[captured][to];
        key ^= zobrist[piece][from] ^ zobrist[piece][to];
    }
    if (pos->castling) {
        // The rights left hold no square moved from or to so far (make_move
        // drops them), so only this move's squares can take one away.
        Bitboard squares = square_bit(from) | square_bit(to);
        int castling = pos->castling;
        for (int right = 0; right < 4; right++)
            if (pos->castle_clear_mask[right] & squares) castling &= ~(1 << right);
        if (castling != pos->castling) key ^= zobrist[0][pos->castling] ^ zobrist[0][castling];
    }
    int opponent = pos->side_to_move ^ 1;
    return (key & ~(uint64_t(1) << 32)) | (uint64_t(opponent) << 32);
}

void unmake_move(Position* pos) {
    ThreadData* td = pos->thread;
    td->game_ply--;
    td->ply--;
    const HistoryEntry* e = &td->history[td->game_ply];
    td->last_move = td->game_ply > 0 ? td->history[td->game_ply - 1].move : NULL_MOVE;
    pos->moved_squares = e->moved_squares;
    pos->ep_square = e->ep_square;
    pos->castling = e->castling;
    pos->rule50 = e->rule50;
    int side = pos->side_to_move ^ 1, opponent = side ^ 1;
    pos->side_to_move = uint8_t(side);

    Move move = e->move;
    int from = move_from(move), to = move_to(move);
    int piece = pos->board[to];
    if ((move & MOVE_FLAGS) && piece_type(piece) == KING) {
        unmake_castling(pos, move, piece, from, to, side);
    } else {
        if (move & MOVE_FLAGS) {
            remove_piece(pos, piece, to);
            put_piece(pos, make_piece(side, PAWN), from);
        } else {
            shift_piece(pos, piece, to, from);
        }
        if (e->captured_type != 0) {
            int captured = make_piece(opponent, e->captured_type);
            put_piece(pos, captured, to);
            if (e->captured_type == KING) pos->king_sq[opponent] = uint8_t(to);
        } else if (piece_type(pos->board[from]) == PAWN && to == e->ep_square) {
            put_piece(pos, make_piece(opponent, PAWN), side == WHITE ? to - 8 : to + 8);
        }
        if (piece_type(piece) == KING) pos->king_sq[side] = uint8_t(from);
    }
    pos->key = e->key;
    pos->pawn_key = e->pawn_key;
}

int is_draw(const Position* pos, int ply) {
    constexpr int NO_REPETITION_BEFORE = 3, FIFTY_MOVES = 100;
    if (pos->rule50 <= NO_REPETITION_BEFORE) return 0;
    ThreadData* td = pos->thread;
    if (pos->rule50 > FIFTY_MOVES) {
        if (ply > 0) return 1;
        // Outside the search the counter draws only if a move is left: a
        // mate on the hundredth half-move stands.
        MoveEntry* end = generate_all(pos, td);
        for (MoveEntry* m = td->stack[list_ply(td)].list_start; m < end; m++)
            if (is_legal(pos, pos->side_to_move, m->move)) return 1;
    }
    int g = td->game_ply;
    bool seen_once = false;
    // Nothing before the last capture, pawn move or castling can come back.
    const int oldest = g - pos->rule50 > 0 ? g - pos->rule50 : 0;
    for (int i = g - 2; i >= oldest; i -= 2) {
        const HistoryEntry& h = td->history[i];
        if (h.move == NULL_MOVE) return 0;
        if (h.key != pos->key) continue;
        if (i > g - ply || seen_once) return 1;
        seen_once = true;
    }
    return 0;
}

void make_null_move(Position* pos) {
    ThreadData* td = pos->thread;
    HistoryEntry& h = td->history[td->game_ply];
    h.key = pos->key;
    h.pawn_key = pos->pawn_key;
    h.move = NULL_MOVE;
    h.captured_type = 0;
    h.ep_square = pos->ep_square;
    h.moved_squares = pos->moved_squares;
    h.rule50 = pos->rule50;
    h.castling = pos->castling;
    td->game_ply++;
    td->ply++;
    if (pos->ep_square != NO_SQUARE) {
        pos->key ^= zobrist[0][pos->ep_square];
        pos->ep_square = NO_SQUARE;
    }
    pos->side_to_move ^= 1;
    pos->key = (pos->key & ~(uint64_t(1) << 32)) | (uint64_t(pos->side_to_move) << 32);
}

void unmake_null_move(Position* pos) {
    ThreadData* td = pos->thread;
    td->game_ply--;
    td->ply--;
    const HistoryEntry& h = td->history[td->game_ply];
    pos->side_to_move ^= 1;
    pos->ep_square = h.ep_square;
    pos->rule50 = h.rule50;
    pos->key = h.key;
}
