# The Windows build, cross-compiled with mingw-w64 (cmake/toolchain-mingw64.cmake).
# Built: the portable core that needs no library without a Windows build on this
# machine (converters, threads, the context builder with its catalogues), the Win32
# pieces in src/platform/windows, the executable's resources and the tests, which
# CTest runs through CMAKE_CROSSCOMPILING_EMULATOR (wine; see scripts/test-windows.sh).
# Left out: libcurl, libsodium and libarchive have no mingw packages here; their
# Windows siblings are WinHTTP (HTTP client), libgcrypt (signature primitives) and a
# ZIP reader on zlib. No Windows web view exists.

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

set(_src ${PROJECT_SOURCE_DIR}/src)
function(_veluna_win_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${_src} ${VELUNA_GENERATED_DIR})
endfunction()

# Portable pieces, by name: a file added to src/platform later may need a library
# that this build does not have.
set(_platform_srcs)
foreach(_f base64 fail_fast folders glob installer semver thread url url_pattern utf8)
  if(EXISTS ${_src}/platform/${_f}.cc)
    list(APPEND _platform_srcs ${_src}/platform/${_f}.cc)
  endif()
endforeach()
# The system's error texts: the portable thread code reports with them too.
list(APPEND _platform_srcs ${_src}/platform/windows/win_text.cc)
_veluna_win_library(veluna_platform ${_platform_srcs})
target_link_libraries(veluna_platform PUBLIC veluna_json)

file(GLOB _catalogue_srcs CONFIGURE_DEPENDS ${_src}/config/catalogues/*.cc)
_veluna_win_library(veluna_catalogues ${_catalogue_srcs})
target_link_libraries(veluna_catalogues PUBLIC veluna_platform)

# The config library without its weak "no icon reader" default: the reader of this
# system is in veluna_backend (PE objects do not take weak overrides reliably).
file(GLOB _config_srcs CONFIGURE_DEPENDS ${_src}/config/*.cc)
list(REMOVE_ITEM _config_srcs ${_src}/config/icon_stub.cc)
_veluna_win_library(veluna_config ${_config_srcs})

# The second-launch message (its codec and names).
_veluna_win_library(veluna_second_launch ${_src}/window/second_launch.cc)
target_link_libraries(veluna_second_launch PUBLIC veluna_config)

file(GLOB _backend_srcs CONFIGURE_DEPENDS ${_src}/platform/windows/*.cc)
# The network and signature pieces are libraries of their own: only what uses them
# needs WinHTTP, or libgcrypt's DLLs beside it.
list(REMOVE_ITEM _backend_srcs ${_src}/platform/windows/http_client_win.cc ${_src}/platform/windows/crypto_gcrypt.cc)
list(REMOVE_ITEM _backend_srcs ${_src}/platform/windows/win_text.cc)
_veluna_win_library(veluna_backend ${_backend_srcs})
# config and the backend need each other (the context reads the icon; the icon reader
# uses the shared pixel rules): CMake repeats the pair on the link line.
target_link_libraries(veluna_config PUBLIC veluna_catalogues veluna_platform veluna_backend)
target_link_libraries(veluna_backend PUBLIC veluna_config veluna_platform comctl32 shell32 ole32 uuid version)
set_property(TARGET veluna_config veluna_backend APPEND PROPERTY LINK_INTERFACE_MULTIPLICITY 3)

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
target_link_libraries(veluna_win_http PUBLIC veluna_backend veluna_platform winhttp crypt32)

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

# veluna_win_executable(NAME SOURCES... [RESOURCES rc] [LIBS ...] [GUI])
function(veluna_win_executable name)
  cmake_parse_arguments(ARG "GUI" "RESOURCES" "SOURCES;LIBS" ${ARGN})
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
  target_link_options(${name} PRIVATE -municode)  # wmain / wWinMain: UTF-16 arguments
endfunction()

enable_testing()
add_subdirectory(tests/windows)

# The updater
include(${PROJECT_SOURCE_DIR}/cmake/WindowsUpdater.cmake)
