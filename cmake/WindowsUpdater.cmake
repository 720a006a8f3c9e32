# The updater in the Windows build: the Windows siblings of the portable platform
# pieces, the update library (feed, package, signature check, installer parameters,
# the ZIP reader on zlib) and its tests under wine. Included at the end of
# cmake/Windows.cmake.

# Windows siblings of portable platform files, and portable files the list in
# cmake/Windows.cmake does not name.
set(_updater_platform_win fail_fast_win native_path_win staged_file_win thread_win)
set(_updater_platform_srcs ${_src}/platform/file_replace.cc ${_src}/platform/http_reason.cc)
foreach(_f ${_updater_platform_win})
  list(APPEND _updater_platform_srcs ${_src}/platform/windows/${_f}.cc)
endforeach()
target_sources(veluna_platform PRIVATE ${_updater_platform_srcs})
get_target_property(_updater_backend_srcs veluna_backend SOURCES)
list(REMOVE_ITEM _updater_backend_srcs ${_updater_platform_srcs})
set_property(TARGET veluna_backend PROPERTY SOURCES ${_updater_backend_srcs})

# Download, signature check and hand-over; the ZIP reader is veluna_win_zip.
set(_updates_srcs)
foreach(_f installer_params minisign_verify update_feed update_package update_settings updater)
  list(APPEND _updates_srcs ${_src}/updates/${_f}.cc)
endforeach()
_veluna_win_library(veluna_updates ${_updates_srcs})
target_link_libraries(veluna_updates PUBLIC veluna_win_zip veluna_win_http veluna_win_crypto
                      veluna_backend veluna_platform veluna_json)

# The update task and its dialogs need the shell and the window state, which the
# program links; here they are compiled, so that the whole updater builds for Windows.
add_library(veluna_update_task_objects OBJECT
  ${_src}/updates/update_task.cc ${_src}/updates/update_dialogs.cc ${_src}/updates/updater_facility.cc)
target_include_directories(veluna_update_task_objects PRIVATE ${_src} ${VELUNA_GENERATED_DIR})
target_link_libraries(veluna_update_task_objects PRIVATE veluna_json)

add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows/updater ${CMAKE_BINARY_DIR}/tests/windows/updater)
