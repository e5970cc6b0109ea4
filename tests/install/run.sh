# Installs a finished build into a temporary prefix, then builds hosts against
# that tree alone, with find_package(giffilter) and with pkg-config, and runs
# them and the installed tool on the samples.
# With PYTHON, it also imports the installed Python module from PYTHON_DIR
# (under the prefix) and checks its frames against the installed tool's.
# Usage: sh run.sh BUILD_DIR THIS_DIR SAMPLES_DIR LIBDIR CMAKE CC [PKG_CONFIG [PYTHON PYTHON_DIR CONFIGURED_PREFIX]]
set -eu
build=$1 here=$2 samples=$3 libdir=$4 cmake=$5 cc=$6 pkgconfig=${7:-}
python=${8:-} pythondir=${9:-} configured=${10:-}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/giffilter-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
lib=$prefix/$libdir
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "cmake --install"; }
for f in "$lib/libgiffilter.so" "$lib/libfilterhost.so" "$prefix/bin/giffilter" \
         "$prefix/include/giffilter/giffilter.h" "$prefix/include/giffilter/filterhost.h" \
         "$lib/cmake/giffilter/giffilterConfig.cmake" "$lib/cmake/giffilter/giffilterConfigVersion.cmake" \
         "$lib/pkgconfig/giffilter.pc" "$prefix/share/doc/giffilter/LICENSE"; do
  [ -e "$f" ] || fail "not installed: $f"
done
# Each library is installed under its versioned soname, which programs linked
# against it ask for; libX.so, the name hosts dlopen() the filter by, links to it.
for name in libgiffilter.so libfilterhost.so; do
  soname=$(readelf -d "$lib/$name" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  case $soname in "$name".[0-9]*) ;; *) fail "$name has soname '$soname', not $name.MAJOR" ;; esac
  [ -e "$lib/$soname" ] || fail "not installed: $lib/$soname"
  [ "$(readlink -f "$lib/$name")" = "$(readlink -f "$lib/$soname")" ] || fail "$name is not $soname"
done

# The sizes every host must report; the checksums must agree between hosts.
expected="image 0: 32x32, 1 bpp, 32 rows
image 1: 32x32, 1 bpp, 32 rows
image 2: 32x32, 1 bpp, 32 rows
image 0: 160x160, 4 bpp, 160 rows"
gifs="$samples/blink.gif $samples/interlaced-rings.gif"

# Runs one host over every sample into $tmp/NAME.out.
report() {
  name=$1
  shift
  : >"$tmp/$name.out"
  for gif in $gifs; do
    "$@" "$gif" >>"$tmp/$name.out" 2>>"$tmp/$name.err" || { cat "$tmp/$name.err" >&2; fail "$name on $gif"; }
  done
  sizes=$(sed 's/, fnv1a.*//' "$tmp/$name.out")
  [ "$sizes" = "$expected" ] || { cat "$tmp/$name.out" >&2; fail "$name reports other images"; }
  if [ -e "$tmp/reference.out" ]; then
    cmp -s "$tmp/reference.out" "$tmp/$name.out" || { diff "$tmp/reference.out" "$tmp/$name.out" >&2; fail "$name disagrees"; }
  else
    cp "$tmp/$name.out" "$tmp/reference.out"
  fi
}

# The layer host finds the filter where fhDefaultFilterPath() says: beside the
# installed libfilterhost.so, not in the build tree.
check_filter_path() {
  grep -qx "filter $lib/libgiffilter.so" "$tmp/$1.err" || { cat "$tmp/$1.err" >&2; fail "$1 did not use the installed filter"; }
}

# The installed tool loads the installed filter through its rpath.
LD_DEBUG=files "$prefix/bin/giffilter" info $gifs >"$tmp/tool.out" 2>"$tmp/tool.err" || { cat "$tmp/tool.out" "$tmp/tool.err" >&2; fail "installed giffilter info"; }
loaded=$(sed -n 's/.*file=\([^ ]*libgiffilter\.so\) .*dynamically loaded.*/\1/p' "$tmp/tool.err" | head -n 1)
[ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$lib/libgiffilter.so")" ] ||
  fail "installed giffilter loaded '$loaded', not $lib/libgiffilter.so"
