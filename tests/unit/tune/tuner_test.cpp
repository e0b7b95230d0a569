// The tuner's parts: the "params.txt" it writes reads back into the same
// table, the scaling constant is recovered from synthetic data, the
// sensitivities match the evaluation, and a descent step lowers the error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "board/position.h"
#include "board/thread_data.h"
#include "driver/settings.h"
#include "eval/hce.h"
#include "eval/params.h"
#include "search/thread_block.h"
#include "tuner_core.h"
#include "train_record.h"
#include "tuning_set.h"

namespace {

// Positions with pieces of every kind on both wings and in different phases.
const char* const FENS[] = {
    "r1bqkb1r/pp1ppppp/2n2n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq -",
    "r1b2rk1/1p1nbppp/pq1p4/3B4/P2NP3/2N1p3/1PP3PP/R2Q1R1K w - -",
    "r3r1kb/1npb1p1p/2q2np1/4p1B1/ppP1P2Q/1P2RNNP/P1B2PP1/3R2K1 w - -",
    "r2qk2r/1pp2ppp/p1pbbn2/8/3PP3/5N2/PP3PPP/RNBQR1K1 b kq -",
    "3q1r1k/1b3ppp/p1n5/1p1pPB2/2rP4/P6N/1P2Q1PP/R4RK1 w - -",
    "2kr3r/ppp2ppp/2n1bn2/2b1p3/4P3/2NP1N2/PPP1BPPP/R1B2RK1 w - -",
    "r4rk1/pp2ppbp/2n3p1/q1pN4/2P1n3/4BN2/PP1QBPPP/R4RK1 b - -",
    "8/5pk1/4n1p1/3N3p/7P/6P1/5PK1/8 w - -",
    "6k1/5ppp/8/2n5/5N2/8/5PPP/6K1 b - -",
    "r1bq1rk1/ppp1nppp/3p1n2/4p3/2B1P3/2NP1N2/PPP2PPP/R2QK2R w KQ -",
    "1k1r3r/ppq2pp1/2n1pn1p/8/3P4/2N2N2/PPQ2PPP/2KR3R w - -",
    "4rrk1/1p3ppp/p1n5/3N4/8/1P3N2/P4PPP/3RR1K1 b - -",
};
constexpr int FEN_COUNT = sizeof(FENS) / sizeof(FENS[0]);

// Puts the global parameter table back to its defaults; SetUp calls it before each fixture test,
// and some tests call it midway to drop their own changes. The scales come last because they work
// on the values loaded before them, and the tests keep the same order after load_params_from.
void build_default_params() {
    // The chained assignment sets both numbers of each personality pair to 100, so scaling starts
    // from the same percentages whatever the settings held before.
    for (auto& pair : active_settings.personality) pair[0] = pair[1] = 100;
    define_params();
    load_tuned_defaults();
    apply_scales();
}

std::string temp_path(const char* name) { return std::string(testing::TempDir()) + name; }

// Holds what the tests share. The parameter table is global and the tests change it without
// putting it back, so they depend on SetUp rebuilding it and can run in any order.
class TunerTest : public ::testing::Test {
protected:
    // googletest runs this once, before the first test of the suite. The settings must be filled
    // here, ahead of SetUp, which then overwrites their personality pairs.
    static void SetUpTestSuite() {
        init_board_tables();
        init_zobrist();
        set_default_settings(&active_settings);
    }
    void SetUp() override {
        build_default_params();
        scratch = alloc_thread_data();
        // A fatal failure in SetUp makes googletest skip the test body, so the tests use scratch
        // and the workers without checking them again.
        ASSERT_NE(scratch, nullptr);
        ASSERT_TRUE(open_workers(&workers, 2));
    }
    void TearDown() override {
        close_workers(&workers);
        free_thread_data(scratch);
    }

    // Turns each FEN into a sample in array order, so sample i belongs to FENS[i]. The added score
    // and result only make the line acceptable to the parser; the tests calling this work from
    // evaluations and targets of their own.
    std::vector<TuningSample> samples_of_fens() {
        std::vector<TuningSample> out;
        for (int i = 0; i < FEN_COUNT; ++i) {
            const std::string line = std::string(FENS[i]) + " ce 0; gr 0.5;";
            TuningSample s;
            EXPECT_TRUE(parse_tuning_line(line.c_str(), scratch, &s)) << line;
            // A sample is added even when parsing failed, which keeps the indices in step with
            // FENS; the failed expectation above already marks the test as failed.
            out.push_back(s);
        }
        return out;
    }

