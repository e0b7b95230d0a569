// Converts fastchess PGN files into the data generator's 32-byte training
// records, so that games played on any number of machines (OpenBench
// data-generation workloads) train the network like self-play data.
//
//   pgn2data -o FILE games.pgn [more.pgn ...]      ("-" reads standard input)
//
// Records are appended to FILE (after cutting a partial record left by an
// interrupted run). The trainer reads the files named worker_*.bin of a
// directory, so name FILE e.g. DIR/worker_pgn.bin.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/search_control.h"
#include "board/thread_data.h"
#include "driver/settings.h"
#include "driver/uci.h"
#include "fastchess_pgn.h"
#include "game_board.h"
#include "search/thread_block.h"
#include "train_record.h"

namespace {

struct Totals {
    long games = 0, converted = 0, unreadable = 0, records = 0;
};

bool convert_stream(std::istream& in, int fd, Totals* t) {
    PgnReader reader(in);
    PgnGame game;
    std::vector<TrainRecord> records;
    while (reader.next(&game)) {
        t->games++;
        records.clear();
        const GameConversion c = convert_game(game, &records);
        if (!c.complete) t->unreadable++;
        if (c.records > 0) t->converted++;
        if (!append_records(fd, records.data(), records.size())) return false;
        t->records += c.records;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
        else if (argv[i][0] == '-' && argv[i][1] != 0) {
            std::fprintf(stderr, "pgn2data: unknown or incomplete option %s\n", argv[i]);
            return 2;
        } else inputs.push_back(argv[i]);
    }
    if (out.empty() || inputs.empty()) {
        std::fprintf(stderr, "usage: pgn2data -o FILE games.pgn [more.pgn ...]\n");
        return 2;
    }
    if (record_file_count(out, true) < 0) {
        std::fprintf(stderr, "pgn2data: cannot use %s\n", out.c_str());
        return 1;
    }
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "pgn2data: cannot write %s\n", out.c_str());
        return 1;
    }
    set_up_game_board();
    Totals t;
    int status = 0;
    for (const std::string& name : inputs) {
        std::ifstream file;
        if (name != "-") file.open(name, std::ios::binary);
        if (name != "-" && !file) {
            std::fprintf(stderr, "pgn2data: cannot read %s\n", name.c_str());
            status = 1;
            continue;
        }
        if (!convert_stream(name == "-" ? std::cin : file, fd, &t)) {
            std::fprintf(stderr, "pgn2data: write error on %s\n", out.c_str());
            status = 1;
            break;
        }
    }
    close(fd);
    std::printf("pgn2data: %ld games, %ld with records, %ld with an unreadable move, %ld records written to %s\n",
                t.games, t.converted, t.unreadable, t.records, out.c_str());
    return status;
}
