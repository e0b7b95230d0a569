#include "driver/opening_lines.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr int FEN_FIELDS = 4;
constexpr int FEN_RANK_SEPARATORS = 7;

// "[FEN "...."]" gives the text between the quotes; other tags give nothing.
std::string fen_tag(const std::string& line) {
    if (line.compare(0, 5, "[FEN ") != 0) return "";
    const size_t open = line.find('"');
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

// The position of an EPD line, or empty when the line is none.
std::string epd_position(const std::string& line) {
    std::istringstream words(line);
    std::string field, fen;
    for (int i = 0; i < FEN_FIELDS && words >> field; ++i) fen += (i ? " " : "") + field;
    const bool placement = std::count(fen.begin(), fen.end(), '/') == FEN_RANK_SEPARATORS;
    return placement && std::count(fen.begin(), fen.end(), ' ') == FEN_FIELDS - 1 ? fen : "";
}

// Move numbers ("12.", "12...") go; "12.Nf3" keeps its move; results,
// annotations ($1) and empty words give nothing.
std::string move_word(std::string word) {
    const size_t dot = word.find_last_of('.');
    if (dot != std::string::npos) word = word.substr(dot + 1);
    // Mate signs and annotations ("Qh7#", "e4!?") are no part of the move.
    while (!word.empty() && std::strchr("#!?", word.back()) != nullptr) word.pop_back();
    if (word.empty() || word[0] == '$' || word[0] == '*' || std::isdigit(static_cast<unsigned char>(word[0])))
        return "";
    return word;
}

// Collects games and EPD lines; a game ends where the next one's tags begin.
class LineCollector {
public:
    explicit LineCollector(std::vector<OpeningLine>* out) : out_(out) {}

    void line(const std::string& text) {
        if (comment_depth_ == 0 && variation_depth_ == 0 && !text.empty() && text[0] == '[') {
            if (in_moves_) finish_game();
            const std::string fen = fen_tag(text);
            if (!fen.empty()) game_.fen = fen;
            in_tags_ = true;
            return;
        }
        if (!in_tags_ && !in_moves_) {
            const std::string fen = epd_position(text);
            if (!fen.empty()) out_->push_back(OpeningLine{fen, {}});
            // Move text without tags starts with a move number; other text
            // between games is no opening.
            const size_t first = text.find_first_not_of(" \t");
            if (!fen.empty() || first == std::string::npos || !std::isdigit(static_cast<unsigned char>(text[first])))
                return;
        }
        move_text(text);
    }

    void finish_game() {
        if (in_tags_ || !game_.moves.empty()) out_->push_back(game_);
        game_ = OpeningLine{};
        in_tags_ = in_moves_ = false;
        comment_depth_ = variation_depth_ = 0;
    }

private:
    void move_text(const std::string& text) {
        std::string kept;
        for (char c : text) {
            if (c == ';' && comment_depth_ == 0) break;  // comment to the end of the line
            if (c == '{') comment_depth_++;
            else if (c == '}' && comment_depth_ > 0) comment_depth_--;
            else if (comment_depth_ > 0) continue;
            else if (c == '(') variation_depth_++;
            else if (c == ')' && variation_depth_ > 0) variation_depth_--;
            else if (variation_depth_ == 0) kept += c;
            if (c == '{' || c == '}' || c == '(' || c == ')') kept += ' ';
        }
        std::istringstream words(kept);
        std::string word;
        while (words >> word) {
            // A result ends the game, with or without the next game's tags.
            if (word == "1-0" || word == "0-1" || word == "1/2-1/2" || word == "*") {
                finish_game();
                continue;
            }
            word = move_word(word);
            if (word.empty()) continue;
            game_.moves.push_back(word);
            in_moves_ = true;
        }
    }

    std::vector<OpeningLine>* out_;
    OpeningLine game_;
    bool in_tags_ = false, in_moves_ = false;
    int comment_depth_ = 0, variation_depth_ = 0;
};

}  // namespace

void parse_opening_lines(const std::string& text, std::vector<OpeningLine>* out) {
    LineCollector collector(out);
    static const std::string BYTE_ORDER_MARK = "\xEF\xBB\xBF";
    std::istringstream in(text.compare(0, 3, BYTE_ORDER_MARK) == 0 ? text.substr(3) : text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        collector.line(line);
    }
    collector.finish_game();
}

bool read_opening_lines(const char* path, std::vector<OpeningLine>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    parse_opening_lines(text.str(), out);
    return true;
}
