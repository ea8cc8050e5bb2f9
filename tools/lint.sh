#!/bin/sh
# The lint test: clang-format over every C++ file of the tree (the style of
# .clang-format), then clang-tidy (the checks of .clang-tidy) over the project's own
# sources as BUILD_DIR's compile database lists them: firmware, platform, script, bench
# and tools, as many at once as there are cores. The tests' own sources are left out: they
# would double the cost for code that the checked sources already exercise.
#   tools/lint.sh BUILD_DIR
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
cd "$root"

find firmware platform script bench tools tests \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror

# clang-tidy 22 (Debian 12's security archive): it leaves the system headers' code
# alone, which clang-tidy 14 walked in full for every file, and so takes half the time
# for the same checks. The compiler's own warnings are the build's business (-w): a
# warning of this clang that GCC does not give is no finding.
log="$build/lint-clang-tidy.txt"
sed -n 's|^ *"file": "\(.*\)",\{0,1\}$|\1|p' "$build/compile_commands.json" |
  grep -E "^$root/(firmware|platform|script|bench|tools)/" | sort -u |
  xargs -d '\n' -P "$(nproc)" -n 1 clang-tidy-22 -p "$build" --quiet --extra-arg=-w \
    >"$log" 2>&1 || {
  grep -v '^[0-9]* warnings* generated\.$' "$log" >&2
  exit 1
}
