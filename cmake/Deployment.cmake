# Deployment values: the hosted app's host, the sign-in hosts and the updater's
# public key. One source for the C++ code and the injected page script.

set(VELUNA_APP_HOST "desk.veluna.invalid" CACHE STRING "Host of the hosted web application")
set(VELUNA_SIGN_IN_HOST "accounts.veluna-identity.invalid" CACHE STRING "Host of the sign-in service")
set(VELUNA_MS_IDENTITY_HOST "login.microsoftonline.com" CACHE STRING "Microsoft identity sign-in host")
set(VELUNA_MS_ACCOUNT_HOST "login.live.com" CACHE STRING "Microsoft account sign-in host")
file(READ "${CMAKE_CURRENT_LIST_DIR}/../tests/fixtures/keys/test.pub.b64" _veluna_test_pubkey)
string(STRIP "${_veluna_test_pubkey}" _veluna_test_pubkey)
set(VELUNA_UPDATER_PUBKEY "${_veluna_test_pubkey}" CACHE STRING
    "Base64 of the minisign public-key file that update packages are signed for")
option(VELUNA_RELEASE "Release build: refuses the test update key, whose secret half is in the tree" OFF)
option(VELUNA_TEST_BUILD
       "Build for tests only: may pair a real VELUNA_APP_HOST with the test update key, whose secret half is in the tree"
       OFF)

function(_veluna_check_host name value)
  # Lower-case ASCII letters, digits, hyphens and dots; labels of 1-63 characters.
  if(NOT value MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
    message(FATAL_ERROR "${name} is not a lower-case ASCII host: '${value}'")
  endif()
  string(LENGTH "${value}" _len)
  if(_len GREATER 253)
    message(FATAL_ERROR "${name} is longer than 253 characters")
  endif()
endfunction()

_veluna_check_host(VELUNA_APP_HOST "${VELUNA_APP_HOST}")
_veluna_check_host(VELUNA_SIGN_IN_HOST "${VELUNA_SIGN_IN_HOST}")
_veluna_check_host(VELUNA_MS_IDENTITY_HOST "${VELUNA_MS_IDENTITY_HOST}")
_veluna_check_host(VELUNA_MS_ACCOUNT_HOST "${VELUNA_MS_ACCOUNT_HOST}")

string(LENGTH "${VELUNA_UPDATER_PUBKEY}" _pk_len)
if(NOT _pk_len EQUAL 152 OR NOT VELUNA_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "VELUNA_UPDATER_PUBKEY must be 152 characters of standard Base64 (got ${_pk_len})")
endif()
if(VELUNA_RELEASE AND VELUNA_TEST_BUILD)
  message(FATAL_ERROR "VELUNA_RELEASE and VELUNA_TEST_BUILD exclude each other")
endif()
if(VELUNA_UPDATER_PUBKEY STREQUAL _veluna_test_pubkey)
  # Anyone can sign packages for the test key. A build that reaches the real application
  # would install whatever such a package holds, so it needs the deployment's own key.
  if(VELUNA_RELEASE)
    message(FATAL_ERROR "A release build cannot use the test update key: set VELUNA_UPDATER_PUBKEY")
  endif()
  if(NOT VELUNA_APP_HOST MATCHES "(^|\\.)invalid$" AND NOT VELUNA_TEST_BUILD)
    message(FATAL_ERROR
      "VELUNA_APP_HOST '${VELUNA_APP_HOST}' is a real host, but the update key is the test key, "
      "whose secret half is in the source tree. Set VELUNA_UPDATER_PUBKEY to the deployment's "
      "key, or configure with -DVELUNA_TEST_BUILD=ON for a build that is only for tests.")
  endif()
endif()

set(VELUNA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/deployment.h.in"
               "${VELUNA_GENERATED_DIR}/veluna/deployment.h" @ONLY)
