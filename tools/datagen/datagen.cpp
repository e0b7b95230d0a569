// Training data from self-play: every worker process plays games with the
// engine's own search at a fixed node budget and appends the quiet positions
// of each finished game, with the search score and the game's result.
//
//   datagen [-o DIR] [-workers N] [-nodes N] [-positions N] [-hash MB]
//           [-random-plies N|A-B] [-skip-plies N] [-dedup N] [-seed N]
//           [-syzygy PATH|none] [-openings DIR] [-nn | -net FILE]
//
// Workers are processes, not threads: the search keeps its stop flag, limits
// and result in one process-wide record, so two searches cannot run side by
// side in one process. Each worker owns DIR/worker_NN.bin; it is only ever
// appended to, one whole finished game at a time, so the run can be stopped
// (Ctrl-C, SIGTERM) and started again to continue; the target counts every
// file in DIR, so the worker count may change between runs. A worker keeps
// no record of the first plies it searches in a game, and none of a position
// it recorded recently (in this run).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/moves.h"
#include "board/thread_data.h"
#include "base/platform.h"
#include "driver/settings.h"
#include "driver/uci.h"
#include "eval/network.h"
#include "eval/params.h"
#include "fingerprint_set.h"
#include "openings.h"
#include "random_plies.h"
#include "base/search_control.h"
#include "game_board.h"
#include "record_filter.h"
#include "search/search.h"
#include "search/thread_block.h"
#include "search/tt.h"
#include "tablebase/syzygy.h"
#include "train_record.h"

namespace {

constexpr int MAX_WORKERS = 128;
constexpr int MAX_GAME_LENGTH = 400;          // plies; a game this long is called a draw
constexpr int WIN_ADJUDICATION_SCORE = 1000;  // both sides agree on this lead ...
constexpr int WIN_ADJUDICATION_PLIES = 8;     // ... for this many plies in a row
constexpr int DRAW_ADJUDICATION_SCORE = 8;
constexpr int DRAW_ADJUDICATION_PLIES = 12;
constexpr int DRAW_ADJUDICATION_FROM_PLY = 80;
constexpr int TB_PROBE_DEPTH = 100;
constexpr double PROGRESS_SECONDS = 10.0;
constexpr double NODE_SPREAD = 0.1;           // each search gets the budget +-10 %
constexpr int DEFAULT_SKIP_PLIES = 8;
constexpr long DEFAULT_DEDUP_ENTRIES = 1L << 22;   // positions a worker remembers (16 MB)

struct Options {
    std::string out_dir = "datagen-out";
    std::string openings_dir = ORLO_DATA_DIR "/openings";
    std::string syzygy = ORLO_DATA_DIR "/syzygy";
    int workers = 0;
    long nodes = 5000;
    long long positions = 5000000;
    int hash_mb = 16;
    RandomPlies random_plies;    // 0-4 in pairs
    int skip_plies = DEFAULT_SKIP_PLIES;
    long dedup_entries = DEFAULT_DEDUP_ENTRIES;   // 0: duplicates are kept
    unsigned long seed = 0;
    bool use_network = false;
    std::string network_file;   // empty: the built-in network
};

// Counters each worker publishes in memory shared with the parent.
struct WorkerStats {
    std::atomic<long long> records;
    std::atomic<long long> games;
    std::atomic<long long> white_wins, draws, black_wins;
    std::atomic<long long> positions_searched;
    std::atomic<long long> duplicates;
    std::atomic<int> finished;
};

volatile sig_atomic_t stop_signal = 0;
void on_stop(int) { stop_signal = 1; }

bool read_options(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "-nn") o->use_network = true;
        else if (a == "-net" && has_value) {
            o->network_file = argv[++i];
            o->use_network = true;
        }
        else if (a == "-o" && has_value) o->out_dir = argv[++i];
        else if (a == "-openings" && has_value) o->openings_dir = argv[++i];
        else if (a == "-syzygy" && has_value) o->syzygy = argv[++i];
        else if (a == "-workers" && has_value) o->workers = std::atoi(argv[++i]);
        else if (a == "-nodes" && has_value) o->nodes = std::atol(argv[++i]);
        else if (a == "-positions" && has_value) o->positions = std::atoll(argv[++i]);
        else if (a == "-hash" && has_value) o->hash_mb = std::atoi(argv[++i]);
        else if (a == "-random-plies" && has_value) {
            if (!parse_random_plies(argv[++i], &o->random_plies)) {
                std::fprintf(stderr, "datagen: -random-plies takes N or A-B (0 <= A <= B <= %d), not %s\n",
                             MAX_RANDOM_PLIES, argv[i]);
                return false;
            }
        }
        else if (a == "-skip-plies" && has_value) o->skip_plies = std::atoi(argv[++i]);
        else if (a == "-dedup" && has_value) o->dedup_entries = std::atol(argv[++i]);
        else if (a == "-seed" && has_value) o->seed = std::strtoul(argv[++i], nullptr, 10);
        else {
            std::fprintf(stderr, "datagen: unknown or incomplete option %s\n", a.c_str());
            return false;
        }
    }
    if (o->workers <= 0) {
        const int cores = int(std::thread::hardware_concurrency());
        o->workers = cores > 1 ? cores - 1 : 1;
    }
    if (o->workers > MAX_WORKERS) o->workers = MAX_WORKERS;
    if (o->nodes < 100) o->nodes = 100;
    if (o->hash_mb < 1) o->hash_mb = 1;
    if (o->skip_plies < 0) o->skip_plies = 0;
    if (o->dedup_entries < 0) o->dedup_entries = 0;
    if (o->seed == 0) o->seed = (unsigned long)std::time(nullptr);
    return true;
}

