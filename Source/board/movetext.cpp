// The text forms of a move and the reader of typed moves.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "board/board_internal.h"
#include "base/search_control.h"

namespace {

// Indexed by piece type, with a blank in the slot of the empty type.
constexpr const char* PIECE_LETTERS = " PNBRQK";
constexpr int LONGEST_MOVE_TEXT = 15;

// The default also answers for a move without flags, so callers check for a promotion first.
char promotion_letter(Move move) {
    switch (move & MOVE_FLAGS) {
        case PROMO_KNIGHT: return 'N';
        case PROMO_BISHOP: return 'B';
        case PROMO_ROOK: return 'R';
        default: return 'Q';
    }
}

// The castling rook of a castling move, or the king's destination when the
// right was never granted (a move built from text).
int castling_rook_square(const Position* pos, int side, Move move) {
    // A stored square of 64 or more means there is no castling rook.
    int rook = pos->castle_rook[castle_index(side, move)];
    return rook < 64 ? rook : castle_king_destination(move);
}

// Appends at the end of the text in out; returns the new end.
char* append(char* out, const char* text) {
    // The end is searched from wherever `out` points, so both the start of a buffer and the end
    // returned by an earlier call work. The text must already be terminated, and the caller must
    // leave room.
    out += strlen(out);
    while (*text) *out++ = *text++;
    *out = 0;
    return out;
}

char* append_square(char* out, int sq) { return append(out, square_names[sq]); }

char* append_char(char* out, char c) {
    out += strlen(out);
    *out++ = c;
    *out = 0;
    return out;
}

// Writes (not appends) the two square names.
void two_squares(char* out, int from, int to) {
    *out = 0;
    append_square(append_square(out, from), to);
}

// Pieces of the mover's kind, other than the mover, that reach `to`.
Bitboard rivals(const Position* pos, int from, int to, int piece) {
    Bitboard others = pos->pieces[piece] & ~square_bit(from);
    if (others == 0) return 0;
    // The search looks outward from the target. The mover still counts as a blocker, so with rooks
    // on a1 and a2, moving the a2 rook to a5 finds no rival: the a1 rook is hidden behind it.
    Bitboard reach = occupied(pos) | square_bit(to);
    switch (piece_type(piece)) {
        case KNIGHT: return others & KnightAttacks[to];
        case BISHOP: return others & bishop_attacks(to, reach);
        case ROOK: return others & rook_attacks(to, reach);
        case QUEEN: return others & (queen_attacks(to, reach));
        case KING: return others & KingAttacks[to];
        default: return 0;
    }
}

// The position after the move, as far as attacks on the opponent's king are
// concerned: pieces moved, the captured piece (also en passant) taken off.
bool gives_check(const Position* pos, Move move) {
    int from = move_from(move), to = move_to(move);
    int side = pos->side_to_move, opponent = side ^ 1;
    int enemy_king = pos->king_sq[opponent];
    if (enemy_king == NO_SQUARE) return false;
    // The move is played on a copy, so the caller's position stays as it was and nothing has to be
    // unmade.
    Position after = *pos;
    int piece = pos->board[from];
    uint16_t flags = move & MOVE_FLAGS;
    if (flags && piece_type(piece) == KING) {
        int king_to = castle_king_destination(move);
        int rook_from = pos->castle_rook[castle_index(side, move)];
        int rook = make_piece(side, ROOK);
        // Rook and king both leave before either is put down, because in Chess960 one may land on
        // the square the other started from.
        if (rook_from < 64 && after.board[rook_from] == rook) remove_piece(&after, rook, rook_from);
        remove_piece(&after, piece, from);
        if (after.board[king_to] != EMPTY) remove_piece(&after, after.board[king_to], king_to);
        put_piece(&after, piece, king_to);
        // The rook ends beside the king on the inner side: f1 after the king goes to g1, d1 after
        // it goes to c1.
        int rook_to = (move & CASTLE_SHORT) ? king_to - 1 : king_to + 1;
        if (rook_from < 64) {
            if (after.board[rook_to] != EMPTY) remove_piece(&after, after.board[rook_to], rook_to);
            put_piece(&after, rook, rook_to);
        }
    } else {
        // Without this exit the mover would be taken off as its own victim and then removed a
        // second time.
        if (from == to) return false;
        int placed = piece;
        // The promoted piece is what may give check, so it replaces the pawn before the attack
        // test.
        if (piece_type(piece) == PAWN && is_back_rank(to)) placed = make_piece(side, promotion_type(move));
        if (piece_type(piece) == PAWN && to == pos->ep_square) {
            int victim = side == WHITE ? to - 8 : to + 8;
            if (after.board[victim] != EMPTY) remove_piece(&after, after.board[victim], victim);
        }
        if (after.board[to] != EMPTY) remove_piece(&after, after.board[to], to);
        remove_piece(&after, piece, from);
        put_piece(&after, placed, to);
    }
    // All pieces of the side are considered, so checks discovered by the departing piece count as
    // well as direct ones.
    return find_attacker_in(&after, enemy_king, side, occupied(&after)) != NO_SQUARE;
}

void cut_at_plus(char* text) {
    char* plus = strchr(text, '+');
    if (plus) *plus = 0;
}

// Promotion letters as the move texts carry them: "e7e8q" -> "e7e8=Q",
// "e8Q" -> "e8=Q". A pawn capture typed as two files ("cb") keeps its b.
void normalise_promotion(char* text) {
    size_t n = strlen(text);
    if (n == 0) return;
    char last = char(toupper((unsigned char)text[n - 1]));
    if (!strchr("BNQR", last)) return;
    // Only b is both a file and a promotion letter, so "cb" would otherwise become "c=B".
    bool two_files = n == 2 && text[0] >= 'a' && text[0] <= 'h' && text[1] >= 'a' && text[1] <= 'h';
    if (two_files) return;
    if (n >= 2 && text[n - 2] == '=') {
        text[n - 1] = last;
    } else if (n + 1 <= LONGEST_MOVE_TEXT) {
        // The letter moves one place to the right: "e7e8q" has n = 5, so index 4 becomes '=',
        // index 5 'Q' and index 6 the terminator. The length test keeps this growth inside the
        // caller's buffer.
        text[n - 1] = '=';
        text[n] = last;
        text[n + 1] = 0;
    }
}

// "O-O" and "0-0" both become the "o-o" that move_to_san writes. Neither character occurs in the
// other move forms, so replacing them everywhere harms nothing.
void castling_letters_to_o(char* text) {
    for (char* p = text; *p; p++)
        if (*p == 'O' || *p == '0') *p = 'o';
}

// SAN as PGN writes it carries only the disambiguation that legal moves
// need: "Ne2" when the other knight that reaches e2 is pinned. The text forms
// disambiguate among pseudo-legal moves, so such a piece move is matched by
// its piece, its target and the file or rank the text gives. Returns the
// number of legal moves that fit (the move in *out when it is one).
int match_piece_move(const Position* pos, const char* text, const MoveEntry* begin, const MoveEntry* end,
                     Move* out) {
    static constexpr char PIECE_LETTERS[] = "NBRQK";
    // An empty text needs its own test because strchr would find the terminator and return a valid
    // pointer.
    const char* letter = text[0] ? strchr(PIECE_LETTERS, text[0]) : nullptr;
    if (letter == nullptr) return 0;
    // This relies on the piece types from knight to king being consecutive and in the order of the
    // letters.
    const int type = KNIGHT + int(letter - PIECE_LETTERS);
    char rest[LONGEST_MOVE_TEXT + 2];
    size_t n = 0;
    for (const char* p = text + 1; *p && n < LONGEST_MOVE_TEXT; p++)
        if (*p != 'x' && *p != '-') rest[n++] = *p;
    rest[n] = 0;
    // What remains is a target square preceded by at most a file and a rank: "Nbxd2" leaves "bd2",
    // with target 3 + 8 * 1 = 11 and from_file 1.
    if (n < 2 || n > 4) return 0;
    const char tf = rest[n - 2], tr = rest[n - 1];
    if (tf < 'a' || tf > 'h' || tr < '1' || tr > '8') return 0;
    const int to = (tf - 'a') + 8 * (tr - '1');
    int from_file = -1, from_rank = -1;
    for (size_t i = 0; i + 2 < n; i++) {
        if (rest[i] >= 'a' && rest[i] <= 'h') from_file = rest[i] - 'a';
        else if (rest[i] >= '1' && rest[i] <= '8') from_rank = rest[i] - '1';
        else return 0;
    }
    int matches = 0;
    for (const MoveEntry* m = begin; m < end; m++) {
        const int from = move_from(m->move);
        // Flagged moves are skipped so that a king move typed as a piece move never matches
        // castling.
        if (move_to(m->move) != to || (m->move & MOVE_FLAGS) != 0) continue;
        if (pos->board[from] != make_piece(pos->side_to_move, type)) continue;
        if ((from_file >= 0 && (from & 7) != from_file) || (from_rank >= 0 && (from >> 3) != from_rank)) continue;
        if (!is_legal(pos, pos->side_to_move, m->move)) continue;
        // With several matches the last one stays in *out, so the caller may use it only when the
        // count is 1.
        matches++;
        *out = m->move;
    }
    return matches;
}

}  // namespace

