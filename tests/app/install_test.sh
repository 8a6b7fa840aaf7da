#!/usr/bin/env bash
# The installed layout works away from the source tree: `cmake --install` into a temporary prefix
# and the .deb cpack makes, unpacked with dpkg -x. In both, `tendrilla grow` runs from PATH in an
# empty folder (writing its default out/ivy.glb, with a shipped preset), `tendrilla view` finds its
# page and three.js there (it refuses to start without them) and prints its address, and the
# system python3 imports tendrilla through the package's .pth file and grows with it.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python=/usr/bin/python3

check_root() { # ROOT: the prefix holding bin/ and lib/
    local root=$1 here="$work/elsewhere-$RANDOM"
    mkdir -p "$here"
    (cd "$here" && env -u TENDRILLA_PLUGIN_DIR -u PYTHONPATH PATH="$root/bin:/usr/bin:/bin" \
        tendrilla grow --preset young-sprouts --iterations 20 </dev/null >/dev/null)
    [ -s "$here/out/ivy.glb" ] || { echo "FAIL: tendrilla from $root/bin wrote no out/ivy.glb"; exit 1; }
    local line=
    coproc VIEW { cd "$here" && exec env -u TENDRILLA_PLUGIN_DIR PATH="$root/bin:/usr/bin:/bin" tendrilla view --port 0 2>&1 </dev/null; }
    IFS= read -r line <&"${VIEW[0]}" || true
    kill -INT "$VIEW_PID" 2>/dev/null || true
    wait "$VIEW_PID" || true
    case "$line" in
    "Tendrilla viewer: http://127.0.0.1:"*) ;;
    *) echo "FAIL: tendrilla view from $root/bin did not start: $line"; exit 1 ;;
    esac
    # site.addsitedir reads the .pth as the system python3 does for its own dist-packages.
    (cd "$here" && env -u TENDRILLA_PLUGIN_DIR -u PYTHONPATH "$python" -c "
import site, sys
site.addsitedir('$root/lib/python3/dist-packages')
import tendrilla
from tendrilla import runtime as rt
assert tendrilla.__file__.startswith('$root/'), tendrilla.__file__
rt.ZB_Ivy.initIvy()
assert abs(rt.ZB_Ivy.ivysize - 0.005) < 1e-6
")
    echo "ok: $root"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_root "$work/prefix"

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
# Read whole before matching: grep -q stops at the first match, and under pipefail the writer's
# broken pipe would count as a failure.
info=$(dpkg-deb -I "$deb")
grep -q "Depends: .*python3" <<<"$info" || { echo "FAIL: the .deb does not depend on python3"; exit 1; }
dpkg -x "$deb" "$work/root"
[ -L "$work/root/usr/bin/tendrilla" ] || { echo "FAIL: the .deb has no /usr/bin/tendrilla"; exit 1; }
check_root "$work/root/usr"
