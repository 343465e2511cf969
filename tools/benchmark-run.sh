#!/usr/bin/env bash
# Times the demo's job (tools/demo.sh): a silent upgrade of its three-manikin bench, phase
# by phase, and sets each phase beside the floor the protocols impose there. Every line
# the installed programs print (vardex's standard output and error, the CAN output that
# nodeflash writes) is stamped as it arrives; the phases are cut where those lines say one
# ends. The floors follow the constants of the sources (read here, at every run) and the
# scenario; README.md ("Performance") says where each comes from.
#
#   bash tools/benchmark-run.sh [--runs N] [--prefix INSTALLED] [--logs DIR] [--verify]
#                               [--set 1|3|8|42] [--parallel]
#
# Without --prefix it builds the Release programs (no tests) into $BUILD_DIR (default
# build-bench) and installs them into a temporary folder. --logs keeps each run's stamped
# lines. --verify runs vardex --silent --verify: each image is read back, a phase of its
# own. --set picks the manikins: 3 the demo's (default), 1 its current-generation manikin,
# 8 bench/scenarios/fleet-8.json, 42 bench/scenarios/fleet-42.json. --parallel runs
# vardex --silent --parallel and sets the whole run and each manikin's end beside the
# pipeline's floors. Needs jq (it reads the scenario).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
source tools/demo-common.sh
scenario=$demo_tools/demo-scenario.json

runs=3
prefix=
logs=
verify=
set_size=3
parallel=
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --prefix) prefix=${2:?--prefix needs a folder}; shift 2 ;;
    --logs) logs=${2:?--logs needs a folder}; shift 2 ;;
    --verify) verify=1; shift ;;
    --set) set_size=${2:?--set needs 1, 3, 8 or 42}; shift 2 ;;
    --parallel) parallel=1; shift ;;
    -h | --help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "usage: bash tools/benchmark-run.sh [--runs N] [--prefix INSTALLED] [--logs DIR] [--verify] [--set 1|3|8|42] [--parallel]" >&2; exit 2 ;;
  esac
done
case "$runs" in '' | *[!0-9]* | 0) echo "benchmark-run: --runs takes a whole number from 1" >&2; exit 2 ;; esac
command -v jq >/dev/null || { echo "benchmark-run: jq is needed to read the scenario; install it (apt-get install jq)" >&2; exit 1; }

# --set: the manikins of the run. The one-manikin set is the demo's current-generation
# manikin (CAN modules and main board), made beside the demo's scenario for this run.
set_scenario=
case "$set_size" in
  3) ;;
  1)
    set_scenario=$(mktemp)
    jq '.manikins |= [.[] | select(.nodes)][0:1]' "$scenario" >"$set_scenario"
    scenario=$set_scenario
    ;;
  8 | 42) scenario=$repo/bench/scenarios/fleet-$set_size.json ;;
  *) echo "benchmark-run: --set takes 1, 3, 8 or 42" >&2; exit 2 ;;
esac

# ---------------------------------------------------------------------------------------
# Floors from the code: the first number on the line of FILE that follows PATTERN.

code_number() {  # FILE PATTERN
  local found
  found=$(grep -m1 -E "$2" "$repo/$1" | sed -E "s/.*$2//; s/'//g" | grep -oE '^[^0-9]*[0-9]+' | grep -oE '[0-9]+$' || true)
  if [ -z "$found" ]; then
    echo "benchmark-run: $1 no longer has \"$2\" followed by a number; the floors must be derived anew" >&2
    exit 1
  fi
  echo "$found"
}

