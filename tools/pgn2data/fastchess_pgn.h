// Games as fastchess writes them (OpenBench data-generation workloads
// included): tags, SAN moves and, after each engine move, a comment with its
// score and depth, "{+0.35/12 0.211s}", "{-M5/20 0.100s}" or "{book}".
#pragma once
#include <istream>
#include <string>
#include <vector>

#include "train_record.h"

struct PgnMove {
    std::string san;
    std::string comment;  // the first comment after the move, without braces
};

struct PgnGame {
    std::string fen;       // [FEN] tag; empty: the standard start
    bool chess960 = false; // [Variant "Chess960"] or "fischerandom"
    int white_result = -1; // RESULT_WIN, RESULT_DRAW or RESULT_LOSS from white's view; -1 unknown
    std::vector<PgnMove> moves;
};

// Reads games one after the other from a stream (a file or a pipe).
class PgnReader {
public:
    explicit PgnReader(std::istream& in) : in_(in) {}
    // The next game; false at the end of the input.
    bool next(PgnGame* game);

private:
    bool next_line(std::string* line);
    std::istream& in_;
    std::string held_;       // the first tag of the next game, read already
    bool holding_ = false;
    bool first_line_ = true;
};

// What a move comment says about the mover's search.
enum CommentKind { COMMENT_NO_SCORE, COMMENT_SCORE, COMMENT_MATE };
struct CommentScore {
    CommentKind kind;
    int centipawns;  // COMMENT_SCORE: the mover's view
};
CommentScore read_comment_score(const std::string& comment);

struct GameConversion {
    int records = 0;
    bool complete = true;  // false when a move could not be read (the game's records up to it are kept)
};

// Replays the game on the engine's game position and appends a record for
// each position whose move was searched, as the data generator keeps them:
// not in check, a quiet move, no mate or tablebase score; scores clamped.
// A game without a result gives no records.
GameConversion convert_game(const PgnGame& game, std::vector<TrainRecord>* out);
