# veluna_e2e_test(NAME SCRIPT [TIMEOUT seconds]): registers an end-to-end test script that
# runs the built veluna with the compiled-in hosts inside its own namespaces (label e2e).
include_guard(GLOBAL)

function(veluna_e2e_test name script)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  if(TARGET veluna)
    set(_bin $<TARGET_FILE:veluna>)
  else()
    set(_bin ${CMAKE_BINARY_DIR}/src/main/veluna)
  endif()
  add_test(NAME ${name}
           COMMAND /usr/bin/python3 ${script}
                   --veluna ${_bin}
                   --app-host ${VELUNA_APP_HOST}
                   --sign-in-hosts "${VELUNA_SIGN_IN_HOST},${VELUNA_MS_IDENTITY_HOST},${VELUNA_MS_ACCOUNT_HOST}"
                   --artefacts ${CMAKE_BINARY_DIR}/e2e-artefacts)
  # Each test brings its own network namespace, port 443 and display: they may run in parallel.
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE 77
                       PROCESSORS 2 ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
endfunction()
