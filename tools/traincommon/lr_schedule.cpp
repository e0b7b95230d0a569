/*
 * Computes the rate from its arguments alone, keeping no state between calls.
 */
#include "lr_schedule.h"

#include <algorithm>
#include <cmath>

double learning_rate(const LrSchedule& s, double positions_done) {
    const double done = std::max(0.0, positions_done);
    double rate;
    if (s.shape == LrShape::COSINE) {
        const double progress = std::min(1.0, done / std::max(1.0, s.total_positions));
        rate = s.floor + (s.peak - s.floor) * 0.5 * (1.0 + std::cos(M_PI * progress));
    } else {
        rate = s.peak * std::pow(s.decay, std::floor(done / std::max(1.0, s.epoch_positions)));
    }
    // With a warmup of 1000, position 0 gets 1/1000 of the rate and position 999 all of it.
    if (s.warmup > 0 && done < s.warmup) rate *= (done + 1.0) / s.warmup;
    return rate;
}
