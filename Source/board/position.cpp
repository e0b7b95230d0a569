// Setting up a position from FEN, castling rights, keys, and the text forms
// of a position.
#include <cstring>

#include "board/board_internal.h"
#include "base/output.h"

namespace {

constexpr int CASTLING_FIELD_LENGTH = 8;
// The leading blank makes a letter's index equal its piece type, so one string serves both for
// reading a letter and for writing one.
constexpr const char* WHITE_LETTERS = " PNBRQK";
constexpr const char* BLACK_LETTERS = " pnbrqk";

// Castling has to be zero here because grant_right only ORs bits in. The castling masks and rook
// squares are left to set_castling, which resets them itself.
void clear_placement(Position* pos) {
    pos->moved_squares = 0;
    for (Bitboard& b : pos->pieces) b = 0;
    memset(pos->board, 0, sizeof pos->board);
    pos->material_sig[WHITE] = pos->material_sig[BLACK] = 0;
    pos->phase_units[WHITE] = pos->phase_units[BLACK] = 0;
    pos->castling = 0;
    pos->rule50 = 0;
    pos->king_sq[WHITE] = pos->king_sq[BLACK] = NO_SQUARE;
    pos->ep_square = NO_SQUARE;
}

// The pointer difference from the start of the string is the piece type: 'n' is found at index 2
// of BLACK_LETTERS. The character must not be the terminator, since strchr would find that too;
// read_placement stops before it.
int piece_from_letter(char c) {
    if (c == ' ') return EMPTY;
    const char* w = strchr(WHITE_LETTERS + 1, c);
    if (w) return make_piece(WHITE, int(w - WHITE_LETTERS));
    const char* b = strchr(BLACK_LETTERS + 1, c);
    if (b) return make_piece(BLACK, int(b - BLACK_LETTERS));
    return EMPTY;
}

// Squares beyond the eighth file or below the first rank are dropped, so a
// malformed placement still yields a consistent board.
const char* read_placement(Position* pos, const char* p) {
    int rank = 7, file = 0;
    for (; *p && *p != ' '; p++) {
        char c = *p;
        if (c == '/') {
            rank--;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else if (int code = piece_from_letter(c)) {
            if (rank >= 0 && file < 8) {
                int sq = 8 * rank + file;
                put_piece(pos, code, sq);
                // With several kings of one colour the last one read is kept, while the piece sets
                // still hold them all.
                if (piece_type(code) == KING) pos->king_sq[piece_colour(code)] = uint8_t(sq);
            }
            file++;
        }
        // Capping at 8 makes the rest of an overlong rank fail the file < 8 test until the next
        // slash.
        if (file > 8) file = 8;
    }
    return p;
}

const char* skip_spaces(const char* p) {
    while (*p == ' ') p++;
    return p;
}

// Only a square a double push can just have passed counts: empty, on the
// mover's sixth rank, with the opponent's pawn in front of it.
bool plausible_ep_square(const Position* pos, int sq) {
    if (sq < 0 || sq >= 64 || pos->board[sq] != EMPTY) return false;
    int side = pos->side_to_move;
    if (square_rank(sq) != (side == WHITE ? 5 : 2)) return false;
    int pawn_sq = side == WHITE ? sq - 8 : sq + 8;
    return pos->board[pawn_sq] == make_piece(side ^ 1, PAWN);
}

// The letter sets the file and the digit adds the rank: "e3" gives 4, then 4 + 16 = 20. A field
// without a file letter, such as "-", leaves no square. The board and the side to move must
// already be set, as the plausibility test reads both.
const char* read_ep_square(Position* pos, const char* p) {
    int sq = NO_SQUARE;
    bool named = false;
    for (; *p && *p != ' '; p++) {
        if (*p >= 'a' && *p <= 'h') { sq = *p - 'a'; named = true; }
        else if (*p >= '1' && *p <= '8') sq += 8 * (*p - '1');
    }
    pos->ep_square = uint8_t(named && plausible_ep_square(pos, sq) ? sq : NO_SQUARE);
    return p;
}

// Indexed by colour * 2 + wing, wing 0 being the short side, which is also the bit number in
// castling: black's long side is 3, bit value 8.
struct CastlingRequest {
    bool wanted[4] = {false, false, false, false};
};

void request_from_letter(const Position* pos, char c, CastlingRequest* req) {
    switch (c) {
        case 'K': req->wanted[0] = true; return;
        case 'Q': req->wanted[1] = true; return;
        case 'k': req->wanted[2] = true; return;
        case 'q': req->wanted[3] = true; return;
        default: break;
    }
    int colour, file;
    if (c >= 'A' && c <= 'H') { colour = WHITE; file = c - 'A'; }
    else if (c >= 'a' && c <= 'h') { colour = BLACK; file = c - 'a'; }
    else return;
    int king = pos->king_sq[colour];
    if (king == NO_SQUARE) return;
    // A file letter only selects the wing: with the king on e1, 'H' is file 7 > 4 and asks for the
    // short side. grant_right then finds the rook by itself.
    req->wanted[colour * 2 + (square_file(king) < file ? 0 : 1)] = true;
}

void grant_right(Position* pos, int right) {
    int colour = right / 2;
    bool short_side = (right & 1) == 0;
    int king = pos->king_sq[colour];
    int back_rank = colour == WHITE ? 0 : 7;
    if (king == NO_SQUARE || square_rank(king) != back_rank) return;
    Bitboard rooks = pos->pieces[make_piece(colour, ROOK)] & (short_side ? RayE[king] : RayW[king]);
    // With no rook on that side, or more than one, the right is dropped, since the rook could not
    // be determined.
    if (rooks == 0 || (rooks & (rooks - 1)) != 0) return;
    int rook = lsb(rooks);
    int base = back_rank * 8;
    int king_to = base + (short_side ? 6 : 2), rook_to = base + (short_side ? 5 : 3);
    Bitboard ends = square_bit(king) | square_bit(rook);
    pos->castling |= uint8_t(1 << right);
    pos->castle_rook[right] = uint8_t(rook);
    pos->castle_clear_mask[right] = ends;
    // Squares that must be empty for castling. For e1 and a1 these are b1, c1 and d1. The king's
    // and rook's own squares are taken out, or a king already on its target square would block
    // itself.
    pos->castle_path_mask[right] =
        (Between[king][king_to] | Between[rook][rook_to] | square_bit(king_to) | square_bit(rook_to)) & ~ends;
}

}  // namespace

void set_castling(Position* pos, const char* field) {
    for (int i = 0; i < 4; i++) {
        pos->castle_clear_mask[i] = 0;
        pos->castle_path_mask[i] = 0;
        pos->castle_rook[i] = NO_SQUARE;
    }
    CastlingRequest req;
    for (const char* p = field; *p; p++) request_from_letter(pos, *p, &req);
    for (int right = 0; right < 4; right++)
        if (req.wanted[right]) grant_right(pos, right);
}

// Row 0 of zobrist belongs to no piece, so it serves both castling (indices 0 to 15) and en
// passant. Accepted en-passant squares lie in 16 to 23 or 40 to 47, so the two never share an
// entry.
void compute_keys(Position* pos) {
    uint64_t key = 0, pawn_key = 0;
    for (int sq = 0; sq < 64; sq++) {
        int code = pos->board[sq];
        if (code == EMPTY) continue;
        key ^= zobrist[code][sq];
        if (piece_type(code) == PAWN) pawn_key ^= zobrist[code][sq];
    }
    if (pos->ep_square != NO_SQUARE) key ^= zobrist[0][pos->ep_square];
    key ^= zobrist[0][pos->castling];
    // Bit 32 is overwritten rather than XORed, so it gives the side to move directly.
    pos->key = (key & ~(uint64_t(1) << 32)) | (uint64_t(pos->side_to_move) << 32);
    pos->pawn_key = pawn_key;
}

// The order matters: castling needs the kings placed, en passant needs the board and the side, and
// the keys need all of them. Each step stops at the terminator, so a string ending after the
// placement gives no castling rights and no en-passant square.
int set_position(Position* pos, const char* fen) {
    ThreadData* td = pos->thread;
    clear_placement(pos);
    td->game_ply = 0;
    td->ply = 1;
    td->last_move = 0;

    // Blanks before the placement are not part of it; the driver's check skips them too.
    const char* p = read_placement(pos, skip_spaces(fen));
    if (*p == ' ') {
        p = skip_spaces(p);
        if (*p == 'w') pos->side_to_move = WHITE;
        else if (*p == 'b') pos->side_to_move = BLACK;
        if (*p) p++;
    }
    p = skip_spaces(p);
    char field[CASTLING_FIELD_LENGTH + 1];
    int n = 0;
    // Characters beyond the buffer are still consumed, so that p reaches the en-passant field.
    for (; *p && *p != ' '; p++)
        if (n < CASTLING_FIELD_LENGTH) field[n++] = *p;
    field[n] = 0;
    set_castling(pos, field);

    p = skip_spaces(p);
    read_ep_square(pos, p);
    compute_keys(pos);

    memset(&td->history[0], 0, 2 * sizeof td->history[0]);
    td->game_ply = 0;
    return 0;
}

void position_to_fen(const Position* pos, char* out, int with_counters) {
    char* o = out;
    for (int rank = 7; rank >= 0; rank--) {
        int empty_run = 0;
        for (int file = 0; file < 8; file++) {
            int code = pos->board[8 * rank + file];
            if (code == EMPTY) { empty_run++; continue; }
            if (empty_run) { *o++ = char('0' + empty_run); empty_run = 0; }
            *o++ = (piece_colour(code) == WHITE ? WHITE_LETTERS : BLACK_LETTERS)[piece_type(code)];
        }
        if (empty_run) *o++ = char('0' + empty_run);
        if (rank > 0) *o++ = '/';
    }
    *o++ = ' ';
    *o++ = pos->side_to_move == WHITE ? 'w' : 'b';
    *o++ = ' ';
    // Rights are written as KQkq even if they were read as file letters.
    if (pos->castling == 0) *o++ = '-';
    static constexpr char RIGHT_LETTERS[4] = {'K', 'Q', 'k', 'q'};
    for (int right = 0; right < 4; right++)
        if (pos->castling & (1 << right)) *o++ = RIGHT_LETTERS[right];
    *o++ = ' ';
    if (pos->ep_square == NO_SQUARE) *o++ = '-';
    else { memcpy(o, square_names[pos->ep_square], 2); o += 2; }
    *o = 0;
    // The counters overwrite the terminator just written. The second number is the thread's
    // game_ply, not a full-move number, and is 0 for a position without a thread.
    if (with_counters) {
        int game_ply = pos->thread ? pos->thread->game_ply : 0;
        sprintf(o, " %d %d", pos->rule50, game_ply);
    }
}

void print_board(const Position* pos) {
    // A rank line is a blank, eight pairs of blank and symbol, and a newline: 1 + 16 + 1 = 18. The
    // spare 16 bytes cover the newline after the FEN and the side line with its terminator.
    constexpr int FEN_LENGTH = 100, RANK_LINE_LENGTH = 18;
    char block[FEN_LENGTH + 8 * RANK_LINE_LENGTH + 16];
    position_to_fen(pos, block, 1);
    char* o = block + strlen(block);
    *o++ = '\n';
    static constexpr const char* PICTURE_WHITE = " PNBRQK";
    // Black pawns are drawn as 'o', so this string cannot be replaced by BLACK_LETTERS.
    static constexpr const char* PICTURE_BLACK = " onbrqk";
    for (int rank = 7; rank >= 0; rank--) {
        *o++ = ' ';
        for (int file = 0; file < 8; file++) {
            int code = pos->board[8 * rank + file];
            *o++ = ' ';
            if (code != EMPTY) *o++ = (piece_colour(code) == WHITE ? PICTURE_WHITE : PICTURE_BLACK)[piece_type(code)];
            else *o++ = (file + rank) % 2 == 0 ? '+' : '-';
        }
        *o++ = '\n';
    }
    strcpy(o, pos->side_to_move == WHITE ? "white\n" : "black\n");
    send_line(block);
}