std::string worker_file(const Options& o, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "/worker_%02d.bin", index);
    return o.out_dir + name;
}

// Records written by every worker so far plus those in files no worker of this
// run appends to (a resumed run with fewer workers). The target is shared, so a
// resumed run never leaves one worker alone making up another's old share.
long long total_records(const WorkerStats* all, int workers, long long others) {
    long long total = others;
    for (int i = 0; i < workers; ++i) total += all[i].records.load();
    return total;
}

// ------------------------------------------------------------------ worker

struct Worker {
    const Options* opt;
    const std::vector<OpeningSet>* openings;
    WorkerStats* stats;
    std::mt19937_64 rng;
    int fd = -1;
    RecentPositions recorded;   // positions this worker recorded lately (none when dedup is off)
};

void set_up_engine(const Options& o) {
    for (ThreadData*& td : thread_data) td = nullptr;
    set_up_game_board();
    active_settings.Hash = o.hash_mb;
    active_settings.Threads = 1;
    search_control.threads_in_use = 1;
    search_control.uci_mode = 1;
    if (create_locks() != 0) std::exit(1);
    if (!tt_allocate()) std::exit(1);
    build_eval_params();
    set_exchange_values();
    active_settings.eval_params_dirty = 0;
    if (!o.network_file.empty())
        std::snprintf(active_settings.NN_File, sizeof active_settings.NN_File, "%s", o.network_file.c_str());
    load_network();
    search_control.use_nn_eval = o.use_network ? 1 : 0;
    syzygy_init(o.syzygy == "none" ? "" : o.syzygy.c_str());
}


// The legal moves of the game position.
int legal_moves(Move* out, int capacity) {
    Position* pos = &game_thread->pos;
    game_thread->ply = 1;
    MoveEntry* end = gen_all(pos);
    int n = 0;
    for (MoveEntry* m = game_thread->stack[1].list_start; m < end && n < capacity; ++m)
        if (is_legal(pos, pos->side_to_move, m->move)) out[n++] = m->move;
    return n;
}

bool no_mating_material(const Position* pos) {
    for (int c = 0; c < 2; ++c)
        if (pos->pieces[make_piece(c, PAWN)] | pos->pieces[make_piece(c, ROOK)] | pos->pieces[make_piece(c, QUEEN)])
            return false;
    return pos->phase_units[WHITE] + pos->phase_units[BLACK] <= 3;
}