void move_to_text(const Position* pos, int side, Move move, char* out) {
    if (move == NULL_MOVE) {
        strcpy(out, "null");
        return;
    }
    int from = move_from(move), to = move_to(move);
    uint16_t flags = move & MOVE_FLAGS;
    // Promotions start one rank before the end, so a flagged move from a back rank can only be
    // castling.
    if (flags && is_back_rank(from)) {
        int shown = search_control.chess960 ? castling_rook_square(pos, side, move) : castle_king_destination(move);
        two_squares(out, from, shown);
        return;
    }
    two_squares(out, from, to);
    if (!flags) return;
    char letter = promotion_letter(move);
    if (search_control.uci_mode) {
        append_char(out, char(tolower(letter)));
    } else {
        char suffix[3] = {'=', letter, 0};
        append(out, suffix);
    }
}

void move_to_san(const Position* pos, Move move, char* coord, char* san, char* short_san, char* alt) {
    *coord = *san = *short_san = *alt = 0;
    move_to_text(pos, pos->side_to_move, move, coord);
    if (move == NULL_MOVE) return;
    int side = pos->side_to_move;
    int from = move_from(move), to = move_to(move);
    int piece = pos->board[from];
    int type = piece_type(piece);
    uint16_t flags = move & MOVE_FLAGS;
    bool chess960 = search_control.chess960 != 0;

    if (type == PAWN) {
        char suffix[3] = {0, 0, 0};
        if (flags) {
            // The promotion tail depends on the output mode, so it is cut back to the four square
            // characters. The common suffix then gives "e7e8=Q" in both modes, the spelling
            // normalise_promotion produces for typed text.
            coord[4] = 0;
            suffix[0] = '=';
            suffix[1] = promotion_letter(move);
        }
        // The target is empty in an en passant capture, so it needs the second test to be written
        // as "exd6" and not as a push.
        bool capture = pos->board[to] != EMPTY || to == pos->ep_square;
        if (capture) {
            char* o = append_char(san, char('a' + square_file(from)));
            append_square(append_char(o, 'x'), to);
            char files[3] = {char('a' + square_file(from)), char('a' + square_file(to)), 0};
            append(short_san, files);
        } else {
            append_square(san, to);
        }
        append(coord, suffix);
        append(san, suffix);
        // A push has no short form, and adding the suffix would turn the empty text into a bare
        // "=Q".
        if (*short_san) append(short_san, suffix);
    } else if (type == KING && flags) {
        int rook = castling_rook_square(pos, side, move);
        int destination = castle_king_destination(move);
        if (move & CASTLE_SHORT) {
            strcpy(san, "o-o");
            strcpy(short_san, "O-O");
        } else {
            strcpy(san, "o-o-o");
            strcpy(short_san, "O-O-O");
        }
        two_squares(coord, from, chess960 ? rook : destination);
        // The spelling not used for coordinates goes here, so parse_move accepts both
        // king-to-destination and king-takes-rook in either mode.
        two_squares(alt, from, chess960 ? destination : rook);
    } else {
        char letter = PIECE_LETTERS[type];
        char from_file = char('a' + square_file(from)), from_rank = char('1' + square_rank(from));
        char* s = append_char(san, letter);
        // These two forms carry the file or the rank whether or not a rival exists, which lets
        // parse_move accept more disambiguation than needed.
        char* sh = append_char(append_char(short_san, letter), from_file);
        char* a = append_char(append_char(alt, letter), from_rank);
        Bitboard others = rivals(pos, from, to, piece);
        if (others) {
            // For a knight going from b1 to d2, a rival on f3 gives "Nbd2", while one on b3 shares
            // the file and gives "N1d2". If rivals share both file and rank, possibly different
            // rivals, both are written.
            bool shares_file = (others & (FILE_A << square_file(from))) != 0;
            bool shares_rank = (others & (RANK_1 << (8 * square_rank(from)))) != 0;
            if (shares_file && shares_rank) s = append_char(append_char(s, from_file), from_rank);
            else if (shares_file) s = append_char(s, from_rank);
            else s = append_char(s, from_file);
        }
        if (pos->board[to] != EMPTY) {
            s = append_char(s, 'x');
            sh = append_char(sh, 'x');
            a = append_char(a, 'x');
        }
        append_square(s, to);
        append_square(sh, to);
        append_square(a, to);
    }

    // A form the move does not have stays empty rather than becoming "+".
    if (gives_check(pos, move)) {
        for (char* form : {coord, san, short_san, alt})
            if (*form) append(form, "+");
    }
}

