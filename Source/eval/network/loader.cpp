// The network in use and load_network, which replaces it from one of three
// sources: the built-in network, a new random one, or a file. The first
// 16-bit field of a file tells the family: up to 540 single-view, from 541
// dual-view.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/output.h"
#include "base/settings.h"
#include "eval/eval.h"
#include "eval/network.h"

// The built-in network file is assembled straight into read-only data, so
// the program needs no file at run time. The build names the file.
#ifdef ORLO_EMBEDDED_NETWORK_FILE
__asm__(".pushsection .rodata\n"
        ".balign 64\n"
        ".globl orlo_embedded_network\n"
        ".type orlo_embedded_network, @object\n"
        "orlo_embedded_network:\n"
        ".incbin \"" ORLO_EMBEDDED_NETWORK_FILE "\"\n"
        ".globl orlo_embedded_network_end\n"
        "orlo_embedded_network_end:\n"
        ".byte 0\n"
        ".popsection\n");
#else
extern "C" const unsigned char orlo_embedded_network[1] = {0};
extern "C" const unsigned char orlo_embedded_network_end[1] = {0};
#endif

namespace {

Network network_in_use{};
DualNetwork dual_in_use{};

constexpr size_t PROBLEM_ROOM = 160;

// Takes a freshly loaded network into use: the old weights of both families
// go only now, and every thread's buffers and caches are emptied so nothing
// computed with the old weights survives.
void install_network(Network* fresh) {
    network_free(&network_in_use);
    dual_free(&dual_in_use);
    network_in_use = *fresh;
    *fresh = Network{};
    reset_network_states();
}

void install_network(DualNetwork* fresh) {
    network_free(&network_in_use);
    dual_free(&dual_in_use);
    dual_in_use = *fresh;
    *fresh = DualNetwork{};
    reset_network_states();
}

bool nothing_in_use() { return !network_in_use.weights && !dual_in_use.ft_weight; }

[[noreturn]] void allocation_failed() {
    send_line("allocating memory for net failed!");
    std::exit(1);
}

// Returns true when the built-in network was taken into use.
bool load_embedded() {
    const uint8_t* data = orlo_embedded_network;
    const size_t size = size_t(orlo_embedded_network_end - orlo_embedded_network);
    int rc;
    if (size >= 2 && network_file_version(data) >= NN_FIRST_DUAL_VERSION) {
        DualNetwork fresh;
        char problem[PROBLEM_ROOM];
        rc = dual_from_bytes(data, size, &fresh, problem, sizeof(problem));
        if (rc == 0) install_network(&fresh);
    } else {
        Network fresh;
        rc = network_from_bytes(data, size, &fresh);
        if (rc == 0) install_network(&fresh);
    }
    if (rc == -2) allocation_failed();
    if (rc != 0) {
        send_line("info string invalid network embedded");
        return false;
    }
    send_line("info string using embedded network");
    return true;
}

void load_new() {
    Network fresh;
    if (!network_create_random(&fresh, unsigned(std::time(nullptr)))) allocation_failed();
    network_write_file("nn.bin", &fresh);   // a file that cannot be created is skipped silently
    install_network(&fresh);
    send_line("info string created new NN");
}

// The version a file opens with; false when it cannot be opened. A file
// shorter than the field counts as the single-view family, whose reader
// refuses it.
bool peek_version(const char* path, int16_t* version) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t head[2] = {0, 0};
    *version = std::fread(head, 1, sizeof(head), f) == sizeof(head) ? network_file_version(head) : 0;
    std::fclose(f);
    return true;
}

// Reads a file of either family; on success the fresh record is taken into
// use when `install` is set, else freed.
int read_any(const char* path, bool install, char* problem, size_t room) {
    problem[0] = 0;
    int16_t version = 0;
    if (!peek_version(path, &version)) return 1;
    if (version >= NN_FIRST_DUAL_VERSION) {
        DualNetwork fresh;
        const int rc = dual_read_file(path, &fresh, problem, room);
        if (rc == 0 && install) install_network(&fresh);
        dual_free(&fresh);
        return rc;
    }
    Network fresh;
    const int rc = network_read_file(path, &fresh);
    if (rc == 0 && install) install_network(&fresh);
    network_free(&fresh);
    return rc;
}

void load_file(const char* path) {
    char problem[PROBLEM_ROOM];
    const int rc = read_any(path, true, problem, sizeof(problem));
    if (rc == -2) allocation_failed();
    if (rc != 0) {
        // A typo in a GUI's option box must not cost the engine or its network.
        if (rc == 1)
            send_linef("info string can't open %s", path);
        else if (problem[0])
            send_linef("info string invalid network %s: %s", path, problem);
        else
            send_linef("info string invalid network %s", path);
        // At start-up there is nothing in use yet: fall back to the built-in one.
        if (nothing_in_use()) load_embedded();
        return;
    }
    send_linef("info string loaded %s", path);
}

}  // namespace

Network* current_network = &network_in_use;
DualNetwork* current_dual_network = &dual_in_use;

int network_check_file(const char* path, char* problem, size_t room) {
    return read_any(path, false, problem, room);
}

void load_network() {
    const char* name = active_settings.NN_File;
    if (std::strcmp(name, "new") == 0)
        load_new();
    else if (std::strcmp(name, "embedded") == 0)
        load_embedded();
    else
        load_file(name);
}
