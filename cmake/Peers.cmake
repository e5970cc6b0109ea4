# peer_wuffs: Wuffs' single-file release as a static library for the bench, the
# Wuffs conformance test and the fuzz targets; never linked into the libraries.
# Absent when the release is not found: its users leave Wuffs out and say so.
beside_project(shared/peers wuffs_guess)
set(GIFFILTER_WUFFS_DIR "${wuffs_guess}" CACHE PATH "folder holding Wuffs' wuffs-v0.4.c (a peer for the bench, tests and fuzzing)")
if(EXISTS "${GIFFILTER_WUFFS_DIR}/wuffs-v0.4.c")
  message(STATUS "Wuffs peer: ${GIFFILTER_WUFFS_DIR}/wuffs-v0.4.c")
  add_library(peer_wuffs STATIC ${PROJECT_SOURCE_DIR}/peers/wuffs_impl.c)
  # SYSTEM: its header part is read by our C++ too, where our warning flags must not reach it.
  target_include_directories(peer_wuffs SYSTEM PUBLIC "${GIFFILTER_WUFFS_DIR}")
  target_compile_definitions(peer_wuffs PUBLIC
    WUFFS_CONFIG__MODULES WUFFS_CONFIG__MODULE__BASE WUFFS_CONFIG__MODULE__GIF WUFFS_CONFIG__MODULE__LZW)
  target_compile_options(peer_wuffs PRIVATE -w)
else()
  message(WARNING "Wuffs not found at ${GIFFILTER_WUFFS_DIR}/wuffs-v0.4.c (-DGIFFILTER_WUFFS_DIR=DIR): "
                  "the bench leaves that peer out, the Wuffs conformance test skips, "
                  "the differential fuzz target is not built")
endif()

# Our reading of a file through Wuffs, frame by frame, for whatever compares with it.
if(TARGET peer_wuffs)
  add_library(peer_wuffs_frames STATIC ${PROJECT_SOURCE_DIR}/peers/wuffs_frames.cpp)
  target_include_directories(peer_wuffs_frames PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(peer_wuffs_frames PRIVATE ${GIFFILTER_WARNINGS})
  target_link_libraries(peer_wuffs_frames PUBLIC peer_wuffs)
endif()

# Our reading of a file through giflib, image by image, for the differential
# fuzz target; never linked into the libraries. Absent without giflib's headers.
find_package(GIF QUIET)
if(GIF_FOUND)
  add_library(peer_giflib_images STATIC ${PROJECT_SOURCE_DIR}/peers/giflib_images.cpp)
  target_include_directories(peer_giflib_images PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(peer_giflib_images PRIVATE ${GIFFILTER_WARNINGS})
  target_link_libraries(peer_giflib_images PUBLIC GIF::GIF)
else()
  message(WARNING "giflib not found (libgif-dev): the giflib differential fuzz target is not built")
endif()