int parse_move(const char* text, Move* out) {
    *out = NULL_MOVE;
    char input[LONGEST_MOVE_TEXT + 2];
    size_t n = strlen(text);
    // One character is held back because normalise_promotion may insert an '='.
    if (n > LONGEST_MOVE_TEXT - 1) return 0;  // longer than any move text
    memcpy(input, text, n + 1);
    // The check mark goes first, since the promotion step looks at the last character: "e7e8q+"
    // must end in q by then.
    cut_at_plus(input);
    normalise_promotion(input);
    castling_letters_to_o(input);
    if (input[0] == 0) return 0;

    Position* pos = &game_thread->pos;
    ThreadData* td = game_thread;
    MoveEntry* end = gen_all(pos);
    int matches = 0;
    // The list start is read after gen_all, which may have moved it.
    for (MoveEntry* m = td->stack[list_ply(td)].list_start; m < end; m++) {
        char forms[4][LONGEST_MOVE_TEXT + 2];
        move_to_san(pos, m->move, forms[0], forms[1], forms[2], forms[3]);
        bool equal = false;
        for (auto& form : forms) {
            // Check marks are dropped from both sides, so the typed text matches with or without
            // one.
            cut_at_plus(form);
            if (strcmp(form, input) == 0) equal = true;
        }
        // Legality is tested only for moves whose text fits, and an illegal twin does not make the
        // text ambiguous.
        if (equal && is_legal(pos, pos->side_to_move, m->move)) {
            matches++;
            *out = m->move;
        }
    }
    // The looser match runs only when no form fitted, so it can't make an exact match ambiguous.
    if (matches == 0) matches = match_piece_move(pos, input, td->stack[list_ply(td)].list_start, end, out);
    if (matches == 1) return 1;
    if (matches == 2) {
        fputs("ambiguous move\n", stdout);
        fflush(stdout);
    }
    *out = NULL_MOVE;
    return 0;
}

