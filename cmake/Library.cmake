# veluna_library(NAME DIR [LIBS ...] [EXCLUDE file.cc ...]): one static library from
# the .cc files of DIR (not its subfolders), so that new files join without edits
# here; EXCLUDE names files of DIR that belong to another system's build.
function(veluna_library name dir)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cc)
  foreach(_x ${ARG_EXCLUDE})
    list(REMOVE_ITEM _srcs ${dir}/${_x})
  endforeach()
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${VELUNA_GENERATED_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${VELUNA_GENERATED_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()
