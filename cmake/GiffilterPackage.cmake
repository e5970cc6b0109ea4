# Installing for hosts: the filter and the host layer in the library directory
# (the tool and fhDefaultFilterPath() expect the filter beside libfilterhost.so),
# the headers, a CMake package, a pkg-config file and the licence. Both packages
# locate themselves from where they lie, so `cmake --install --prefix P` works
# for any P.
include(CMakePackageConfigHelpers)

# The filter finds the libfilterhost.so installed beside it, even when a host
# dlopen()s it without linking the host layer.
set_target_properties(giffilter PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS giffilter EXPORT giffilterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/include/giffilter/giffilter.h
  ${PROJECT_SOURCE_DIR}/include/giffilter/filterhost.h
  ${PROJECT_SOURCE_DIR}/include/giffilter/document.h
  ${PROJECT_SOURCE_DIR}/include/giffilter/frames.h
  ${PROJECT_SOURCE_DIR}/include/giffilter/platform_imports.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/giffilter)

set(GIFFILTER_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/giffilter)
install(EXPORT giffilterTargets
  NAMESPACE giffilter::
  DESTINATION ${GIFFILTER_PACKAGE_DIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/giffilterConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/giffilterConfig.cmake
  INSTALL_DESTINATION ${GIFFILTER_PACKAGE_DIR})
# 0.x: a minor release may change the interface.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/package/giffilterConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/giffilterConfig.cmake
  ${PROJECT_BINARY_DIR}/package/giffilterConfigVersion.cmake
  DESTINATION ${GIFFILTER_PACKAGE_DIR})

# pkg-config: the prefix is taken relative to the .pc file itself.
set(GIFFILTER_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
function(giffilter_pc_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
file(RELATIVE_PATH GIFFILTER_PC_TO_PREFIX /prefix/${GIFFILTER_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" GIFFILTER_PC_TO_PREFIX "${GIFFILTER_PC_TO_PREFIX}")
giffilter_pc_path(GIFFILTER_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
giffilter_pc_path(GIFFILTER_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/giffilter.pc.in ${PROJECT_BINARY_DIR}/package/giffilter.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/giffilter.pc DESTINATION ${GIFFILTER_PC_DIR})

# The two example hosts the README and docs/host-guide.md walk through, with the CMake project that builds them.
install(FILES
  ${PROJECT_SOURCE_DIR}/tests/install/cmake_host/main.c
  ${PROJECT_SOURCE_DIR}/tests/install/cmake_host/layer_host.c
  ${PROJECT_SOURCE_DIR}/tests/install/cmake_host/CMakeLists.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The licence travels with every install, binaries included.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
