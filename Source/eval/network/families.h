// The inference of each network family, as the evaluation entry and the
// loader call it. The family in use is the one whose record holds weights.
#pragma once
#include "board/thread_data.h"

// Single-view family (eval/network/single_inference.cpp).
int single_evaluate(ThreadData* td);
void single_release_state(NNState* state);

// Dual-view family (eval/network/dual_inference.cpp).
int dual_evaluate(ThreadData* td);
void dual_release_state(NNState* state);
