#!/bin/bash
# Summary of a soak run directory: results, abnormal game ends, engine
# warnings from fastchess, and the memory of every engine process.
out="${1:?usage: soak_report.sh SOAK_DIRECTORY}"
pgns=("$out"/batch-*.pgn)
echo "== games"
cat "${pgns[@]}" 2>/dev/null | grep -c '^\[Result ' | sed 's/^/games played: /'
cat "${pgns[@]}" 2>/dev/null | grep '^\[Result ' | sort | uniq -c
echo "== how games ended (Termination tags)"
cat "${pgns[@]}" 2>/dev/null | grep '^\[Termination ' | sort | uniq -c
echo "== abnormal ends"
for what in "time forfeit|loses on time|timeout" "illegal" "disconnect|crash|abandoned|stall|not respond"; do
    n=$(cat "$out"/batch-*.pgn "$out"/fastchess-*.out "$out"/fastchess-*.log 2>/dev/null | grep -Eic "$what")
    echo "$what: $n lines"
done
echo "== fastchess warnings by kind"
cat "$out"/fastchess-*.out 2>/dev/null | grep -o 'Warning; [A-Za-z -]*' | sort | uniq -c
echo "== fastchess warnings (first 20)"
cat "$out"/fastchess-*.out "$out"/fastchess-*.log 2>/dev/null | grep -Ei 'warn|error|illegal|disconnect|crash' | head -20
echo "== memory (RSS in kB per engine process: first sample after 10 s, peak, last, samples)"
awk '
    { t[$2] = t[$2] ? t[$2] : $1; age = $1 - t[$2]
      if (age >= 10 && !($2 in first)) first[$2] = $3
      if ($3 > peak[$2]) peak[$2] = $3
      last[$2] = $3; n[$2]++ }
    END {
      grow = 0
      for (p in n) {
        f = (p in first) ? first[p] : last[p]
        printf "pid %-8s first %7d peak %7d last %7d samples %5d%s\n", p, f, peak[p], last[p], n[p],
               (last[p] > f * 1.2 + 8192) ? "  GROWTH" : ""
        if (last[p] > f * 1.2 + 8192) grow++
      }
      printf "processes: %d, with growth above 20%% + 8 MB after warm-up: %d\n", length(n), grow
    }' "$out/rss.txt" 2>/dev/null > "$out/memory.txt"
grep '^pid' "$out/memory.txt" | sort -k2 -n | tail -40
grep -v '^pid' "$out/memory.txt"
