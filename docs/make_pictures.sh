#!/bin/sh
# Regenerates the pictures of docs/parameters.md with the tendrilla command.
# Usage: docs/make_pictures.sh [path/to/tendrilla]   (run from the repository root)
# Every picture grows single-core from --random-seed 1, so a row differs only by its parameter.
# With ffmpeg or ImageMagick installed the PNGs are reduced to 256 dithered colours to keep the folder small.
# Also writes the README's picture of the main job (main.png), a turntable and a growth movie.
set -eu
T=${1:-build/bin/tendrilla}
IMG=docs/img
SCRATCH=${TMPDIR:-/tmp}/tendrilla-pictures.glb
mkdir -p "$IMG"

pic() { # NAME ARGS...: one picture
    name=$1
    shift
    echo "$T grow $* --render-size 800x600 --render $IMG/$name.png"
    "$T" grow "$@" --render-size 800x600 --render "$IMG/$name.png" --out "$SCRATCH" >/dev/null 2>&1
    small "$IMG/$name.png"
}
small() { # PNG...: 256 colours, by ffmpeg (a palette of the picture's own) or ImageMagick
    for f in "$@"; do
        if command -v ffmpeg >/dev/null 2>&1; then
            ffmpeg -loglevel error -y -i "$f" -vf "split[a][b];[a]palettegen=max_colors=256:stats_mode=full[p];[b][p]paletteuse=dither=sierra2_4a" \
                -pix_fmt pal8 "$f.small.png" && mv "$f.small.png" "$f"
        elif convert -version 2>/dev/null | grep -q ImageMagick; then
            convert "$f" -colors 256 "PNG8:$f"
        fi
    done
}

# The main job as ./run.sh runs it, at its own size; then views around it and its growth.
echo "$T grow --random-seed 1 --render $IMG/main.png"
# The README's picture keeps its full colour: 256 colours band the soft shadows and fringe edges.
"$T" grow --random-seed 1 --render "$IMG/main.png" --out "$SCRATCH" >/dev/null 2>&1
rm -rf "$IMG/turntable"
"$T" grow --random-seed 1 --render-size 480x360 --render "$IMG/turntable.png" --turntable 12 --view iso \
    --growth-movie "$IMG/growth.gif" --movie-frames 48 --out "$SCRATCH" >/dev/null 2>&1
rm -rf "$IMG/turntable.png" "$IMG/turntable_turntable"
mv "$IMG/turntable_turntable.gif" "$IMG/turntable.gif"

W="--random-seed 1 --set useMultiCore=false"                                           # the garden wall, three seeds
S="--seed -130,-17,1 --random-seed 1 --set useMultiCore=false"                        # one plant: leaves change no growth
C="--seed -130,-17,1 --iterations 70 --no-climb --random-seed 1 --set useMultiCore=false" # one young plant, close up

pic defaults $W
for v in 0.2 3; do pic primaryweight-$v $W --set primaryweight=$v; done
for v in 0.05 2; do pic randomweight-$v $W --set randomweight=$v; done
for v in 0 4; do pic gravityweight-$v $W --set gravityweight=$v; done
for v in 0.1 2; do pic adhesionweight-$v $W --set adhesionweight=$v; done
for v in 0.5 2; do pic ivysize-$v $W --set ivysize=$v; done
for v in 0.5 0.95; do pic branchingprobability-$v $W --set branchingprobability=$v; done
for v in 0.05 1; do pic maxfloatlength-$v $W --set maxfloatlength=$v; done
for v in 0.05 2; do pic maxadhesiondistance-$v $W --set maxadhesiondistance=$v; done
pic one-seed $S
for v in 0.2 0.8; do pic leafprobability-$v $S --set leafprobability=$v; done
for v in 1 6; do pic leafmultiplier-$v $S --set leafmultiplier=$v; done

pic close-defaults $C
for v in 2.5 10; do pic leavesize-$v $C --set leavesize=$v; done
pic branchsize-0.2 $C --leaves none
for v in 0.05 0.6; do pic branchsize-$v $C --leaves none --set branchsize=$v; done
pic rotation-z0 $C --set leafRotationZFrom=0 --set leafRotationZTo=0
pic rotation-x60 $C --set leafRotationXFrom=30 --set leafRotationXTo=60
pic rotation-y90 $C --set leafRotationYFrom=45 --set leafRotationYTo=90
pic leaves-copy $C --leaves copy
pic leaves-old $C --leaves old
rm -f "$SCRATCH"
