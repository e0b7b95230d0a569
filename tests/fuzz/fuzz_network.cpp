// A network file: parsed from memory, and loaded through NN_File as the
// engine does, then used by a short search with the network evaluation.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::set_up_engine();
    Network net;
    memset(&net, 0, sizeof net);
    if (network_from_bytes(data, size, &net) == 0) network_free(&net);
    DualNetwork dual;
    char problem[160];
    if (dual_from_bytes(data, size, &dual, problem, sizeof(problem)) == 0) dual_free(&dual);

    std::string path = fuzz::write_file("net.nn", data, size);
    copy_text(active_settings.NN_File, path.c_str(), NN_FILE_LENGTH);
    load_network();
    search_control.use_nn_eval = 1;
    set_position(&game_thread->pos, "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq -");
    game_thread->game_ply = 0;
    search_control.depth_limit = 2;
    search_control.node_limit = 300;
    fuzz::run_short_search();
    copy_text(active_settings.NN_File, "embedded", NN_FILE_LENGTH);
    load_network();
    fuzz::reset_settings();
    return 0;
}
