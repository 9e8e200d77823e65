# The benchmark's figures as one PNG: ns per call on the ladder, total calls against threads,
# ns per sample against the sample count. Usage: gnuplot -e "csv='results.csv'; png='results.png'" bench/plot.gp
set terminal pngcairo size 1800,600 font "DejaVu Sans,10"
set output png
set datafile separator ","
rows(section, variant) = sprintf("< awk -F, '$1==\"%s\" && $2==\"%s\"' '%s'", section, variant, csv)

set multiplot layout 1,3 title "Quorlen benchmark (medians; bars and whiskers: min..max)"

set lmargin 16
set title "INPORT call ladder"
set ylabel "ns per call (log scale)"
set logscale y
set style fill solid 0.6 border -1
set boxwidth 0.6
set xtics rotate by 25 right noenhanced
set yrange [10:*]
set offsets 0, 0, graph 0.12, 0  # room above the tallest bar for its label
set grid ytics
unset key
plot sprintf("< awk -F, '$1==\"ladder\"' '%s'", csv) \
       using 0:7:xticlabels(2) with boxes lc rgb "#4477aa", \
     '' using 0:7:8:9 with yerrorbars lc rgb "black" pt 0, \
     '' using 0:7:(sprintf("%s", strcol(7))) with labels offset 0,1 noenhanced

unset lmargin
set offsets 0, 0, 0, 0
set title "Thread scaling: total calls against one thread's"
set ylabel "x one thread's calls per second (median)"
set xlabel "threads"
unset logscale
set xtics norotate 1
set yrange [0:*]
set xrange [0.5:*]
set grid xtics ytics
set key top left noenhanced
plot x with lines dt 3 lc rgb "gray50" title "k (ideal)", \
     0.75 * x with lines dt 2 lc rgb "gray30" title "0.75 k", \
     rows("threads", "Quorlen.inport") using 3:10 with linespoints lw 2 lc rgb "#cc3311" title "Quorlen.inport", \
     rows("threads", "empty JNI native (control)") using 3:10 with linespoints lw 2 lc rgb "#4477aa" title "empty JNI native (control)", \
     rows("threads", "dlsym + call (floor)") using 3:10 with linespoints lw 2 lc rgb "#999933" title "dlsym + call"

set title "Sound: ns per sample against the sample count"
set xrange [*:*]
set ylabel "ns per sample"
set xlabel "samples per call"
set logscale xy
set xtics auto
set format x "%.0s%c"
set yrange [*:*]
set grid xtics ytics
set key top right noenhanced
plot rows("sound", "copy floor") using 4:7 with linespoints lw 2 dt 2 lc rgb "black" title "copy floor (Get/Release)", \
     rows("sound", "new array + copy") using 4:7 with linespoints lw 1 dt 3 lc rgb "gray40" title "new array + copy", \
     rows("sound", "soundin w1") using 4:7 with linespoints lw 2 lc rgb "#cc3311" title "soundin, width 1", \
     rows("sound", "soundin w2") using 4:7 with linespoints lw 2 lc rgb "#ee7733" title "soundin, width 2", \
     rows("sound", "soundout w1") using 4:7 with linespoints lw 2 lc rgb "#0077bb" title "soundout, width 1", \
     rows("sound", "soundout w2") using 4:7 with linespoints lw 2 lc rgb "#33bbee" title "soundout, width 2"
unset multiplot
