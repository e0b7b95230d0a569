// The 960 start positions of Chess960, numbered as usual (518 is the
// standard set-up).
#pragma once

constexpr int CHESS960_SETUP_COUNT = 960;

// White's back rank of set-up `number` (0..959) as piece letters from the a-
// to the h-file, e.g. "RNBQKBNR" for 518; out holds at least 9 characters.
void chess960_back_rank(int number, char* out);
// The set-up's FEN with both sides' castling rights ("KQkq", each right on
// the only rook on its side of the king); out holds at least 80 characters.
void chess960_fen(int number, char* out);
