#!/usr/bin/env python3
"""Fits the engine's win/draw/loss model to self-play records.

    tools/wdl/fit_wdl.py [-max N] FILE_OR_DIR ...

Reads the 32-byte training records of datagen (score, result and board of
each position; tools/datagen/README.md) and fits, by maximum likelihood,

    win  = 1 / (1 + exp((a(m) - s) / b(m)))
    loss = 1 / (1 + exp((a(m) + s) / b(m)))
    draw = 1 - win - loss

with s the search score (centipawns, side to move) and m the material on
the board (pawn 1, knight and bishop 3, rook 5, queen 9, both sides),
a(m) and b(m) quadratic in t = clamp(m, MIN, MAX) / MAX. It prints the six
constants as the engine names them and the figures of the fit. Only the
standard library is used; the records are read, never written.
"""
import math
import os
import struct
import sys

RECORD = struct.Struct("<Q16shBBBBH")
PIECE_VALUE = [0, 1, 3, 3, 5, 9, 0, 0, 0, 1, 3, 3, 5, 9, 0, 0]
MATERIAL_MIN, MATERIAL_MAX = 10, 78
SCORE_LIMIT = 2000          # scores beyond it say nothing new about the shape
SCORE_BIN = 10              # centipawns per bin
ITERATIONS = 3000
LEARNING_RATE = 0.02

BYTE_MATERIAL = [PIECE_VALUE[b & 15] + PIECE_VALUE[b >> 4] for b in range(256)]


def record_files(paths):
    for p in paths:
        if os.path.isdir(p):
            for name in sorted(os.listdir(p)):
                if name.startswith("worker_") and name.endswith(".bin"):
                    yield os.path.join(p, name)
        else:
            yield p


def read_bins(paths, limit):
    """Counts of (loss, draw, win) by (score bin, material)."""
    bins = {}
    total = 0
    for path in record_files(paths):
        with open(path, "rb") as f:
            data = f.read()
        whole = len(data) - len(data) % RECORD.size   # the last record may be half written
        for _, pieces, score, result, _, _, _, _ in RECORD.iter_unpack(data[:whole]):
            if result > 2:
                continue
            material = sum(BYTE_MATERIAL[b] for b in pieces)
            s = max(-SCORE_LIMIT, min(SCORE_LIMIT, score))
            key = (int(round(s / SCORE_BIN)) * SCORE_BIN, material)
            counts = bins.setdefault(key, [0, 0, 0])
            counts[result] += 1
            total += 1
            if limit and total >= limit:
                return bins, total
    return bins, total


def phase(material):
    return max(MATERIAL_MIN, min(MATERIAL_MAX, material)) / MATERIAL_MAX


def model(params, score, material):
    a0, a1, a2, b0, b1, b2 = params
    t = phase(material)
    a = a0 + a1 * t + a2 * t * t
    b = b0 + b1 * t + b2 * t * t
    return a, b, t


def sigmoid(x):
    if x >= 0:
        return 1 / (1 + math.exp(-x))
    e = math.exp(x)
    return e / (1 + e)


def probabilities(params, score, material):
    a, b, _ = model(params, score, material)
    win = sigmoid((score - a) / b)
    loss = sigmoid((-score - a) / b)
    return win, max(1e-9, 1 - win - loss), loss


def log_likelihood_and_gradient(params, bins):
    total = 0.0
    grad = [0.0] * 6
    for (s, m), (nl, nd, nw) in bins.items():
        a, b, t = model(params, s, m)
        if b <= 1 or a <= 0:
            return -math.inf, grad
        xw, xl = (s - a) / b, (-s - a) / b
        w, l = sigmoid(xw), sigmoid(xl)
        d = max(1e-12, 1 - w - l)
        total += nw * math.log(max(w, 1e-12)) + nl * math.log(max(l, 1e-12)) + nd * math.log(d)
        # Derivatives of the two sigmoids by a and b.
        dw, dl = w * (1 - w), l * (1 - l)
        dw_da, dl_da = -dw / b, -dl / b
        dw_db, dl_db = -dw * xw / b, -dl * xl / b
        g_a = nw * dw_da / max(w, 1e-12) + nl * dl_da / max(l, 1e-12) - nd * (dw_da + dl_da) / d
        g_b = nw * dw_db / max(w, 1e-12) + nl * dl_db / max(l, 1e-12) - nd * (dw_db + dl_db) / d
        for i, f in enumerate((1, t, t * t)):
            grad[i] += g_a * f
            grad[3 + i] += g_b * f
    return total, grad


