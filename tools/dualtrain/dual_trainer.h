// Training steps of the two-perspective network on many threads.
//
// The hidden units are shared out: the columns of the first layer (with
// their biases and the output weights that read them) fall into groups of
// 16, 32 or 64, and a group is the task of one thread for every position of
// a batch. A batch runs in four phases, each a list of tasks that the
// threads take one at a time until none is left:
//   1. decoding the records into feature lists (tasks: runs of positions),
//      the batch ordered by the king buckets of its two views first so that
//      neighbouring positions use the same rows;
//   2. building both accumulators of every position in a group's columns,
//      kept for the backward pass, and the part of each output they give;
//   3. summing the parts per position into the output, its loss and the
//      loss gradient (tasks: runs of positions);
//   4. backpropagating through a group's columns, gathering their gradients
//      and taking the AdamW step on them.
// No two tasks ever write the same weight or gradient, so there are no
// locks, no atomics on the data and no per-thread gradient copies; the
// result of a batch does not depend on which thread ran which task, so a run
// gives the same network again. Taking tasks rather than fixed shares keeps
// every thread busy on a machine whose other work may stall one of them.
//
// The AdamW step is dense (every weight moves every batch, by the decayed
// moments where the batch gave no gradient), exactly as the optimiser is
// defined; weights are then clipped to what the file's bounds allow.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "dual_model.h"

struct AdamW {
    float beta1 = 0.9f, beta2 = 0.999f, epsilon = 1e-8f;
    float decay = 0.01f;   // decoupled weight decay of the weights (not the biases), per unit of rate
};

// Adam's moments of every weight, shaped like the model.
struct Optimiser {
    Floats w_m, w_v, bias_m, bias_v, out_m, out_v, cb_m, cb_v;
    int64_t steps = 0;
};

void optimiser_init(Optimiser* o, const DualModel& m);

// The tasks of one phase: how many were taken and how many finished, each
// tagged in its top half with the batch they belong to, so that a thread
// that fell behind never takes a task of a later batch for one of its own.
struct TaskCounter {
    std::atomic<uint64_t> taken{0}, finished{0};
};

constexpr int TRAINER_PHASES = 4;

struct DualTrainer {
    DualModel* model = nullptr;
    Optimiser* opt = nullptr;
    AdamW adam;
    int threads = 1;
    std::vector<int> group_start;        // column groups (tasks of phases 2 and 4), in lines of 16 columns
    int groups = 1;
    size_t max_batch = 0;

    // The batch.
    const TrainRecord* records = nullptr;
    size_t count = 0;
    float score_weight = 0.0f;
    double rate = 0.0;
    bool update = true;
    std::vector<TrainRecord> ordered;    // the batch's records in the order of their king buckets
    std::vector<uint16_t> pair_of;
    std::vector<uint32_t> pair_start;
    std::vector<DualFeatures> features;
    std::vector<float> targets;
    std::vector<float> partial;          // groups rows of max_batch: each group's part of y
    std::vector<float> outputs;          // y of each position
    std::vector<float> dy;               // d(mean loss) / dy
    std::vector<double> loss;            // per task of phase 3
    std::vector<double> cb_grad;         // per task of phase 3, a line of 16 output buckets each
    std::vector<Floats> acc;             // per group: max_batch x 2 x group_width (accumulators, then their gradients)

    // Gradient sums of the batch, shaped like the model.
    Floats gw, gbias, gout;
    std::vector<double> gcb;

    // The pool: the caller is one of the threads.
    std::vector<std::thread> pool;
    std::mutex lock;
    std::condition_variable wake;        // a new batch
    std::condition_variable phase_end;   // a phase's last task finished
    uint64_t job = 0;
    bool quit = false;
    TaskCounter phase[TRAINER_PHASES];
};

// Starts the worker threads (threads in all, the caller's included) for
// batches of up to max_batch positions of the model; model and optimiser
// must outlive it.
void trainer_start(DualTrainer* t, DualModel* model, Optimiser* opt, const AdamW& adam, int threads,
                   size_t max_batch);
void trainer_stop(DualTrainer* t);
// One batch of well-formed records: returns its mean loss. With update the
// AdamW step at rate is taken and the gradient sums cleared; without, the
// sums (of the batch's mean loss) are left in gw, gbias, gout, gcb.
double trainer_batch(DualTrainer* t, const TrainRecord* records, size_t count, float score_weight, double rate,
                     bool update = true);
