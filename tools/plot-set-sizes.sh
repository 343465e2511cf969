#!/usr/bin/env bash
# Draws docs/performance/set-sizes.png from docs/performance/set-sizes.dat: the whole silent
# run against the number of manikins, one after another and as a parallel pass, each
# beside its floor. Made by hand after a measurement (needs gnuplot: apt-get install
# gnuplot-nox); CI does not draw it.
#
#   bash tools/plot-set-sizes.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v gnuplot >/dev/null || { echo "plot-set-sizes: gnuplot is needed (apt-get install gnuplot-nox)" >&2; exit 1; }
data=docs/performance/set-sizes.dat
[ -f "$data" ] || { echo "plot-set-sizes: $data is missing" >&2; exit 1; }
gnuplot <<GNUPLOT
set terminal pngcairo size 900,560 font "DejaVu Sans,11"
set output "docs/performance/set-sizes.png"
set title "vardex --silent on the bench: the whole run against the set's size"
set xlabel "manikins in the set (1, 3: the demo's; 8: four legacy, four current generation; 42: legacy)"
set ylabel "whole run (s)"
set logscale xy
set xrange [0.8:55]
set yrange [2:300]
set xtics ("1" 1, "3" 3, "8" 8, "42" 42)
set grid
set key top left
plot "$data" using 1:2 with linespoints lw 2 pt 7 lc rgb "#b03030" title "one after another (measured)", \
     "$data" using 1:4 with lines dt 2 lc rgb "#b03030" title "one after another (floor)", \
     "$data" using 1:3 with linespoints lw 2 pt 5 lc rgb "#2060b0" title "--parallel (measured)", \
     "$data" using 1:5 with lines dt 2 lc rgb "#2060b0" title "--parallel (floor: the pipeline)"
GNUPLOT
echo "plot-set-sizes: wrote docs/performance/set-sizes.png"
