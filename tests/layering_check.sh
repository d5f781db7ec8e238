#!/usr/bin/env bash
# The libraries stack: util, platform and kit know no form; the common widgets know no
# particular form; the settings know no map window; the map windows know no shell.
set -euo pipefail
cd "$(dirname "$0")/../src"
status=0
forbid() {
  local folder=$1 pattern=$2
  local found
  found=$(grep -rnE "#include \"($pattern)/" "$folder" || true)
  if [ -n "$found" ]; then
    echo "$folder must not include $pattern:"
    echo "$found"
    status=1
  fi
}
forbid util 'platform|kit|widgets|app|settings|mapwin|search|photos|print|review'
forbid platform 'kit|widgets|app|settings|mapwin|search|photos|print|review'
forbid kit 'widgets|app|settings|mapwin|search|photos|print|review'
forbid widgets 'app|settings|mapwin|search|photos|print|review'
forbid settings 'app|mapwin|search|photos|print|review'
forbid mapwin 'app|review'
forbid photos 'widgets|app|settings|mapwin|search|print|review'
forbid review 'app'
exit $status
