#!/usr/bin/env bash
# Installs the Debian package that tools/package.sh built (in $BUILD_DIR, default
# build-release) with apt, checks the installed layout and who may write what, puts a CAN
# firmware file in place as an administrator does, and has a non-root operator in plugdev
# update a bench manikin (CAN module and main board) with the installed programs; the exit
# code and the whole report are checked. Then a reconfigure over a planted link and a purge
# that must keep an administrator's file. The package and the operator account are removed
# at the end. Needs root (or sudo), on a machine (or container) where vardex is not
# installed: it refuses to run over an installation of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(cd "${BUILD_DIR:-build-release}" && pwd)
operator=${VARDEX_CHECK_OPERATOR:-vardex-operator}
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

fail() { echo "package check: $*" >&2; exit 1; }

debs=("$build_dir"/vardex_*.deb)
[ -f "${debs[0]}" ] || fail "no package in $build_dir: run tools/package.sh first"
dpkg-deb --field "${debs[0]}" Package Version Architecture Depends

# The check purges the package and writes firmware: never over a real installation.
state=/var/lib/vardex
installed=$(dpkg-query -W -f='${db:Status-Status}' vardex 2>/dev/null || true)
if { [ -n "$installed" ] && [ "$installed" != not-installed ]; } || [ -e "$state" ] || [ -e /usr/lib/vardex ]; then
  fail "refusing to run: vardex is installed here (dpkg status \"${installed:-none}\"; $state or /usr/lib/vardex exists), and the check would purge it and overwrite its firmware; run it on a machine or container of its own"
fi

outdir=$(mktemp -d)
created_operator=0
cleanup() {
  "${sudo_cmd[@]}" apt-get purge -y vardex >/dev/null 2>&1 || true
  # Only what this check put there: the state folder did not exist before it.
  "${sudo_cmd[@]}" rm -rf "$state"
  if [ "$created_operator" = 1 ]; then "${sudo_cmd[@]}" userdel --remove "$operator" 2>/dev/null || true; fi
  "${sudo_cmd[@]}" rm -rf "$outdir"
}
trap cleanup EXIT

echo "-- installing ${debs[0]##*/} with apt"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${debs[0]}" >/dev/null
for program in vardex vardexctl vardex-bench; do
  [ "$(readlink -f "$(command -v "$program")")" = "/usr/lib/vardex/$program" ] || fail "$program is not on the PATH"
done
[ -f /usr/lib/udev/rules.d/70-vardex.rules ] || fail "the udev rules are not installed"
[ -x /usr/lib/vardex/nodeflash/nodeflash ] && [ -x /usr/lib/vardex/nodeflash/cmd-busmate/bin/cmd-busmate ] ||
  fail "nodeflash or cmd-busmate is missing below /usr/lib/vardex"
# Firmware is written into every node, so only root may put it there.
for folder in "$state" "$state/canmod_fw" /usr/lib/vardex/nodeflash/cmd-busmate/dev/shm; do
  [ -d "$folder" ] && [ ! -L "$folder" ] && [ "$(stat -c '%U %G %a' "$folder")" = "root root 755" ] ||
    fail "$folder is not a folder of root's with mode 755 ($(stat -c '%U %G %a %F' "$folder" 2>&1))"
done
[ ! -e "$state/dev" ] || fail "$state/dev exists: the package needs no writable semaphore folder"
[ "$(readlink /usr/lib/vardex/nodeflash/cmd-busmate/canmod_fw)" = "$state/canmod_fw" ] ||
  fail "the CAN firmware folder does not lead to $state"
# The lock files are root's, so no account can take their names first or close them to others.
if command -v systemd-tmpfiles >/dev/null 2>&1; then
  for lock in vardex-configserial.lock vardex-configcan.lock vardex-run.lock; do
    [ -f "/dev/shm/$lock" ] && [ ! -L "/dev/shm/$lock" ] && [ "$(stat -c '%U %a' "/dev/shm/$lock")" = "root 666" ] ||
      fail "/dev/shm/$lock is not root's with mode 666 ($(stat -c '%U %a %F' "/dev/shm/$lock" 2>&1))"
  done
else
  echo "(no systemd-tmpfiles here: the lock files are left to the first program that uses them)"
fi

echo "-- the CAN firmware, put in place by root"
source tools/bench-files.sh
# As root: an administrator's file.
firmware_as_root() {  # PATH VERSION
  canmodule "$outdir/firmware.bin" "$2"
  "${sudo_cmd[@]}" install -o root -g root -m 0644 "$outdir/firmware.bin" "$1"
  rm -f "$outdir/firmware.bin"
}
firmware_as_root "$state/canmod_fw/42_application.bin" 2.0.0

