# Turns chrome_script.js into the compiled-in constant CHROME_SCRIPT.
# Inputs (-D): INPUT, OUTPUT and the four host names APP_HOST, SIGN_IN_HOST,
# MS_IDENTITY_HOST, MS_ACCOUNT_HOST (the deployment values).
foreach(_v INPUT OUTPUT APP_HOST SIGN_IN_HOST MS_IDENTITY_HOST MS_ACCOUNT_HOST)
  if(NOT DEFINED ${_v} OR "${${_v}}" STREQUAL "")
    message(FATAL_ERROR "generate_chrome_script: ${_v} is not set")
  endif()
endforeach()

file(READ "${INPUT}" _script)

# Whole-line comments stay in the source only (they may quote the Korean texts).
string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" _script "\n${_script}")
string(SUBSTRING "${_script}" 1 -1 _script)

# The script must stay pure ASCII: non-ASCII text goes in as \u / \x escapes.
string(REGEX MATCH "[^\t\n -~]" _bad "${_script}")
if(NOT _bad STREQUAL "")
  string(FIND "${_script}" "${_bad}" _at)
  message(FATAL_ERROR "${INPUT}: non-ASCII or control byte at offset ${_at}; write it as an escape")
endif()

set(VELUNA_APP_HOST "${APP_HOST}")
set(VELUNA_SIGN_IN_HOST "${SIGN_IN_HOST}")
set(VELUNA_MS_IDENTITY_HOST "${MS_IDENTITY_HOST}")
set(VELUNA_MS_ACCOUNT_HOST "${MS_ACCOUNT_HOST}")
string(CONFIGURE "${_script}" _script @ONLY)
string(REGEX MATCH "@[A-Za-z_]+@" _left "${_script}")
if(NOT _left STREQUAL "")
  message(FATAL_ERROR "${INPUT}: unknown placeholder ${_left}")
endif()

# One C++ string literal per script line (compilers cap the length of one literal).
string(REPLACE "\\" "\\\\" _script "${_script}")
string(REPLACE "\"" "\\\"" _script "${_script}")
string(REPLACE "\n" "\\n\"\n    \"" _script "${_script}")

file(WRITE "${OUTPUT}.tmp"
"// Generated from src/window/chrome/chrome_script.js at build time; do not edit.
#include \"window/chrome_script.h\"

namespace veluna {

const char CHROME_SCRIPT[] =
    \"${_script}\";

}  // namespace veluna
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
