// Runs every position of the shared perft suites to every listed depth and
// reports each count that differs.
//   perft_check [-j THREADS] [-d MAX_DEPTH] [DATA_DIR]
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "board/moves.h"
#include "board/thread_data.h"
#include "perft_suite.h"
#include "search/thread_block.h"

namespace {

struct Job {
    const PerftCase* test;
    std::string suite;
};

struct Totals {
    std::atomic<uint64_t> checked{0}, failed{0}, nodes{0};
    std::mutex print;
};

void run_jobs(const std::vector<Job>& jobs, std::atomic<size_t>* next, int max_depth, Totals* totals) {
    ThreadData* td = alloc_thread_data();
    if (td == nullptr) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    for (size_t i = next->fetch_add(1); i < jobs.size(); i = next->fetch_add(1)) {
        const PerftCase& test = *jobs[i].test;
        for (const auto& [depth, expected] : test.counts) {
            if (depth > max_depth) break;
            set_position(&td->pos, test.fen.c_str());
            uint64_t got = perft(&td->pos, depth);
            totals->checked++;
            totals->nodes += got;
            if (got != expected) {
                totals->failed++;
                std::lock_guard<std::mutex> lock(totals->print);
                printf("MISMATCH %s %s depth %d: expected %llu, got %llu (%s)\n", jobs[i].suite.c_str(),
                       test.id.c_str(), depth, (unsigned long long)expected, (unsigned long long)got,
                       test.fen.c_str());
                fflush(stdout);
            }
        }
    }
    free_thread_data(td);
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 8, max_depth = 99;
    std::string dir = ORLO_DATA_DIR "/perft";
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-j") == 0 && i + 1 < argc) threads = atoi(argv[++i]);
        else if (strcmp(argv[i], "-d") == 0 && i + 1 < argc) max_depth = atoi(argv[++i]);
        else dir = argv[i];
    }
    if (threads < 1) threads = 1;
    init_board_tables();
    init_zobrist();

    std::vector<std::vector<PerftCase>> suites;
    std::vector<Job> jobs;
    for (const char* name : PERFT_SUITES) {
        bool opened;
        suites.push_back(read_perft_suite((dir + "/" + name).c_str(), &opened));
        if (!opened) printf("can't open %s/%s\n", dir.c_str(), name);
    }
    for (size_t s = 0; s < suites.size(); s++)
        for (const PerftCase& test : suites[s]) jobs.push_back({&test, PERFT_SUITES[s]});
    if (jobs.empty()) return 1;

    auto start = std::chrono::steady_clock::now();
    Totals totals;
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) workers.emplace_back(run_jobs, std::cref(jobs), &next, max_depth, &totals);
    for (auto& w : workers) w.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    printf("%zu positions, %llu counts checked, %llu mismatches, %llu leaves in %.1f s\n", jobs.size(),
           (unsigned long long)totals.checked.load(), (unsigned long long)totals.failed.load(),
           (unsigned long long)totals.nodes.load(), seconds);
    return totals.failed.load() == 0 ? 0 : 1;
}
