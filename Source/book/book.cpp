// Polyglot book key and book probing.
#include "book/book.h"

#include <cstdio>
#include <cstdlib>

#include "board/moves.h"
#include "board/thread_data.h"
#include "book/book_format.h"
#include "book/polyglot_random.h"
#include "base/platform.h"
#include "base/settings.h"
#include "base/output.h"
#include "base/search_control.h"

namespace {

constexpr int RANDOM_CASTLE = 768;
constexpr int RANDOM_EN_PASSANT = 772;
constexpr int RANDOM_WHITE_TO_MOVE = 780;
constexpr int MAX_PROBE_ENTRIES = 128;
constexpr int NEUTRAL_VARIETY = 25;
constexpr int WEIGHT_SCALE = 10000;
constexpr float QUIET_NOISE = 9999.0f;

// Polyglot orders the kinds black pawn, white pawn, black knight, ... white king.
int polyglot_kind(int code) {
    return 2 * (piece_type(code) - 1) + (piece_colour(code) == WHITE ? 1 : 0);
}

// The en-passant number only counts when a pawn of the side to move can
// actually take on the square, so that transpositions with and without a
// useless double step share one key.
bool en_passant_capturable(const Position* pos) {
    if (pos->ep_square >= NO_SQUARE) return false;
    int us = pos->side_to_move;
    Bitboard our_pawns = pos->pieces[make_piece(us, PAWN)];
    return (PawnAttacks[us ^ 1][pos->ep_square] & our_pawns) != 0;
}

uint64_t read_big_endian(FILE* file, int bytes, bool* ok) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++) {
        int c = fgetc(file);
        if (c == EOF) {
            *ok = false;
            return 0;
        }
        value = (value << 8) | uint64_t(c);
    }
    return value;
}

// Reads the entry at the stream's current position.
bool read_next_entry(FILE* file, BookEntry* entry) {
    bool ok = true;
    entry->key = read_big_endian(file, 8, &ok);
    entry->move = uint16_t(read_big_endian(file, 2, &ok));
    entry->weight = uint16_t(read_big_endian(file, 2, &ok));
    entry->learn = uint32_t(read_big_endian(file, 4, &ok));
    return ok;
}

bool read_entry_at(FILE* file, long index, BookEntry* entry) {
    if (fseek(file, index * long(BOOK_ENTRY_SIZE), SEEK_SET) != 0) return false;
    return read_next_entry(file, entry);
}

// Binary search for the first entry of the key; fills up to
// MAX_PROBE_ENTRIES entries and returns their number (0 when the key is absent).
int collect_entries(FILE* file, uint64_t key, BookEntry* entries) {
    if (fseek(file, -long(BOOK_ENTRY_SIZE), SEEK_END) != 0) return 0;
    long last = ftell(file);
    if (last < 0) return 0;
    long lo = -1;
    long hi = last / long(BOOK_ENTRY_SIZE);
    BookEntry at_hi;
    if (!read_entry_at(file, hi, &at_hi)) return 0;
    while (hi - lo > 1) {
        long mid = (lo + hi) / 2;
        BookEntry probe;
        if (!read_entry_at(file, mid, &probe)) return 0;
        if (probe.key >= key) {
            hi = mid;
            at_hi = probe;
        } else {
            lo = mid;
        }
    }
    if (at_hi.key != key) return 0;

    entries[0] = at_hi;
    int count = 1;
    if (fseek(file, (hi + 1) * long(BOOK_ENTRY_SIZE), SEEK_SET) != 0) return count;
    BookEntry next;
    while (count < MAX_PROBE_ENTRIES && read_next_entry(file, &next) && next.key == key)
        entries[count++] = next;
    return count;
}

// A Polyglot move in the engine's move word. Castling is stored as the king
// taking its own rook on the corner; a rook standing on e1 going to h1 stays a
// rook move, hence the test of the piece.
Move convert_book_move(const Position* pos, uint16_t book_move) {
    int from = polyglot_from(book_move);
    int to = polyglot_to(book_move);
    int promotion = polyglot_promotion(book_move);
    if (piece_type(pos->board[from]) == KING) {
        if ((from == 4 && to == 7) || (from == 60 && to == 63))
            return make_move_word(from, to - 1, CASTLE_SHORT);
        if ((from == 4 && to == 0) || (from == 60 && to == 56))
            return make_move_word(from, to + 2, CASTLE_LONG);
    }
    return make_move_word(from, to, promotion_flag_of(promotion));
}

// The book may come from anywhere and a key may collide, so the move must be
// one the generator produces before the legality test (which trusts its input).
bool book_move_is_legal(Position* pos, Move move) {
    if (move == NULL_MOVE || pos->thread == nullptr) return false;
    MoveEntry* end = gen_all(pos);
    MoveEntry* start = gen_all_start(pos);
    for (MoveEntry* e = start; e < end; e++)
        if (e->move == move) return is_legal(pos, pos->side_to_move, move) != 0;
    return false;
}

