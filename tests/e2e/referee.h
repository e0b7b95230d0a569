// The game as a GUI keeps it, played with the engine's own board code: which
// moves are legal, whether the game is over, and whether an engine's line
// can be played out. Tests use it to judge the engine's answers.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "board/moves.h"
#include "board/thread_data.h"
#include "base/search_control.h"
#include "search/thread_block.h"

namespace driver_e2e {

class Referee {
public:
    Referee() {
        static bool tables_ready = false;
        if (!tables_ready) {
            init_board_tables();
            init_zobrist();
            tables_ready = true;
        }
        td_ = alloc_thread_data();
        td_->thread_index = GAME_THREAD_INDEX;
        search_control.uci_mode = 1;   // move text as a GUI reads it
    }
    ~Referee() { free_thread_data(td_); }
    Referee(const Referee&) = delete;
    Referee& operator=(const Referee&) = delete;

    void chess960(bool on) { search_control.chess960 = on ? 1 : 0; }

    // "startpos" or a FEN, then moves; stops at the first move that is not legal.
    void set(const std::string& setup, const std::vector<std::string>& moves = {}) {
        set_position(&td_->pos, setup == "startpos" ? START : setup.c_str());
        seen_.assign(1, {rules_position(), false});
        std::istringstream fields(setup);
        std::string field;
        for (int i = 0; i < 5 && fields >> field; i++) {}
        setup_fifty_ = setup != "startpos" && !field.empty() && field.find_first_not_of("0123456789") == std::string::npos
                           ? std::stoi(field) : 0;
        for (const std::string& m : moves)
            if (!play(m)) break;
    }
    // The setup and moves of a "position" command the engine is sent.
    void set_from_command(const std::string& command) {
        std::istringstream in(command);
        std::string word, setup;
        std::vector<std::string> moves;
        in >> word >> word;
        if (word == "startpos") setup = "startpos";
        bool in_moves = false;
        while (in >> word) {
            if (word == "moves") in_moves = true;
            else if (in_moves) moves.push_back(word);
            else if (word != "fen") setup += (setup.empty() ? "" : " ") + word;
        }
        set(setup, moves);
    }

    std::vector<std::string> legal_moves() {
        Position* pos = &td_->pos;
        MoveEntry* end = gen_all(pos);
        std::vector<std::string> moves;
        for (MoveEntry* m = gen_all_start(pos); m < end; m++) {
            if (!is_legal(pos, pos->side_to_move, m->move)) continue;
            char text[16];
            move_to_text(pos, pos->side_to_move, m->move, text);
            moves.push_back(text);
        }
        return moves;
    }
    bool is_legal_move(const std::string& move) {
        for (const std::string& m : legal_moves())
            if (m == move) return true;
        return false;
    }
    bool play(const std::string& move) {
        Position* pos = &td_->pos;
        MoveEntry* end = gen_all(pos);
        for (MoveEntry* m = gen_all_start(pos); m < end; m++) {
            char text[16];
            move_to_text(pos, pos->side_to_move, m->move, text);
            if (move == text && is_legal(pos, pos->side_to_move, m->move)) {
                const bool resets = piece_type(pos->board[move_from(m->move)]) == PAWN || pos->board[move_to(m->move)] != 0;
                make_move(pos, m->move);
                seen_.push_back({rules_position(), resets});
                return true;
            }
        }
        return false;
    }
    // Over as fastchess sees it: mate, stalemate, 100 half-moves without a
    // capture or pawn move (castling does not count), or the third time the
    // same position stands (an en-passant square counts only when the
    // capture can be made).
    bool game_over() {
        if (legal_moves().empty()) return true;
        int since = 0;
        while (since + 1 < int(seen_.size()) && !seen_[seen_.size() - 1 - since].resets) since++;
        const bool from_setup = since + 1 == int(seen_.size()) && !seen_[0].resets;
        if (since + (from_setup ? setup_fifty_ : 0) >= 100) return true;
        int repeats = 0;
        for (int i = 2; i <= since; i += 2)
            if (seen_[seen_.size() - 1 - i].board == seen_.back().board) repeats++;
        return repeats >= 2;
    }
    // A legal move that is neither a capture nor a pawn move and leads to a
    // position not seen since the last such move; empty when there is none.
    std::string fresh_quiet_move() {
        Position* pos = &td_->pos;
        // Taken out of the generator's list first: deep in a long game every
        // ply shares the generator's last list, which the tries below reuse.
        std::vector<Move> quiet;
        MoveEntry* end = gen_all(pos);
        for (MoveEntry* m = gen_all_start(pos); m < end; m++)
            if (is_legal(pos, pos->side_to_move, m->move) && piece_type(pos->board[move_from(m->move)]) != PAWN &&
                pos->board[move_to(m->move)] == 0)
                quiet.push_back(m->move);
        for (Move move : quiet) {
            char text[16];
            move_to_text(pos, pos->side_to_move, move, text);
            make_move(pos, move);
            const std::string board = rules_position();
            unmake_move(pos);
            bool fresh = true;
            for (size_t i = seen_.size(); i-- > 0;) {
                if (seen_[i].board == board) fresh = false;
                if (seen_[i].resets) break;
            }
            if (fresh) return text;
        }
        return "";
    }
    // Empty when the line can be played out from the current position, else
    // what is wrong with it; the position is left unchanged. The first move
    // is the answer the GUI asked for, even in a game it could have ended.
    std::string judge_line(const std::vector<std::string>& line) {
        const int start = td_->game_ply;
        std::string fault;
        for (const std::string& m : line) {
            if (td_->game_ply > start && game_over()) {
                fault = "line continues after the game is over: " + m;
                break;
            }
            if (!play(m)) {
                fault = "illegal move in the line: " + m;
                break;
            }
        }
        while (td_->game_ply > start) {
            unmake_move(&td_->pos);
            seen_.pop_back();
        }
        return fault;
    }

private:
    struct Seen {
        std::string board;   // placement, side, castling, and en passant where it can be taken
        bool resets;         // reached by a capture or a pawn move
    };
    std::string rules_position() {
        Position* pos = &td_->pos;
        char fen[128];
        position_to_fen(pos, fen, 0);
        std::string text = fen;
        bool capture = false;
        MoveEntry* end = gen_all(pos);
        for (MoveEntry* m = gen_all_start(pos); m < end; m++)
            if (pos->ep_square != NO_SQUARE && move_to(m->move) == pos->ep_square &&
                piece_type(pos->board[move_from(m->move)]) == PAWN && is_legal(pos, pos->side_to_move, m->move))
                capture = true;
        if (!capture) text = text.substr(0, text.find_last_of(' ')) + " -";
        return text;
    }
    std::vector<Seen> seen_;
    int setup_fifty_ = 0;   // the set-up FEN's half-move counter
    static constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
    ThreadData* td_ = nullptr;
};

// The moves after " pv " of an info line.
inline std::vector<std::string> pv_of(const std::string& info) {
    std::vector<std::string> moves;
    size_t at = info.find(" pv ");
    if (at == std::string::npos) return moves;
    std::istringstream in(info.substr(at + 4));
    for (std::string m; in >> m;) moves.push_back(m);
    return moves;
}

}  // namespace driver_e2e
