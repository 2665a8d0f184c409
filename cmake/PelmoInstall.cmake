# Installation and export: after `cmake --install <build> --prefix <dir>`,
# a consumer calls `find_package(Pelmo CONFIG)` and links Pelmo::PelmoIR,
# Pelmo::PelmoAMDGPU, ... (the include directory comes with the targets).
# Included last from the top CMakeLists.txt, once every target exists. The
# test dialect and the benchmarks are not installed.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PELMO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Pelmo)
set(PELMO_VERSION 0.1.0)

set(pelmo_exported_libraries)
foreach(library IN ITEMS KestoSupport PelmoIR PelmoParser PelmoBytecode PelmoRewrite
                         PelmoDialects PelmoAMDGPU)
  if(NOT TARGET ${library})
    continue()
  endif()
  # Include directories given as plain build-tree paths (generated headers)
  # hold only in the build tree; the installed targets use the installed
  # include directory instead.
  get_target_property(include_dirs ${library} INTERFACE_INCLUDE_DIRECTORIES)
  set(build_only_dirs)
  if(include_dirs)
    foreach(dir IN LISTS include_dirs)
      if(dir MATCHES "^\\$<")
        list(APPEND build_only_dirs "${dir}")
      else()
        list(APPEND build_only_dirs "$<BUILD_INTERFACE:${dir}>")
      endif()
    endforeach()
  endif()
  set_property(TARGET ${library} PROPERTY INTERFACE_INCLUDE_DIRECTORIES
               ${build_only_dirs} "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")

  get_target_property(library_type ${library} TYPE)
  if(library_type STREQUAL "SHARED_LIBRARY")
    # Installed libraries find each other beside themselves.
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  list(APPEND pelmo_exported_libraries ${library})
endforeach()

install(TARGETS ${pelmo_exported_libraries}
        EXPORT PelmoTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The installed driver holds the real dialects only; the test dialect and
# the build tree's driver, which links it, stay in the build tree.
if(TARGET pelmo-opt-installed)
  set_target_properties(pelmo-opt-installed PROPERTIES
                        INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS pelmo-opt-installed EXPORT PelmoTargets
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Public headers, and the headers generated into the build tree (the op
# families' routine members); the generator's own test family stays behind.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h" PATTERN "*.inc")
install(DIRECTORY ${CMAKE_BINARY_DIR}/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        OPTIONAL
        FILES_MATCHING PATTERN "*.h" PATTERN "*.inc"
        PATTERN "opgentest" EXCLUDE)

install(EXPORT PelmoTargets
        NAMESPACE Pelmo::
        DESTINATION ${PELMO_INSTALL_CMAKEDIR})

set(pelmo_config_in ${CMAKE_CURRENT_BINARY_DIR}/PelmoConfig.cmake.in)
file(WRITE ${pelmo_config_in} [=[
@PACKAGE_INIT@

include("${CMAKE_CURRENT_LIST_DIR}/PelmoTargets.cmake")
check_required_components(Pelmo)
]=])
configure_package_config_file(${pelmo_config_in}
                              ${CMAKE_CURRENT_BINARY_DIR}/PelmoConfig.cmake
                              INSTALL_DESTINATION ${PELMO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PelmoConfigVersion.cmake
                                 VERSION ${PELMO_VERSION}
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PelmoConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/PelmoConfigVersion.cmake
        DESTINATION ${PELMO_INSTALL_CMAKEDIR})