# Manikin protocol (vardex/link)
answer_window_ms=$(code_number vardex/link/BLS2010Manikin.cpp 'kAnswerWindow = ')
settle_before_close_ms=$(code_number vardex/link/VivaxManikins.cpp 'kSettleBeforeClose = ')
# CAN protocol (libbusmate)
discovery_s=$(code_number libbusmate/src/DiscoveryHandler.cpp 'WINDOW_SECONDS = ')
frame_pace_ns=$(code_number libbusmate/src/SerialProxy.cpp 'FRAME_PACE_NS = ')
rejoin_settle_ns=$(code_number libbusmate/src/RejoinPhase.cpp 'SETTLE_NS = ')
bytes_per_frame=$(code_number libbusmate/src/DownloadHandler.cpp 'BYTES_PER_FRAME = ')
finish_pause_us=$(code_number libbusmate/src/DownloadHandler.cpp 'clock\.sleepMicroseconds\(')
version_last_s=$(code_number libbusmate/src/VersionHandler.cpp 'LAST_SECOND = ')
# nodeflash: two discoveries per run (boot loaders, applications), and per node five
# requests of one frame each: the versions of load modules 3 and 2, configuration
# parameter 4 for each module and 8 for the library (nodeflash/src/Survey.cpp).
discoveries_per_run=2
survey_requests_per_node=5
# The bench's defaults (bench/can, bench/manikin, bench/dfu) where the scenario is silent.
node_restart_default_ms=$(code_number bench/can/include/bench/can/node_config.hpp 'restartMs = ')
answer_delay_default_ms=$(code_number bench/manikin/include/bench/manikin/manikin_knobs.hpp 'answerDelay\{')
transfer_size_default=$(code_number bench/dfu/include/bench/dfu/dfu_knobs.h 'transferSize = ')
erase_poll_default_ms=$(code_number bench/dfu/include/bench/dfu/dfu_knobs.h 'erasePollMs = ')
download_poll_default_ms=$(code_number bench/dfu/include/bench/dfu/dfu_knobs.h 'downloadPollMs = ')
# How long the bench's manikin takes to re-enumerate as its application after DFU mode.
reenumeration_ms=$(code_number bench/compose/src/dfu_plug.cpp 'kReenumerationTime\{')
# The boot loader's flash: its start and its sectors, "add(COUNT, KIB * 1024)" in order.
flash_start=$(($(grep -m1 -oE 'address = 0x[0-9A-Fa-f]+' "$repo/bench/dfu/src/boot_loader.cpp" | grep -oE '0x[0-9A-Fa-f]+')))
mapfile -t flash_sectors < <(grep -oE 'add\([0-9]+, [0-9]+ \* 1024\)' "$repo/bench/dfu/src/boot_loader.cpp" | grep -oE '[0-9]+' | paste - - - | awk '{ print $1, $2 * $3 }')
[ ${#flash_sectors[@]} -gt 0 ] || { echo "benchmark-run: no sector layout found in bench/dfu/src/boot_loader.cpp" >&2; exit 1; }

pace_us=$((frame_pace_ns / 1000))
rejoin_settle_us=$((rejoin_settle_ns / 1000))

# ---------------------------------------------------------------------------------------
# Floors from the scenario.

jq_value() { jq -r "$1" "$scenario"; }
manikin_count=$(jq_value '.manikins | length')

# Manikins of the current generation (device type and variant as bench_manikin classifies
# them) run nodeflash, once for information while listed, once to update.
current_generation=()
for ((k = 0; k < manikin_count; k++)); do
  pair=$(jq_value ".manikins[$k].manikin | \"\((.model // 18) | tonumber)/\((.variant // 43) | tonumber)\"")
  case "$pair" in 16/39 | 17/38 | 18/43) current_generation+=("$k") ;; esac
done

# Identification asks every manikin twice (at detection and again before listing) for
# commands 9, 16 (two counts) and 10; an answer that comes late costs its delay, at most
# the answer window.
identification_floor_us() {
  local total=0 k id delay
  for ((k = 0; k < manikin_count; k++)); do
    for id in 9 16 16 10; do
      delay=$(jq_value ".manikins[$k].manikin | ((.answerDelays // {})[\"$id\"] // .answerDelayMs // $answer_delay_default_ms) | tonumber")
      [ "$delay" -gt "$answer_window_ms" ] && delay=$answer_window_ms
      total=$((total + 2 * delay * 1000))
    done
  done
  echo "$total"
}

# Discovery of boot loaders and applications, then the survey of every node; a version
# query for a load module the node lacks waits out its whole window.
can_survey_floor_us() {  # MANIKIN
  local nodes total i module
  nodes=$(jq_value ".manikins[$1].nodes // [] | length")
  total=$((discoveries_per_run * discovery_s * 1000000))
  for ((i = 0; i < nodes; i++)); do
    total=$((total + survey_requests_per_node * pace_us))
    for module in 3 2; do
      if [ "$(jq_value ".manikins[$1].nodes[$i].versions // {} | has(\"$module\")")" != true ]; then
        total=$((total + (version_last_s + 1) * 1000000))
      fi
    done
  done
  echo "$total"
}

# A restart request (enter boot loader, enter application): its frame, the node's restart,
# and the rejoin phase's pause when the node is back within it.
node_restart_floor_us() {  # MANIKIN NODE_ID
  local restart
  restart=$(jq_value "[.manikins[$1].nodes[] | select((.nodeId | tonumber) == $2) | (.restartMs // $node_restart_default_ms) | tonumber][0] // $node_restart_default_ms")
  local floor=$((pace_us + restart * 1000))
  [ $((restart * 1000)) -lt "$rejoin_settle_us" ] && floor=$((floor + rejoin_settle_us))
  echo "$floor"
}

# The download of a whole file: start, one frame per 6 bytes, the pause before the finish,
# the finish; every frame paced.
download_floor_us() {  # FILE
  local size
  size=$(stat -c %s "$1")
  echo $(((1 + (size + bytes_per_frame - 1) / bytes_per_frame + 1) * pace_us + finish_pause_us))
}

dfu_knob() {  # MANIKIN KNOB DEFAULT
  jq_value ".manikins[$1].dfu.$2 // $3 | tonumber"
}

# Address and size of the one element of a DfuSe file written by demo_dfuse.
dfuse_element() {  # FILE
  od -An -tu4 -j 285 -N 8 "$1" | awk '{ print $1, $2 }'
}

# Sectors of the boot loader's flash that an element touches: one erase command each.
sectors_touched() {  # ADDRESS SIZE
  local address=$flash_start count=0 entry n size i
  for entry in "${flash_sectors[@]}"; do
    read -r n size <<<"$entry"
    for ((i = 0; i < n; i++)); do
      if [ "$address" -lt $(($1 + $2)) ] && [ "$1" -lt $((address + size)) ]; then count=$((count + 1)); fi
      address=$((address + size))
    done
  done
  echo "$count"
}

# The main-board file of a manikin, by its family (update.ini in RUN_DIR).
firmware_of() {  # MANIKIN RUN_DIR
  local variant key
  variant=$(jq_value ".manikins[$1].manikin.variant // 43 | tonumber")
  case "$variant" in 40 | 42) key=VA ;; 41) key=VB ;; *) key=MkII ;; esac
  echo "$2/$(sed -n "s/^$key=//p" "$2/update.ini" | tail -1)"
}

