#!/bin/sh
# Runs a command, as root without the capabilities that pass over file permissions, so
# that a folder which denies access (mode 000 under wine) denies it to the command too.
if [ "$(id -u)" = 0 ]; then
  exec setpriv --bounding-set=-dac_override,-dac_read_search \
    --inh-caps=-dac_override,-dac_read_search -- "$@"
fi
exec "$@"
