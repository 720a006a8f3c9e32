# The portable GoogleTest suites of tests/unit, cross-built and run under wine: path
# handling, UTF-16 conversions and the replacing write meet the real Windows calls.
# One CTest test per program: every wine start costs a second or two.

set(_unit ${PROJECT_SOURCE_DIR}/tests/unit)

# The in-memory shell, as in the Linux build.
file(GLOB _fake_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fakes/*.cc)
add_library(veluna_fakes OBJECT ${_fake_srcs})
target_include_directories(veluna_fakes PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests
                           ${VELUNA_GENERATED_DIR})
target_link_libraries(veluna_fakes PUBLIC veluna_config veluna_platform)

# veluna_win_unit_test(NAME SOURCES... LIBS ...): a GoogleTest program labelled `windows`.
function(veluna_win_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME win_${name} COMMAND ${name} --gtest_brief=1)
  # A program that dies without GoogleTest's summary fails, whatever exit code wine
  # reports for it.
  set_tests_properties(win_${name} PROPERTIES LABELS windows TIMEOUT 300
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
endfunction()

veluna_win_unit_test(catalogues_test
  SOURCES ${_unit}/catalogues/manifest_dump.cc ${_unit}/catalogues/golden_test.cc
          ${_unit}/catalogues/table_test.cc ${VELUNA_NO_ICON_READER}
  LIBS veluna_config)
target_compile_definitions(catalogues_test PRIVATE
  VELUNA_MANIFEST_GOLDEN="${_unit}/catalogues/manifest.golden")

veluna_win_unit_test(chrome_script_test SOURCES ${_unit}/chrome/chrome_script_test.cc
  LIBS veluna_chrome_script)

veluna_win_unit_test(config_test
  SOURCES ${_unit}/config/access_test.cc ${_unit}/config/context_test.cc
          ${_unit}/config/failure_test.cc ${_unit}/config/thread_test.cc ${VELUNA_NO_ICON_READER}
  LIBS veluna_config)
veluna_win_unit_test(config_memory_test SOURCES ${_unit}/config/memory_test.cc LIBS veluna_config)

veluna_win_unit_test(base_test
  SOURCES ${_unit}/base/url_test.cc ${_unit}/base/url_pattern_test.cc ${_unit}/base/glob_test.cc
          ${_unit}/base/semver_test.cc ${_unit}/base/utf8_test.cc ${_unit}/base/base64_test.cc
  LIBS veluna_base veluna_json)
target_compile_definitions(base_test PRIVATE BASE_FIXTURES="${_unit}/base")

veluna_win_unit_test(os_error_test SOURCES ${_unit}/platform/os_error_test.cc LIBS veluna_platform)
veluna_win_unit_test(icon_pixels_test SOURCES ${_unit}/icon/icon_pixels_test.cc ${VELUNA_NO_ICON_READER}
  LIBS veluna_config)

veluna_win_unit_test(downloads_unit_tests
  SOURCES ${_unit}/downloads/folder_settings_test.cc ${_unit}/downloads/download_handler_test.cc
          ${_unit}/downloads/commands_test.cc ${_unit}/downloads/state_test.cc
          ${_unit}/downloads/download_names_test.cc ${VELUNA_NO_ICON_READER}
  LIBS veluna_downloads)
veluna_win_unit_test(downloads_app_tests
  SOURCES ${_unit}/downloads/app_test.cc ${VELUNA_NO_ICON_READER}
  LIBS veluna_downloads veluna_fakes)

veluna_win_unit_test(shell_unit_tests SOURCES ${_unit}/shell/page_command_test.cc ${VELUNA_NO_ICON_READER}
  LIBS veluna_fakes veluna_platform)

veluna_win_unit_test(window_unit_tests
  SOURCES ${_unit}/window/navigation_test.cc ${_unit}/window/main_window_test.cc
          ${_unit}/window/start_shell_test.cc ${PROJECT_SOURCE_DIR}/src/main/start_shell.cc
          ${VELUNA_NO_ICON_READER}
  LIBS veluna_window veluna_downloads veluna_updates veluna_fakes veluna_config veluna_platform)

veluna_win_unit_test(winstate_unit_tests
  SOURCES ${_unit}/winstate/window_state_file_test.cc ${_unit}/winstate/window_state_store_test.cc
          ${_unit}/winstate/second_launch_test.cc ${VELUNA_NO_ICON_READER}
  LIBS veluna_window veluna_fakes)

# The updater's portable suites with the in-memory installer start of the fakes and the
# test key's signer on libgcrypt. Left to Linux: the libcurl client against a plain-http
# server (the WinHTTP client is https only; tests/windows/http_test.cc and
# tests/windows/updater test it over HTTPS), the Linux installer start and the Linux
# staged file (Windows siblings: tests/windows/installer_test.cc,
# tests/windows/updater/staged_file_test.cc).
veluna_win_unit_test(updates_unit_tests
  SOURCES ${_unit}/updates/feed_test.cc ${_unit}/updates/signature_test.cc
          ${_unit}/updates/package_test.cc ${_unit}/updates/installer_test.cc ${_unit}/updates/updater_test.cc
          ${_unit}/updates/test_signer.cc ${_unit}/updates/test_ed25519_gcrypt.cc ${_unit}/updates/test_files_win.cc
          ${VELUNA_NO_ICON_READER}
  LIBS veluna_updates veluna_fakes veluna_platform)
# The update task and its dialogs through the in-memory shell, and the run time.
veluna_win_unit_test(updatetask_unit_tests
  SOURCES ${_unit}/updatetask/update_task_test.cc ${_unit}/updatetask/runtime_test.cc ${VELUNA_NO_ICON_READER}
  LIBS veluna_updates veluna_window veluna_fakes veluna_platform)
foreach(_t updates_unit_tests updatetask_unit_tests)
  target_compile_definitions(${_t} PRIVATE
    VELUNA_UPDATES_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/updates"
    VELUNA_KEYS_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/keys")
  veluna_win_copy_dlls(${_t} ${VELUNA_WIN_CRYPTO_DLLS})
endforeach()
