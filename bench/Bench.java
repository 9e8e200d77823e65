import java.io.IOException;
import java.io.PrintStream;
import java.lang.management.CompilationMXBean;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.BrokenBarrierException;
import java.util.concurrent.CyclicBarrier;

/**
 * Where the time of a Quorlen call goes: the same procedure (INPORT) through floors that do
 * part of a Quorlen native's work, through Quorlen, and through JNA; Quorlen.inport on
 * several threads; soundin and soundout against the copy that they cannot avoid.
 *
 * <p>Method: every variant gives the same results, checked before any timing; every loop is
 * warmed until the JIT compiler goes quiet; a sample is one batch of at least the batch time;
 * variants are interleaved, one batch each per round, starting at a different variant each
 * round; each figure is the median of the samples, with their minimum and maximum.
 *
 * <p>Usage: java Bench [--smoke] [--csv FILE]. --smoke runs tiny batches and few samples, to
 * check that everything builds and agrees; its figures mean nothing.
 */
public final class Bench {
    static final int[] SOUND_COUNTS = {16, 256, 4096, 65536, 1048576};
    static final int[] WIDTHS = {1, 2};

    final boolean smoke;
    final long batchNanos;
    final int samples;
    final List<String[]> csv = new ArrayList<>();
    final PrintStream out = System.out;
    int failures;

    Bench(boolean smoke) {
        this.smoke = smoke;
        this.batchNanos = smoke ? 200_000L : 10_000_000L;
        this.samples = smoke ? 3 : 21;
    }

    // ---- The loops. One per variant, so that each call site sees one target. ----

    static long empty(int n) {
        long sum = 0;
        for (int i = 0; i < n; i++) sum += BenchNatives.empty(i & 0xFFFF);
        return sum;
    }

    static long dlsym(int n) {
        long sum = 0;
        for (int i = 0; i < n; i++) sum += BenchNatives.dlsymInport(i & 0xFFFF);
        return sum;
    }

    static long ours(int n) {
        long sum = 0;
        for (int i = 0; i < n; i++) sum += BenchNatives.oursInport(i & 0xFFFF);
        return sum;
    }

    static long quorlen(int n) {
        long sum = 0;
        for (int i = 0; i < n; i++) sum += Quorlen.inport(i & 0xFFFF);
        return sum;
    }

    static long packaged(int n) {
        long sum = 0;
        for (int i = 0; i < n; i++) sum += org.quorlen.Quorlen.inport(i & 0xFFFF);
        return sum;
    }

    static long jnaDirect(int n) {
        long sum = 0;
        for (int i = 0; i < n; i++) sum += JnaPort.Direct.INPORT((short) (i & 0xFFFF)) & 0xFF;
        return sum;
    }

    static long jnaMapped(int n) {
        long sum = 0;
        for (int i = 0; i < n; i++) sum += JnaPort.MAPPED.INPORT((short) (i & 0xFFFF)) & 0xFF;
        return sum;
    }

    static long soundin(int n, int count) {
        long sum = 0;
        for (int i = 0; i < n; i++) {
            int[] recorded = Quorlen.soundin(count);
            sum += recorded[recorded.length - 1];
        }
        return sum;
    }

    static long soundout(int n, int[] samples) {
        for (int i = 0; i < n; i++) Quorlen.soundout(samples);
        return n;
    }

    static long copy(int n, int[] samples) {
        for (int i = 0; i < n; i++) BenchNatives.copy(samples);
        return n;
    }

    static long fresh(int n, int count) {
        long sum = 0;
        for (int i = 0; i < n; i++) sum += BenchNatives.fresh(count).length;
        return sum;
    }

    /** What INPORT gives for an address through every variant (the port library's rule). */
    static int inport(int address) {
        return (address ^ 0x5A) & 0xFF;
    }

    /** The checksum of a ladder loop of n calls. */
    static long ladderSum(int n, boolean empty) {
        long sum = 0;
        for (int i = 0; i < n; i++) sum += empty ? (i & 0xFFFF) : inport(i & 0xFFFF);
        return sum;
    }

    /** Sample i of a recording at the given width: the port library writes byte k as k. */
    static int recorded(int i, int width) {
        int k = i + 10;
        if (width == 1) return k & 0xFF;
        return (short) (((2 * k) & 0xFF) | (((2 * k + 1) & 0xFF) << 8));
    }