def fit(bins, count):
    """Adam on the mean log-likelihood; parameters scaled to similar sizes."""
    scale = [100, 100, 100, 100, 100, 100]
    x = [1.0, 0.0, 0.0, 1.0, 0.0, 0.0]   # a = b = 100 cp to start
    m = [0.0] * 6
    v = [0.0] * 6
    best = (-math.inf, list(x))
    for it in range(1, ITERATIONS + 1):
        params = [xi * si for xi, si in zip(x, scale)]
        ll, g = log_likelihood_and_gradient(params, bins)
        if ll > best[0]:
            best = (ll, list(x))
        g = [gi * si / count for gi, si in zip(g, scale)]
        for i in range(6):
            m[i] = 0.9 * m[i] + 0.1 * g[i]
            v[i] = 0.999 * v[i] + 0.001 * g[i] * g[i]
            mh, vh = m[i] / (1 - 0.9 ** it), v[i] / (1 - 0.999 ** it)
            x[i] += LEARNING_RATE * mh / (math.sqrt(vh) + 1e-12)
    return [xi * si for xi, si in zip(best[1], scale)], best[0]


def baseline_log_likelihood(bins):
    """The outcome frequencies alone, without score or material."""
    n = [0, 0, 0]
    for counts in bins.values():
        for i in range(3):
            n[i] += counts[i]
    total = sum(n)
    return sum(k * math.log(k / total) for k in n if k)


def calibration(params, bins):
    """Observed against predicted outcome shares by score band."""
    bands = [(-2000, -400), (-400, -200), (-200, -100), (-100, -50), (-50, 50), (50, 100), (100, 200),
             (200, 400), (400, 2001)]
    rows = []
    for lo, hi in bands:
        obs = [0, 0, 0]
        pred = [0.0, 0.0, 0.0]
        for (s, mat), counts in bins.items():
            if lo <= s < hi:
                w, d, l = probabilities(params, s, mat)
                k = sum(counts)
                obs = [o + c for o, c in zip(obs, (counts[2], counts[1], counts[0]))]
                pred = [p + k * q for p, q in zip(pred, (w, d, l))]
        n = sum(obs)
        if n:
            rows.append((lo, hi, n, [o / n for o in obs], [p / n for p in pred]))
    return rows


def main(argv):
    limit = 0
    if len(argv) >= 2 and argv[0] == "-max":
        limit = int(argv[1])
        argv = argv[2:]
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    bins, count = read_bins(argv, limit)
    if count == 0:
        print("no records", file=sys.stderr)
        return 1
    params, ll = fit(bins, count)
    base = baseline_log_likelihood(bins)
    names = ["WDL_A0", "WDL_A1", "WDL_A2", "WDL_B0", "WDL_B1", "WDL_B2"]
    print(f"records {count}, bins {len(bins)}")
    print(f"mean log-likelihood per position: model {ll / count:.4f}, outcome shares alone {base / count:.4f}")
    for name, value in zip(names, params):
        print(f"constexpr double {name} = {value:.2f};")
    print("score band      positions   observed W/D/L        predicted W/D/L")
    for lo, hi, n, obs, pred in calibration(params, bins):
        print(f"[{lo:5d},{hi:5d})  {n:9d}   {obs[0]:.3f} {obs[1]:.3f} {obs[2]:.3f}   "
              f"{pred[0]:.3f} {pred[1]:.3f} {pred[2]:.3f}")
    for mat in (12, 24, 40, 58, 78):
        a, b, _ = model(params, 0, mat)
        print(f"material {mat:2d}: a = {a:6.1f} cp (score of an even win/draw chance), b = {b:5.1f} cp")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
