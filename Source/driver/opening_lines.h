// Opening books as plain text: EPD lines or PGN games, read into start
// positions for generated openings.
#pragma once
#include <string>
#include <vector>

// One opening: a position (empty: the standard start) and the SAN moves
// played from it.
struct OpeningLine {
    std::string fen;
    std::vector<std::string> moves;
};

// Reads an EPD file (the first four fields of each line are the position)
// or a PGN file (each game's [FEN] tag or the start position, and its moves;
// comments, variations, move numbers, annotations and results left out).
// Both kinds may be mixed. False when the file cannot be opened.
bool read_opening_lines(const char* path, std::vector<OpeningLine>* out);
// The same for text already in memory.
void parse_opening_lines(const std::string& text, std::vector<OpeningLine>* out);
