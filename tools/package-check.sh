#!/usr/bin/env bash
# Installs the Debian package that tools/package.sh built (in $BUILD_DIR, default
# build-release) with apt, checks the installed layout, and
# has a non-root operator in plugdev update a bench manikin (CAN module and main board)
# with the installed programs; the exit code and the whole report are checked. The
# package and the operator account are removed at the end. Needs root (or sudo).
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

outdir=$(mktemp -d)
created_operator=0
cleanup() {
  "${sudo_cmd[@]}" apt-get purge -y vardex >/dev/null 2>&1 || true
  if [ "$created_operator" = 1 ]; then "${sudo_cmd[@]}" userdel --remove "$operator" 2>/dev/null || true; fi
  rm -rf "$outdir"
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
for folder in canmod_fw dev/shm; do
  [ "$(stat -c '%G %a' "/var/lib/vardex/$folder")" = "plugdev 2775" ] || fail "/var/lib/vardex/$folder is not writable for plugdev"
done
[ "$(readlink /usr/lib/vardex/nodeflash/cmd-busmate/canmod_fw)" = /var/lib/vardex/canmod_fw ] ||
  fail "the CAN firmware folder does not lead to /var/lib/vardex"

echo "-- a silent upgrade as $operator (in plugdev, not root)"
if ! id "$operator" >/dev/null 2>&1; then
  "${sudo_cmd[@]}" useradd --create-home --groups plugdev "$operator"
  created_operator=1
fi
id -nG "$operator" | grep -qw plugdev || fail "$operator is not in plugdev"
chmod 0777 "$outdir"
# The operator runs a copy of the fixtures: the checkout may not be readable for others.
fixtures=$outdir/fixtures
mkdir -p "$fixtures/packaging/tests" "$fixtures/tools"
cp packaging/tests/operator-run.sh packaging/tests/operator-scenario.json "$fixtures/packaging/tests/"
cp tools/bench-files.sh "$fixtures/tools/"
chmod -R a+rX "$fixtures"
"${sudo_cmd[@]}" runuser -u "$operator" -- bash "$fixtures/packaging/tests/operator-run.sh" "$outdir" ||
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

echo "-- purging the package"
"${sudo_cmd[@]}" apt-get purge -y vardex >/dev/null
[ ! -e /var/lib/vardex ] && [ ! -e /usr/lib/vardex ] || fail "purging left files behind"
echo "package check passed"
