# Writes the module sources' two runtime headers into the staged resources
# (cmake -P, with SOURCE_DIR and MODULE_DIR set):
#   vrt.h                    the runtime header of the generated code
#                            (Vrc/runtime/vrt_recomp.h), on the records below
#   include/libvrt/sections.h  the shared records (include/libvrt/vrt.h)
# Files are rewritten only when their content changes.
function(write_if_changed path content)
  set(temporary "${path}.staging")
  file(WRITE "${temporary}" "${content}")
  file(COPY_FILE "${temporary}" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${temporary}")
endfunction()

file(READ "${SOURCE_DIR}/include/libvrt/vrt.h" records)
file(READ "${SOURCE_DIR}/Vrc/runtime/vrt_recomp.h" runtime)
set(records_include "#include \"libvrt/vrt.h\"")
string(FIND "${runtime}" "${records_include}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "Vrc/runtime/vrt_recomp.h no longer includes libvrt/vrt.h; update resources/stage_module.cmake")
endif()
string(REPLACE "${records_include}"
  "#include \"libvrt/sections.h\"\n\n#ifndef ARRLEN\n#define ARRLEN(x) (sizeof(x) / sizeof((x)[0]))\n#endif"
  runtime "${runtime}")

file(MAKE_DIRECTORY "${MODULE_DIR}/include/libvrt")
write_if_changed("${MODULE_DIR}/include/libvrt/sections.h" "${records}")
write_if_changed("${MODULE_DIR}/vrt.h" "${runtime}")
