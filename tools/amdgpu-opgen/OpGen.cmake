# amdgpu_opgen(<target> DEFINITION <file.opdef> OUTPUT_DIR <dir> [DEPENDS <files...>])
#
# Generates the op classes of one op family at build time: <dir>/<Family>.h.inc,
# <dir>/<Family>.cpp.inc and <dir>/<Family>.ops.inc, made by the custom target
# <target>. DEPENDS names the definition files the family includes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(AMDGPU_OPGEN ${CMAKE_CURRENT_LIST_DIR}/amdgpu-opgen.py)

function(amdgpu_opgen target)
  cmake_parse_arguments(ARG "" "DEFINITION;OUTPUT_DIR" "DEPENDS" ${ARGN})
  get_filename_component(family ${ARG_DEFINITION} NAME_WE)
  set(out ${ARG_OUTPUT_DIR}/${family})
  add_custom_command(
    OUTPUT ${out}.h.inc ${out}.cpp.inc ${out}.ops.inc
    COMMAND Python3::Interpreter ${AMDGPU_OPGEN} ${ARG_DEFINITION}
            --header ${out}.h.inc --source ${out}.cpp.inc --op-list ${out}.ops.inc
    DEPENDS ${AMDGPU_OPGEN} ${ARG_DEFINITION} ${ARG_DEPENDS}
    COMMENT "Generating the ${family} op classes"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${out}.h.inc ${out}.cpp.inc ${out}.ops.inc)
endfunction()
