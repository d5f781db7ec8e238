#!/usr/bin/env bash
# The folders of src/ form one stack, lowest first; a file may include only files of
# its own folder or of a folder below it.
#
# How: include_cycle_check.sh --edges resolves every quoted include of src/ to the file
# it names (against the including file's folder, then against src/); each edge whose
# target lies in a higher folder is reported, and so is a folder missing from the stack.
set -euo pipefail
here=$(dirname "$0")
stack="util platform kit widgets settings photos mapwin search print review app"

"$here/include_cycle_check.sh" --edges | awk -v stack="$stack" '
  BEGIN { n = split(stack, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i }
  function folder(path) { return index(path, "/") ? substr(path, 1, index(path, "/") - 1) : "." }
  {
    from = folder($1); to = folder($2)
    for (f = 1; f <= 2; f++) {
      name = f == 1 ? from : to
      if (!(name in rank) && !(name in unknown)) {
        unknown[name] = 1
        print "src/" name " is not in the stack (" stack ")"
        status = 1
      }
    }
    if ((from in rank) && (to in rank) && rank[to] > rank[from]) {
      print from " must not include " to ": src/" $1 " includes src/" $2
      status = 1
    }
  }
  END { exit status }'