// Sets up an opening and a few random plies; false when it leads nowhere
// (an unreadable move, or no legal move left).
bool start_game(Worker* w) {
    const std::vector<OpeningSet>& sets = *w->openings;
    int total = 0;
    for (const OpeningSet& s : sets) total += s.lines.empty() ? 0 : s.weight;
    Position* pos = &game_thread->pos;
    search_control.chess960 = 0;
    if (total == 0) {
        set_position(pos, START_FEN);
    } else {
        int pick = int(w->rng() % unsigned(total));
        const OpeningSet* set = nullptr;
        for (const OpeningSet& s : sets) {
            if (s.lines.empty()) continue;
            if (pick < s.weight) {
                set = &s;
                break;
            }
            pick -= s.weight;
        }
        const std::string& line = set->lines[w->rng() % set->lines.size()];
        search_control.chess960 = set->chess960 ? 1 : 0;
        if (!set->moves) {
            set_position(pos, line.c_str());
        } else {
            set_position(pos, START_FEN);
            char text[16];
            size_t at = 0;
            while (at < line.size()) {
                size_t end = line.find(' ', at);
                if (end == std::string::npos) end = line.size();
                const size_t len = end - at < sizeof text - 1 ? end - at : sizeof text - 1;
                std::memcpy(text, line.data() + at, len);
                text[len] = 0;
                at = end + 1;
                Move m;
                if (!parse_move(text, &m)) return false;
                make_move(pos, m);
            }
        }
    }
    Move moves[256];
    // One count means no choice (and no random number used).
    const RandomPlies& range = w->opt->random_plies;
    const bool choice = range.pairs ? range.high >= 2 : range.high > range.low;
    const int plies = choice ? draw_random_plies(range, w->rng()) : (range.pairs ? 0 : range.low);
    for (int i = 0; i < plies; ++i) {
        const int n = legal_moves(moves, 256);
        if (n == 0) return false;
        make_move(pos, moves[w->rng() % unsigned(n)]);
    }
    return legal_moves(moves, 256) > 0;
}

struct SearchResult {
    Move best;
    int score;
};

// One node-limited search of the game position on this thread, as the
// start-up speed measurement runs it.
SearchResult search_game_position(Worker* w) {
    SearchControl& sc = search_control;
    const double spread = 1.0 + NODE_SPREAD * (double(w->rng() % 2001) / 1000.0 - 1.0);
    sc.level_mode = 1;
    sc.move_time = 1.0e7f;
    sc.depth_limit = int8_t(MAX_DEPTH);
    sc.node_limit = uint64_t(double(w->opt->nodes) * spread);
    sc.multipv = 1;
    game_thread->history[game_thread->game_ply].move = NULL_MOVE;
    prepare_search();
    sc.noise = 9999.0f;
    if (init_thread_data(0) != 0) std::exit(1);
    sc.search_start = monotonic_seconds();
    sc.stop_requested.store(0);
    root_search(0);
    sc.search_state.store(STATE_IDLE);
    return SearchResult{sc.result_pv[1], sc.result_score};
}

// Plays one game; fills records with its quiet positions (results set) and
// returns the result from white's view, or -1 when the game was cut short
// by a stop request.
int play_game(Worker* w, std::vector<TrainRecord>* records) {
    records->clear();
    Position* pos = &game_thread->pos;
    tt_clear();
    Move moves[256];
    int white_result = RESULT_DRAW;
    int win_streak = 0, win_side = -1, draw_streak = 0;
    for (int searched = 0;; ++searched) {
        if (stop_signal) return -1;
        const int stm = pos->side_to_move;
        const int n = legal_moves(moves, 256);
        const bool checked = side_to_move_in_check(pos);
        if (n == 0) {
            white_result = checked ? (stm == WHITE ? RESULT_LOSS : RESULT_WIN) : RESULT_DRAW;
            break;
        }
        if (game_thread->game_ply >= MAX_GAME_LENGTH || is_draw(pos, 0) || no_mating_material(pos)) break;
        const int pieces = __builtin_popcountll(pos->pieces[0] | pos->pieces[8]);
        if (pos->castling == 0 && pieces <= syzygy_max_pieces()) {
            const int wdl = syzygy_probe_wdl(pos, TB_PROBE_DEPTH);
            if (wdl != WDL_NONE) {
                const int stm_result = wdl == WDL_WIN ? RESULT_WIN : wdl == WDL_LOSS ? RESULT_LOSS : RESULT_DRAW;
                white_result = stm == WHITE ? stm_result : flip_result(uint8_t(stm_result));
                break;
            }
        }

        const SearchResult r = search_game_position(w);
        w->stats->positions_searched.fetch_add(1, std::memory_order_relaxed);
        if (r.best == NULL_MOVE) break;
        const int white_score = stm == WHITE ? r.score : -r.score;
        if (std::abs(r.score) >= DECIDED_SCORE) {
            white_result = white_score > 0 ? RESULT_WIN : RESULT_LOSS;
            break;
        }
        const int leader = white_score >= WIN_ADJUDICATION_SCORE ? WHITE
                           : white_score <= -WIN_ADJUDICATION_SCORE ? BLACK : -1;
        win_streak = leader >= 0 && leader == win_side ? win_streak + 1 : (leader >= 0 ? 1 : 0);
        win_side = leader;
        if (win_streak >= WIN_ADJUDICATION_PLIES) {
            white_result = leader == WHITE ? RESULT_WIN : RESULT_LOSS;
            break;
        }
        draw_streak = std::abs(r.score) <= DRAW_ADJUDICATION_SCORE ? draw_streak + 1 : 0;
        if (game_thread->game_ply >= DRAW_ADJUDICATION_FROM_PLY && draw_streak >= DRAW_ADJUDICATION_PLIES) break;

        if (searched >= w->opt->skip_plies && keep_position(pos, r.best, r.score)) {
            const TrainRecord rec = record_from_position(pos, clamp_record_score(r.score), game_thread->game_ply);
            if (w->opt->dedup_entries == 0 || recent_positions_add(&w->recorded, record_position_key(rec)))
                records->push_back(rec);
            else
                w->stats->duplicates.fetch_add(1, std::memory_order_relaxed);
        }
        make_move(pos, r.best);
    }
    for (TrainRecord& rec : *records)
        rec.result = rec.side_to_move == WHITE ? uint8_t(white_result) : flip_result(uint8_t(white_result));
    return white_result;
}

