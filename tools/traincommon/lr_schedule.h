// The learning rate over a training run, as a function of the positions
// trained so far: an optional linear warm-up, then either a step decay (a
// factor per epoch) or a cosine decay from the peak to a floor over the run.
#pragma once
#include <cstdint>

enum class LrShape { STEP, COSINE };

struct LrSchedule {
    LrShape shape = LrShape::STEP;
    double peak = 0.001;
    double decay = 0.75;         // STEP: factor per epoch
    double floor = 0.0;          // COSINE: the rate at the end of the run
    double warmup = 0;           // positions of the linear rise from 0 to the peak
    double epoch_positions = 1;  // positions per epoch
    double total_positions = 1;  // positions of the whole run
};

double learning_rate(const LrSchedule& s, double positions_done);