[ "$(grep -c " image [0-9]*: " "$tmp/tool.out")" -eq 4 ] || { cat "$tmp/tool.out" >&2; fail "installed giffilter info: not one line per image"; }

# The Python module, from where the prefix's Python finds it: it loads the
# installed libraries, not the build tree's, and its frames are the tool's.
if [ -n "$python" ] && [ ! -x "$python" ]; then
  echo "no Python at $python: the installed module is not checked"
elif [ -n "$python" ]; then
  case $pythondir in /*) fail "GIFFILTER_PYTHON_DIR is absolute ($pythondir): it would install outside the prefix" ;; esac
  site=$prefix/$pythondir
  [ -e "$site/giffilter/__init__.py" ] && [ -e "$site/giffilter/_location.py" ] || fail "the Python module is not in $site"
  # Under /usr or /usr/local the folder must be one that Python reads.
  case $configured in
    /usr | /usr/local)
      "$python" -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "$configured/$pythondir" ||
        fail "$configured/$pythondir is not on $python's path" ;;
  esac
  # shellcheck disable=SC2086 # the file names are words
  "$prefix/bin/giffilter" render --coalesce --checksum $gifs | grep '^  frame ' >"$tmp/tool-frames.out"
  # shellcheck disable=SC2086
  env -u GIFFILTER_LIBRARY_DIR PYTHONPATH="$site" PYTHONDONTWRITEBYTECODE=1 "$python" - "$lib" $gifs \
    >"$tmp/module-frames.out" <<'EOF' || fail "the installed Python module"
import hashlib, os, sys
import giffilter
lib = sys.argv[1]
if os.path.dirname(os.path.realpath(giffilter._capi.library_path())) != os.path.realpath(lib):
    sys.exit(f"the installed module loads {giffilter._capi.library_path()}, not the library in {lib}")
for path in sys.argv[2:]:
    for frame in giffilter.open(path).frames():
        print(f"  frame {frame.index} sha256: {hashlib.sha256(frame.rgba).hexdigest()}")
EOF
  cmp -s "$tmp/tool-frames.out" "$tmp/module-frames.out" ||
    { diff "$tmp/tool-frames.out" "$tmp/module-frames.out" >&2; fail "the installed module's frames are not the tool's"; }
fi

# find_package(giffilter), and nothing but the installed tree.
"$cmake" -S "$here/cmake_host" -B "$tmp/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_BUILD_TYPE=Release >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; fail "configuring the CMake host"; }
grep -qx "giffilter_DIR:PATH=$lib/cmake/giffilter" "$tmp/cmake-host/CMakeCache.txt" || fail "find_package found another giffilter"
"$cmake" --build "$tmp/cmake-host" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "building the CMake host"; }
report cmake-minimal "$tmp/cmake-host/minimal_host"
report cmake-layer "$tmp/cmake-host/layer_host"
check_filter_path cmake-layer

# pkg-config, without a build system. The minimal host links nothing but libdl:
# the filter must find libfilterhost.so beside it by itself.
if [ -z "$pkgconfig" ]; then
  echo "SKIP: pkg-config not found; only the CMake hosts were built"
  exit 77
fi
PKG_CONFIG_PATH=$lib/pkgconfig
export PKG_CONFIG_PATH
cflags=$("$pkgconfig" --cflags giffilter)
libs=$("$pkgconfig" --libs giffilter)
filter=$("$pkgconfig" --variable=filter giffilter)
[ -e "$filter" ] || fail "pkg-config variable filter names no file: $filter"
strict="-std=c11 -Wall -Wextra -Werror -pedantic"
# shellcheck disable=SC2086 # the flags are words
"$cc" $strict "$here/cmake_host/main.c" $cflags -DGIFFILTER_FILTER="\"$filter\"" -ldl -o "$tmp/pc-minimal" ||
  fail "building the minimal host with pkg-config"
# shellcheck disable=SC2086
"$cc" $strict "$here/cmake_host/layer_host.c" $cflags $libs -Wl,-rpath,"$lib" -o "$tmp/pc-layer" ||
  fail "building the layer host with pkg-config"
report pc-minimal "$tmp/pc-minimal"
report pc-layer "$tmp/pc-layer"
check_filter_path pc-layer
echo "installed tree at $prefix: CMake and pkg-config hosts agree"
