#include "search/tunable.h"

#ifdef ORLO_TUNE
#include <cstring>

namespace {

constexpr int MAX_TUNABLES = 128;

// Function-local, so that registrations from any file's static
// initialisation find the list built.
TunableParam* list(int** count) {
    static TunableParam params[MAX_TUNABLES];
    static int n = 0;
    *count = &n;
    return params;
}

}  // namespace

bool register_tunable(const char* name, int* value, int lo, int hi) {
    int* n;
    TunableParam* params = list(&n);
    if (*n < MAX_TUNABLES) params[(*n)++] = TunableParam{name, value, lo, hi};
    return true;
}

int tunable_count() {
    int* n;
    list(&n);
    return *n;
}

const TunableParam* tunable_at(int index) {
    int* n;
    TunableParam* params = list(&n);
    return index >= 0 && index < *n ? &params[index] : nullptr;
}

bool set_tunable(const char* name, int value) {
    for (int i = 0; i < tunable_count(); i++) {
        const TunableParam* p = tunable_at(i);
        if (strcmp(p->name, name) != 0) continue;
        *p->value = value < p->lo ? p->lo : value > p->hi ? p->hi : value;
        return true;
    }
    return false;
}
#endif