Move move_from_coordinates(const Position* pos, const char* text) {
    auto file_of = [](char c) { return c >= 'a' && c <= 'h' ? c - 'a' : -1; };
    auto rank_of = [](char c) { return c >= '1' && c <= '8' ? c - '1' : -1; };
    if (strlen(text) < 4) return NULL_MOVE;
    int ff = file_of(text[0]), fr = rank_of(text[1]), tf = file_of(text[2]), tr = rank_of(text[3]);
    if (ff < 0 || fr < 0 || tf < 0 || tr < 0) return NULL_MOVE;
    int from = ff + 8 * fr, to = tf + 8 * tr;
    uint16_t flags = 0;
    // The length test above guarantees index 4 is readable; for a four-character text it is the
    // terminator and no promotion is set.
    switch (text[4]) {
        case 'q': flags = PROMO_QUEEN; break;
        case 'n': flags = PROMO_KNIGHT; break;
        case 'b': flags = PROMO_BISHOP; break;
        case 'r': flags = PROMO_ROOK; break;
        default: break;
    }
    int side = pos->side_to_move;
    int back_rank = side == WHITE ? 0 : 7;
    if (piece_type(pos->board[from]) == KING && fr == back_rank && tr == back_rank) {
        int distance = ff > tf ? ff - tf : tf - ff;
        // The rook test catches king-takes-rook with the rook on the adjacent square, where the
        // distance is only 1. The side then follows from the direction: e1g1 and e1h1 are short,
        // e1c1 is long.
        if (distance > 1 || pos->board[to] == make_piece(side, ROOK))
            flags = from < to ? CASTLE_SHORT : CASTLE_LONG;
    }
    // The word is only assembled from the text; whether such a move exists in the position is not
    // checked here.
    return Move((from << 8) | to | flags);
}
