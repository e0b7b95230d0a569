#!/bin/sh
# Plays a sequential probability ratio test between two engine builds with
# fastchess: pentanomial statistics, alpha = beta = 0.05, the UHO_4060_v3
# openings in random order with both colours, one thread each, no
# adjudication. Ends when the test accepts or rejects (or after --rounds game
# pairs) and prints the result with the count of time losses, illegal moves
# and crashed or stalled engines, read from the PGN records.
#
#   tools/sprt.sh --dev NEW --base OLD [--ltc] [--bounds LO,HI] [--normalized]
#                 [--concurrency N] [--seed N] [--rounds N] [--out DIR]
#                 [--dev-option Name=Value] [--base-option Name=Value] [--tc TC]
#                 [--hash MB]
#
# --ltc plays 40+0.4 with Hash 64 instead of 10+0.1 with Hash 16 (--tc and
# --hash set either freely). Bounds are logistic Elo unless --normalized is
# given. fastchess is taken from $FASTCHESS, else from PATH.
set -eu

usage() {
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  exit "${1:-0}"
}

root=$(cd "$(dirname "$0")/.." && pwd)
fastchess=${FASTCHESS:-$(command -v fastchess || true)}
dev="" base="" tc="10+0.1" hash=16 bounds="0,10" model=logistic
cores=$(nproc 2>/dev/null || echo 2)
concurrency=$((cores > 1 ? cores - 1 : 1))
seed=$(date +%s) rounds=50000 out="" dev_opts="" base_opts=""
openings="$root/../shared/data/openings/UHO_4060_v3.epd"

while [ $# -gt 0 ]; do
  case "$1" in
    --dev) dev=$2; shift ;;
    --base) base=$2; shift ;;
    --ltc) tc="40+0.4"; hash=64 ;;
    --tc) tc=$2; shift ;;
    --hash) hash=$2; shift ;;
    --bounds) bounds=$2; shift ;;
    --normalized) model=normalized ;;
    --concurrency) concurrency=$2; shift ;;
    --seed) seed=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --out) out=$2; shift ;;
    --openings) openings=$2; shift ;;
    --dev-option) dev_opts="$dev_opts option.$2"; shift ;;
    --base-option) base_opts="$base_opts option.$2"; shift ;;
    -h|--help) usage 0 ;;
    *) echo "sprt.sh: unknown argument $1" >&2; usage 2 >&2 ;;
  esac
  shift
done

fail() { echo "sprt.sh: $*" >&2; exit 2; }
[ -n "$dev" ] && [ -n "$base" ] || fail "--dev and --base name the two engines"
[ -x "$dev" ] || fail "dev engine $dev is not an executable file"
[ -x "$base" ] || fail "base engine $base is not an executable file"
[ -n "$fastchess" ] && [ -x "$fastchess" ] || fail "fastchess not found (set FASTCHESS or put it on PATH)"
[ -r "$openings" ] || fail "openings $openings cannot be read"
elo0=${bounds%,*}
elo1=${bounds#*,}
[ "$elo0" != "$bounds" ] || fail "--bounds takes LO,HI"

[ -n "$out" ] || out="sprt-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"
pgn="$out/games.pgn"
log="$out/fastchess.txt"

echo "SPRT dev=$dev base=$base tc=$tc hash=$hash bounds=[$elo0,$elo1] ($model) concurrency=$concurrency seed=$seed"
# shellcheck disable=SC2086
"$fastchess" \
  -engine cmd="$dev" name=dev $dev_opts \
  -engine cmd="$base" name=base $base_opts \
  -each proto=uci tc="$tc" option.Threads=1 option.Hash="$hash" \
  -openings file="$openings" format=epd order=random \
  -srand "$seed" -repeat -rounds "$rounds" -concurrency "$concurrency" \
  -sprt elo0="$elo0" elo1="$elo1" alpha=0.05 beta=0.05 model="$model" \
  -ratinginterval 50 -pgnout file="$pgn" 2>&1 | tee "$log"

count() { grep -c "^\[Termination \"$1\"\]" "$pgn" 2>/dev/null || true; }
echo "---"
grep -E "^(Elo|LLR|Games|Ptnml|Results of)" "$log" | tail -5
echo "games in PGN: $(grep -c '^\[Result ' "$pgn" 2>/dev/null || echo 0)," \
  "time forfeits: $(count 'time forfeit'), illegal moves: $(count 'illegal move')," \
  "crashed or stalled: $(count abandoned)"
