# pelmo_add_library(<name> SOURCES <files...> [LINK <targets...>])
#
# A shared library over the given sources. While a directory has no source
# yet, an interface library of the same name stands in so that dependants
# still configure; the CONFIGURE_DEPENDS globs re-run CMake once files appear.
function(pelmo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} SHARED ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
    # The headers need C++17; consumers of the exported targets get it too.
    target_compile_features(${name} PUBLIC cxx_std_17)
    # Nothing replaces the libraries' own functions at load time, so calls
    # within a library may bind directly (and inline) instead of going
    # through the procedure linkage table.
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
      target_compile_options(${name} PRIVATE -fno-semantic-interposition)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
    target_compile_features(${name} INTERFACE cxx_std_17)
  endif()
endfunction()
