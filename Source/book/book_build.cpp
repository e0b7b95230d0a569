// Building a Polyglot book from the games of a PGN file.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/moves.h"
#include "board/thread_data.h"
#include "book/book.h"
#include "book/book_format.h"
#include "base/output.h"

namespace {

constexpr const char* BOOK_OUTPUT_FILE = "tmp_book.bin";
constexpr int BOOK_LISTS = 1 << 14;       // lists indexed by the key's top 14 bits
constexpr int LIST_SHIFT = 64 - 14;
constexpr int MAX_PGN_NAME = 143;
constexpr int MAX_LINE = 1023;
constexpr int MAX_RECORDED_MOVES = 36;    // half-moves of one game that enter the book
constexpr int GAMES_PER_DOT = 1024;
constexpr int MIN_SCORE = 10;
constexpr uint32_t MIN_WINS = 3;
constexpr double MAX_WEIGHT = 60000.0;
constexpr size_t MAX_ENTRIES_PER_KEY = 128;  // the reader looks at no more
constexpr int NODES_PER_CHUNK = 4096;

enum GameResult { RESULT_UNKNOWN, RESULT_WHITE_WINS, RESULT_BLACK_WINS, RESULT_DRAW };

struct BookNode {
    uint64_t key;
    uint32_t wins;    // games won by the side that made the move
    uint32_t losses;
    uint32_t draws;
    uint16_t move;
    BookNode* next;
};

struct NodeChunk {
    NodeChunk* next;
    int used;
    BookNode nodes[NODES_PER_CHUNK];
};

// All nodes, hung in lists kept in ascending key order so that the file comes
// out sorted without a global sort.
struct BookTree {
    BookNode* lists[BOOK_LISTS];
    NodeChunk* chunks;
    int node_count;
    bool out_of_memory;
};

struct GameState {
    GameResult result;
    int comment_depth;
    int variation_depth;
    int recorded_moves;
    bool stopped;
};

// Tag-section facts that decide whether the game starts from the normal
// position; a [FEN] tag may come before or after [Result].
struct HeaderState {
    bool foreign_start;
    bool in_movetext;
};

BookNode* new_node(BookTree* tree) {
    if (tree->chunks == nullptr || tree->chunks->used == NODES_PER_CHUNK) {
        NodeChunk* chunk = static_cast<NodeChunk*>(malloc(sizeof(NodeChunk)));
        if (chunk == nullptr) {
            tree->out_of_memory = true;
            return nullptr;
        }
        chunk->next = tree->chunks;
        chunk->used = 0;
        tree->chunks = chunk;
    }
    return &tree->chunks->nodes[tree->chunks->used++];
}

void free_tree(BookTree* tree) {
    NodeChunk* chunk = tree->chunks;
    while (chunk != nullptr) {
        NodeChunk* next = chunk->next;
        free(chunk);
        chunk = next;
    }
    free(tree);
}

enum Outcome { OUTCOME_WIN, OUTCOME_LOSS, OUTCOME_DRAW };

void count_outcome(BookNode* node, Outcome outcome) {
    if (outcome == OUTCOME_WIN) node->wins++;
    else if (outcome == OUTCOME_LOSS) node->losses++;
    else node->draws++;
}

// Finds (key, move) in its list or inserts it after the key's existing nodes.
void record_move(BookTree* tree, uint64_t key, Move move, Outcome outcome) {
    BookNode** link = &tree->lists[key >> LIST_SHIFT];
    while (*link != nullptr && (*link)->key < key) link = &(*link)->next;
    while (*link != nullptr && (*link)->key == key) {
        if ((*link)->move == move) {
            count_outcome(*link, outcome);
            return;
        }
        link = &(*link)->next;
    }
    BookNode* node = new_node(tree);
    if (node == nullptr) return;
    *node = BookNode{key, 0, 0, 0, move, *link};
    count_outcome(node, outcome);
    *link = node;
    tree->node_count++;
}

Outcome outcome_for_mover(GameResult result, int mover) {
    if (result == RESULT_WHITE_WINS) return mover == WHITE ? OUTCOME_WIN : OUTCOME_LOSS;
    if (result == RESULT_BLACK_WINS) return mover == BLACK ? OUTCOME_WIN : OUTCOME_LOSS;
    return OUTCOME_DRAW;
}

// Reads one line without its line end; the rest of an over-long line is dropped.
bool read_pgn_line(FILE* file, char* line) {
    int length = 0;
    int c = fgetc(file);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        if (length < MAX_LINE) line[length++] = char(c);
        c = fgetc(file);
    }
    while (length > 0 && line[length - 1] == '\r') length--;
    line[length] = '\0';
    return true;
}

