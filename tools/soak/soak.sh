#!/bin/bash
# Soak test: many fast games of the engine against itself with changing
# options, while the engines' memory is sampled. Not part of CI.
#
#   tools/soak/soak.sh FASTCHESS [GAMES] [CONCURRENCY] [ENGINE]
#
# FASTCHESS   path of the fastchess binary (never built here)
# GAMES       games in all (default 100), played in batches of BATCH_GAMES
# CONCURRENCY games at a time (default 6)
# ENGINE      engine binary (default build/orlo)
# Environment: BATCH_GAMES (default 100), SOAK_OUT (output directory),
# SOAK_SEED (random seed), SOAK_DATA (data directory with books/ and syzygy/),
# SOAK_CLOCKS (clocks a batch draws from), SOAK_THREADS (Threads values).
set -u
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
fastchess="${1:?usage: soak.sh FASTCHESS [GAMES] [CONCURRENCY] [ENGINE]}"
games="${2:-100}"
concurrency="${3:-6}"
engine="${4:-$root/build/orlo}"
batch_games="${BATCH_GAMES:-100}"
seed="${SOAK_SEED:-$$}"
data="${SOAK_DATA:-$root/../shared/data}"
out="${SOAK_OUT:-$root/soak-$(date +%Y%m%d-%H%M%S)}"

[ -x "$fastchess" ] || { echo "no fastchess at $fastchess" >&2; exit 2; }
[ -x "$engine" ] || { echo "no engine at $engine" >&2; exit 2; }
mkdir -p "$out"
out="$(cd "$out" && pwd)"
# A copy under a name of its own, so that the memory watcher finds exactly
# the engines of this run.
cp "$engine" "$out/orlo-soak"
engine="$out/orlo-soak"
RANDOM=$seed

# The clock of a batch and the thread counts its engines draw from.
clocks="${SOAK_CLOCKS:-1+0.01 2+0.02 5+0.05 10+0.1}"
threads="${SOAK_THREADS:-1 2 3 4 6 8}"

openings="$data/openings/8moves_v3.pgn"
books=("$data"/books/*.bin)
tables="$data/syzygy"

pick() { local a=("$@"); echo "${a[RANDOM % ${#a[@]}]}"; }

# One engine's options for a batch: the fixed part of the soak and a random
# draw of the options that change between batches.
engine_options() {
    local o="option.Hash=$(pick 16 16 1 4 64)"
    o+=" option.Threads=$(pick $threads)"
    o+=" option.MultiPV=$(pick 1 1 2 3) option.Ponder=true"
    o+=" option.UCI_ShowWDL=$(pick true true false)"
    o+=" option.Contempt=$(( RANDOM % 301 - 150 ))"
    o+=" option.Selectivity=$(pick 100 100 0 50 150 200)"
    o+=" option.Use_NN_eval=$(pick true true false)"
    if [ -e "${books[0]}" ] && [ $((RANDOM % 2)) -eq 0 ]; then
        o+=" option.OwnBook=true option.OwnBook_File=$(pick "${books[@]}")"
        o+=" option.OwnBook_Depth=$(pick 8 24 60) option.OwnBook_Variety=$(( RANDOM % 101 ))"
        [ $((RANDOM % 2)) -eq 0 ] && o+=" option.OwnBook2_File=$(pick "${books[@]}") option.OwnBook2_Depth=$(pick 4 12)"
    else
        o+=" option.OwnBook=false"
    fi
    if [ -d "$tables" ] && [ $((RANDOM % 2)) -eq 0 ]; then
        o+=" option.SyzygyPath=$tables option.SyzygyProbeDepth6=$(( RANDOM % 8 - 2 ))"
    fi
    echo "$o"
}

# RSS of every engine process of this run, once a second: "seconds pid kB".
watch_memory() {
    local start=$SECONDS
    while :; do
        for status in /proc/[0-9]*/status; do
            local dir="${status%/status}"
            [ "$(readlink "$dir/exe" 2>/dev/null)" = "$engine" ] || continue
            local rss
            rss=$(awk '/^VmRSS:/ {print $2}' "$status" 2>/dev/null)
            [ -n "$rss" ] && echo "$((SECONDS - start)) ${dir#/proc/} $rss"
        done
        sleep 1
    done >> "$out/rss.txt"
}

watch_memory &
watcher=$!
trap 'kill $watcher 2>/dev/null' EXIT

batches=$(( (games + batch_games - 1) / batch_games ))
echo "soak: $games games in $batches batches, concurrency $concurrency, seed $seed, output $out"
for ((b = 1; b <= batches; b++)); do
    n=$batch_games
    [ $((b * batch_games)) -gt "$games" ] && n=$((games - (b - 1) * batch_games))
    rounds=$(( (n + 1) / 2 ))
    opts_a=$(engine_options)
    opts_b=$(engine_options)
    # shellcheck disable=SC2086
    tc=$(pick $clocks)
    echo "batch $b: $((rounds * 2)) games at $tc" | tee -a "$out/batches.txt"
    echo "  A: $opts_a" >> "$out/batches.txt"
    echo "  B: $opts_b" >> "$out/batches.txt"
    # fastchess saves its state ("config.json") in its working directory.
    # shellcheck disable=SC2086
    (cd "$out" && "$fastchess" -recover -concurrency "$concurrency" -rounds "$rounds" -games 2 -repeat \
        -openings file="$openings" format=pgn order=random -srand $((seed + b)) \
        -engine cmd="$engine" name=orlo-a dir="$out" $opts_a \
        -engine cmd="$engine" name=orlo-b dir="$out" $opts_b \
        -each proto=uci tc="$tc" \
        -pgnout file="$out/batch-$b.pgn" -log file="$out/fastchess-$b.log" level=warn \
        > "$out/fastchess-$b.out" 2>&1)
    echo "  fastchess exit status $?" >> "$out/batches.txt"
done
kill $watcher 2>/dev/null

"$here/soak_report.sh" "$out" | tee "$out/report.txt"
