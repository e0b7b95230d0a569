#include "train_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr char PIECE_LETTERS[] = " PNBRQK  pnbrqk ";
constexpr int MAX_RECORD_PIECES = 32;

bool valid_code(int code) { return (code >= 1 && code <= 6) || (code >= 9 && code <= 14); }

// splitmix64's finaliser.
uint64_t mix_bits(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

int nibble(const TrainRecord& r, int i) { return (r.pieces[i >> 1] >> (4 * (i & 1))) & 15; }

}  // namespace

TrainRecord record_from_position(const Position* pos, int score, int game_ply) {
    TrainRecord r;
    std::memset(&r, 0, sizeof r);
    r.occupancy = pos->pieces[0] | pos->pieces[8];
    int i = 0;
    for (Bitboard b = r.occupancy; b && i < MAX_RECORD_PIECES; b &= b - 1, ++i)
        r.pieces[i >> 1] |= uint8_t((pos->board[__builtin_ctzll(b)] & 15) << (4 * (i & 1)));
    r.score = int16_t(score);
    r.result = RESULT_DRAW;
    r.side_to_move = pos->side_to_move;
    r.rule50 = pos->rule50;
    r.castling = pos->castling;
    r.game_ply = uint16_t(game_ply < 0 ? 0 : game_ply);
    return r;
}

bool record_well_formed(const TrainRecord& r) {
    if (__builtin_popcountll(r.occupancy) > MAX_RECORD_PIECES || r.side_to_move > 1 || r.result > 2) return false;
    int kings[2] = {0, 0};
    int i = 0;
    for (Bitboard b = r.occupancy; b; b &= b - 1, ++i) {
        const int sq = __builtin_ctzll(b), code = nibble(r, i);
        if (!valid_code(code)) return false;
        if (piece_type(code) == KING) kings[piece_colour(code)]++;
        if (piece_type(code) == PAWN && (sq < 8 || sq >= 56)) return false;
    }
    return kings[0] == 1 && kings[1] == 1;
}

bool record_to_fen(const TrainRecord& r, char* out) {
    if (!record_well_formed(r)) return false;
    uint8_t board[64] = {};
    int i = 0;
    for (Bitboard b = r.occupancy; b; b &= b - 1, ++i) board[__builtin_ctzll(b)] = uint8_t(nibble(r, i));
    char* o = out;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const int code = board[rank * 8 + file];
            if (code == EMPTY) {
                ++empty;
                continue;
            }
            if (empty) *o++ = char('0' + empty);
            empty = 0;
            *o++ = PIECE_LETTERS[code];
        }
        if (empty) *o++ = char('0' + empty);
        if (rank) *o++ = '/';
    }
    *o++ = ' ';
    *o++ = r.side_to_move ? 'b' : 'w';
    *o++ = ' ';
    static const char CASTLE_LETTERS[] = "KQkq";
    if (r.castling == 0) *o++ = '-';
    for (int k = 0; k < 4; ++k)
        if (r.castling & (1 << k)) *o++ = CASTLE_LETTERS[k];
    std::snprintf(o, 24, " - %d %d", int(r.rule50), int(r.game_ply) / 2 + 1);
    return true;
}

uint64_t record_position_key(const TrainRecord& r) {
    uint64_t codes[2];
    std::memcpy(codes, r.pieces, sizeof codes);
    const uint64_t state = uint64_t(r.side_to_move & 1) | uint64_t(r.castling) << 8;
    return mix_bits(r.occupancy ^ mix_bits(codes[0] ^ mix_bits(codes[1] ^ mix_bits(state))));
}

int64_t record_file_count(const std::string& path, bool cut_partial) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
    const int64_t whole = int64_t(st.st_size) / RECORD_BYTES;
    if (cut_partial && whole * RECORD_BYTES != int64_t(st.st_size) &&
        truncate(path.c_str(), off_t(whole * RECORD_BYTES)) != 0)
        return -1;
    return whole;
}

bool append_records(int fd, const TrainRecord* records, size_t count) {
    const char* p = reinterpret_cast<const char*>(records);
    size_t left = count * RECORD_BYTES;
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

bool read_record_file(const std::string& path, std::vector<TrainRecord>* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    TrainRecord buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, RECORD_BYTES, 4096, f)) > 0) out->insert(out->end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

std::vector<std::string> record_files_in(const std::string& dir) {
    std::vector<std::string> files;
    DIR* d = opendir(dir.c_str());
    if (!d) return files;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind("worker_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0)
            files.push_back(dir + "/" + name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}
