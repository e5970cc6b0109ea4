# The one search for the third-party folders beside the project (the corpus,
# Wuffs' release): sourced by the scripts, run by cmake/BesideProject.cmake.

# beside_project ROOT RELATIVE: ROOT/../RELATIVE, or the same beside the
# repository a clone came from when only that one has it.
beside_project() {
  local root=$1 relative=$2 origin
  if [ ! -e "$root/../$relative" ]; then
    origin=$(git -C "$root" config --get remote.origin.url 2>/dev/null || true)
    if [ -n "$origin" ] && [ -d "$origin" ] && [ -e "$origin/../$relative" ]; then
      (cd "$origin/../$relative" && pwd); return
    fi
  fi
  echo "$root/../$relative"
}

# corpus_dir ROOT: $GIFFILTER_CORPUS when set, else the corpus beside the project.
corpus_dir() {
  if [ -n "${GIFFILTER_CORPUS:-}" ]; then echo "$GIFFILTER_CORPUS"; return; fi
  beside_project "$1" shared/corpus
}

# Run rather than sourced: `corpus_dir.sh ROOT [RELATIVE]` prints the folder.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  if [ $# -ge 2 ]; then beside_project "$1" "$2"; else corpus_dir "$1"; fi
fi
