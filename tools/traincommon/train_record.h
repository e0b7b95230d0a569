// Training positions as fixed 32-byte records, and the files that hold them.
//
// A record (little-endian, packed):
//   u64  occupancy     bit n set = square n holds a piece (a1 = 0)
//   u8   pieces[16]    4-bit piece codes of the occupied squares in ascending
//                      square order, low nibble first (unused nibbles 0)
//   i16  score         search score, centipawns, side to move's view
//   u8   result        game result, side to move's view: 0 loss, 1 draw, 2 win
//   u8   side_to_move  0 white, 1 black
//   u8   rule50        half-moves since the last capture or pawn move
//   u8   castling      1 white O-O, 2 white O-O-O, 4 black O-O, 8 black O-O-O
//   u16  game_ply      half-moves played in the game before this position
// Files are plain sequences of records; a file that ends inside a record was
// cut while writing and is read (and resumed) up to its last whole record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "board/position.h"

constexpr int RECORD_BYTES = 32;
constexpr uint8_t RESULT_LOSS = 0, RESULT_DRAW = 1, RESULT_WIN = 2;

struct TrainRecord {
    uint64_t occupancy;
    uint8_t pieces[16];
    int16_t score;
    uint8_t result;
    uint8_t side_to_move;
    uint8_t rule50;
    uint8_t castling;
    uint16_t game_ply;
};
static_assert(sizeof(TrainRecord) == RECORD_BYTES, "a record is 32 bytes on disk");

// Packs the board of a position; the result is left at draw.
TrainRecord record_from_position(const Position* pos, int score, int game_ply);
// True when the record describes a board the engine can set up: at most 32
// pieces, valid codes, one king of each colour, no pawn on the first or last rank.
bool record_well_formed(const TrainRecord& r);
// FEN of the record's board (placement, side, castling, no en passant, the
// counters); out holds at least 100 characters. False for a malformed record.
bool record_to_fen(const TrainRecord& r, char* out);
// A 64-bit fingerprint of the position alone (board, side to move, castling
// rights), the same for every record of that position whatever its score,
// result or counters: the key that duplicates are found by.
uint64_t record_position_key(const TrainRecord& r);
// The result from the other side's view.
inline uint8_t flip_result(uint8_t result) { return uint8_t(2 - result); }

// Number of whole records in a file (0 when it does not exist); with
// cut_partial a trailing piece of a record is cut off so that appending
// continues on a record boundary. -1 when the file cannot be examined.
int64_t record_file_count(const std::string& path, bool cut_partial);
// Appends records with one write; false on a write error.
bool append_records(int fd, const TrainRecord* records, size_t count);
// Reads every whole record of a file; false when it cannot be opened.
bool read_record_file(const std::string& path, std::vector<TrainRecord>* out);
// The data files of a directory ("*.bin" whose name starts with "worker_"),
// sorted by name.
std::vector<std::string> record_files_in(const std::string& dir);
