# Shell functions for runs against the virtual bench: waiting for it, taking its roots,
# and the firmware files an installer would bring. Sourced by the scripts that need them.

# Waits (at most 10 s) until the bench's output file says "ready".
wait_for_bench() {  # BENCH_OUTPUT
  for _ in $(seq 100); do
    grep -qx ready "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the bench did not start:" >&2
  cat "$1" >&2
  return 1
}

# Exports VARDEX_SYSFS, VARDEX_DEVDIR and VARDEX_USB_BUS from the bench's output.
export_bench_roots() {  # BENCH_OUTPUT
  local name value
  while IFS='=' read -r name value; do
    case "$name" in VARDEX_SYSFS|VARDEX_DEVDIR|VARDEX_USB_BUS) export "$name=$value" ;; esac
  done <"$1"
}

# A main-board image as a DfuSe file; the bench's boot loader reads the version marker.
dfuse() {  # OUT VERSION SCRATCH_FOLDER
  local image=$3/image.bin size
  { head -c 512 /dev/zero; printf 'VERSION=%s\0' "$2"; head -c 150000 /dev/urandom; } >"$image"
  size=$(stat -c %s "$image")
  le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
  {
    printf 'DfuSe\x01'; le32 $((11 + 274 + 8 + size)); printf '\x01'
    printf 'Target\x00'; le32 1; printf 'Internal Flash'; head -c $((255 - 14)) /dev/zero
    le32 $((8 + size)); le32 1
    le32 $((0x08000000)); le32 "$size"; cat "$image"
  } >"$1"
  rm -f "$image"
  dfu-suffix -v 0483 -p df11 -d ffff -S 0x011a -a "$1" >/dev/null
}

# A CAN-module firmware file: the 38-byte header (load module 2 = application), the image.
canmodule() {  # OUT VERSION
  {
    printf '\0\0\0\0\2\0\0\0\0\0'
    printf '%s' "$2"; head -c $((24 - ${#2})) /dev/zero
    printf '\0\20\0\0'
    head -c 4096 /dev/urandom
  } >"$1"
}
