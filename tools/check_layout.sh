#!/bin/sh
# Checks that the includes of Source/ follow the floors of the code:
#   base <- board <- eval | book | tablebase <- search <- driver
# A file may include its own folder and the floors below it; eval, book and
# tablebase share a floor and may not include each other. Every include that
# points up (or sideways to another folder of the same floor) is named with
# its file and line. It also looks for circles of includes that cross folders,
# counting a header and its source file as one unit (x.h and x.cpp), so that a
# call that goes up through a header shows as a circle.
# Usage: tools/check_layout.sh [source directory]   (default: Source/ of this
# checkout). Exit status 0 when the layout holds, 1 otherwise.
set -e
cd "$(dirname "$0")/.."
src="${1:-Source}"
[ -d "$src" ] || { echo "check_layout: no directory $src" >&2; exit 1; }

find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort | while read -r file; do
  grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" /dev/null || true
done | LC_ALL=C awk -v src="$src/" '
# Floor of each folder; a folder not listed here has no floor yet and is an error.
BEGIN {
  floor["base"] = 1; floor["board"] = 2
  floor["eval"] = 3; floor["book"] = 3; floor["tablebase"] = 3
  floor["search"] = 4; floor["driver"] = 5
  upward = 0; unknown = 0
}
function folder_of(path,   parts) { split(path, parts, "/"); return parts[1] }
function unit_of(path) { sub(/\.(h|cpp)$/, "", path); return path }
function note_node(u) { if (!(u in seen)) { seen[u] = 1; nodes[++node_count] = u } }
{
  # grep -n with two files gives "path:line:text".
  colon = index($0, ":"); file = substr($0, 1, colon - 1); rest = substr($0, colon + 1)
  colon = index(rest, ":"); line = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
  sub(/^[^"]*"/, "", text); sub(/".*$/, "", text)
  rel = index(file, src) == 1 ? substr(file, length(src) + 1) : file
  from = folder_of(rel); to = folder_of(text)
  if (!(to in floor) && index(text, "/") == 0) next   # not one of the engine folders
  if (!(from in floor)) { printf "%s:%s: folder %s has no floor in tools/check_layout.sh\n", file, line, from; unknown++; next }
  if (!(to in floor)) { printf "%s:%s: includes %s: folder %s has no floor\n", file, line, text, to; unknown++; next }
  if (from != to && floor[to] >= floor[from]) {
    printf "%s:%s: includes %s: %s may not include %s\n", file, line, text, from, to
    upward++
  }
  a = unit_of(rel); b = unit_of(text)
  if (a != b) { note_node(a); note_node(b); edge[a, ++edges[a]] = b }
}
# Tarjan strongly connected components over the units.
function connect(v,   i, w, member, count, folders, list, spans) {
  index_of[v] = low[v] = ++counter; stack[++top] = v; on_stack[v] = 1
  for (i = 1; i <= edges[v]; i++) {
    w = edge[v, i]
    if (!(w in index_of)) { connect(w); if (low[w] < low[v]) low[v] = low[w] }
    else if (on_stack[w] && index_of[w] < low[v]) low[v] = index_of[w]
  }
  if (low[v] != index_of[v]) return
  count = 0; list = ""; spans = 0; split("", folders)
  do {
    member = stack[top--]; on_stack[member] = 0; count++
    list = list " " member
    if (!(folder_of(member) in folders)) { folders[folder_of(member)] = 1; spans++ }
  } while (member != v)
  if (count > 1 && spans > 1) { printf "circle across folders (%d units):%s\n", count, list; circles++ }
}
END {
  circles = 0
  for (i = 1; i <= node_count; i++) if (!(nodes[i] in index_of)) connect(nodes[i])
  printf "upward includes: %d\ncircles across folders: %d\n", upward, circles
  exit (upward + circles + unknown > 0) ? 1 : 0
}'