# Floors per phase and manikin, one "F PHASE MANIKIN MICROSECONDS" a line; CAN updates
# from what nodeflash said it downloaded (SEGMENTS: "canupd MANIKIN NODE FILE" lines).
write_floors() {  # RUN_DIR SEGMENTS
  local k address size sectors erase_poll download_poll transfer node file floor
  echo "F identification -1 $(identification_floor_us)"
  for k in "${current_generation[@]}"; do
    echo "F can_info $k $(can_survey_floor_us "$k")"
    floor=$(can_survey_floor_us "$k")
    while read -r _ _ node file; do
      floor=$((floor + 2 * $(node_restart_floor_us "$k" "$node") + $(download_floor_us "$prefix/lib/vardex/nodeflash/cmd-busmate/canmod_fw/$file")))
    done < <(grep "^canupd $k " "$2" || true)
    echo "F can_update $k $floor"
  done
  for ((k = 0; k < manikin_count; k++)); do
    read -r address size <<<"$(dfuse_element "$(firmware_of "$k" "$1")")"
    sectors=$(sectors_touched "$address" "$size")
    erase_poll=$(dfu_knob "$k" erasePollMs "$erase_poll_default_ms")
    download_poll=$(dfu_knob "$k" downloadPollMs "$download_poll_default_ms")
    transfer=$(dfu_knob "$k" transferSize "$transfer_size_default")
    echo "F switch $k $((settle_before_close_ms * 1000))"
    echo "F erase $k $((sectors * erase_poll * 1000))"
    echo "F write $k $(((1 + (size + transfer - 1) / transfer) * download_poll * 1000))"
    # The read-back: one address command, announced like a block; then each upload block
    # is one control transfer, which announces no wait: one round trip of the bus each.
    [ -z "$verify" ] || echo "F verify $k $((download_poll * 1000 + (size + transfer - 1) / transfer * round_trip_us))"
    echo "F return $k $(((download_poll + reenumeration_ms) * 1000))"
  done
  echo "F exit -1 0"
}

# One round trip of the bus, as the boot loaders saw it in this run: the median time from
# a request that announces no wait (no stall, no poll time-out) to the device's next
# request, from their request log (bench/dfu/src/request_log.h: "MICROSECONDS PORT TYPE
# REQUEST VALUE LENGTH STALLED WAIT_MS" a request).
bus_round_trip_us() {  # REQUEST_LOG
  [ -s "$1" ] || { echo "benchmark-run: the boot loaders logged no request into $1; a vardex-bench that keeps the request log (VARDEX_BENCH_REQUEST_LOG) is needed" >&2; exit 1; }
  awk '{
      if ($2 in last && !stalled[$2] && !waited[$2]) print $1 - last[$2]
      last[$2] = $1; stalled[$2] = $7; waited[$2] = $8
    }' "$1" | sort -n | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : 0 }'
}

# ---------------------------------------------------------------------------------------
# Stamping: microseconds since clock_zero, the source, the text.

clock_zero=
stamp_emit() {  # SOURCE TEXT [STAMP]
  printf '%d %s %s\n' "${3:-$((${EPOCHREALTIME/./} - clock_zero))}" "$1" "$2"
}

# Standard input, line by line as it arrives.
stamp_lines() {  # SOURCE
  local line
  while IFS= read -r line; do
    stamp_emit "$1" "$line"
  done
  [ -z "$line" ] || stamp_emit "$1" "$line"
}

