#!/bin/sh
# The longest function definitions of the tree, in lines from the signature to the
# closing brace (universal-ctags): firmware, platform, script, bench and tools, and with
# --tests the tests too.
#   tools/longest-functions.sh [--tests] [COUNT]      (default: 10)
set -eu
cd "$(dirname "$0")/.."
folders="firmware platform script bench tools"
if [ "${1:-}" = "--tests" ]; then
  folders="$folders tests"
  shift
fi
count=${1:-10}
# shellcheck disable=SC2086 # the folders are separate arguments
ctags -R -x --languages=C++ --kinds-C++=f --fields=+ne \
  --_xformat='%{line} %{end} %{input} %{scope} %{name}' $folders |
  awk '$2 != "-" {
         name = (NF == 5) ? $4 "::" $5 : $NF
         gsub(/__anon[0-9a-f]+::/, "", name)   # unnamed namespaces
         printf "%5d  %s:%d  %s\n", $2 - $1 + 1, $3, $1, name
       }' |
  sort -k1,1nr -k2,2 | head -n "$count"
