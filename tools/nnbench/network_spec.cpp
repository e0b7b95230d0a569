#include "network_spec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/settings.h"
#include "eval/network.h"

namespace {

constexpr int DEFAULT_BUCKETS = 16;
constexpr int DEFAULT_OUTPUTS = 8;
constexpr unsigned DEFAULT_SEED = 2024;
// First-layer weights within +-40 of QA 255: with 30 pieces the accumulators
// spread over the clipping range instead of piling up at its ends, as a
// trained network's do.
constexpr int RANDOM_REACH = 40;

}  // namespace

bool write_random_dual(const char* path, int hidden, int buckets, int outputs, unsigned seed) {
    const DualHeader h = dual_default_header(buckets, hidden, outputs);
    char problem[160];
    if (dual_header_problem(h, problem, sizeof(problem))) {
        std::fprintf(stderr, "nnbench: %s\n", problem);
        return false;
    }
    DualNetwork net;
    if (!dual_create_random(&net, h, seed, RANDOM_REACH)) return false;
    const bool ok = dual_write_file(path, &net);
    dual_free(&net);
    return ok;
}

bool use_network(const std::string& spec) {
    std::string file = spec;
    if (spec.compare(0, 5, "dual:") == 0) {
        int hidden = 0, buckets = DEFAULT_BUCKETS, outputs = DEFAULT_OUTPUTS;
        if (std::sscanf(spec.c_str() + 5, "%d:%d:%d", &hidden, &buckets, &outputs) < 1) {
            std::fprintf(stderr, "nnbench: %s: expected dual:H[:B[:O]]\n", spec.c_str());
            return false;
        }
        char path[64];
        std::snprintf(path, sizeof(path), "/tmp/nnbench_dual_%d.nn", int(getpid()));
        if (!write_random_dual(path, hidden, buckets, outputs, DEFAULT_SEED)) return false;
        file = path;
    }
    std::snprintf(active_settings.NN_File, sizeof(active_settings.NN_File), "%s", file.c_str());
    load_network();
    if (file != spec) std::remove(file.c_str());
    if (current_dual_network->ft_weight) {
        const DualHeader& h = current_dual_network->header;
        std::printf("dual-view network: H %d, B %d, O %d\n", h.hidden, h.input_buckets, h.output_buckets);
    } else if (current_network->weights) {
        std::printf("single-view network: version %d, hidden %d\n", current_network->version, current_network->hidden1);
    }
    return network_loaded();
}