# The CAN tool's locks are the same files for every user of the suite on this machine
# (libbusmate/src/LockNames.h): while another program's tool holds them, ours waits. Sets
# foreign_holders to "PID:PROGRAM ..." for holders that are not programs of $prefix: the
# run's own vardex, nodeflash and cmd-busmate never disturb it.
mapfile -t lock_files < <(grep -oE '/dev/shm/[A-Za-z0-9._-]+\.lock' "$repo/libbusmate/src/LockNames.h")
lock_ids=
foreign_holders=
# "MAJOR:MINOR:INODE" as /proc/locks names a file (hex device numbers): an inode number
# alone also matches files of other file systems, such as a serial port's device node.
lock_id_of() {  # FILE
  local device inode
  read -r device inode < <(stat -L -c '%d %i' "$1" 2>/dev/null) || return 0
  printf '%02x:%02x:%s\n' $(((device >> 8) & 0xfff)) $(((device & 0xff) | ((device >> 12) & 0xfff00))) "$inode"
}
find_foreign_holders() {
  local kind pid device exe file
  foreign_holders=
  if [ -z "$lock_ids" ]; then
    for file in "${lock_files[@]}"; do lock_ids+="$(lock_id_of "$file") "; done
    [ -n "${lock_ids// /}" ] || lock_ids=
  fi
  while read -r _ kind _ _ pid device _; do
    [ "$kind" = FLOCK ] || continue
    case " $lock_ids " in *" $device "*) ;; *) continue ;; esac
    # Told apart without a fork.
    if [ "/proc/$pid/exe" -ef "$prefix/lib/vardex/nodeflash/cmd-busmate/bin/cmd-busmate" ] ||
      [ "/proc/$pid/exe" -ef "$prefix/lib/vardex/nodeflash/nodeflash" ] ||
      [ "/proc/$pid/exe" -ef "$prefix/bin/vardex" ]; then
      continue
    fi
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    foreign_holders+="$pid:${exe##*/} "
  done </proc/locks
}

