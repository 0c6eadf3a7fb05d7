# Unity builds: the C++ sources of each library and program are compiled in
# batches, one translation unit per batch, so that the standard, GoogleTest and
# JSON headers are parsed and their templates compiled once per batch rather
# than once per file. The batch files include the sources by their path below
# the source root (found through the project's include folder), not by an
# absolute path, so that a clone in another folder makes the same batch files
# and ccache reuses their objects. A source with the property
# SKIP_UNITY_BUILD_INCLUSION stays on its own. VORN_UNITY_BATCH=0 builds file
# by file.
set(VORN_UNITY_BATCH 8 CACHE STRING "C++ sources per unity batch (0: no unity build)")

function(vorn_unity_target target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batchable)
  set(kept)
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${source_dir}/${source}")
    endif()
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    get_source_file_property(separate ${source} DIRECTORY ${source_dir} SKIP_UNITY_BUILD_INCLUSION)
    if(source MATCHES "\\.cpp$" AND NOT relative MATCHES "^\\.\\./" AND NOT separate)
      list(APPEND batchable ${relative})
    else()
      list(APPEND kept ${source})
    endif()
  endforeach()
  list(LENGTH batchable count)
  if(count LESS 2)
    return()
  endif()
  # As many batches as needed, filled evenly, each with neighbouring files.
  math(EXPR batches "(${count} + ${VORN_UNITY_BATCH} - 1) / ${VORN_UNITY_BATCH}")
  set(folder ${PROJECT_BINARY_DIR}/unity/${target})
  set(index 0)
  foreach(relative IN LISTS batchable)
    math(EXPR batch "${index} * ${batches} / ${count}")
    string(APPEND content_${batch} "#include \"${relative}\"\n")
    math(EXPR index "${index} + 1")
  endforeach()
  math(EXPR last "${batches} - 1")
  foreach(batch RANGE ${last})
    file(CONFIGURE OUTPUT ${folder}/batch_${batch}.cpp CONTENT "${content_${batch}}" @ONLY)
    list(APPEND kept ${folder}/batch_${batch}.cpp)
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  set_property(TARGET ${target} APPEND PROPERTY INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR})
endfunction()

# Applies the batches to every library and program below <folder>.
function(vorn_unity_build folder)
  if(NOT VORN_UNITY_BATCH GREATER 0)
    return()
  endif()
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      vorn_unity_target(${target})
    endif()
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    vorn_unity_build(${subfolder})
  endforeach()
endfunction()