    // ---- Variants and the timing of their batches. ----

    interface Batch {
        long run(int n);
    }

    interface Expected {
        long sum(int n);
    }

    static final class Variant {
        final String name;
        final Batch batch;
        final Expected expected;
        final double units; // what one operation counts: 1 call, or a number of samples
        Runnable prepare = () -> {};
        int n = 1;
        final List<Double> perUnit = new ArrayList<>();

        Variant(String name, Batch batch, Expected expected, double units) {
            this.name = name;
            this.batch = batch;
            this.expected = expected;
            this.units = units;
        }

        /**
         * This variant against another, round by round: the median of the ratios of the two
         * batches of each round. Batches of one round run next to each other, so a machine that
         * changes speed between rounds changes both alike.
         */
        double against(Variant floor) {
            double[] r = new double[perUnit.size()];
            for (int i = 0; i < r.length; i++) r[i] = perUnit.get(i) / floor.perUnit.get(i);
            return Bench.median(r);
        }

        /** min, median, max of the samples, in ns per unit. */
        double[] stats() {
            double[] s = perUnit.stream().mapToDouble(Double::doubleValue).sorted().toArray();
            return new double[] {s[0], Bench.median(s), s[s.length - 1]};
        }
    }

    /** One batch: returns its time in ns, and counts a wrong checksum as a failure. */
    long time(Variant v) {
        v.prepare.run();
        long start = System.nanoTime();
        long sum = v.batch.run(v.n);
        long elapsed = System.nanoTime() - start;
        long want = v.expected.sum(v.n);
        if (sum != want) fail(v.name + ": a batch of " + v.n + " gave " + sum + ", not " + want);
        return elapsed;
    }

    /** Grows each variant's batch until it lasts the batch time. */
    void calibrate(List<Variant> variants) {
        for (Variant v : variants) {
            v.n = 1;
            while (time(v) < batchNanos && v.n < (1 << 30)) v.n *= 2;
            // A fifth above the batch time, so that no batch falls short of it by noise.
            v.n = Math.max(1, (int) Math.min(1L << 30, (long) v.n * (batchNanos * 6 / 5) / Math.max(1, time(v))));
        }
    }

