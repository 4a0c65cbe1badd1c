#!/bin/sh
# The folders of src/ depend one way: each includes only its own files and
# the folders below it, in the order the README's layout table gives.
#   check-layers.sh <src folder>
set -eu
src=$1
rank() {
    case $1 in
        diag|unzip) echo 1 ;;
        platform) echo 2 ;;
        checks|trust) echo 3 ;;
        manifest) echo 4 ;;
        engine) echo 5 ;;
        ui) echo 6 ;;
        app) echo 7 ;;
        *) echo 0 ;;
    esac
}
status=0
for file in "$src"/*/*.h "$src"/*/*.cpp; do
    folder=$(basename "$(dirname "$file")")
    own=$(rank "$folder")
    for included in $(sed -n 's/^#include "\([a-z]*\)\/[^"]*".*/\1/p' "$file" | sort -u); do
        [ "$included" = "$folder" ] && continue
        theirs=$(rank "$included")
        if [ "$theirs" = 0 ] || [ "$theirs" -ge "$own" ]; then
            echo "${file#"$src"/} includes $included/: $folder may include only the folders below it" >&2
            status=1
        fi
    done
done
[ $status = 0 ] && echo "layers: every include runs down"
exit $status
