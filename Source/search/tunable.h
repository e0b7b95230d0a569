// Search parameters an SPSA tuner may move. In a normal build each one is a
// constant; a build configured with -DORLO_TUNE=ON makes them variables,
// which hidden UCI options of the same names set (tools/spsa.py plays the
// matches that move them).
#pragma once

#ifdef ORLO_TUNE
struct TunableParam {
    const char* name;
    int* value;
    int lo, hi;
};
// Adds a parameter to the list the UCI options show; always true.
bool register_tunable(const char* name, int* value, int lo, int hi);
int tunable_count();
const TunableParam* tunable_at(int index);
// Sets the named parameter (clamped to its range); false when there is none.
bool set_tunable(const char* name, int value);

#define TUNABLE(name, value, lo, hi) \
    inline int name = value;         \
    inline const bool name##_listed = register_tunable(#name, &name, lo, hi);
#else
#define TUNABLE(name, value, lo, hi) constexpr int name = value;
#endif