echo "-- a silent upgrade as $operator (in plugdev, not root)"
if ! id "$operator" >/dev/null 2>&1; then
  "${sudo_cmd[@]}" useradd --create-home --groups plugdev "$operator"
  created_operator=1
fi
id -nG "$operator" | grep -qw plugdev || fail "$operator is not in plugdev"
if "${sudo_cmd[@]}" runuser -u "$operator" -- timeout 30 touch "$state/canmod_fw/planted.bin" 2>/dev/null; then
  fail "$operator (plugdev) could add a file to the CAN firmware folder"
fi
chmod 0777 "$outdir"
# The operator runs a copy of the fixtures: the checkout may not be readable for others.
fixtures=$outdir/fixtures
mkdir -p "$fixtures/packaging/tests" "$fixtures/tools"
cp packaging/tests/operator-run.sh packaging/tests/operator-scenario.json "$fixtures/packaging/tests/"
cp tools/bench-files.sh "$fixtures/tools/"
chmod -R a+rX "$fixtures"
"${sudo_cmd[@]}" timeout --kill-after=10 1200 runuser -u "$operator" -- bash "$fixtures/packaging/tests/operator-run.sh" "$outdir" ||
  fail "the operator's run did not complete"

status=$(cat "$outdir/status")
cat "$outdir/vardex.out"
[ "$status" = 0 ] || { cat "$outdir/vardex.err" >&2; fail "vardex ended with $status, not 0"; }
# The expected report with nodeflash's two head lines filled in, in the log file's line ends.
head1=$(sed -n 1p "$outdir/head.txt")
head2=$(sed -n 2p "$outdir/head.txt")
expected=$(<packaging/tests/operator-report.txt)
expected=${expected//\{HEAD1\}/$head1}
expected=${expected//\{HEAD2\}/$head2}
printf '%s\n' "$expected" | awk 'NR > 1 { printf "%s\r\r\n", previous } { previous = $0 } END { printf "%s\r\n", previous }' \
  >"$outdir/expected.log"
cmp "$outdir/expected.log" "$outdir/report.log" ||
  { diff <(tr -d '\r' <"$outdir/expected.log") <(tr -d '\r' <"$outdir/report.log") || true; fail "the report differs"; }
grep -q '"firmwareVersion":"3.1.0.1234"' "$outdir/versions-after.txt" ||
  { cat "$outdir/versions-after.txt" >&2; fail "the manikin is not back with 3.1.0.1234"; }

echo "-- a reconfigure over a link planted where earlier versions had a plugdev folder"
victim=$("${sudo_cmd[@]}" mktemp -d)
"${sudo_cmd[@]}" chmod 0700 "$victim"
"${sudo_cmd[@]}" rm -f "$state/canmod_fw/42_application.bin"
"${sudo_cmd[@]}" install -d -o root -g plugdev -m 2775 "$state/dev"
"${sudo_cmd[@]}" runuser -u "$operator" -- ln -s "$victim" "$state/dev/shm"
"${sudo_cmd[@]}" dpkg-reconfigure -f noninteractive vardex 2>"$outdir/reconfigure.err" ||
  { cat "$outdir/reconfigure.err" >&2; fail "reconfiguring the package failed"; }
[ "$(stat -c '%U %G %a' "$victim")" = "root root 700" ] ||
  fail "the configure step changed the folder behind a planted link: $(stat -c '%U %G %a' "$victim")"
"${sudo_cmd[@]}" rm -rf "$state/dev" "$victim"

echo "-- purging the package, with a file an administrator added"
admin_file=$state/canmod_fw/added-by-admin.bin
firmware_as_root "$admin_file" 1.0.0
"${sudo_cmd[@]}" apt-get purge -y vardex >/dev/null 2>"$outdir/purge.err" || { cat "$outdir/purge.err" >&2; fail "purging failed"; }
[ ! -e /usr/lib/vardex ] && [ ! -e /usr/lib/tmpfiles.d/vardex.conf ] || fail "purging left files of the package behind"
[ -f "$admin_file" ] || fail "purging removed a firmware file the package did not bring"
"${sudo_cmd[@]}" rm -f "$admin_file"
"${sudo_cmd[@]}" rmdir "$state/canmod_fw" "$state"
echo "package check passed"
