#!/usr/bin/env bash
# Keeps the host's includes running one way: lib -> platform -> workspace, line_index -> commands and shell
# -> app -> main. A file may include its own folder, any lower layer, and nothing beside or above it.
# Usage: scripts/check_layers.sh [host/src]
set -euo pipefail
src="${1:-$(dirname "$0")/../host/src}"

# Folders of one rank are siblings: neither includes the other.
rank() {
    case "$1" in
    lib) echo 0 ;;
    platform) echo 1 ;;
    workspace | line_index) echo 2 ;;
    commands | shell) echo 3 ;;
    app) echo 4 ;;
    main.cpp) echo 5 ;;
    *) echo "" ;;
    esac
}

status=0
while IFS= read -r file; do
    relative="${file#"$src"/}"
    from="${relative%%/*}"
    from_rank="$(rank "$from")"
    if [[ -z "$from_rank" ]]; then
        echo "$relative: folder '$from' has no layer" >&2
        status=1
        continue
    fi
    while IFS=: read -r line target; do
        to="${target%%/*}"
        [[ "$to" == "$from" ]] && continue
        to_rank="$(rank "$to")"
        if [[ -z "$to_rank" || "$to_rank" -ge "$from_rank" ]]; then
            echo "$relative:$line: $from includes \"$target\" (layer '$to' is not below '$from')" >&2
            status=1
        fi
    done < <(awk 'match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/) {
        target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target); print FNR ":" target }' "$file")
done < <(find "$src" -name '*.cpp' -o -name '*.h' | sort)

exit "$status"
