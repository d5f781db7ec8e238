#!/usr/bin/env bash
# No unit of src/ (a header with its source, map_window.h with map_window.cpp) may
# reach itself through includes: what a unit's source includes counts as much as what
# its header includes, so two units whose sources include each other's headers are a
# cycle too.
#
# How: every quoted include of every file under src/ is resolved the way the compiler
# looks for it here, first against the including file's folder, then against src/;
# an include that names no file of src/ (a Qt or QGIS header) is left out. Each file
# stands for its unit (its path without the extension), and the edges "unit
# included-unit" form a graph, which a depth-first search walks; an include that leads
# back to a unit still on the search's path closes a cycle, and the path from that unit
# round to it again is printed.
#
# With --edges the script prints the resolved edges instead, for the folder check of
# layering_check.sh.
set -euo pipefail
cd "$(dirname "$0")/../src"

edges() {
  local files
  files=$(find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.in' \) | sed 's|^\./||' | sort)
  # file, then its quoted includes, as "file<TAB>include"
  printf '%s\n' "$files" | while read -r file; do
    sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file" | sed "s|^|$file\t|"
  done | awk -F'\t' -v files="$files" '
    function normal(path,    parts, n, i, out, k, stack) {
      n = split(path, parts, "/")
      k = 0
      for (i = 1; i <= n; i++) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == ".." && k > 0) { k--; continue }
        stack[++k] = parts[i]
      }
      out = stack[1]
      for (i = 2; i <= k; i++) out = out "/" stack[i]
      return out
    }
    BEGIN { n = split(files, list, "\n"); for (i = 1; i <= n; i++) known[list[i]] = 1 }
    {
      folder = $1; sub(/[^\/]*$/, "", folder)
      beside = normal(folder $2)
      if (beside in known) print $1, beside
      else if (normal($2) in known) print $1, normal($2)
    }'
}

if [ "${1:-}" = "--edges" ]; then
  edges
  exit 0
fi

edges | awk '
  function unit(path) { sub(/\.(h|cpp|cpp\.in)$/, "", path); return path }
  {
    from = unit($1); to = unit($2)
    if (from == to || (from SUBSEP to) in seen) next
    seen[from, to] = 1
    out[from] = out[from] " " to; node[from] = 1; node[to] = 1
  }
  # state: 0 unseen, 1 on the path, 2 done
  function visit(v,    targets, n, i, w, k, cycle) {
    state[v] = 1
    path[++depth] = v
    n = split(out[v], targets, " ")
    for (i = 1; i <= n; i++) {
      w = targets[i]
      if (state[w] == 1) {
        for (k = depth; path[k] != w; k--) ;
        cycle = w
        for (k = k + 1; k <= depth; k++) cycle = cycle " -> " path[k]
        print "include cycle: " cycle " -> " w
        found = 1
      } else if (state[w] == 0)
        visit(w)
    }
    depth--
    state[v] = 2
  }
  END {
    for (v in node) if (state[v] == 0) visit(v)
    exit found
  }'
