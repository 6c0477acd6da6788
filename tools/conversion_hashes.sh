#!/usr/bin/env bash
# Whole-program conversion regression: runs the real converter on every model of the shared
# corpus with fixed settings and compares, or records, what each run leaves behind: the SHA-256
# of its console text, its exit code, and the SHA-256 of every file it writes.
#
#   tools/conversion_hashes.sh check  <brickcast> <shared dir> <table> <group>...
#   tools/conversion_hashes.sh record <brickcast> <shared dir> <table> [<group>...]
#
# A group is <models>:<set>. Models: "corpus" (every .3ds under corpus/3ds/) or "perf" (every
# .3ds under corpus/perf/). Sets (settings as the front end writes them, apart from):
#   std60    resolution 60, standard mode
#   std255   resolution 255, standard mode, joined duplicate vertices, origin estimated, TS normals
#   hq2_60   resolution 60, high quality level 2
#   hq4_60   resolution 60, high quality level 4, joined duplicate vertices, origin estimated, TS normals
# record without groups records all eight. It replaces the table's lines of the groups it ran,
# keeps every other line, and names each model whose lines changed, so a deliberate change can be
# checked model by model before the table is committed.
#
# Table lines: <set> TAB <model path below corpus/> TAB <item> TAB <value>; item "exit" holds the
# exit code, "console" and each written file name (out.vxl, out.hva, outtur.vxl, ...) a SHA-256.
#
# Exit status: 0 all match (or recorded), 1 differences (listed), 2 usage, 77 no shared corpus.
set -euo pipefail
export LC_ALL=C

usage() {
  sed -n '5,6p' "${BASH_SOURCE[0]}" | sed 's/^# *//' >&2
  exit 2
}
[ $# -ge 4 ] || usage
mode="$1" program="$2" shared="$3" table="$4"
shift 4
case "$mode" in check | record) ;; *) usage ;; esac
groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
  [ "$mode" = record ] || usage
  for m in corpus perf; do
    for s in std60 std255 hq2_60 hq4_60; do groups+=("$m:$s"); done
  done
fi

corpus="$shared/corpus"
if [ ! -d "$corpus/3ds" ] || [ ! -d "$corpus/perf" ]; then
  echo "no shared corpus at $corpus: skipped"
  exit 77
fi
[ -x "$program" ] || { echo "no converter at $program" >&2; exit 2; }
data_dir="$(dirname "$program")"

# The settings of one set, in the front end's save order, lines ended by CR LF.
settings_file() { # <set> <source> <destination>
  local resolution=60 hq=0 level=1 jdv=0 origin=0 normals=4
  case "$1" in
    std60) ;;
    std255) resolution=255 jdv=1 origin=1 normals=2 ;;
    hq2_60) hq=1 level=2 ;;
    hq4_60) hq=1 level=4 jdv=1 origin=1 normals=2 ;;
    *) echo "unknown set $1" >&2; exit 2 ;;
  esac
  printf '%s\r\n' "[main]" "source=$2" "destination=$3" "voxel_resolution=$resolution" \
    "model_scaler=1" "flip_x=1" "flip_y=0" "flip_z=0" "estimate_origin=$origin" "sgn=1" \
    "materials=1" "textures=1" "swap_xy=1" "swap_yz=0" "swap_zx=0" "enable_viewer=0" \
    "voxel_dot_distance=0.7" "normals_palette_id=$normals" "skybox=" "resolution=2" \
    "use_skybox=0" "viewer_only=0" "jdv=$jdv" "high_quality_voxelization=$hq" \
    "voxel_supersampling_level=$level"
}

models_of() { # <models>: paths below corpus/, in byte order
  local folder
  case "$1" in
    corpus) folder=3ds ;;
    perf) folder=perf ;;
    *) echo "unknown models $1" >&2; exit 2 ;;
  esac
  (cd "$corpus" && find "$folder" -type f -iname '*.3ds' | sort)
}

work="$(mktemp -d "${TMPDIR:-/tmp}/conversion_hashes.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The converter finds its settings file and data files beside its own executable, so it runs
# from a copy in a folder of its own.
mkdir -p "$work/bin"
cp "$program" "$work/bin/brickcast"
for f in palette.pal ts_normals.txt ra2_normals.txt; do cp "$data_dir/$f" "$work/bin/$f"; done
# The converter keeps its model until the process ends by design; a leak report at exit would
# change the exit code of a sanitizer build.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

run_group() { # <models>:<set>, lines on standard output
  local models="${1%%:*}" set="${1#*:}" model out code
  while IFS= read -r model; do
    out="$work/out"
    rm -rf "$out"
    mkdir -p "$out"
    settings_file "$set" "$corpus/$model" "$out/out.vxl" >"$work/bin/BRICKCAST FE.ini"
    code=0
    (cd "$work" && "$work/bin/brickcast" >"$work/console" 2>"$work/errors") || code=$?
    if [ -s "$work/errors" ]; then
      echo "$set $model wrote to standard error:" >&2
      head -20 "$work/errors" >&2
    fi
    printf '%s\t%s\texit\t%s\n' "$set" "$model" "$code"
    printf '%s\t%s\tconsole\t%s\n' "$set" "$model" "$(sha256sum <"$work/console" | cut -d' ' -f1)"
    for f in $(cd "$out" && ls); do
      printf '%s\t%s\t%s\t%s\n' "$set" "$model" "$f" "$(sha256sum <"$out/$f" | cut -d' ' -f1)"
    done
  done < <(models_of "$models")
}

# The table's lines of one group.
table_lines() { # <models>:<set>
  local models="${1%%:*}" set="${1#*:}" folder=3ds
  [ "$models" = perf ] && folder=perf
  [ -f "$table" ] || return 0
  awk -F'\t' -v s="$set" -v f="$folder/" '$1 == s && index($2, f) == 1' "$table"
}

status=0
for g in "${groups[@]}"; do
  [[ "$g" == *:* ]] || usage
  start=$SECONDS
  run_group "$g" | sort >"$work/got"
  table_lines "$g" | sort >"$work/want"
  if [ "$mode" = check ]; then
    if cmp -s "$work/got" "$work/want"; then
      echo "$g: $(cut -f2 "$work/got" | sort -u | wc -l) models match ($((SECONDS - start)) s)"
    else
      echo "$g: DIFFERS from $table (- recorded, + this build):"
      diff "$work/want" "$work/got" | grep '^[<>]' | sed -e 's/^</-/' -e 's/^>/+/' || true
      echo "models that differ:"
      diff "$work/want" "$work/got" | grep '^[<>]' | cut -f2 | sort -u | sed 's/^/  /' || true
      status=1
    fi
  else
    diff "$work/want" "$work/got" | grep '^[<>]' | cut -f2 | sort -u | sed "s/^/$g changed: /" || true
    if [ -f "$table" ]; then
      models="${g%%:*}" set="${g#*:}" folder=3ds
      [ "$models" = perf ] && folder=perf
      awk -F'\t' -v s="$set" -v f="$folder/" '!($1 == s && index($2, f) == 1)' "$table" >"$work/rest"
    else
      : >"$work/rest"
    fi
    sort "$work/rest" "$work/got" >"$work/table"
    cp "$work/table" "$table"
    echo "$g: recorded $(cut -f2 "$work/got" | sort -u | wc -l) models ($((SECONDS - start)) s)"
  fi
done
exit $status
