// Glue between the engine's Position and the Fathom Syzygy probing library.
#include "tablebase/syzygy.h"

#include <tbprobe.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "base/settings.h"

namespace {

constexpr int MAX_PATH_LIST = 1024;
constexpr int MAX_TABLE_PIECES = 6;      // 7-piece tables are never used
constexpr int SEVEN_PIECE_MIN_DEPTH = 128;
constexpr char LIBRARY_PATH_SEPARATOR = ':';
constexpr const char* PIECE_LETTERS = "QRBNP";  // the order of table names

// The library's own TB_LARGEST is left stale when it is handed an empty path,
// so the engine keeps the number that holds for the tables really loaded.
int largest_table = 0;
bool library_used = false;

// The library opens and maps a table at its first probe and keeps no lock of
// its own (the system's build has no thread support): two search threads that
// reach a fresh table together crash inside it. Probes are short next to the
// searches around them, so they simply take turns.
SpinLock probe_lock;

struct LibraryPosition {
    uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
    unsigned ep_square;
    bool white_to_move;
};

Bitboard both_colours(const Position* pos, int type) {
    return pos->pieces[make_piece(WHITE, type)] | pos->pieces[make_piece(BLACK, type)];
}

LibraryPosition library_position(const Position* pos) {
    LibraryPosition lp;
    lp.white = pos->pieces[make_piece(WHITE, 0)];
    lp.black = pos->pieces[make_piece(BLACK, 0)];
    lp.kings = both_colours(pos, KING);
    lp.queens = both_colours(pos, QUEEN);
    lp.rooks = both_colours(pos, ROOK);
    lp.bishops = both_colours(pos, BISHOP);
    lp.knights = both_colours(pos, KNIGHT);
    lp.pawns = both_colours(pos, PAWN);
    lp.ep_square = pos->ep_square == NO_SQUARE ? 0 : pos->ep_square;
    lp.white_to_move = pos->side_to_move == WHITE;
    return lp;
}

int piece_count(const Position* pos) {
    return popcount(pos->pieces[make_piece(WHITE, 0)] | pos->pieces[make_piece(BLACK, 0)]);
}

bool means_no_tables(const char* path_list) {
    return path_list == nullptr || path_list[0] == '\0' || strcmp(path_list, "<empty>") == 0;
}

// --- Counting the WDL tables present, for the start-up line -----------------

struct TableCounter {
    const char* directories;   // library form, ':'-separated
    int max_other_pieces;      // pieces besides the two kings
    int found;
};

bool table_file_exists(const TableCounter* counter, const char* material) {
    const char* dir = counter->directories;
    while (*dir != '\0') {
        const char* end = strchr(dir, LIBRARY_PATH_SEPARATOR);
        size_t length = end != nullptr ? size_t(end - dir) : strlen(dir);
        if (length > 0) {
            char path[MAX_PATH_LIST + 32];
            snprintf(path, sizeof path, "%.*s/%s.rtbw", int(length), dir, material);
            if (access(path, R_OK) == 0) return true;
        }
        if (end == nullptr) break;
        dir = end + 1;
    }
    return false;
}

// Tables are named stronger side first, so each pair of sides is looked up
// under both orders and counted once.
void count_pair(TableCounter* counter, const char* side_a, const char* side_b) {
    char name[16];
    snprintf(name, sizeof name, "K%svK%s", side_a, side_b);
    if (table_file_exists(counter, name)) {
        counter->found++;
        return;
    }
    if (strcmp(side_a, side_b) == 0) return;
    snprintf(name, sizeof name, "K%svK%s", side_b, side_a);
    if (table_file_exists(counter, name)) counter->found++;
}

// Every multiset of non-king pieces with up to `left` members, letters in table order.
int list_sides(char sides[][8], int count, char* prefix, int length, int first_letter, int left) {
    prefix[length] = '\0';
    memcpy(sides[count++], prefix, size_t(length) + 1);
    if (left == 0) return count;
    for (int letter = first_letter; letter < 5; letter++) {
        prefix[length] = PIECE_LETTERS[letter];
        count = list_sides(sides, count, prefix, length + 1, letter, left - 1);
    }
    return count;
}

int count_wdl_tables(const char* directories, int largest) {
    constexpr int MAX_SIDES = 126;  // multisets of up to 4 out of 5 letters
    char sides[MAX_SIDES][8];
    char prefix[8];
    TableCounter counter = {directories, largest - 2, 0};
    int count = list_sides(sides, 0, prefix, 0, 0, counter.max_other_pieces);
    for (int a = 0; a < count; a++) {
        for (int b = a; b < count; b++) {
            int pieces = int(strlen(sides[a]) + strlen(sides[b]));
            if (pieces >= 1 && pieces <= counter.max_other_pieces) count_pair(&counter, sides[a], sides[b]);
        }
    }
    return counter.found;
}

}  // namespace