// Step 6 of the choice: a C library random number stirred into 0..999.
int book_random_permille() {
    uint32_t stirred = uint32_t(rand()) * 98765u + 123456789u;
    return int(stirred % 1000u);
}

void send_console_candidate(const Position* pos, Move move, int weight, int sum, int adjusted,
                            int total) {
    char text[16];
    move_to_text(pos, pos->side_to_move, move, text);
    double share = weight * 100.0 / sum;
    double adjusted_share = total > 0 ? adjusted * 100.0 / total : 0.0;
    char line[128];
    snprintf(line, sizeof line, "  %s  cnt= %5d, weight= %5.2f%% -> %5.2f%%", text, weight, share,
             adjusted_share);
    send_line(line);
}

}  // namespace

uint64_t book_key(const Position* pos) {
    uint64_t key = 0;
    for (int sq = 0; sq < 64; sq++) {
        int code = pos->board[sq];
        if (code != EMPTY) key ^= polyglot_random[64 * polyglot_kind(code) + sq];
    }
    for (int right = 0; right < 4; right++)
        if (pos->castling & (1 << right)) key ^= polyglot_random[RANDOM_CASTLE + right];
    if (en_passant_capturable(pos))
        key ^= polyglot_random[RANDOM_EN_PASSANT + square_file(pos->ep_square)];
    if (pos->side_to_move == WHITE) key ^= polyglot_random[RANDOM_WHITE_TO_MOVE];
    return key;
}

Move book_probe(Position* pos, const char* file_name) {
    if (file_name == nullptr || file_name[0] == '\0') return NULL_MOVE;
    FILE* file = fopen(file_name, "rb");
    if (file == nullptr) return NULL_MOVE;
    BookEntry entries[MAX_PROBE_ENTRIES];
    int count = collect_entries(file, book_key(pos), entries);
    fclose(file);
    if (count == 0) return NULL_MOVE;

    int sum = 0;
    for (int i = 0; i < count; i++) sum += entries[i].weight;
    if (sum == 0) return NULL_MOVE;
    int max_weight = entries[0].weight;

    // Variety above the neutral value lifts every weight by a share of the
    // best one (flatter choice); below it, weak moves fall to zero.
    int lift = int((active_settings.OwnBook_Variety - NEUTRAL_VARIETY) * max_weight * 0.01);
    int adjusted[MAX_PROBE_ENTRIES];
    int total = 0;
    for (int i = 0; i < count; i++) {
        int64_t a = int64_t(entries[i].weight + lift) * WEIGHT_SCALE / sum;
        adjusted[i] = a < 0 ? 0 : int(a);
        total += adjusted[i];
    }
    int threshold = int(book_random_permille() * 0.001 * total);

    bool uci = search_control.uci_mode != 0;
    bool console_lines = !uci && search_control.noise < QUIET_NOISE;
    char uci_line[64 + 5 * MAX_PROBE_ENTRIES] = "info string ( book moves are: ";
    int chosen = 0;
    int running = 0;
    for (int i = 0; i < count; i++) {
        if (entries[i].weight == 0) continue;
        if (running < threshold) chosen = i;
        running += adjusted[i];
        Move move = convert_book_move(pos, entries[i].move);
        if (uci) {
            char part[8];
            snprintf(part, sizeof part, "%s%s ", square_names[move_from(move)],
                     square_names[move_to(move)]);
            strncat_safe(uci_line, part, sizeof uci_line);
        } else if (console_lines) {
            send_console_candidate(pos, move, entries[i].weight, sum, adjusted[i], total);
        }
    }
    Move result = convert_book_move(pos, entries[chosen].move);
    if (uci) {
        strncat_safe(uci_line, " )", sizeof uci_line);
        send_line(uci_line);
    } else if (console_lines) {
        char line[32];
        snprintf(line, sizeof line, "selecting %s%s", square_names[move_from(result)],
                 square_names[move_to(result)]);
        send_line(line);
    }
    return book_move_is_legal(pos, result) ? result : NULL_MOVE;
}

Move book_select_move(Position* pos, int game_ply) {
    Move move = NULL_MOVE;
    if (game_ply < active_settings.OwnBook_Depth) {
        move = book_probe(pos, active_settings.OwnBook_File);
        if (move == NULL_MOVE && game_ply < active_settings.OwnBook2_Depth)
            move = book_probe(pos, active_settings.OwnBook2_File);
    } else if (game_ply < active_settings.OwnBook2_Depth) {
        move = book_probe(pos, active_settings.OwnBook2_File);
    }
    if (move == NULL_MOVE) return NULL_MOVE;
    make_move(pos, move);
    bool drawn = is_draw(pos, 0) != 0;
    unmake_move(pos);
    return drawn ? NULL_MOVE : move;
}

void book_show(Position* pos) {
    book_probe(pos, active_settings.OwnBook_File);
    send_line("");
    book_probe(pos, active_settings.OwnBook2_File);
    send_line("");
}
