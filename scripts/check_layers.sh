#!/usr/bin/env bash
# Fails when a source file includes a module folder above its own.
#
# Each library lists its module folders from the bottom up. A file in <library>/src/<folder>/ may
# include its own folder, the folders listed before it, and anything of a library listed before
# its own. Folders quoted together share a level and may not include each other.
set -euo pipefail
cd "$(dirname "$0")/.."

# Libraries from the bottom up.
LIBRARIES=(vistel2d dravik2d)

# Module folders of each library, from the bottom up.
# The voxelizer and the convex decomposition work on shapes with the queries, above the hull,
# triangulation and partition routines that shapes themselves use.
vistel2d_LAYERS=(base math types utils bounding_volume partitioning mass_properties transformation shape query
                 transformation/voxelization transformation/vhacd)
# The solver reads the colliders' contact records; the scene queries stand above it and below
# continuous collision detection, which owns a query tree; the character controller is on top.
dravik2d_LAYERS=(utils data dynamics geometry dynamics/solver pipeline/query_pipeline dynamics/ccd pipeline control)

# One line per folder: "library folder library-index level".
levels=""
for lib_index in "${!LIBRARIES[@]}"; do
    library=${LIBRARIES[$lib_index]}
    declare -n layers="${library}_LAYERS"
    for level in "${!layers[@]}"; do
        for folder in ${layers[$level]}; do
            levels+="$library $folder $lib_index $level"$'\n'
        done
    done
    unset -n layers
done

failures=0
for library in "${LIBRARIES[@]}"; do
    [ -d "$library/src" ] || continue
    # Folders that the list does not place.
    for dir in "$library"/src/*/; do
        folder=$(basename "$dir")
        if ! grep -q "^$library $folder " <<<"$levels"; then
            echo "$library/src/$folder: folder missing from ${library}_LAYERS in scripts/check_layers.sh"
            failures=$((failures + 1))
        fi
    done
    # Every quoted include of a library path, as "file:line:target".
    found=$(grep -rn -o --include='*.hpp' --include='*.cpp' '^#include "[^"]*/src/[^"]*"' "$library/src" |
        sed 's/#include "\(.*\)"$/\1/' |
        awk -v levels="$levels" '
            BEGIN {
                n = split(levels, rows, "\n")
                for (i = 1; i <= n; i++) {
                    if (split(rows[i], f, " ") == 4) {
                        lib_of[f[1]] = f[3]
                        level[f[1] "/" f[2]] = f[4]
                    }
                }
            }
            {
                split($0, part, ":")
                file = part[1]; line = part[2]; target = part[3]
                split(file, fp, "/"); split(target, tp, "/")
                # A subfolder listed on its own ("transformation/vhacd") has its own level.
                own = fp[1] "/" fp[3]; other = tp[1] "/" tp[3]
                if ((own "/" fp[4]) in level) own = own "/" fp[4]
                if ((other "/" tp[4]) in level) other = other "/" tp[4]
                if (!(own in level) || !(tp[1] in lib_of)) next
                if (lib_of[tp[1]] < lib_of[fp[1]]) next
                if (lib_of[tp[1]] > lib_of[fp[1]]) { why = "a library above " fp[1] }
                else if (other == own) next
                else if (!(other in level)) { why = "a folder missing from the layer list" }
                else if (level[other] + 0 < level[own] + 0) next
                else if (level[other] == level[own]) { why = "a folder on the level of " fp[3] }
                else { why = "a folder above " fp[3] }
                print file ":" line ": includes " target ", " why
            }')
    if [ -n "$found" ]; then
        echo "$found"
        failures=$((failures + $(wc -l <<<"$found")))
    fi
done

if [ "$failures" -gt 0 ]; then
    echo "check_layers: $failures place(s) against the layer order"
    exit 1
fi
echo "check_layers: every include goes downward"
