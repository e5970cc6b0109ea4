# The corpus and Wuffs' single-file release live beside the project; a clone
# made elsewhere finds them beside the repository it was cloned from. The
# search is scripts/corpus_dir.sh's, the one the scripts make.

# beside_project(shared/peers OUT) sets OUT to the folder's path.
function(beside_project relative out)
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/corpus_dir.sh ${PROJECT_SOURCE_DIR} ${relative}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "scripts/corpus_dir.sh failed looking for ${relative}")
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The GIF corpus of the conformance tests and the digest; $GIFFILTER_CORPUS at
# the first configure overrides the search, as it does for the scripts.
if(NOT DEFINED CACHE{GIFFILTER_CORPUS})
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/corpus_dir.sh ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE corpus_guess OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(GIFFILTER_CORPUS "${corpus_guess}" CACHE PATH "third-party GIF corpus")
