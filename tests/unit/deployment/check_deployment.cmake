# Configures the probe project with each case's values and checks that the configuration
# is accepted or refused (with the expected reason).
cmake_minimum_required(VERSION 3.25)

string(REPEAT "A" 152 other_key)
set(failures 0)

# expect(NAME ok|refused REASON-REGEX [-Dvalue...])
function(expect name outcome reason)
  set(dir "${WORK}/${name}")
  file(REMOVE_RECURSE "${dir}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -G "${GENERATOR}" -S "${PROBE}" -B "${dir}" ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\n" " " err_line "${err}")
  string(REGEX REPLACE " +" " " err_line "${err_line}")
  if(outcome STREQUAL "ok" AND NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: refused, expected accepted:\n${err}")
  elseif(outcome STREQUAL "refused" AND rc EQUAL 0)
    message(SEND_ERROR "${name}: accepted, expected refused")
  elseif(outcome STREQUAL "refused" AND NOT err_line MATCHES "${reason}")
    message(SEND_ERROR "${name}: refused for another reason:\n${err}")
  else()
    message(STATUS "${name}: ${outcome}")
  endif()
endfunction()

expect(placeholder_host_test_key ok "")
expect(other_placeholder_host_test_key ok "" -DVELUNA_APP_HOST=app.example.invalid)
expect(real_host_test_key refused "real host, but the update key is the test key"
       -DVELUNA_APP_HOST=desk.example.com)
expect(real_host_ending_in_invalid_test_key refused "real host"
       -DVELUNA_APP_HOST=desk.notinvalid)
expect(placeholder_inside_real_host_test_key refused "real host"
       -DVELUNA_APP_HOST=desk.invalid.example.com)
expect(real_host_test_key_for_tests ok "" -DVELUNA_APP_HOST=desk.example.com -DVELUNA_TEST_BUILD=ON)
expect(real_host_own_key ok "" -DVELUNA_APP_HOST=desk.example.com -DVELUNA_UPDATER_PUBKEY=${other_key})
expect(release_test_key refused "release build cannot use the test update key" -DVELUNA_RELEASE=ON)
expect(release_own_key ok "" -DVELUNA_APP_HOST=desk.example.com -DVELUNA_RELEASE=ON
       -DVELUNA_UPDATER_PUBKEY=${other_key})
expect(release_for_tests refused "exclude each other" -DVELUNA_RELEASE=ON -DVELUNA_TEST_BUILD=ON
       -DVELUNA_UPDATER_PUBKEY=${other_key})