void syzygy_init(const char* path_list) {
    largest_table = 0;
    if (means_no_tables(path_list)) {
        // An empty path makes the library drop the tables of the previous call.
        if (library_used) tb_init("");
        return;
    }
    char library_paths[MAX_PATH_LIST];
    snprintf(library_paths, sizeof library_paths, "%s", path_list);
    for (char* p = library_paths; *p != '\0'; p++)
        if (*p == ';') *p = LIBRARY_PATH_SEPARATOR;

    library_used = true;
    int found = 0;
    if (tb_init(library_paths) && TB_LARGEST > 0) {
        largest_table = TB_LARGEST < unsigned(MAX_TABLE_PIECES) ? int(TB_LARGEST) : MAX_TABLE_PIECES;
        found = count_wdl_tables(library_paths, largest_table);
    }
    // Written straight to standard output, as the library itself would.
    printf("info string found %d tablebases\n", found);
    fflush(stdout);
}

int syzygy_max_pieces() { return largest_table; }

int syzygy_probe_wdl(const Position* pos, int depth) {
    if (depth < active_settings.syzygy_probe_depth) return WDL_NONE;
    int pieces = piece_count(pos);
    if (pieces > largest_table) return WDL_NONE;
    if (pieces == MAX_TABLE_PIECES && depth < active_settings.SyzygyProbeDepth6) return WDL_NONE;
    if (pieces > MAX_TABLE_PIECES && depth < SEVEN_PIECE_MIN_DEPTH) return WDL_NONE;
    if (pos->castling != 0) return WDL_NONE;

    LibraryPosition lp = library_position(pos);
    probe_lock.lock();
    unsigned result = tb_probe_wdl(lp.white, lp.black, lp.kings, lp.queens, lp.rooks, lp.bishops,
                                   lp.knights, lp.pawns, 0, 0, lp.ep_square, lp.white_to_move);
    probe_lock.unlock();
    if (result == TB_RESULT_FAILED) return WDL_NONE;
    return int(result);
}

int syzygy_probe_root(const Position* pos, Move* best_move) {
    *best_move = NULL_MOVE;
    if (piece_count(pos) > largest_table || pos->castling != 0) return WDL_NONE;

    LibraryPosition lp = library_position(pos);
    probe_lock.lock();
    unsigned result = tb_probe_root(lp.white, lp.black, lp.kings, lp.queens, lp.rooks, lp.bishops,
                                    lp.knights, lp.pawns, pos->rule50, 0, lp.ep_square,
                                    lp.white_to_move, nullptr);
    probe_lock.unlock();
    // Mate and stalemate come back as bare results without a move.
    if (result == TB_RESULT_FAILED || result == TB_RESULT_CHECKMATE || result == TB_RESULT_STALEMATE)
        return WDL_NONE;

    static constexpr uint16_t PROMOTION_FLAGS[5] = {0, PROMO_QUEEN, PROMO_ROOK, PROMO_BISHOP,
                                                    PROMO_KNIGHT};
    unsigned promotes = TB_GET_PROMOTES(result);
    uint16_t flags = promotes < 5 ? PROMOTION_FLAGS[promotes] : 0;
    *best_move = make_move_word(int(TB_GET_FROM(result)), int(TB_GET_TO(result)), flags);
    return int(TB_GET_WDL(result));
}
