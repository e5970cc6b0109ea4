# The corpus and Wuffs' single-file release live beside the project; a clone
# made elsewhere finds them beside the repository it was cloned from.
# beside_project(shared/corpus OUT) sets OUT to the folder's path.
function(beside_project relative out)
  set(guess "${PROJECT_SOURCE_DIR}/../${relative}")
  if(NOT EXISTS "${guess}")
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} config --get remote.origin.url
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE origin OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(origin AND IS_DIRECTORY "${origin}" AND EXISTS "${origin}/../${relative}")
        get_filename_component(guess "${origin}/../${relative}" ABSOLUTE)
      endif()
    endif()
  endif()
  set(${out} "${guess}" PARENT_SCOPE)
endfunction()
