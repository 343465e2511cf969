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
set title "vardex --silent on the bench: the whole run by the set's size (floors dashed)"
set ylabel "whole run (s, logarithmic)"
set logscale y
set yrange [1:400]
set grid ytics
set key top left
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set bmargin 4
set xrange [-0.6:3.6]
set xtics ("1 manikin\\n(current generation)" 0, "3 manikins\\n(the demo's)" 1, \\
           "8 manikins\\n(4 legacy, 4 current)" 2, "42 manikins\\n(legacy)" 3)
plot "$data" using 2 lc rgb "#b03030" title "one after another", \\
     "$data" using 3 lc rgb "#2060b0" title "--parallel", \\
     "$data" using (\$0 - 0.15):2:(sprintf("%.1f s", \$2)) with labels offset 0,0.8 notitle, \\
     "$data" using (\$0 + 0.15):3:(sprintf("%.1f s", \$3)) with labels offset 0,0.8 notitle, \\
     "$data" using (\$0 - 0.29):4:(0.28):(0) with vectors nohead dt 2 lw 2 lc rgb "black" notitle, \\
     "$data" using (\$0 + 0.01):5:(0.28):(0) with vectors nohead dt 2 lw 2 lc rgb "black" title "floor"
GNUPLOT
echo "plot-set-sizes: wrote docs/performance/set-sizes.png"