void strip_byte_order_mark(char* line) {
    if ((unsigned char)line[0] == 0xEF && (unsigned char)line[1] == 0xBB &&
        (unsigned char)line[2] == 0xBF)
        memmove(line, line + 3, strlen(line + 3) + 1);
}

// True when the tag's FEN differs from the normal start in board, side or castling
// (a Chess960 game, or a game from a set-up position): its moves would be
// recorded under the wrong positions.
bool fen_tag_is_foreign(const char* line) {
    const char* open = strchr(line, '"');
    if (open == nullptr) return true;
    const char* fen = open + 1;
    int fields = 0;
    size_t compare = 0;
    for (const char* p = fen; *p != '\0' && *p != '"'; p++, compare++) {
        if (*p == ' ' && ++fields == 3) break;
    }
    size_t start_length = strlen(START_FEN) - 2;  // without " -"
    return compare != start_length || strncmp(fen, START_FEN, start_length) != 0;
}

void start_game(const char* line, GameState* game, const HeaderState* header) {
    set_position(&game_thread->pos, START_FEN);
    if (strstr(line, "1-0") != nullptr) game->result = RESULT_WHITE_WINS;
    else if (strstr(line, "0-1") != nullptr) game->result = RESULT_BLACK_WINS;
    else if (strstr(line, "1/2") != nullptr) game->result = RESULT_DRAW;
    else game->result = RESULT_UNKNOWN;
    game->comment_depth = 0;
    game->variation_depth = 0;
    game->recorded_moves = 0;
    game->stopped = header->foreign_start;
}

// Move numbers ("12." or "12...") go; "0-" stays, it is castling written with zeros.
const char* skip_move_number(const char* token) {
    while (*token != '\0' && !isalpha((unsigned char)*token) &&
           !(token[0] == '0' && token[1] == '-'))
        token++;
    return token;
}

void play_move_token(BookTree* tree, GameState* game, const char* token) {
    const char* text = skip_move_number(token);
    if (*text == '\0' || game->stopped || game->recorded_moves >= MAX_RECORDED_MOVES) return;
    Position* pos = &game_thread->pos;
    Move move = NULL_MOVE;
    if (parse_move(text, &move) != 1) {
        game->stopped = true;
        return;
    }
    uint64_t key = book_key(pos);
    Outcome outcome = outcome_for_mover(game->result, pos->side_to_move);
    make_move(pos, move);
    record_move(tree, key, move, outcome);
    game->recorded_moves++;
}

void handle_token(BookTree* tree, GameState* game, const char* token) {
    // Inside a comment only braces count: a parenthesis there is comment text.
    if (game->comment_depth != 0 && token[0] != '{' && token[0] != '}') return;
    switch (token[0]) {
        case '{': game->comment_depth++; return;
        case '}': if (game->comment_depth > 0) game->comment_depth--; return;
        case '(': game->variation_depth++; return;
        case ')': if (game->variation_depth > 0) game->variation_depth--; return;
        case ';': case '$': return;
        default: break;
    }
    if (game->comment_depth != 0 || game->variation_depth != 0) return;
    play_move_token(tree, game, token);
}

bool is_token_break(char c) { return c == ' ' || c == '\t'; }
bool is_bracket(char c) { return c == '{' || c == '}' || c == '(' || c == ')'; }

void handle_movetext(BookTree* tree, GameState* game, const char* line) {
    char token[MAX_LINE + 1];
    const char* p = line;
    while (*p != '\0' && !tree->out_of_memory) {
        if (is_token_break(*p)) {
            p++;
            continue;
        }
        int length = 0;
        if (is_bracket(*p)) {
            token[length++] = *p++;
        } else {
            while (*p != '\0' && !is_token_break(*p) && !is_bracket(*p)) token[length++] = *p++;
        }
        token[length] = '\0';
        handle_token(tree, game, token);
    }
}

void handle_line(BookTree* tree, GameState* game, HeaderState* header, const char* line,
                 int* games) {
    bool tag = line[0] == '[';
    if (tag && header->in_movetext) {
        header->foreign_start = false;
        header->in_movetext = false;
    }
    if (!tag && line[0] != '\0') header->in_movetext = true;
    if (tag && strncmp(line, "[FEN ", 5) == 0 && fen_tag_is_foreign(line)) {
        header->foreign_start = true;
        game->stopped = true;
    }
    if (strstr(line, "[Result") != nullptr) {
        start_game(line, game, header);
        ++*games;
        if (*games % GAMES_PER_DOT == 0) {
            putchar('.');
            fflush(stdout);
        }
        return;
    }
    if (game->result == RESULT_UNKNOWN || game->recorded_moves > MAX_RECORDED_MOVES - 1) return;
    if (game->comment_depth == 0 && (line[0] == '[' || line[0] == ';')) return;
    handle_movetext(tree, game, line);
}