int run_worker(const Options& o, int index, const std::vector<OpeningSet>& openings, WorkerStats* all,
               long long others) {
    WorkerStats* stats = &all[index];
    signal(SIGINT, on_stop);
    signal(SIGTERM, on_stop);
    // The engine writes its start-up lines to standard output; keep them out
    // of the progress display.
    char log_name[40];
    std::snprintf(log_name, sizeof log_name, "/worker_%02d.log", index);
    const int log_fd = open((o.out_dir + log_name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log_fd >= 0) {
        dup2(log_fd, 1);
        close(log_fd);
    }
    const std::string path = worker_file(o, index);
    long long have = record_file_count(path, true);
    if (have < 0) return 1;
    Worker w{&o, &openings, stats, std::mt19937_64(o.seed * 1000003ull + unsigned(index) * 7919ull + uint64_t(have)),
             -1, RecentPositions()};
    w.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (w.fd < 0) return 1;
    if (o.dedup_entries > 0) {
        int bits = 2;
        while (bits < 32 && (1L << bits) < o.dedup_entries) ++bits;
        recent_positions_init(&w.recorded, bits);
    }
    set_up_engine(o);
    stats->records.store(have);
    std::vector<TrainRecord> records;
    while (total_records(all, o.workers, others) < o.positions && !stop_signal) {
        if (!start_game(&w)) continue;
        const int result = play_game(&w, &records);
        if (result < 0) break;
        if (!append_records(w.fd, records.data(), records.size())) return 1;
        have += (long long)records.size();
        stats->records.store(have);
        stats->games.fetch_add(1);
        (result == RESULT_WIN ? stats->white_wins : result == RESULT_LOSS ? stats->black_wins : stats->draws)
            .fetch_add(1);
    }
    close(w.fd);
    return 0;
}

// ------------------------------------------------------------------ parent

std::vector<OpeningSet> load_openings(const Options& o) {
    std::vector<OpeningSet> sets;
    OpeningSet noob = read_epd_openings(o.openings_dir + "/noob_3moves.epd");
    noob.weight = 60;
    OpeningSet eight = read_pgn_openings(o.openings_dir + "/8moves_v3.pgn");
    eight.weight = 30;
    OpeningSet frc = read_epd_openings(o.openings_dir + "/FRC_openings.epd");
    frc.weight = 10;
    frc.chess960 = true;
    for (OpeningSet* s : {&noob, &eight, &frc}) {
        std::printf("openings: %zu from %s\n", s->lines.size(), s->name.c_str());
        sets.push_back(*s);
    }
    return sets;
}

std::string clock_text(double seconds) {
    if (!(seconds >= 0) || seconds > 1e8) return "--:--:--";
    const long s = long(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

void print_progress(const Options& o, WorkerStats* stats, long long others, long long at_start, double started) {
    long long records = others, games = 0, ww = 0, dd = 0, bw = 0, searched = 0, duplicates = 0;
    for (int i = 0; i < o.workers; ++i) {
        records += stats[i].records.load();
        games += stats[i].games.load();
        ww += stats[i].white_wins.load();
        dd += stats[i].draws.load();
        bw += stats[i].black_wins.load();
        searched += stats[i].positions_searched.load();
        duplicates += stats[i].duplicates.load();
    }
    const double elapsed = monotonic_seconds() - started;
    const double rate = elapsed > 0 ? double(records - at_start) / elapsed : 0;
    const double left = rate > 0 ? double(o.positions - records) / rate : -1;
    std::printf("%s  positions %lld / %lld (%.1f%%)  %.0f/s  games %lld (+%lld =%lld -%lld)  "
                "searches %.0f/s  duplicates %lld  left %s\n",
                clock_text(elapsed).c_str(), records, o.positions, 100.0 * double(records) / double(o.positions), rate,
                games, ww, dd, bw, elapsed > 0 ? double(searched) / elapsed : 0.0, duplicates, clock_text(left).c_str());
    std::fflush(stdout);
}

// A network file that cannot be read would leave every worker quietly on the
// built-in network; refuse it before any game starts.
bool network_file_usable(const Options& o) {
    if (o.network_file.empty()) return true;
    if (o.network_file.size() >= sizeof(EngineSettings{}.NN_File)) {
        std::fprintf(stderr, "datagen: network path too long: %s\n", o.network_file.c_str());
        return false;
    }
    char problem[160];
    const int status = network_check_file(o.network_file.c_str(), problem, sizeof(problem));
    if (status != 0)
        std::fprintf(stderr, "datagen: cannot use network %s%s%s\n", o.network_file.c_str(), problem[0] ? ": " : "",
                     problem);
    return status == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!read_options(argc, argv, &o)) return 2;
    if (!network_file_usable(o)) return 1;
    mkdir(o.out_dir.c_str(), 0755);
    std::vector<OpeningSet> openings = load_openings(o);

    long long at_start = 0;
    for (int i = 0; i < o.workers; ++i) {
        const long long n = record_file_count(worker_file(o, i), true);
        if (n < 0) {
            std::fprintf(stderr, "datagen: cannot use %s\n", worker_file(o, i).c_str());
            return 1;
        }
        at_start += n;
    }
    long long others = 0;
    for (int i = o.workers; i < MAX_WORKERS; ++i) others += std::max<int64_t>(0, record_file_count(worker_file(o, i), false));
    at_start += others;
    std::printf("datagen: %d workers, %ld nodes per move, %s evaluation, target %lld positions, %lld present, "
                "seed %lu, output %s\n",
                o.workers, o.nodes, o.use_network ? (o.network_file.empty() ? "built-in network" : o.network_file.c_str()) : "hand-crafted", o.positions, at_start, o.seed,
                o.out_dir.c_str());
    const std::string dedup = o.dedup_entries > 0 ? "a worker records a position once among about " +
                                                        std::to_string(o.dedup_entries) + " it recorded last"
                                                  : "duplicates kept";
    std::printf("datagen: random plies %s, the first %d searched plies of a game not recorded, %s\n",
                random_plies_text(o.random_plies).c_str(), o.skip_plies, dedup.c_str());
    std::fflush(stdout);

    void* shared = mmap(nullptr, sizeof(WorkerStats) * MAX_WORKERS, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return 1;
    WorkerStats* stats = new (shared) WorkerStats[MAX_WORKERS]();
    for (int i = 0; i < o.workers; ++i) stats[i].records.store(record_file_count(worker_file(o, i), false));

    signal(SIGINT, on_stop);
    signal(SIGTERM, on_stop);
    std::vector<pid_t> children;
    for (int i = 0; i < o.workers; ++i) {
        const pid_t pid = fork();
        if (pid == 0) _exit(run_worker(o, i, openings, stats, others));
        if (pid < 0) {
            std::fprintf(stderr, "datagen: cannot start worker %d\n", i);
            break;
        }
        children.push_back(pid);
    }

    const double started = monotonic_seconds();
    double last_report = started;
    int running = int(children.size());
    bool forwarded = false;
    while (running > 0) {
        sleep_ms(200);
        if (stop_signal && !forwarded) {
            std::printf("datagen: stopping; each worker keeps its finished games\n");
            for (pid_t pid : children) kill(pid, SIGTERM);
            forwarded = true;
        }
        int status;
        pid_t done;
        while ((done = waitpid(-1, &status, WNOHANG)) > 0) running--;
        if (monotonic_seconds() - last_report >= PROGRESS_SECONDS) {
            print_progress(o, stats, others, at_start, started);
            last_report = monotonic_seconds();
        }
    }
    print_progress(o, stats, others, at_start, started);
    return 0;
}
