// Where one game's records end and the next game's begin in a data file.
//
// The generator appends each finished game whole, so a file is game after
// game; a record does not say which game it belongs to, but a game can only
// move forwards: the ply grows, the side to move alternates with it, the
// fifty-move counter either grew by the plies in between or was reset within
// them, castling rights are never regained, no side gains pieces or pawns,
// and no pawn comes back to its starting rank. A record that breaks any of
// these starts a new game.
//
// A game is identified by the hash of its first record, which stays the same
// however the file grows, so the games held out for validation are the same
// whatever data is added later.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "train_record.h"

// True when next can follow prev in the same game.
bool continues_game(const TrainRecord& prev, const TrainRecord& next);

struct GameSpan {
    size_t first;   // index of the game's first record
    size_t count;
};
// The games of consecutive records (the first record starts a game).
std::vector<GameSpan> split_games(const TrainRecord* records, size_t count);

// A game is held out for validation when the hash of its first record lies in
// the lowest 1 / every of its range (every <= 0: none), so that the games held
// out with a larger every are among those of a smaller one.
bool game_held_out(uint64_t first_record_key, int every);
