# Writes the module sources' headers that come from elsewhere in the tree
# into the staged resources (cmake -P, with SOURCE_DIR and MODULE_DIR set):
#   vrt.h                    the runtime header of the generated code
#                            (Vrc/runtime/vrt_recomp.h), on the records below
#   vorn_module.h            the host/module interface the application is
#                            built with (desktop/game/module_abi.h), on the
#                            records below
#   include/libvrt/sections.h  the shared records (include/libvrt/vrt.h)
# Files are rewritten only when their content changes.
function(write_if_changed path content)
  set(temporary "${path}.staging")
  file(WRITE "${temporary}" "${content}")
  file(COPY_FILE "${temporary}" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${temporary}")
endfunction()

# Reads a header that includes the shared records and points that include
# at their staged name; `extra` follows the include.
set(records_include "#include \"libvrt/vrt.h\"")
function(read_on_staged_records output relative_path extra)
  file(READ "${SOURCE_DIR}/${relative_path}" text)
  string(FIND "${text}" "${records_include}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${relative_path} no longer includes libvrt/vrt.h; update resources/stage_module.cmake")
  endif()
  string(REPLACE "${records_include}" "#include \"libvrt/sections.h\"${extra}" text "${text}")
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

file(READ "${SOURCE_DIR}/include/libvrt/vrt.h" records)
read_on_staged_records(runtime "Vrc/runtime/vrt_recomp.h"
  "\n\n#ifndef ARRLEN\n#define ARRLEN(x) (sizeof(x) / sizeof((x)[0]))\n#endif")
read_on_staged_records(module_interface "desktop/game/module_abi.h" "")

file(MAKE_DIRECTORY "${MODULE_DIR}/include/libvrt")
write_if_changed("${MODULE_DIR}/include/libvrt/sections.h" "${records}")
write_if_changed("${MODULE_DIR}/vrt.h" "${runtime}")
write_if_changed("${MODULE_DIR}/vorn_module.h" "${module_interface}")
