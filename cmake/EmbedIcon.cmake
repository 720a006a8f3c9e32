# veluna_embed_file(TARGET SYMBOL FILE): compiles the bytes of FILE into TARGET as
# `extern const unsigned char SYMBOL[]` with `extern const std::size_t SYMBOL_size`
# (namespace veluna). Regenerated when FILE changes.
function(veluna_embed_file target symbol file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} _hex HEX)
  string(LENGTH "${_hex}" _len)
  math(EXPR _size "${_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" _bytes "${_bytes}")
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cc)
  file(CONFIGURE OUTPUT ${_out} CONTENT
"// Generated from ${file}; do not edit.
#include <cstddef>
namespace veluna {
extern const unsigned char ${symbol}[] = {
${_bytes}
};
extern const std::size_t ${symbol}_size = ${_size};
}  // namespace veluna
" @ONLY)
  target_sources(${target} PRIVATE ${_out})
endfunction()
