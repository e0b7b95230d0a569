#include "checkpoint.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char MAGIC[8] = {'O', 'R', 'L', 'O', 'D', 'T', 'C', 'K'};
constexpr uint32_t FORMAT = 2;           // 2 added the shared-rows flag
constexpr uint32_t FORMAT_WITHOUT_SHARED_ROWS = 1;

struct Writer {
    FILE* f;
    bool ok = true;
    void bytes(const void* p, size_t n) { ok = ok && std::fwrite(p, 1, n, f) == n; }
    template <typename T> void value(T v) { bytes(&v, sizeof v); }
    void floats(const Floats& v) { bytes(v.data(), v.size() * sizeof(float)); }
};

struct Reader {
    FILE* f;
    bool ok = true;
    void bytes(void* p, size_t n) { ok = ok && std::fread(p, 1, n, f) == n; }
    template <typename T> T value() {
        T v{};
        bytes(&v, sizeof v);
        return v;
    }
    void floats(Floats* v) { bytes(v->data(), v->size() * sizeof(float)); }
};

}  // namespace

bool save_checkpoint(const std::string& path, const DualModel& m, const Optimiser& o, const RunState& r,
                     std::string* error) {
    const std::string temp = path + ".part";
    Writer w{std::fopen(temp.c_str(), "wb")};
    if (!w.f) {
        *error = "cannot create " + temp;
        return false;
    }
    w.bytes(MAGIC, sizeof MAGIC);
    w.value(FORMAT);
    w.value(int32_t(m.shape.kings.count));
    w.value(int32_t(m.shape.hidden));
    w.value(int32_t(m.shape.outputs));
    w.value(int32_t(m.shape.qb));
    w.bytes(m.shape.kings.of_square, 64);
    w.value(int32_t(m.shape.shared_rows ? 1 : 0));
    w.value(int64_t(o.steps));
    w.value(int64_t(r.positions_done));
    w.value(int32_t(r.epochs_done));
    w.value(uint64_t(r.place.pass));
    w.value(uint64_t(r.place.window));
    w.value(uint64_t(r.place.offset));
    for (const Floats* v : {&m.w, &m.bias, &m.out, &m.out_bias, &o.w_m, &o.w_v, &o.bias_m, &o.bias_v, &o.out_m,
                            &o.out_v, &o.cb_m, &o.cb_v})
        w.floats(*v);
    const bool closed = std::fclose(w.f) == 0;
    if (!w.ok || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool load_checkpoint(const std::string& path, DualModel* m, Optimiser* o, RunState* r, std::string* error) {
    Reader in{std::fopen(path.c_str(), "rb")};
    if (!in.f) {
        *error = "cannot open " + path;
        return false;
    }
    char magic[8];
    in.bytes(magic, sizeof magic);
    const uint32_t format = in.ok ? in.value<uint32_t>() : 0;
    if (!in.ok || std::memcmp(magic, MAGIC, sizeof magic) != 0 ||
        (format != FORMAT && format != FORMAT_WITHOUT_SHARED_ROWS)) {
        std::fclose(in.f);
        *error = path + " is not a checkpoint of this trainer";
        return false;
    }
    DualShape shape;
    const int32_t buckets = in.value<int32_t>();
    shape.hidden = in.value<int32_t>();
    shape.outputs = in.value<int32_t>();
    shape.qb = in.value<int32_t>();
    in.bytes(shape.kings.of_square, 64);
    shape.kings.count = buckets;
    if (format == FORMAT) {
        const int32_t shared = in.value<int32_t>();
        if (shared != 0 && shared != 1) in.ok = false;
        shape.shared_rows = shared == 1;
    }
    for (int sq = 0; sq < 64 && in.ok; ++sq)
        if (shape.kings.of_square[sq] >= buckets) in.ok = false;
    if (!in.ok || shape_problem(shape)) {
        std::fclose(in.f);
        *error = path + ": the network's shape is damaged";
        return false;
    }
    model_zero(m, shape);
    optimiser_init(o, *m);
    o->steps = in.value<int64_t>();
    r->positions_done = in.value<int64_t>();
    r->epochs_done = in.value<int32_t>();
    r->place.pass = in.value<uint64_t>();
    r->place.window = in.value<uint64_t>();
    r->place.offset = in.value<uint64_t>();
    for (Floats* v : {&m->w, &m->bias, &m->out, &m->out_bias, &o->w_m, &o->w_v, &o->bias_m, &o->bias_v, &o->out_m,
                      &o->out_v, &o->cb_m, &o->cb_v})
        in.floats(v);
    char extra;
    const bool at_end = std::fread(&extra, 1, 1, in.f) == 0;
    std::fclose(in.f);
    if (!in.ok || !at_end) {
        *error = path + " is cut short or has trailing bytes";
        return false;
    }
    return true;
}
