#!/usr/bin/env python3
"""SPSA tuning of the search parameters with fastchess.

Each iteration perturbs every parameter by +-c_k at random, plays game pairs
between the two perturbed engines (openings in random order, both colours)
and moves every parameter along its perturbation by the result:

    theta_i += a_k / c_k,i * (wins - losses) * delta_i

with c_k = c / k^0.101 and a_k = a / (A + k)^0.602, the constants set from
each parameter's final perturbation (c_end) and final learning rate (r_end)
so that the last iteration uses exactly those. The engine must be built with
-DORLO_TUNE=ON, which makes the parameters UCI options.

    tools/spsa.py --engine build-tune/orlo --params params.txt --iterations 600 \\
        --out spsa-run [--tc 5+0.05] [--pairs 14] [--concurrency 14]

The parameter file has one line per parameter: name c_end r_end (e.g.
"LMR_QUIET_BASE 10 0.002"), the start and the range being the engine's own
(its UCI option's default, min and max), or name start min max c_end r_end
to start elsewhere or narrow the range; '#' starts a comment. A name the
engine does not offer stops the run before any game. The state
is saved after every iteration in OUT/state.json, and a run started again
with the same --out continues from it. OUT/values.txt holds the current
values, rounded, one "name value" line each.
"""
import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys

ALPHA, GAMMA = 0.602, 0.101


def engine_spins(engine):
    """The engine's spin options: name -> (default, min, max)."""
    try:
        out = subprocess.run([engine], input="uci\nquit\n", capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.TimeoutExpired) as e:
        sys.exit(f"spsa.py: {engine} did not answer uci: {e}")
    spins = {}
    for m in re.finditer(r"^option name (\S+) type spin default (-?\d+) min (-?\d+) max (-?\d+)", out, re.M):
        spins[m.group(1)] = tuple(float(m.group(i)) for i in (2, 3, 4))
    return spins


def read_params(path, spins):
    params = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            if len(line) not in (3, 6):
                sys.exit(f"spsa.py: bad parameter line: {' '.join(line)}")
            name = line[0]
            if name not in spins:
                sys.exit(f"spsa.py: the engine has no option {name} (is it a -DORLO_TUNE=ON build?)")
            start, lo, hi = spins[name] if len(line) == 3 else map(float, line[1:4])
            c_end, r_end = line[-2:]
            params.append({"name": name, "value": start, "min": lo, "max": hi,
                           "c_end": float(c_end), "r_end": float(r_end)})
    if not params:
        sys.exit("spsa.py: no parameters")
    return params


def clamp(p, v):
    return min(p["max"], max(p["min"], v))


def play(args, plus, minus, seed, pgn):
    """Plays the iteration's games; returns (wins, losses, draws) of the plus engine."""
    engine_opts = lambda values: [f"option.{n}={int(round(v))}" for n, v in values.items()]
    cmd = [args.fastchess,
           "-engine", f"cmd={args.engine}", "name=plus", *engine_opts(plus),
           "-engine", f"cmd={args.engine}", "name=minus", *engine_opts(minus),
           "-each", "proto=uci", f"tc={args.tc}", "option.Threads=1", f"option.Hash={args.hash}",
           "-openings", f"file={args.openings}", "format=epd", "order=random",
           "-srand", str(seed), "-repeat", "-rounds", str(args.pairs),
           "-concurrency", str(args.concurrency), "-ratinginterval", "0",
           "-pgnout", f"file={pgn}"]
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    m = None
    for m in re.finditer(r"Games: (\d+), Wins: (\d+), Losses: (\d+), Draws: (\d+)", out):
        pass
    if m is None:
        sys.exit("spsa.py: fastchess gave no result:\n" + out[-2000:])
    return int(m.group(2)), int(m.group(3)), int(m.group(4))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="SPSA tuning with fastchess")
    ap.add_argument("--engine", required=True)
    ap.add_argument("--params", required=True)
    ap.add_argument("--iterations", type=int, required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--tc", default="5+0.05")
    ap.add_argument("--hash", type=int, default=16)
    ap.add_argument("--pairs", type=int, default=14, help="game pairs per iteration")
    ap.add_argument("--concurrency", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    ap.add_argument("--openings", default=os.path.join(root, "..", "shared", "data", "openings", "UHO_4060_v3.epd"))
    ap.add_argument("--fastchess", default=os.environ.get("FASTCHESS") or shutil.which("fastchess"))
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    if not args.fastchess:
        sys.exit("spsa.py: fastchess not found (set FASTCHESS or put it on PATH)")
    if not os.access(args.engine, os.X_OK):
        sys.exit(f"spsa.py: {args.engine} is not an executable file")
    os.makedirs(args.out, exist_ok=True)
    state_file = os.path.join(args.out, "state.json")

    n = args.iterations
    big_a = 0.1 * n
    if os.path.exists(state_file):
        with open(state_file) as f:
            state = json.load(f)
    else:
        state = {"k": 0, "params": read_params(args.params, engine_spins(args.engine)), "games": 0, "log": []}
    params = state["params"]
    rng = random.Random(args.seed * 1000003 + state["k"])

    while state["k"] < n:
        k = state["k"] + 1
        plus, minus, deltas, cks = {}, {}, [], []
        for p in params:
            c = p["c_end"] * n ** GAMMA
            ck = c / k ** GAMMA
            delta = rng.choice((-1, 1))
            plus[p["name"]] = clamp(p, p["value"] + ck * delta)
            minus[p["name"]] = clamp(p, p["value"] - ck * delta)
            deltas.append(delta)
            cks.append(ck)
        w, l, d = play(args, plus, minus, args.seed * 100000 + k, os.path.join(args.out, "games.pgn"))
        for p, delta, ck in zip(params, deltas, cks):
            a_end = p["r_end"] * p["c_end"] ** 2
            a = a_end * (big_a + n) ** ALPHA
            ak = a / (big_a + k) ** ALPHA
            p["value"] = clamp(p, p["value"] + ak / ck * (w - l) * delta)
        state["k"] = k
        state["games"] += w + l + d
        state["log"].append([k, w, l, d])
        with open(state_file + ".tmp", "w") as f:
            json.dump(state, f)
        os.replace(state_file + ".tmp", state_file)
        with open(os.path.join(args.out, "values.txt"), "w") as f:
            for p in params:
                f.write(f"{p['name']} {int(round(p['value']))}\n")
        print(f"iteration {k}/{n}: +{w} -{l} ={d}, games {state['games']}: " +
              " ".join(f"{p['name']}={p['value']:.1f}" for p in params), flush=True)


if __name__ == "__main__":
    main()