# The CAN output file, read as it grows (and again when vardex makes it anew): complete
# lines are stamped when seen; nodeflash's in-place progress steps back with backspaces,
# so each step is a line of its own, stamped when its first character is seen.
can_pending=
can_since=
read_can_output() {  # PATH
  if [ -e "$1" ] && ! [ "$1" -ef /dev/fd/8 ]; then
    [ ! -e /dev/fd/8 ] || read_can_lines
    exec 8<"$1"
  fi
  if [ -e /dev/fd/8 ]; then read_can_lines; fi
}
read_can_lines() {
  local line now
  while :; do
    line=
    now=$((${EPOCHREALTIME/./} - clock_zero))
    if IFS= read -r -u 8 line; then
      can_take "$line" "$now"
      can_flush "$now"
    else
      [ -z "$line" ] || can_take "$line" "$now"
      return 0
    fi
  done
}
# Adds text to the pending line; each backspace ends a line.
can_take() {  # TEXT NOW
  local text=$1
  [ -n "$can_pending" ] || can_since=$2
  while [[ "$text" == *$'\b'* ]]; do
    can_pending+=${text%%$'\b'*}
    text=${text#*$'\b'}
    can_flush "$2"
  done
  [ -z "$text" ] || { [ -n "$can_pending" ] || can_since=$2; can_pending+=$text; }
}
can_flush() {  # NOW
  [ -z "$can_pending" ] || stamp_emit can "$can_pending" "$can_since"
  can_pending=
  can_since=$1
}

# Every 2 ms: which manikins are on their serial port (T) and on the USB bus (U: as boot
# loaders, and after DFU mode as their applications' devices), one line per change, and what nodeflash wrote; every 10 ms which other
# programs hold the CAN tool's locks, one line per change.
watch_bench() {  # CAN_OUTPUT PAUSE_FIFO
  local state previous="" k round=0 holders_told=""
  exec 9<>"$2"
  while :; do
    state=
    for ((k = 0; k < manikin_count; k++)); do
      if [ -e "$VARDEX_DEVDIR/ttyACM$k" ]; then state+=T; else state+=-; fi
      if [ -e "$VARDEX_USB_BUS/1-$((k + 1)).sock" ]; then state+=U; else state+=-; fi
      state+=' '
    done
    if [ "$state" != "$previous" ]; then
      stamp_emit dev "$state"
      previous=$state
    fi
    read_can_output "$1"
    if [ $((round++ % 5)) -eq 0 ]; then
      find_foreign_holders
      if [ "$foreign_holders" != "$holders_told" ]; then
        stamp_emit lock "${foreign_holders:-none}"
        holders_told=$foreign_holders
      fi
    fi
    read -r -t 0.002 -u 9 _ || true
  done
}

# ---------------------------------------------------------------------------------------
# Phases from the stamped lines. Each phase ends where a line says so and begins where the
# one before ended, so the phases add up to the whole run:
#   identification  ends when the first nodeflash run starts ("Window: Updating or checking CAN modules")
#   CAN information / CAN update  end at the last line nodeflash writes ("Modules updated" marks an update)
#   switch to DFU   ends when the upgrade window opens ("Window: Manikin Update Tool")
#   erase, write    end at the tick that sees 100 % ("... Erase Phase (100%)...", "... Download Phase (100%)...")
#   verify          (with --verify) ends at "... Verify Phase (100%)..."
#   return          ends at the tick that sees the return done ("Leaving upgrade mode 100%...")
#   report and exit ends when vardex has ended.
segment_awk='
function seg(phase, k, at) { printf "seg %s %d %d %d\n", phase, k, mark, at; mark = at }
function sub_(name, from, to) { if (from > 0 && to >= from) printf "cansub %s %d %s %d\n", can_kind, can_k, name, to - from }
function close_can() {
  can_kind = can_update ? "can_update" : "can_info"
  if (!can_update) can_k = info_k[++info_runs]; else can_k = last_gone
  seg(can_kind, can_k, can_last)
  sub_("start-up", can_window, c_detect)
  sub_("discovery-boot", c_detect, c_boot)
  sub_("discovery-app", c_boot, c_app)
  sub_("survey", c_app, c_survey)
  if (can_update) {
    sub_("enter-boot", c_survey, c_updating)
    sub_("download", c_updating, c_downloaded)
    sub_("enter-app", c_downloaded, c_done)
    if (upd_node != "") printf "canupd %d %s %s\n", can_k, upd_node, upd_file
  }
  can_open = 0
}
BEGIN { mark = start; last_gone = -1; n = split(current, info_k, " ") }
{
  t = $1; src = $2; text = $0; sub(/^[^ ]+ [^ ]+ ?/, "", text)
  if (src == "dev") {
    count = split(text, state, " ")
    for (i = 1; i <= count; i++) {
      k = i - 1; tty = substr(state[i], 1, 1); usb = substr(state[i], 2, 1)
      if (seen) {
        if (tty != prev_tty[k] && tty == "-") { last_gone = k; tty_gone[k] = t }
        if (tty != prev_tty[k] && tty == "T") tty_back[k] = t
        if (usb != prev_usb[k] && usb == "U") usb_up[k] = t
        if (usb != prev_usb[k] && usb == "-") usb_gone[k] = t
      }
      prev_tty[k] = tty; prev_usb[k] = usb
    }
    seen = 1
    next
  }
  if (src == "lock") {
    holders = (text == "none") ? "" : text
    if (can_open && holders != "") disturbed = disturbed " " holders
    next
  }
  # A set without CAN modules runs no nodeflash: identification ends with the second port scan.
  if (src == "out" && current == "" && index(text, "Number of values:") == 1 && ++scans == 2 && !identified) {
    seg("identification", -1, t); identified = 1
  }
  if (src == "err" && index(text, "Window: Updating or checking CAN modules") == 1) {
    if (!identified) { seg("identification", -1, t); identified = 1 }
    if (can_open) close_can()
    can_open = 1; can_update = 0; can_window = t; can_last = t
    if (holders != "") disturbed = disturbed " " holders
    c_detect = c_boot = c_app = c_survey = c_updating = c_downloaded = c_done = 0; upd_node = ""
    next
  }
  if (src == "can" && can_open) {
    can_last = t
    if (index(text, "Detecting modules") == 1) c_detect = t
    else if (index(text, "Modules in boot mode") == 1) c_boot = t
    else if (index(text, "Modules in app mode") == 1) c_app = t
    else if (c_app && !c_survey) c_survey = t
    if (index(text, "Updating node ") == 1 && !c_updating) {
      c_updating = t; split(text, word, " "); upd_node = word[3]
      upd_file = text; sub(/.*\) with /, "", upd_file); sub(/ \(Ver\..*/, "", upd_file)
    }
    if ((text ~ /Success!/ || text ~ /Failed to update!/) && !c_downloaded) c_downloaded = t
    if (index(text, "Modules updated:") == 1) { c_done = t; can_update = 1 }
    next
  }
  if (src == "err" && text == "Window: Manikin Update Tool") {
    if (can_open) close_can()
    current_k = last_gone; seg("switch", current_k, t)
    if (usb_up[current_k]) printf "devsw %d %d\n", current_k, t - usb_up[current_k]
    next
  }
  if (src == "out" && text == "Manikin : Upgrading - Erase Phase (100%)...") { seg("erase", current_k, t); next }
  if (src == "out" && text == "Manikin : Upgrading - Download Phase (100%)...") { seg("write", current_k, t); next }
  if (src == "out" && text == "Manikin : Upgrading - Verify Phase (100%)...") { seg("verify", current_k, t); next }
  if (src == "out" && text == "Leaving upgrade mode 100%...") {
    seg("return", current_k, t)
    if (usb_gone[current_k] && tty_back[current_k]) printf "devret %d %d %d\n", current_k, tty_back[current_k] - usb_gone[current_k], t - tty_back[current_k]
    next
  }
}
END {
  if (can_open) close_can()
  seg("exit", -1, end)
  if (disturbed != "") print "disturbed" disturbed
}
'

# The table of one run (or of the means of all runs) from "seg" and "F" lines, and
# "row PHASE MEASURED FLOOR COUNT" lines on the file ROWS for the summary.
table_awk='
function s(us) { return sprintf("%8.3f s", us / 1e6) }
function diff(m, f) {
  if (f <= 0) return sprintf("%+8.3f s", (m - f) / 1e6)
  return sprintf("%+8.3f s  (%+6.1f %%)", (m - f) / 1e6, (m / f - 1) * 100)
}
$1 == "F" { floor[$2 "," $3] = $4; next }
$1 == "seg" { took[$2] += $5 - $4; fl[$2] += floor[$2 "," $3]; n[$2]++; next }
$1 == "row" { took[$2] += $3; fl[$2] += $4; n[$2] += $5; runs_of[$2]++; next }
END {
  split("identification can_info can_update switch erase write verify return exit", order, " ")
  label["identification"] = "identification"; label["can_info"] = "CAN information"; label["can_update"] = "CAN update"
  label["switch"] = "switch to DFU"; label["erase"] = "erase"; label["write"] = "write"; label["verify"] = "verify"
  label["return"] = "return to the serial port"; label["exit"] = "report and exit"
  printf "  %-40s %10s %10s   %s\n", "phase", "measured", "floor", "difference"
  for (i = 1; i <= 9; i++) {
    p = order[i]; if (!n[p]) continue
    m = took[p]; f = fl[p]
    if (mean) { m /= runs_of[p]; f /= runs_of[p] }
    times = mean ? n[p] / runs_of[p] : n[p]
    name = label[p] (times > 1 ? sprintf(" (%d manikins)", times) : "")
    printf "  %-40s %10s %10s   %s\n", name, s(m), s(f), diff(m, f)
    if (rows != "") printf "row %s %d %d %d\n", p, m, f, times >> rows
    if (f > 0 && m > 1.15 * f) over = over ", " label[p]
    total_m += m; total_f += f
  }
  printf "  %-40s %10s %10s   %s\n", "whole run", s(total_m), s(total_f), diff(total_m, total_f)
  if (total_f > 0) printf "  goal, the whole run within 10 %% of its floor: %s\n", total_m <= 1.10 * total_f ? "met" : "not met"
  if (over != "") printf "  goal, every phase within 15 %% of its floor: not met (%s)\n", substr(over, 3)
  else printf "  goal, every phase within 15 %% of its floor: met\n"
}
'

# ---------------------------------------------------------------------------------------

work=$(mktemp -d)
helpers=()
cleanup() {
  local pid
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
  demo_stop_bench
  rm -rf "$work"
  [ -z "$set_scenario" ] || rm -f "$set_scenario"
}
trap cleanup EXIT

if [ -z "$prefix" ]; then
  build_dir=${BUILD_DIR:-build-bench}
  echo "Building the programs (no tests) into $build_dir ..."
  prefix=$work/prefix
  demo_build_and_install "$build_dir" "$prefix"
fi
prefix=$(cd "$prefix" && pwd -P)
[ -x "$prefix/bin/vardex" ] || { echo "benchmark-run: $prefix holds no installed vardex (bin/vardex)" >&2; exit 1; }
[ -z "$logs" ] || mkdir -p "$logs"

load() { cut -d' ' -f1-3 /proc/loadavg; }

# Counts the run unless other programs held the CAN tool's locks while nodeflash ran (the
# "disturbed" line of DIR/segments) and prints its heading. Sets run_rows: where its table
# rows go for the mean, empty when the run is not counted.
run_rows=
count_run() {  # NUMBER DIR LOAD_BEFORE
  local disturbed
  disturbed=$(awk '$1 == "disturbed" { for (i = 2; i <= NF; i++) seen[$i] = 1 } END { for (h in seen) printf "%s ", h }' "$2/segments")
  echo
  run_rows=$work/rows
  if [ -n "$disturbed" ]; then
    echo "run $1: NOT COUNTED, other programs held the CAN tool's locks while nodeflash ran (${disturbed% })"
    run_rows=
  else
    counted+=("$2")
    echo "run ${#counted[@]} of $runs (load average $3 before, $(load) after; $(nproc) CPUs)"
  fi
}

run_once() {  # NUMBER
  local dir=$work/run-$1 status start end pid
  mkdir -p "$dir/run" "$dir/temp"
  # The boot loaders stamp the requests they answer, for the verify floor's round trip.
  [ -z "$verify" ] || export VARDEX_BENCH_REQUEST_LOG=$dir/requests.log
  demo_start_bench "$prefix" "$dir/bench" "$dir/bench.out" "$scenario"
  unset VARDEX_BENCH_REQUEST_LOG
  demo_write_firmware "$dir/run" "$prefix"
  mkfifo "$dir/out.fifo" "$dir/err.fifo" "$dir/pause.fifo"

  local load_before
  load_before=$(load)
  clock_zero=${EPOCHREALTIME/./}
  stamp_lines out <"$dir/out.fifo" >"$dir/out.log" &
  local out_pid=$!
  stamp_lines err <"$dir/err.fifo" >"$dir/err.log" &
  local err_pid=$!
  watch_bench "$dir/temp/nodeflash.tmp" "$dir/pause.fifo" >"$dir/watch.log" &
  local watch_pid=$!
  helpers=("$out_pid" "$err_pid" "$watch_pid")
  sleep 0.2

  start=$((${EPOCHREALTIME/./} - clock_zero))
  status=0
  (cd "$dir/run" && TEMP=$dir/temp COMPUTERNAME=BENCH exec timeout --kill-after=10 1200 "$prefix/bin/vardex" --silent ${verify:+--verify} ${parallel:+--parallel}) >"$dir/out.fifo" 2>"$dir/err.fifo" || status=$?
  end=$((${EPOCHREALTIME/./} - clock_zero))

  wait "$out_pid" "$err_pid" || true
  sleep 0.05
  kill "$watch_pid" 2>/dev/null || true
  wait "$watch_pid" 2>/dev/null || true
  helpers=()
  demo_stop_bench

  sort -s -n -k1,1 "$dir/out.log" "$dir/err.log" "$dir/watch.log" >"$dir/merged.log"
  [ -z "$logs" ] || cp "$dir/merged.log" "$logs/run-$1.log"
  [ -z "$logs" ] || [ ! -e "$dir/requests.log" ] || cp "$dir/requests.log" "$logs/requests-$1.log"
  if [ "$status" -ne 0 ]; then
    echo "run $1: vardex ended with exit code $status, not 0 (Upgrade success); its lines:" >&2
    cut -d' ' -f2- "$dir/merged.log" | grep -v '^dev ' >&2
    exit 1
  fi
  if [ -n "$parallel" ]; then
    report_parallel_run "$1" "$dir" "$start" "$end" "$load_before"
    return
  fi
  awk -v start="$start" -v end="$end" -v current="${current_generation[*]}" "$segment_awk" "$dir/merged.log" >"$dir/segments"
  local expected=$((1 + 2 * ${#current_generation[@]} + (${verify:+1} + 4) * manikin_count + 1))
  if [ "$(grep -c '^seg ' "$dir/segments")" -ne "$expected" ]; then
    echo "run $1: the lines did not show every phase of every manikin; they were:" >&2
    cut -d' ' -f2- "$dir/merged.log" | grep -v '^dev ' >&2
    exit 1
  fi
  local round_trip_us=0
  [ -z "$verify" ] || round_trip_us=$(bus_round_trip_us "$dir/requests.log")
  write_floors "$dir/run" "$dir/segments" >"$dir/floors"

  count_run "$1" "$dir" "$load_before"
  cat "$dir/floors" "$dir/segments" | awk -v rows="$run_rows" "$table_awk"
  report_details "$dir/segments"
  [ -z "$verify" ] || echo "    one round trip of the bus (median at the boot loaders): $round_trip_us us"
}

# Where the time above the floor goes: the steps of each nodeflash run, and on the bench
# when the boot loader appeared and when the manikin was back on its serial port.
report_details() {  # SEGMENTS
  awk '
    $1 == "cansub" { line[$2] = line[$2] sprintf("%s %.3f, ", $4, $5 / 1e6); next }
    $1 == "devsw" { printf "    manikin %d: the boot loader was on the bus %.3f s before the upgrade window opened\n", $2 + 1, $3 / 1e6; next }
    $1 == "devret" { printf "    manikin %d: back on its serial port %.3f s after leaving DFU mode, %.3f s before the return ended\n", $2 + 1, $3 / 1e6, $4 / 1e6; next }
    END {
      if ("can_info" in line) { s = line["can_info"]; sub(/, $/, "", s); print "    CAN information (s): " s }
      if ("can_update" in line) { s = line["can_update"]; sub(/, $/, "", s); print "    CAN update (s): " s }
    }' "$1"
}

# ---------------------------------------------------------------------------------------
# The parallel pass (--parallel): the CAN modules one manikin at a time, each main board
# beside the others once its manikin's CAN update is done. Its floor is the pipeline's
# makespan from the phase floors above: identification; the information runs one after
# another; for each manikin in list order its CAN update after the one before; its main
# board (switch, erase, write, verify, return) after its own CAN update, a legacy
# manikin's after the CAN update before it; the run's floor is the latest end.

# From the stamped lines: which nodes each update run wrote ("canupd", for write_floors),
# where each CAN update and each main board ended ("cend", "mend" MANIKIN MICROSECONDS),
# and other programs on the CAN locks while nodeflash ran ("disturbed").
parallel_awk='
function close_run() {
  if (!open_run) return
  if (updating) {
    k = update_k[++updates]
    printf "cend %d %d\n", k, last
    if (node != "") printf "canupd %d %s %s\n", k, node, file
  }
  open_run = 0
}
BEGIN { n = split(current, update_k, " ") }
{
  t = $1; src = $2; text = $0; sub(/^[^ ]+ [^ ]+ ?/, "", text)
  if (src == "lock") { holders = (text == "none") ? "" : text; if (open_run && holders != "") disturbed = disturbed " " holders; next }
  # The next run may start before the last lines of the one before are read from its file:
  # a run begins with nodeflash'"'"'s title line.
  if (src == "err" && index(text, "Window: Updating or checking CAN modules") == 1) {
    if (holders != "") disturbed = disturbed " " holders
    next
  }
  if (src == "can" && text == "Vivax manikins CAN module updater") {
    close_run(); open_run = 1; updating = 0; node = ""
  }
  if (src == "can" && open_run) {
    last = t
    if (index(text, "Updating node ") == 1 && node == "") {
      split(text, word, " "); node = word[3]
      file = text; sub(/.*\) with /, "", file); sub(/ \(Ver\..*/, "", file)
    }
    if (index(text, "Modules updated:") == 1) updating = 1
    next
  }
  if (src == "out" && text ~ /: Upgrade success$/) {
    port = text; sub(/ .*/, "", port)
    if (match(port, /ttyACM[0-9]+$/)) printf "mend %d %d\n", substr(port, RSTART + 6) + 0, t
  }
}
END { close_run(); if (updates != n) printf "updates %d of %d\n", updates, n; if (disturbed != "") print "disturbed" disturbed }
'

# The pipeline's floors from the "F" lines, set beside what was measured ("mend", "cend",
# relative to START); "row whole MEASURED FLOOR 1" goes to ROWS for the mean.
pipeline_awk='
function s(us) { return sprintf("%8.3f s", us / 1e6) }
function diff(m, f) { return f > 0 ? sprintf("%+8.3f s  (%+6.1f %%)", (m - f) / 1e6, (m / f - 1) * 100) : "" }
$1 == "F" { floor[$2 "," $3] += $4; if ($2 == "can_update") current[$3] = 1; if ($3 >= 0 && $3 + 1 > count) count = $3 + 1; next }
$1 == "mend" { mend[$2] = $3 - start; next }
$1 == "cend" { cend[$2] = $3 - start; next }
END {
  t = floor["identification,-1"]
  for (k = 0; k < count; k++) t += floor["can_info," k]
  printf "  %-34s %22s %22s\n", "manikin", "CAN update ends at", "main board ends at"
  printf "  %-34s %10s %10s  %10s %10s\n", "", "measured", "floor", "measured", "floor"
  for (k = 0; k < count; k++) {
    can = "";
    if (k in current) { t += floor["can_update," k]; can = sprintf("%10s %10s", s(cend[k]), s(t)) }
    else can = sprintf("%21s", "")
    board = t + floor["switch," k] + floor["erase," k] + floor["write," k] + floor["verify," k] + floor["return," k]
    if (board > makespan) makespan = board
    printf "  %-34s %s  %10s %10s\n", sprintf("%d (%s)", k + 1, (k in current) ? "current generation" : "legacy"), can, (k in mend) ? s(mend[k]) : "(none)", s(board)
  }
  whole = end - start
  printf "  %-34s %21s  %10s %10s   %s\n", "whole run", "", s(whole), s(makespan), diff(whole, makespan)
  printf "  goal, the whole run within 10 %% of the pipeline floor: %s\n", whole <= 1.10 * makespan ? "met" : "not met"
  if (rows != "") printf "row whole %d %d 1\n", whole, makespan >> rows
}
'

report_parallel_run() {  # NUMBER DIR START END LOAD_BEFORE
  local dir=$2
  awk -v current="${current_generation[*]}" "$parallel_awk" "$dir/merged.log" >"$dir/segments"
  if grep -q '^updates ' "$dir/segments" || [ "$(grep -c '^mend ' "$dir/segments")" -ne "$manikin_count" ]; then
    echo "run $1: the lines did not show the end of every manikin's upgrade and CAN update; they were:" >&2
    cut -d' ' -f2- "$dir/merged.log" | grep -v '^dev ' >&2
    exit 1
  fi
  write_floors "$dir/run" "$dir/segments" >"$dir/floors"
  count_run "$1" "$dir" "$5"
  cat "$dir/floors" "$dir/segments" | awk -v start="$3" -v end="$4" -v rows="$run_rows" "$pipeline_awk"
}

echo "Silent upgrade${verify:+ with --verify}${parallel:+ as a parallel pass} of $manikin_count manikins (${scenario#"$repo"/}), $runs runs, programs from $prefix"
# Runs in which another user of the CAN locks could make nodeflash wait are shown but not
# counted; at most 5 * N runs are made to count N.
counted=()
for ((attempt = 1; ${#counted[@]} < runs && attempt <= 5 * runs; attempt++)); do
  run_once "$attempt"
done
[ ${#counted[@]} -gt 0 ] || { echo "benchmark-run: every run was disturbed by other programs using the CAN locks" >&2; exit 1; }
if [ ${#counted[@]} -gt 1 ]; then
  echo
  echo "mean of ${#counted[@]} runs"
  if [ -n "$parallel" ]; then
    awk '$2 == "whole" { m += $3; f += $4; n++; v[n] = $3 } END {
      printf "  whole run %.3f s, pipeline floor %.3f s (%+.1f %%)\n", m / n / 1e6, f / n / 1e6, (m / f - 1) * 100 }' "$work/rows"
    exit 0
  fi
  awk -v mean=1 "$table_awk" "$work/rows"
  for dir in "${counted[@]}"; do
    awk '$1 == "seg" { sum += $5 - $4 } END { printf "%.3f\n", sum / 1e6 }' "$dir/segments"
  done | sort -n | awk '{ v[NR] = $1 } END { printf "  whole run: best %.3f s, worst %.3f s\n", v[1], v[NR] }'
fi
