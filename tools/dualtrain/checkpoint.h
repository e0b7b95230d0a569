// A training run's full state between epochs: the float weights, Adam's
// moments and step count, and how far the run and its data stream have come,
// so that a run continues from it as if it had never stopped.
//
//   "ORLODTCK" u32 format (2) i32 B H O QB u8 king_bucket[64]
//   i32 shared_rows (0 or 1; absent in format 1, which has none)
//   i64 adam_steps i64 positions_done i32 epochs_done
//   u64 stream pass, window, offset
//   f32 w, bias, out, out_bias, then Adam's m and v of each in that order
// (little-endian, the sizes following from B, H and O).
#pragma once
#include <cstdint>
#include <string>

#include "dual_stream.h"
#include "dual_trainer.h"

struct RunState {
    int64_t positions_done = 0;
    int epochs_done = 0;
    StreamPlace place;
};

bool save_checkpoint(const std::string& path, const DualModel& m, const Optimiser& o, const RunState& r,
                     std::string* error);
// Reads a checkpoint; false with a reason when it is not one or is cut short.
bool load_checkpoint(const std::string& path, DualModel* m, Optimiser* o, RunState* r, std::string* error);