    /** Rounds of all variants until the JIT compiler did nothing for two rounds running. */
    void quieten(List<Variant> variants) {
        CompilationMXBean jit = ManagementFactory.getCompilationMXBean();
        long last = -1;
        int quiet = 0;
        for (int round = 0; round < (smoke ? 2 : 40) && quiet < 2; round++) {
            for (Variant v : variants) time(v);
            long now = jit != null && jit.isCompilationTimeMonitoringSupported() ? jit.getTotalCompilationTime() : 0;
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
    }

    /** The timed rounds: one batch of every variant per round, the first one rotating. */
    void measure(List<Variant> variants) {
        calibrate(variants);
        quieten(variants);
        calibrate(variants);
        for (int round = 0; round < samples; round++) {
            for (int j = 0; j < variants.size(); j++) {
                Variant v = variants.get((round + j) % variants.size());
                v.perUnit.add(time(v) / (v.n * v.units));
            }
        }
    }

    void fail(String what) {
        failures++;
        System.err.println("MISMATCH: " + what);
    }

    // ---- Warming: every loop method runs often enough to be compiled as a method. ----

    void warm() {
        int[] small = Quorlen.soundin(16);
        int rounds = smoke ? 50 : 2000;
        for (int r = 0; r < rounds; r++) {
            empty(64);
            dlsym(64);
            ours(64);
            quorlen(64);
            jnaDirect(64);
            jnaMapped(16);
            soundin(2, 16);
            soundout(2, small);
            copy(2, small);
            fresh(2, 16);
        }
    }

    // ---- Checks before any timing. ----

    void checkLadder() {
        int[] addresses = {0, 1, 0x5A, 200, 255, 256, 0x1234, 65535};
        for (int a : addresses) {
            int want = inport(a);
            int[] got = {
                BenchNatives.dlsymInport(a), BenchNatives.oursInport(a), Quorlen.inport(a),
                org.quorlen.Quorlen.inport(a),
                JnaPort.Direct.INPORT((short) a) & 0xFF, JnaPort.MAPPED.INPORT((short) a) & 0xFF
            };
            for (int g : got) {
                if (g != want) fail("INPORT(" + a + ") gave " + Arrays.toString(got) + ", not " + want);
            }
            if (BenchNatives.empty(a) != a) fail("the empty native does not return its argument");
        }
    }

    void checkSound(int count, int width) {
        BenchNatives.width(width);
        int[] got = Quorlen.soundin(count);
        long bytes = 0;
        for (int i = 0; i < count; i++) {
            int want = recorded(i, width);
            if (got[i] != want) {
                fail("soundin(" + count + ") at width " + width + ": sample " + i + " is " + got[i] + ", not " + want);
                break;
            }
            bytes += width == 1 ? (want & 0xFF) : (want & 0xFF) + ((want >> 8) & 0xFF);
        }
        BenchNatives.check(true);
        Quorlen.soundout(got);
        long played = BenchNatives.played();
        BenchNatives.check(false);
        if (played != bytes) fail("soundout of " + count + " samples at width " + width + " played byte sum " + played + ", not " + bytes);
    }

    // ---- The three parts. ----

    List<Variant> ladder;
    Variant floorOurs;
    Variant quorlenInport;
    Variant packagedInport;
    Variant jnaDirectVariant;

    void runLadder() {
        Expected calls = n -> ladderSum(n, false);
        ladder = new ArrayList<>();
        ladder.add(emptyVariant = new Variant("empty JNI native (floor)", Bench::empty, n -> ladderSum(n, true), 1));
        ladder.add(dlsymVariant = new Variant("dlsym + call (floor)", Bench::dlsym, calls, 1));
        ladder.add(floorOurs = new Variant("our lookup + call (floor)", Bench::ours, calls, 1));
        ladder.add(quorlenInport = new Variant("Quorlen.inport", Bench::quorlen, calls, 1));
        ladder.add(packagedInport = new Variant("org.quorlen.Quorlen.inport", Bench::packaged, calls, 1));
        ladder.add(jnaDirectVariant = new Variant("JNA direct mapping", Bench::jnaDirect, calls, 1));
        ladder.add(new Variant("JNA interface mapping", Bench::jnaMapped, calls, 1));
        measure(ladder);
    }

    /**
     * k threads that run batches of one loop together. Between batches they wait on a
     * barrier; for a batch they are woken first and spin until all are running, so that no
     * thread's wake-up counts as time.
     */
    static final class Crew {
        final Thread[] threads;
        final CyclicBarrier armed;
        final CyclicBarrier done;
        final long[] begun;
        final long[] ended;
        final long[] sums;
        volatile int n;
        volatile boolean go;
        volatile boolean stop;

        Crew(int k, Batch loop) {
            threads = new Thread[k];
            armed = new CyclicBarrier(k + 1);
            done = new CyclicBarrier(k + 1);
            begun = new long[k];
            ended = new long[k];
            sums = new long[k];
            for (int i = 0; i < k; i++) {
                final int me = i;
                threads[i] = new Thread(() -> {
                    try {
                        while (true) {
                            armed.await();
                            if (stop) return;
                            while (!go) Thread.onSpinWait();
                            long t0 = System.nanoTime();
                            sums[me] = loop.run(n);
                            ended[me] = System.nanoTime();
                            begun[me] = t0;
                            done.await();
                        }
                    } catch (InterruptedException | BrokenBarrierException e) {
                        Thread.currentThread().interrupt();
                    }
                }, "bench-" + k + "-" + i);
                threads[i].setDaemon(true);
                threads[i].start();
            }
        }

        /** One batch of n calls on every thread; returns the wall time from first start to last end. */
        long batch(int calls) throws InterruptedException, BrokenBarrierException {
            n = calls;
            go = false;
            armed.await();
            Thread.sleep(1); // every thread is now spinning on its own core, if it has one
            go = true;
            done.await();
            long first = Long.MAX_VALUE;
            long last = Long.MIN_VALUE;
            for (int i = 0; i < begun.length; i++) {
                first = Math.min(first, begun[i]);
                last = Math.max(last, ended[i]);
            }
            return last - first;
        }

        void close() throws InterruptedException, BrokenBarrierException {
            stop = true;
            armed.await();
        }
    }

    int[] threadCounts() {
        int most = Math.min(8, Runtime.getRuntime().availableProcessors());
        List<Integer> ks = new ArrayList<>();
        for (int k = 1; k <= most; k *= 2) ks.add(k);
        if (ks.get(ks.size() - 1) != most) ks.add(most);
        return ks.stream().mapToInt(Integer::intValue).toArray();
    }

    int[] ks;
    // per k: calls/s of each sample, for Quorlen.inport and, as the machine's own limit, for
    // the empty native
    double[][] rates;
    double[][] controlRates;
    double[][] dlsymRates;
    Variant emptyVariant;
    Variant dlsymVariant;

    void runThreads() throws Exception {
        ks = threadCounts();
        Crew[] crews = new Crew[ks.length];
        Crew[] controls = new Crew[ks.length];
        Crew[] dlsyms = new Crew[ks.length];
        for (int j = 0; j < ks.length; j++) {
            crews[j] = new Crew(ks[j], Bench::quorlen);
            controls[j] = new Crew(ks[j], Bench::empty);
            dlsyms[j] = new Crew(ks[j], Bench::dlsym);
        }
        int calls = quorlenInport.n;
        int emptyCalls = emptyVariant.n;
        int dlsymCalls = dlsymVariant.n;
        rates = new double[ks.length][samples];
        controlRates = new double[ks.length][samples];
        dlsymRates = new double[ks.length][samples];
        for (int j = 0; j < ks.length; j++) {
            for (int w = 0; w < (smoke ? 1 : 5); w++) {
                crews[j].batch(calls);
                controls[j].batch(emptyCalls);
                dlsyms[j].batch(dlsymCalls);
            }
        }
        for (int round = 0; round < samples; round++) {
            for (int i = 0; i < ks.length; i++) {
                int j = (round + i) % ks.length;
                rates[j][round] = run(crews[j], calls, ladderSum(calls, false));
                controlRates[j][round] = run(controls[j], emptyCalls, ladderSum(emptyCalls, true));
                dlsymRates[j][round] = run(dlsyms[j], dlsymCalls, ladderSum(dlsymCalls, false));
            }
        }
        for (int j = 0; j < ks.length; j++) {
            crews[j].close();
            controls[j].close();
            dlsyms[j].close();
        }
    }

    /** One batch of the crew: total calls per second; a wrong checksum counts as a failure. */
    double run(Crew crew, int calls, long want) throws Exception {
        long wall = crew.batch(calls);
        for (long s : crew.sums) {
            if (s != want) fail(crew.threads.length + " threads: a batch gave " + s + ", not " + want);
        }
        return (double) crew.threads.length * calls / (wall / 1e9);
    }

    // per count: the copy floor, the new-array floor, then soundin and soundout at each width
    final List<Variant[]> sound = new ArrayList<>();

    void runSound() {
        List<Variant> all = new ArrayList<>();
        for (int count : SOUND_COUNTS) {
            if (smoke && count > 4096) continue;
            Variant[] row = new Variant[2 + 2 * WIDTHS.length];
            BenchNatives.width(1);
            final int[] floorSamples = Quorlen.soundin(count);
            row[0] = new Variant("copy floor", n -> copy(n, floorSamples), n -> n, count);
            row[1] = new Variant("new array + copy", n -> fresh(n, count), n -> (long) n * count, count);
            for (int w = 0; w < WIDTHS.length; w++) {
                final int width = WIDTHS[w];
                BenchNatives.width(width);
                final int[] played = Quorlen.soundin(count);
                final long last = recorded(count - 1, width);
                Variant in = new Variant("soundin w" + width, n -> soundin(n, count), n -> n * last, count);
                Variant outv = new Variant("soundout w" + width, n -> soundout(n, played), n -> n, count);
                in.prepare = () -> BenchNatives.width(width);
                outv.prepare = in.prepare;
                row[2 + 2 * w] = in;
                row[3 + 2 * w] = outv;
            }
            sound.add(row);
            all.addAll(Arrays.asList(row));
        }
        measure(all);
    }

    // ---- Reporting. ----

    static double median(double[] values) {
        double[] s = values.clone();
        Arrays.sort(s);
        int m = s.length / 2;
        return s.length % 2 == 1 ? s[m] : (s[m - 1] + s[m]) / 2;
    }

    static String f(double x) {
        if (x >= 100) return String.format(Locale.ROOT, "%.0f", x);
        if (x >= 10) return String.format(Locale.ROOT, "%.1f", x);
        if (x >= 1) return String.format(Locale.ROOT, "%.2f", x);
        return String.format(Locale.ROOT, "%.3f", x);
    }

    static String range(double[] s) {
        return String.format(Locale.ROOT, "%8s  [%s .. %s]", f(s[1]), f(s[0]), f(s[2]));
    }

    void row(String section, String variant, int threads, int count, int width, String unit, double[] s, double ratio) {
        csv.add(new String[] {section, variant, threads == 0 ? "" : Integer.toString(threads),
            count == 0 ? "" : Integer.toString(count), width == 0 ? "" : Integer.toString(width), unit,
            f(s[1]), f(s[0]), f(s[2]), String.format(Locale.ROOT, "%.3f", ratio)});
    }

    static String machine() {
        String cpu = "unknown processor";
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/cpuinfo"), StandardCharsets.UTF_8)) {
                if (line.startsWith("model name")) {
                    cpu = line.substring(line.indexOf(':') + 1).trim();
                    break;
                }
            }
        } catch (IOException e) {
            // keep "unknown processor"
        }
        return cpu + ", " + Runtime.getRuntime().availableProcessors() + " cores, "
            + System.getProperty("os.name") + " " + System.getProperty("os.version") + " " + System.getProperty("os.arch");
    }

    /** The compiler and the natives' flags, as the build wrote them (bench/compiler.cmake). */
    static java.util.List<String> compiler() {
        String file = System.getProperty("quorlen.bench.compiler.file");
        try {
            if (file != null) {
                return java.nio.file.Files.readAllLines(java.nio.file.Paths.get(file));
            }
        } catch (java.io.IOException e) {
            return java.util.Collections.singletonList("unknown (" + e.getMessage() + ")");
        }
        return java.util.Collections.singletonList("unknown");
    }

    void report() {
        out.println("Quorlen benchmark" + (smoke ? " (smoke run: tiny batches, the figures mean nothing)" : ""));
        out.println("machine:  " + machine());
        out.println("JDK:      " + System.getProperty("java.vm.name") + " " + System.getProperty("java.runtime.version"));
        String prefix = "compiler: ";
        for (String line : compiler()) {
            out.println(prefix + line);
            prefix = "          ";
        }
        out.println(String.format(Locale.ROOT,
            "method:   warmed until the JIT went quiet; batches of >= %s ms; %d samples per variant, interleaved; median [min .. max]",
            f(batchNanos / 1e6), samples));
        out.println("          ratios (x ...): median over the rounds of the ratio of the two batches in one round");
        out.println();


        out.println("Call ladder: INPORT                ns per call: median [min .. max]   x our lookup + call");
        for (Variant v : ladder) {
            double[] s = v.stats();
            out.println(String.format(Locale.ROOT, "  %-28s %-34s %6.2f", v.name, range(s), v.against(floorOurs)));
            row("ladder", v.name, 0, 0, 0, "ns/call", s, v.against(floorOurs));
        }
        out.println();

        out.println("Thread scaling                     M calls/s in total: median [min .. max]   x one thread");
        double[] scale = scaling("Quorlen.inport", rates);
        scaling("empty JNI native (control)", controlRates);
        scaling("dlsym + call (floor)", dlsymRates);
        out.println();

        out.println("Sound: ns per sample, median [min .. max]                               x copy floor");
        out.println("  (new array + copy: the copy floor on a new array, as soundin's NewIntArray makes)");
        for (Variant[] r : sound) {
            int count = (int) r[0].units;
            for (Variant v : r) {
                double[] s = v.stats();
                int width = v.name.endsWith("w1") ? 1 : v.name.endsWith("w2") ? 2 : 0;
                out.println(String.format(Locale.ROOT, "  %9d %-17s %-34s %6.2f", count, v.name, range(s), v.against(r[0])));
                row("sound", v.name, 0, count, width, "ns/sample", s, v.against(r[0]));
            }
        }
        out.println();

        out.println("Figures (ratios from this run):");
        double q = quorlenInport.against(floorOurs);
        figure(String.format(Locale.ROOT, "Quorlen.inport / our lookup + call = %.2f (within 1.1)", q), q <= 1.1);
        double pq = packagedInport.against(quorlenInport);
        figure(String.format(Locale.ROOT, "org.quorlen.Quorlen.inport / Quorlen.inport = %.2f (within 1.05)", pq), pq <= 1.05);
        double jd = jnaDirectVariant.against(quorlenInport);
        figure(String.format(Locale.ROOT, "JNA direct / Quorlen.inport = %.2f (at least 2)", jd), jd >= 2);
        for (int j = 1; j < ks.length; j++) {
            figure(String.format(Locale.ROOT, "Quorlen.inport on %d threads: %.2f x one thread (at least %.2f)", ks[j], scale[j], 0.75 * ks[j]),
                scale[j] >= 0.75 * ks[j]);
        }
        for (Variant[] r : sound) {
            int count = (int) r[0].units;
            if (count != 65536) continue;
            // soundin makes its array (NewIntArray) before it copies, so its floor is the copy
            // on a new array; soundout's is the copy alone.
            for (int i = 2; i < r.length; i++) {
                boolean in = i % 2 == 0;
                double ratio = r[i].against(r[in ? 1 : 0]);
                figure(String.format(Locale.ROOT, "%s at %d samples / %s = %.2f (within 1.2)", r[i].name, count,
                    in ? "new array + copy" : "copy floor", ratio), ratio <= 1.2);
            }
            for (int i = 2; i < r.length; i += 2) {
                out.println(String.format(Locale.ROOT, "  (for reference: %s at %d samples / copy floor = %.2f)",
                    r[i].name, count, r[i].against(r[0])));
            }
        }
    }

    /** Prints one thread-scaling series; returns each k's ratio to one thread. */
    double[] scaling(String name, double[][] series) {
        double[] scale = new double[ks.length];
        for (int j = 0; j < ks.length; j++) {
            double[] r = series[j].clone();
            double[] paired = new double[r.length];
            for (int i = 0; i < r.length; i++) paired[i] = series[j][i] / series[0][i];
            Arrays.sort(r);
            double[] s = {r[0] / 1e6, median(r) / 1e6, r[r.length - 1] / 1e6};
            scale[j] = median(paired);
            String label = String.format(Locale.ROOT, "%s, %d thread%s", name, ks[j], ks[j] == 1 ? "" : "s");
            out.println(String.format(Locale.ROOT, "  %-36s %-30s %6.2f", label, range(s), scale[j]));
            row("threads", name, ks[j], 0, 0, "M calls/s", s, scale[j]);
        }
        return scale;
    }

    void figure(String text, boolean holds) {
        out.println("  " + (holds ? "holds  " : "MISSES ") + text);
    }

    void writeCsv(Path file) throws IOException {
        List<String> lines = new ArrayList<>();
        lines.add("section,variant,threads,samples,width,unit,median,min,max,ratio");
        for (String[] r : csv) lines.add(String.join(",", r));
        Path parent = file.toAbsolutePath().getParent();
        if (parent != null) Files.createDirectories(parent);
        Files.write(file, lines, StandardCharsets.UTF_8);
    }

    public static void main(String[] args) throws Exception {
        boolean smoke = false;
        Path csvFile = null;
        for (int i = 0; i < args.length; i++) {
            if (args[i].equals("--smoke")) smoke = true;
            else if (args[i].equals("--csv") && i + 1 < args.length) csvFile = Paths.get(args[++i]);
            else {
                System.err.println("usage: Bench [--smoke] [--csv FILE]");
                System.exit(2);
            }
        }
        if (!BenchNatives.open()) {
            System.err.println("Bench: the benchmark's port library (libport.so) is not on the loader's path");
            System.exit(2);
        }
        Bench bench = new Bench(smoke);
        BenchNatives.width(1);
        bench.checkLadder();
        for (int count : SOUND_COUNTS) {
            for (int width : WIDTHS) bench.checkSound(count, width);
        }
        if (bench.failures > 0) {
            System.err.println("Bench: the variants disagree; nothing timed");
            System.exit(1);
        }
        bench.warm();
        bench.runLadder();
        bench.runThreads();
        bench.runSound();
        bench.report();
        if (csvFile != null) bench.writeCsv(csvFile);
        if (bench.failures > 0) {
            System.err.println("Bench: " + bench.failures + " results disagreed");
            System.exit(1);
        }
    }
}
