# Sourced by the scripts: the third-party corpus beside the project, or beside
# the repository a clone came from (the same search the test build makes).
corpus_dir() {
  local root=$1 origin
  if [ -n "${GIFFILTER_CORPUS:-}" ]; then echo "$GIFFILTER_CORPUS"; return; fi
  if [ ! -d "$root/../shared/corpus" ]; then
    origin=$(git -C "$root" config --get remote.origin.url 2>/dev/null || true)
    if [ -n "$origin" ] && [ -d "$origin/../shared/corpus" ]; then echo "$origin/../shared/corpus"; return; fi
  fi
  echo "$root/../shared/corpus"
}
