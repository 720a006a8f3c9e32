# The Windows build, cross-compiled with mingw-w64 (cmake/toolchain-mingw64.cmake).
# Built: the portable core (the same sources as the Linux program), the Win32 platform
# services in src/platform/windows, the program veluna.exe with its resources, the
# portable GoogleTest suites and the Win32 tests, which CTest runs through
# CMAKE_CROSSCOMPILING_EMULATOR (wine; see scripts/test-windows.sh), label `windows`.
#
# Sources that include libcurl, libsodium or libarchive (no mingw builds of them here)
# are left out wherever they are; their Windows siblings take their place:
#   src/platform/windows/http_client_win.cc   HTTP on WinHTTP
#   src/platform/windows/crypto_gcrypt.cc     hashing and signatures on libgcrypt
#   src/updates/zip_extract_zlib.cc           ZIP packages on zlib
#   src/platform/windows/staged_file_win.cc   the package file before its check

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# nlohmann-json is header-only: the host's copy serves the cross build too.
find_path(VELUNA_HOST_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VELUNA_HOST_JSON_DIR)
  message(FATAL_ERROR "nlohmann/json.hpp not found (package nlohmann-json3-dev)")
endif()
set(_json_include ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${_json_include})
file(CREATE_LINK ${VELUNA_HOST_JSON_DIR}/nlohmann ${_json_include}/nlohmann SYMBOLIC)
add_library(veluna_json INTERFACE)
target_include_directories(veluna_json SYSTEM INTERFACE ${_json_include})
add_library(nlohmann_json::nlohmann_json ALIAS veluna_json)

set(_src ${PROJECT_SOURCE_DIR}/src)