    ThreadData* scratch = nullptr;
    EvalWorkers workers;
};

// ---------------------------------------------------------------------------
// "params.txt"
// ---------------------------------------------------------------------------

TEST_F(TunerTest, ParamsFileReadsBackToTheSameTableInOrder) {
    // Every entry gets a distinct value (negative ones included) so that any
    // shift, swap or lost line shows.
    for (int i = 0; i < param_table.count; ++i) {
        // Gives values from -200 to 200: entry 0 gets -200, entry 1 gets -163 and entry 11 gets
        // 407 % 401 - 200 = -194.
        set_param_value(i, 0, (i * 37) % 401 - 200);
        // A second modulus with no common factor makes the pair of halves repeat only after 401 *
        // 397 entries, though either half alone repeats much sooner.
        set_param_value(i, 1, (i * 53) % 397 - 198);
    }
    // The snapshot has to be taken before build_default_params overwrites the global table, since
    // it is what the loaded table is compared with.
    ParamTable written = param_table;
    const std::string path = temp_path("tune_roundtrip_params.txt");
    ASSERT_TRUE(write_params_file(path.c_str()));

    // Starting again from the defaults means that a line the loader skips leaves a default value
    // behind instead of the one written, and the comparison shows it.
    build_default_params();
    // The loader reports a line it cannot use on standard output, so empty captured text is the
    // sign that it took them all.
    testing::internal::CaptureStdout();
    load_params_from(path.c_str());
    apply_scales();
    const std::string complaints = testing::internal::GetCapturedStdout();
    EXPECT_EQ(complaints, "") << "the engine refused or misplaced lines";
    for (int i = 0; i < PARAM_COUNT; ++i) {
        const EvalParam& a = written.entry[i];
        const EvalParam& b = param_table.entry[i];
        // A wrong name stops the test at once, because after a shift the later entries would all
        // fail too. The values below use EXPECT so that every differing entry is listed.
        ASSERT_STREQ(a.name, b.name) << "entry " << i;
        // The packed value and both float halves are compared, so set_param_value must leave all
        // three as a load followed by apply_scales would.
        EXPECT_EQ(a.packed, b.packed) << "entry " << i << " " << a.name;
        EXPECT_EQ(a.mg, b.mg) << "entry " << i << " " << a.name;
        EXPECT_EQ(a.eg, b.eg) << "entry " << i << " " << a.name;
    }

    // The file is the complete table in the call form, starting at mtl_pawn.
    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[256];
    int lines = 0;
    std::string first;
    // fgets keeps the newline, which is why the expected first line ends in one. A line longer
    // than 255 characters would be counted more than once.
    while (fgets(line, sizeof line, f)) {
        if (lines == 0) first = line;
        ++lines;
    }
    fclose(f);
    EXPECT_EQ(lines, PARAM_COUNT);
    // The numbers are the two formulas above at i = 0: 0 - 200 and 0 - 198.
    EXPECT_EQ(first, "fset(\"mtl_pawn\", -200, -198)\n");
    remove(path.c_str());
}

TEST_F(TunerTest, ChangedEntryEvaluatesLikeAFreshBuildFromTheFile) {
    // Terms weighted by a fraction read the float halves, plain terms the
    // packed value: both must follow a change made by the tuner.
    std::vector<TuningSample> samples = samples_of_fens();
    const char* names[] = {"PST_N1", "knight_mobility", "king_danger1", "pawn_shield", "ppawn_ekdist", "PST_P1"};
    for (const char* name : names) {
        const int first = find_param(name);
        ASSERT_GE(first, 0) << name;
        // Alternates between the halves: k = 0 sets half 0 to -40, k = 1 sets half 1 to -29, and k
        // = 7 sets half 1 to 37. The second bound keeps a run near the end of the table inside it.
        for (int k = 0; k < 8 && first + k < PARAM_COUNT; ++k) set_param_value(first + k, k & 1, 11 * k - 40);
    }
    std::vector<float> changed;
    evaluate_samples(&workers, samples, &changed);

    const std::string path = temp_path("tune_fresh_params.txt");
    ASSERT_TRUE(write_params_file(path.c_str()));
    // Without this reset the changed values would still be in the table, and the load below would
    // prove nothing.
    build_default_params();
    std::vector<float> defaults;
    evaluate_samples(&workers, samples, &defaults);
    load_params_from(path.c_str());
    apply_scales();
    std::vector<float> fresh;
    evaluate_samples(&workers, samples, &fresh);
    remove(path.c_str());

    // The floats are compared exactly: changing entries in place and loading them from the file
    // must lead to identical evaluations.
    EXPECT_EQ(changed, fresh);
    // Guards the check above, which would also pass if none of the changed entries had any effect.
    EXPECT_NE(changed, defaults) << "the changes should move some evaluation";
}

// ---------------------------------------------------------------------------
// Reading training lines
// ---------------------------------------------------------------------------

TEST_F(TunerTest, TrainingLineForms) {
    struct Case {
        const char* line;
        bool kept;
        float result;
        int score;
    };
    // The row with black to move expects its -40 unchanged, so the parser must not turn the sign
    // of a score by side.
    const Case cases[] = {
        {"8/8/8/4k3/8/8/3QK3/8 w - - ce 35; gr 1.0;", true, 1.0f, 35},          // -scan_pgn2
        {"8/8/8/4k3/8/8/3QK3/8 b - - ce 12; sc -40; gr 0.5;", true, 0.5f, -40},  // -mktune2: sc wins
        {"8/8/8/4k3/8/8/3QK3/8 w - - sc 77;", true, NO_RESULT, 77},
        {"8/8/8/4k3/8/8/3QK3/8 w - - -123;", true, NO_RESULT, -123},            // -mktune1, bare score
        {"8/8/8/4k3/8/8/3QK3/8 w - - 0 1 bm Qd4;", false, 0, 0},                  // nothing to learn
        {"# 8/8/8/4k3/8/8/3QK3/8 w - - ce 1; gr 0.0;", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        TuningSample s;
        const bool kept = parse_tuning_line(c.line, scratch, &s);
        EXPECT_EQ(kept, c.kept) << c.line;
        // For a rejected line the sample's fields mean nothing, and a wrong verdict has already
        // been reported above.
        if (!kept || !c.kept) continue;
        EXPECT_EQ(s.result, c.result) << c.line;
        EXPECT_EQ(s.score, c.score) << c.line;
        // Squares count from a1 = 0 along the ranks, so the white king on e2 is 8 + 4 = 12. This
        // shows that the board was read along with the numbers.
        EXPECT_EQ(s.pos.king_sq[WHITE], 12) << c.line;
    }
}

TEST_F(TunerTest, SelfPlayRecordsBringScoreAndResult) {
    // Three records of the data generator: a win, a draw and a loss for the
    // side to move, the last one with the side to move in check (dropped).
    struct Case {
        const char* fen;
        int score;
        uint8_t result;
    };
    const Case cases[] = {
        {"r1bqkb1r/pp1ppppp/2n2n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq -", 35, RESULT_WIN},
        {"8/5pk1/4n1p1/3N3p/7P/6P1/5PK1/8 w - -", -12, RESULT_DRAW},
        {"4k3/8/8/8/8/8/4r3/4K3 w - -", -600, RESULT_LOSS},
    };
    std::vector<TrainRecord> records;
    for (const Case& c : cases) {
        set_position(&scratch->pos, c.fen);
        // The result is filled in afterwards, as the data generator does once a game is over.
        TrainRecord r = record_from_position(&scratch->pos, c.score, 20);
        r.result = c.result;
        records.push_back(r);
    }
    const std::string path = temp_path("tune_records.bin");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(records.data(), sizeof(TrainRecord), records.size(), f), records.size());
    // Closing writes out what stdio still buffers; the reader opens the file by its path and needs
    // every record there.
    fclose(f);

    std::vector<TuningSample> samples;
    ReadCounts counts;
    ASSERT_TRUE(read_training_source(path.c_str(), ReadOptions(), &samples, &counts));
    remove(path.c_str());
    ASSERT_EQ(samples.size(), size_t(2));
    EXPECT_EQ(counts.in_check, 1);
    // Black is to move in this record, yet a win stays 1.0 and the score stays 35: both are from
    // the side to move's view and are not turned to white's.
    EXPECT_EQ(samples[0].result, 1.0f);
    EXPECT_EQ(samples[0].score, 35);
    EXPECT_EQ(samples[0].pos.side_to_move, BLACK);
    EXPECT_EQ(samples[1].result, 0.5f);
    EXPECT_EQ(samples[1].score, -12);
    // The position is the record's: it evaluates as the FEN does.
    set_position(&scratch->pos, cases[1].fen);
    const int direct = hce_evaluate(scratch, scratch->pos.side_to_move, 1, 0);
    // The two evaluations use different thread blocks, so the sample's own position has to carry
    // all that the evaluation needs.
    EXPECT_EQ(evaluate_sample(workers.blocks[0], samples[1]), direct);
}

TEST_F(TunerTest, NamesSelectWholeRuns) {
    std::vector<Coordinate> coords;
    const char* bad = nullptr;
    ASSERT_TRUE(select_coordinates("PST_N1,mtl_rook", &coords, &bad));
    // 64 squares of PST_N1 and one mtl_rook entry, with two halves each, make 130 coordinates.
    ASSERT_EQ(coords.size(), size_t(2 * 65));
    EXPECT_EQ(coords.front().entry, find_param("PST_N1"));
    // The halves of an entry are neighbours, so index 127 belongs to entry 127 / 2 = 63 of the
    // run.
    EXPECT_EQ(coords[127].entry, find_param("PST_N1") + 63);
    EXPECT_EQ(coords.back().entry, find_param("mtl_rook"));

    EXPECT_FALSE(select_coordinates("PST_N1,no_such_term", &coords, &bad));
    EXPECT_STREQ(bad, "no_such_term");

    // The vector still comes from the earlier calls; the exact size below requires the selection
    // to replace its contents, not add to them.
    ASSERT_TRUE(select_coordinates("all", &coords, &bad));
    EXPECT_EQ(coords.size(), size_t(2 * PARAM_COUNT));
    ASSERT_TRUE(exclude_coordinates("PST_K,ttune", &coords, &bad));
    // PST_K takes away 64 entries and ttune 32, which is 192 coordinates fewer.
    EXPECT_EQ(coords.size(), size_t(2 * (PARAM_COUNT - 64 - 32)));
}

// ---------------------------------------------------------------------------
// Scaling constant
// ---------------------------------------------------------------------------

TEST(TunerScaling, FitRecoversTheConstantOfSyntheticResults) {
    for (double k : {0.6, 1.0, 1.7}) {
        // Seeding inside the loop gives each constant the same evaluations and the same coin
        // values, and makes a failure repeatable.
        std::mt19937 rng(12345);
        std::uniform_real_distribution<double> eval_of(-800.0, 800.0), coin(0.0, 1.0);
        std::vector<float> evals, exact, drawn;
        for (int i = 0; i < 40000; ++i) {
            const double e = eval_of(rng);
            const double p = eval_probability(e, k);
            evals.push_back(float(e));
            exact.push_back(float(p));
            // A draw falls below p with probability p, so for p = 0.75 about three results in four
            // are wins.
            drawn.push_back(coin(rng) < p ? 1.0f : 0.0f);
        }
        EXPECT_NEAR(fit_scaling_constant(evals, exact, 2), k, 1e-3) << "probabilities as targets";
        // Drawn results carry sampling noise, so the fit may miss by 5 % of k, 0.03 for 0.6; exact
        // probabilities leave little but rounding and get a far tighter limit.
        EXPECT_NEAR(fit_scaling_constant(evals, drawn, 2), k, 0.05 * k) << "game results as targets";
    }
}

TEST(TunerScaling, TargetBlendsResultAndScore) {
    TuningSample s{};
    s.result = 1.0f;
    s.score = 0;
    EXPECT_FLOAT_EQ(sample_target(s, 1.0), 1.0f);
    EXPECT_FLOAT_EQ(sample_target(s, 0.0), 0.5f);
    // A score of 0 counts as 0.5, so the blend is 0.25 * 1 + 0.75 * 0.5 = 0.625.
    EXPECT_FLOAT_EQ(sample_target(s, 0.25), 0.625f);
    s.score = NO_SCORE;
    EXPECT_FLOAT_EQ(sample_target(s, 0.25), 1.0f) << "only the result is known";
    s.result = NO_RESULT;
    s.score = 200;
    // With no result the weight of 0.9 is ignored, and 200 alone gives 1 / (1 + exp(-1.2)), about
    // 0.769.
    EXPECT_NEAR(sample_target(s, 0.9), 1.0 / (1.0 + std::exp(-0.006 * 200)), 1e-6) << "only the score is known";
}

// ---------------------------------------------------------------------------
// Sensitivities and descent
// ---------------------------------------------------------------------------

TEST_F(TunerTest, SensitivitiesMatchTheEvaluation) {
    std::vector<TuningSample> samples = samples_of_fens();
    std::vector<Coordinate> coords;
    ASSERT_TRUE(select_coordinates("PST_N1,PST_N2,mtl_knight", &coords, nullptr));
    std::vector<float> base;
    // Must be measured on the unchanged table, because both the Jacobian and the direct check take
    // differences from it.
    evaluate_samples(&workers, samples, &base);
    Jacobian jac;
    build_jacobian(&workers, samples, base, coords, 8, &jac);

    // Each column against a direct measurement of every sample (the screening
    // must not lose a sample that reads the coordinate).
    ThreadData* td = workers.blocks[0];
    size_t nonzero = 0;
    for (size_t j = 0; j < coords.size(); ++j) {
        const int before = param_value(coords[j].entry, coords[j].half);
        set_param_value(coords[j].entry, coords[j].half, before + 8);
        std::vector<float> expected(samples.size(), 0.0f);
        // The same step of 8 as in build_jacobian: an evaluation that rises by 6 gives 6 / 8 =
        // 0.75 per unit.
        for (size_t i = 0; i < samples.size(); ++i) expected[i] = (evaluate_sample(td, samples[i]) - base[i]) / 8.0f;
        // Restores the value before the next column, whose differences would otherwise include
        // this change.
        set_param_value(coords[j].entry, coords[j].half, before);
        // A column lists only some samples. Starting from zeros makes a sample left out of it
        // compare as 0, which fails if its evaluation did move.
        std::vector<float> got(samples.size(), 0.0f);
        for (const Sensitivity& s : jac.column[j]) got[s.sample] = s.coefficient;
        EXPECT_EQ(got, expected) << param_table.entry[coords[j].entry].name << " entry " << coords[j].entry
                                 << " half " << coords[j].half;
        nonzero += jac.column[j].size();
    }
    EXPECT_EQ(nonzero, jac.entries);
    EXPECT_GT(nonzero, size_t(FEN_COUNT)) << "the knights should read their tables";
    // Positions with knights read mtl_knight unless the counts balance; the
    // two-knights-each openings balance, so not every sample is in that column.
    EXPECT_GT(jac.column.back().size(), size_t(0));
}

TEST_F(TunerTest, OneStepLowersTheTrainingError) {
    // Targets from a table whose knight squares are worth 40 more: the
    // descent has to find its way toward it from the defaults.
    std::vector<TuningSample> samples = samples_of_fens();
    std::vector<Coordinate> coords;
    ASSERT_TRUE(select_coordinates("PST_N1,PST_N2", &coords, nullptr));
    for (const Coordinate& c : coords) set_param_value(c.entry, c.half, param_value(c.entry, c.half) + 40);
    std::vector<float> shifted, targets;
    evaluate_samples(&workers, samples, &shifted);
    const double k = 1.1;
    // The same k serves for the targets and the descent, so the shifted table would bring the
    // error down to about zero.
    for (float e : shifted) targets.push_back(float(eval_probability(e, k)));

    build_default_params();
    std::vector<float> evals;
    evaluate_samples(&workers, samples, &evals);
    const double before = mean_squared_error(evals, targets, k, 2);
    // With no error at the start there would be nothing to lower, and the comparison below could
    // not hold.
    ASSERT_GT(before, 0.0);

    Jacobian jac;
    // Built once at the defaults and reused for all steps, which treats the evaluation as linear
    // in these coordinates.
    build_jacobian(&workers, samples, evals, coords, 8, &jac);
    DescentState state;
    start_descent(coords, 4.0, 0.0, &state);
    std::vector<double> gradient;
    error_gradient(jac, evals, targets, k, 2, &gradient);
    descent_step(coords, gradient, &state);
    evaluate_samples(&workers, samples, &evals);
    const double after = mean_squared_error(evals, targets, k, 2);
    EXPECT_LT(after, before);

    // More steps keep going down.
    for (int step = 0; step < 5; ++step) {
        error_gradient(jac, evals, targets, k, 2, &gradient);
        descent_step(coords, gradient, &state);
        // The evaluations are measured anew after each step, so the next gradient starts from the
        // table as it now stands. Only the error after the last step is compared.
        evaluate_samples(&workers, samples, &evals);
    }
    EXPECT_LT(mean_squared_error(evals, targets, k, 2), after);
}

}  // namespace