void write_big_endian(FILE* file, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) fputc(int((value >> (8 * i)) & 0xFF), file);
}

// Castling goes out as the king taking its own rook on the corner.
uint16_t book_move_of(Move move) {
    int from = move_from(move);
    int to = move_to(move);
    uint16_t flags = move & MOVE_FLAGS;
    bool castling = flags != 0 && (square_rank(from) == 0 || square_rank(from) == 7);
    if (castling) {
        if ((from == 4 && to == 6) || (from == 60 && to == 62)) return make_polyglot_move(from, to + 1, 0);
        if ((from == 4 && to == 2) || (from == 60 && to == 58)) return make_polyglot_move(from, to - 2, 0);
        return make_polyglot_move(from, to, 0);
    }
    return make_polyglot_move(from, to, promotion_of_flag(flags));
}

int node_score(const BookNode* node) {
    return int(4 * node->wins + node->draws) - int(2 * node->losses);
}

// Writes the kept moves of one key: the best 128 at most, weights scaled so
// that the best fits the 16-bit field.
void write_key_entries(FILE* file, const BookNode* first, const BookNode* end,
                       std::vector<BookEntry>* kept) {
    kept->clear();
    int best_score = 0;
    for (const BookNode* node = first; node != end; node = node->next) {
        int score = node_score(node);
        if (score < MIN_SCORE || node->wins < MIN_WINS) continue;
        kept->push_back(BookEntry{node->key, book_move_of(node->move), 0, uint32_t(score)});
        best_score = std::max(best_score, score);
    }
    if (kept->empty()) return;
    double scale = std::min(1.0, MAX_WEIGHT / best_score);
    for (BookEntry& entry : *kept) {
        entry.weight = uint16_t(int(entry.learn * scale));
        entry.learn = 0;
    }
    std::stable_sort(kept->begin(), kept->end(),
                     [](const BookEntry& a, const BookEntry& b) { return a.weight > b.weight; });
    if (kept->size() > MAX_ENTRIES_PER_KEY) kept->resize(MAX_ENTRIES_PER_KEY);
    for (const BookEntry& entry : *kept) {
        write_big_endian(file, entry.key, 8);
        write_big_endian(file, entry.move, 2);
        write_big_endian(file, entry.weight, 2);
        write_big_endian(file, entry.learn, 4);
    }
}

void write_book(const BookTree* tree) {
    printf("\nwriting book file ...");
    fflush(stdout);
    remove(BOOK_OUTPUT_FILE);
    FILE* file = fopen(BOOK_OUTPUT_FILE, "wb");
    if (file == nullptr) return;
    std::vector<BookEntry> kept;
    for (int list = 0; list < BOOK_LISTS; list++) {
        const BookNode* node = tree->lists[list];
        while (node != nullptr) {
            const BookNode* end = node;
            while (end != nullptr && end->key == node->key) end = end->next;
            write_key_entries(file, node, end, &kept);
            node = end;
        }
    }
    fclose(file);
}

}  // namespace

void book_build(const char* pgn_file) {
    char name[MAX_PGN_NAME + 1];
    snprintf(name, sizeof name, "%s", pgn_file);
    FILE* file = game_thread != nullptr ? fopen(name, "r") : nullptr;
    if (file == nullptr) return;
    BookTree* tree = static_cast<BookTree*>(calloc(1, sizeof(BookTree)));
    if (tree == nullptr) {
        fclose(file);
        return;
    }
    char line[MAX_LINE + 1];
    snprintf(line, sizeof line, " Creating file %s from games in %s", BOOK_OUTPUT_FILE, name);
    send_line(line);

    GameState game = {RESULT_UNKNOWN, 0, 0, 0, false};
    HeaderState header = {false, false};
    int games = 0;
    bool first_line = true;
    while (!tree->out_of_memory && read_pgn_line(file, line)) {
        if (first_line) strip_byte_order_mark(line);
        first_line = false;
        handle_line(tree, &game, &header, line, &games);
    }
    fclose(file);

    if (tree->out_of_memory) {
        printf("\nnot enough memory, no book written\n");
    } else {
        write_book(tree);
        printf("\nngames= %d, nmoves= %d\n", games, tree->node_count);
        printf("done\n\n");
    }
    fflush(stdout);
    free_tree(tree);
}
