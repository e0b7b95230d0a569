// The network evaluation of a thread goes to the family in use; a thread's
// buffers of both families go when the thread or the network does.
#include "eval/eval.h"
#include "eval/network.h"
#include "eval/network/families.h"

int nn_evaluate(ThreadData* td) {
    if (current_dual_network->ft_weight) return dual_evaluate(td);
    return single_evaluate(td);
}

void release_nn_state(NNState* state) {
    single_release_state(state);
    dual_release_state(state);
}

void reset_network_states() {
    if (game_thread) release_nn_state(&game_thread->nn);
    for (int i = 0; i < MAX_THREADS; ++i)
        if (ThreadData* td = load_thread_block(i)) release_nn_state(&td->nn);
    clear_eval_caches();
}
