// Opening positions for distributed data generation: "genfens N seed S book
// <file|None>" writes N varied, legal, playable positions, each as a line
// "info string genfens <FEN>", the same ones for the same seed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/opening_lines.h"

struct GenfensRequest {
    long count = 0;
    uint64_t seed = 0;
    std::string book;  // empty: none
};

// Reads "N seed S book <file|None> [more words]"; words it does not know are
// left alone. False, with a one-line reason, when the count is missing or not
// a positive number.
bool parse_genfens(const char* args, GenfensRequest* out, std::string* reason);

// Generates the positions on the game position (it is left at the standard
// start) and hands each FEN to emit. Without book lines the openings start
// from the standard position, or in Chess960 from random Chess960 set-ups.
void generate_openings(const GenfensRequest& request, const std::vector<OpeningLine>& book, bool chess960,
                       const std::function<void(const char*)>& emit);

// The command: reads the book and writes the lines.
void genfens_command(const char* args);
