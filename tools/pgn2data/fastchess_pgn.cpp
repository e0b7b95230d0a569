/*
 * Turns PGN text into training records in two stages. PgnReader::next gathers one game, sending
 * tag lines to read_tag and other non-blank lines to a MoveTextReader that lives for just that
 * game. convert_game then replays the moves, picks positions by their comment scores and labels
 * them with the game's result. The replay works on the shared game_thread and search_control, so
 * game_thread must be allocated first and two conversions cannot run at once.
 */
#include "fastchess_pgn.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "board/moves.h"
#include "board/thread_data.h"
#include "driver/uci_parse.h"
#include "record_filter.h"
#include "base/search_control.h"

namespace {

constexpr const char* START_POSITION = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
constexpr int CENTIPAWNS_PER_PAWN = 100;
// Moves are made only while the game record has room for them.
constexpr int GAME_PLY_LIMIT = MAX_GAME_PLY - MAX_PLY;

// Gives the text between the first two quotes, or an empty string when either quote is absent.
std::string tag_value(const std::string& line) {
    const size_t open = line.find('"');
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

int result_of(const std::string& text) {
    if (text == "1-0") return RESULT_WIN;
    if (text == "0-1") return RESULT_LOSS;
    if (text == "1/2-1/2") return RESULT_DRAW;
    return -1;
}

void read_tag(const std::string& line, PgnGame* game) {
    const std::string value = tag_value(line);
    if (line.compare(0, 5, "[FEN ") == 0) game->fen = value;
    else if (line.compare(0, 8, "[Result ") == 0) game->white_result = result_of(value);
    else if (line.compare(0, 9, "[Variant ") == 0) {
        std::string v;
        for (char c : value) v += char(std::tolower(static_cast<unsigned char>(c)));
        game->chess960 = v == "chess960" || v == "fischerandom" || v == "fischer random";
    }
}

// Splits move text into moves and their comments; variations are skipped.
class MoveTextReader {
public:
    explicit MoveTextReader(PgnGame* game) : game_(game) {}

    // Word, comment and variation state carry over between calls, so a comment or variation may
    // span lines. The added newline ends a move standing last on its line.
    void feed(const std::string& line) {
        for (char c : line + "\n") {
            if (in_comment_) {
                if (c == '}') close_comment();
                else comment_ += c;
            } else if (variation_depth_ > 0) {
                if (c == '(') variation_depth_++;
                else if (c == ')') variation_depth_--;
            } else if (c == '{') {
                end_word();
                in_comment_ = true;
                comment_.clear();
            } else if (c == '(') {
                end_word();
                variation_depth_++;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                end_word();
            } else {
                word_ += c;
            }
        }
    }

private:
    // Only the first comment after a move is kept. comment_taken_ starts true, so a comment before
    // the first move is dropped.
    void close_comment() {
        in_comment_ = false;
        if (!game_->moves.empty() && !comment_taken_) game_->moves.back().comment = comment_;
        comment_taken_ = true;
    }

    void end_word() {
        if (word_.empty()) return;
        std::string w = word_;
        word_.clear();
        // Results are tested before the digit check below, which would discard "1-0" as a move
        // number. A result from the tags takes precedence, and "*" leaves it unknown.
        const int result = result_of(w);
        if (result >= 0 || w == "*") {
            if (game_->white_result < 0) game_->white_result = result;
            return;
        }
        // "12.e4" becomes "e4", while "12..." becomes empty and is dropped below.
        const size_t dot = w.find_last_of('.');
        if (dot != std::string::npos) w = w.substr(dot + 1);
        // Mate signs and annotations ("Qh7#", "e4!?") are no part of the move.
        while (!w.empty() && std::strchr("#!?", w.back()) != nullptr) w.pop_back();
        if (w.empty() || w[0] == '$' || std::isdigit(static_cast<unsigned char>(w[0]))) return;
        game_->moves.push_back(PgnMove{w, ""});
        comment_taken_ = false;
    }

    PgnGame* game_;
    std::string word_, comment_;
    bool in_comment_ = false, comment_taken_ = true;
    int variation_depth_ = 0;
};

bool is_tag_line(const std::string& line) { return !line.empty() && line[0] == '['; }

}  // namespace

bool PgnReader::next_line(std::string* line) {
    if (holding_) {
        *line = held_;
        holding_ = false;
        return true;
    }
    if (!std::getline(in_, *line)) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    // A UTF-8 byte order mark would hide the '[' of the first tag, so it is cut from the first
    // line only.
    if (first_line_ && line->compare(0, 3, "\xEF\xBB\xBF") == 0) *line = line->substr(3);
    first_line_ = false;
    return true;
}

bool PgnReader::next(PgnGame* game) {
    *game = PgnGame{};
    MoveTextReader reader(game);
    std::string line;
    bool any = false, in_moves = false;
    while (next_line(&line)) {
        if (is_tag_line(line)) {
            // The next game's tags end this one.
            if (in_moves) {
                // The stream cannot be relied on to step back, as it may be a pipe, so the line is
                // kept for the following call.
                held_ = line;
                holding_ = true;
                break;
            }
            read_tag(line, game);
            any = true;
            continue;
        }
        // Blank lines do not end a game; only a tag after move text or the end of input does.
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        reader.feed(line);
        any = in_moves = true;
    }
    return any;
}

// "+0.35/12 0.211s" gives 35 and "0.00/13 0.107s" 0; "-M5/20 ..." and "+M3"
// are mates; "book" or any other text gives no score.
CommentScore read_comment_score(const std::string& comment) {
    const char* p = comment.c_str();
    while (*p == ' ') p++;
    // The sign is taken off first so that one path serves both "-M5" and "-0.35".
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') p++;
    if (*p == 'M' || *p == 'm') {
        return std::isdigit(static_cast<unsigned char>(p[1])) ? CommentScore{COMMENT_MATE, 0}
                                                              : CommentScore{COMMENT_NO_SCORE, 0};
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) return {COMMENT_NO_SCORE, 0};
    char* end = nullptr;
    const double pawns = std::strtod(p, &end);
    // The number must run straight into the depth's slash, so "12 moves" is no score.
    if (end == p || *end != '/') return {COMMENT_NO_SCORE, 0};
    // Rounding matters: 0.29 * 100 is slightly below 29 in binary and would truncate to 28.
    const int cp = int(std::lround(pawns * CENTIPAWNS_PER_PAWN));
    return {COMMENT_SCORE, negative ? -cp : cp};
}

GameConversion convert_game(const PgnGame& game, std::vector<TrainRecord>* out) {
    GameConversion conversion;
    // An unknown result gives no records but still counts as complete.
    if (game.white_result < 0) return conversion;
    const char* fen = game.fen.empty() ? START_POSITION : game.fen.c_str();
    if (!fen_is_safe(fen)) {
        conversion.complete = false;
        return conversion;
    }
    // Set for every game, so the previous game's variant does not linger.
    search_control.chess960 = game.chess960 ? 1 : 0;
    Position* pos = &game_thread->pos;
    set_position(pos, fen);
    // The vector may already hold other games' records; only those from here on are labelled and
    // counted.
    const size_t first = out->size();
    for (const PgnMove& m : game.moves) {
        Move move;
        // Reaching the ply limit also marks the game incomplete, even when the move itself is
        // readable.
        if (game_thread->game_ply >= GAME_PLY_LIMIT || parse_move(m.san.c_str(), &move) != 1) {
            conversion.complete = false;
            break;
        }
        // The score belongs to the position before the move, so the record is taken before
        // make_move.
        const CommentScore s = read_comment_score(m.comment);
        if (s.kind == COMMENT_SCORE && keep_position(pos, move, s.centipawns))
            out->push_back(record_from_position(pos, clamp_record_score(s.centipawns), game_thread->game_ply));
        make_move(pos, move);
    }
    for (size_t i = first; i < out->size(); i++) {
        TrainRecord& r = (*out)[i];
        // Results are stored from the side to move's view: a white win passes through flip_result
        // when black is to move.
        r.result = r.side_to_move == WHITE ? uint8_t(game.white_result) : flip_result(uint8_t(game.white_result));
    }
    conversion.records = int(out->size() - first);
    return conversion;
}