# The .cc files of a folder (not its subfolders) that this build can compile: those
# including a library without a mingw build here are left out.
function(_veluna_win_sources out dir)
  file(GLOB _all CONFIGURE_DEPENDS ${dir}/*.cc)
  set(_kept)
  foreach(_f ${_all})
    file(STRINGS ${_f} _linux_only REGEX "^#include <(curl/|sodium|archive)")
    get_filename_component(_stem ${_f} NAME_WE)
    if(NOT _linux_only AND NOT _stem MATCHES "_linux$")
      list(APPEND _kept ${_f})
    endif()
  endforeach()
  set(${out} ${_kept} PARENT_SCOPE)
endfunction()

function(_veluna_win_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${_src} ${VELUNA_GENERATED_DIR})
endfunction()

_veluna_win_sources(_base_lib_srcs ${_src}/base)
_veluna_win_library(veluna_base ${_base_lib_srcs})

# The platform interfaces' portable parts with the Windows halves (src/platform/CMakeLists.txt
# says the layout).
_veluna_win_sources(_platform_srcs ${_src}/platform)
# The Windows halves of portable pieces: the system's error texts (the thread code
# reports with them) and error messages as UTF-8, the bounded read of settings files, failing fast, threads, file
# removal, the staged package file and the system's random source.
set(_platform_win_halves)
foreach(_f win_text file_read_win fail_fast_win thread_win native_path_win staged_file_win os_error_win
        os_random_win)
  list(APPEND _platform_win_halves ${_src}/platform/windows/${_f}.cc)
endforeach()
list(APPEND _platform_srcs ${_platform_win_halves})
_veluna_win_library(veluna_platform ${_platform_srcs})
target_link_libraries(veluna_platform PUBLIC veluna_base veluna_json bcrypt)

_veluna_win_sources(_catalogue_srcs ${_src}/config/catalogues)
_veluna_win_library(veluna_catalogues ${_catalogue_srcs})
target_link_libraries(veluna_catalogues PUBLIC veluna_platform)

# The config library without its weak "no icon reader" default: the program links the
# reader of this system (src/platform/windows/icon_win.cc), and programs without it add
# VELUNA_NO_ICON_READER to their sources (PE objects do not take weak overrides reliably:
# the weak default of src/config/icon_stub.cc leaves the reference unresolved).
_veluna_win_sources(_config_srcs ${_src}/config)
list(REMOVE_ITEM _config_srcs ${_src}/config/icon_stub.cc)
_veluna_win_library(veluna_config ${_config_srcs})
target_link_libraries(veluna_config PUBLIC veluna_catalogues veluna_platform)
set(VELUNA_NO_ICON_READER ${PROJECT_SOURCE_DIR}/tests/windows/no_icon_reader.cc)

_veluna_win_sources(_downloads_srcs ${_src}/downloads)
_veluna_win_library(veluna_downloads ${_downloads_srcs})
target_link_libraries(veluna_downloads PUBLIC veluna_config veluna_platform)

add_subdirectory(${_src}/window/chrome ${CMAKE_BINARY_DIR}/src/window/chrome)
_veluna_win_sources(_window_srcs ${_src}/window)
_veluna_win_library(veluna_window ${_window_srcs})

# The updater, on the Windows siblings above (HTTP, signatures and the ZIP reader are
# libraries of their own, defined below).
_veluna_win_sources(_updates_srcs ${_src}/updates)
list(REMOVE_ITEM _updates_srcs ${_src}/updates/zip_extract_zlib.cc ${_src}/updates/zip_names.cc)
_veluna_win_library(veluna_updates ${_updates_srcs})
target_link_libraries(veluna_updates PUBLIC veluna_win_http veluna_win_crypto veluna_win_zip)
target_link_libraries(veluna_updates PUBLIC veluna_config veluna_platform veluna_window)
target_link_libraries(veluna_window PUBLIC veluna_downloads veluna_updates veluna_config veluna_platform
                      veluna_chrome_script)

# Win32 pieces that stand alone (icon reader, texts, folders, installer start, the
# second-launch guard, message box) and the shell itself (application, event loop,
# window, dialogs, opener). The shell's files take the place of the tests' in-memory
# shell, so unit tests link only the first library.
set(_shell_files shell_win window_win dialogs_win opener_win webview_loader_win webview_win
    webview_downloads_win)
_veluna_win_sources(_backend_all ${_src}/platform/windows)
# In the platform library (above), and libraries of their own (below).
list(REMOVE_ITEM _backend_all ${_platform_win_halves}
     ${_src}/platform/windows/http_client_win.cc ${_src}/platform/windows/crypto_gcrypt.cc)
set(_base_srcs)
set(_shell_srcs)
foreach(_f ${_backend_all})
  get_filename_component(_stem ${_f} NAME_WE)
  if(_stem IN_LIST _shell_files)
    list(APPEND _shell_srcs ${_f})
  else()
    list(APPEND _base_srcs ${_f})
  endif()
endforeach()
_veluna_win_library(veluna_win_base ${_base_srcs})
target_link_libraries(veluna_win_base PUBLIC veluna_config veluna_platform comctl32 shell32 ole32 uuid version)
target_link_libraries(veluna_updates PUBLIC veluna_win_base)
if(_shell_srcs)
_veluna_win_library(veluna_backend ${_shell_srcs})
target_link_libraries(veluna_backend PUBLIC veluna_win_base veluna_window veluna_config veluna_platform
                      dwmapi shcore user32 gdi32 comctl32 shell32 ole32 uuid)
endif()

# libgcrypt and libgpg-error are LGPL: linked through their import libraries and
# shipped as DLLs beside the executable, so that users can replace them. zlib's
# licence lets it be linked in.
find_library(VELUNA_GCRYPT_IMPORT NAMES libgcrypt.dll.a)
find_file(VELUNA_GCRYPT_DLL libgcrypt-20.dll PATH_SUFFIXES bin)
find_file(VELUNA_GPG_ERROR_DLL libgpg-error-0.dll PATH_SUFFIXES bin)
find_library(VELUNA_ZLIB_STATIC NAMES libz.a)
if(NOT VELUNA_GCRYPT_IMPORT OR NOT VELUNA_GCRYPT_DLL OR NOT VELUNA_GPG_ERROR_DLL OR NOT VELUNA_ZLIB_STATIC)
  message(FATAL_ERROR "libgcrypt, libgpg-error or zlib for mingw-w64 not found "
                      "(packages libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev libz-mingw-w64-dev)")
endif()
set(VELUNA_WIN_CRYPTO_DLLS ${VELUNA_GCRYPT_DLL} ${VELUNA_GPG_ERROR_DLL})

_veluna_win_library(veluna_win_crypto ${_src}/platform/windows/crypto_gcrypt.cc)
target_link_libraries(veluna_win_crypto PUBLIC ${VELUNA_GCRYPT_IMPORT})

_veluna_win_library(veluna_win_http ${_src}/platform/windows/http_client_win.cc)
target_link_libraries(veluna_win_http PUBLIC veluna_win_base veluna_platform winhttp crypt32)

# The ZIP reader of update packages.
_veluna_win_library(veluna_win_zip ${_src}/updates/zip_extract_zlib.cc ${_src}/updates/zip_names.cc)
target_link_libraries(veluna_win_zip PUBLIC veluna_platform ${VELUNA_ZLIB_STATIC})

# veluna_win_copy_dlls(TARGET dll...): the DLLs beside the target's executable.
function(veluna_win_copy_dlls target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ARGN} $<TARGET_FILE_DIR:${target}>)
endfunction()

set(VELUNA_WIN_RESOURCES ${_src}/platform/windows/resources/veluna.rc)
set(VELUNA_WIN_MANIFEST_ONLY ${_src}/platform/windows/resources/manifest-only.rc)

# veluna_win_executable(NAME SOURCES... [RESOURCES rc] [LIBS ...] [GUI] [NARROW_MAIN])
function(veluna_win_executable name)
  cmake_parse_arguments(ARG "GUI;NARROW_MAIN" "RESOURCES" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_RESOURCES)
    set(ARG_RESOURCES ${VELUNA_WIN_MANIFEST_ONLY})
  endif()
  add_executable(${name} ${ARG_SOURCES} ${ARG_RESOURCES})
  if(ARG_GUI)
    set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ON)
  endif()
  # windres finds the files that the .rc names below the source root.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  set_property(SOURCE ${ARG_RESOURCES} APPEND PROPERTY OBJECT_DEPENDS
               ${PROJECT_SOURCE_DIR}/icons/icon.ico ${_src}/platform/windows/resources/veluna.manifest)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(NOT ARG_NARROW_MAIN)
    target_link_options(${name} PRIVATE -municode)  # wmain / wWinMain: UTF-16 arguments
  endif()
endfunction()

# The program: the portable entry (main) and core, the Win32 shell. Its arguments come
# from the system as UTF-16 (process_arguments), not through main's parameters.
file(GLOB _main_srcs CONFIGURE_DEPENDS ${_src}/main/*.cc)
if(TARGET veluna_backend)
veluna_win_executable(veluna GUI NARROW_MAIN SOURCES ${_main_srcs} RESOURCES ${VELUNA_WIN_RESOURCES}
  LIBS veluna_window veluna_downloads veluna_updates veluna_config veluna_platform veluna_backend veluna_win_base)
target_link_options(veluna PRIVATE "LINKER:--start-group")
set_property(TARGET veluna APPEND PROPERTY LINK_LIBRARIES "-Wl,--end-group")
veluna_win_copy_dlls(veluna ${VELUNA_WIN_CRYPTO_DLLS})
endif()

# The signature check alone, for bench/update_download/check_windows.py (run by hand).
add_executable(update_check_bench ${PROJECT_SOURCE_DIR}/bench/update_download/update_check_bench.cc)
target_link_libraries(update_check_bench PRIVATE veluna_updates veluna_win_crypto veluna_platform)
set_target_properties(update_check_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/update_download)
veluna_win_copy_dlls(update_check_bench ${VELUNA_WIN_CRYPTO_DLLS})

# GoogleTest from Debian's source package, built with this compiler.
set(VELUNA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (package googletest)")
if(NOT EXISTS ${VELUNA_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${VELUNA_GTEST_SOURCE} (package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VELUNA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(_t gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${_t})
    add_library(GTest::${_t} ALIAS ${_t})
  endif()
endforeach()

enable_testing()
add_subdirectory(tests/windows)
add_subdirectory(tests/windows/updater)
