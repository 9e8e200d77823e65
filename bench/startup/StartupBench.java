import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;
import javax.tools.ToolProvider;

/**
 * How soon a program's first call returns with only quorlen.jar on the class path (the
 * natives extracted to the cache, or found there from an earlier run) against the same
 * program given the natives on java.library.path, both on the virtual port library:
 *   java bench/startup/StartupBench.java DIST [ROUNDS]     (DIST: the dist/ folder)
 * Each round starts one JVM of each kind, next to each other, the first of the two
 * alternating; a time is from the start of the process to the first call's answer on its
 * output, and from the program's main to that answer (the loading alone). The ratio is the
 * median of the rounds' ratios; the first jar-only run, which extracts, is shown apart.
 */
public final class StartupBench {
    private static final String CHILD = "public class FirstCall {\n"
            + "    public static void main(String[] args) {\n"
            + "        final long start = System.nanoTime();\n"
            + "        final long answer = Quorlen.timeread();\n"
            + "        System.out.println(\"called \" + (System.nanoTime() - start) + \" \" + (answer >= 0));\n"
            + "    }\n"
            + "}\n";

    public static void main(String[] args) throws Exception {
        final Path dist = Paths.get(args[0]).toAbsolutePath();
        final int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 21;
        final Path jar = dist.resolve("quorlen.jar");
        final String folder = System.getProperty("os.arch").equals("amd64") ? "linux-x86-64" : "linux-" + System.getProperty("os.arch");
        final Path work = Files.createTempDirectory("quorlen-startup-",
                PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        try {
            final Path classes = Files.createDirectories(work.resolve("classes"));
            final Path source = Files.write(work.resolve("FirstCall.java"), CHILD.getBytes(StandardCharsets.UTF_8));
            if (ToolProvider.getSystemJavaCompiler().run(null, null, null, "-d", classes.toString(), "-cp",
                    jar.toString(), source.toString()) != 0) {
                throw new IllegalStateException("FirstCall.java did not compile");
            }
            final Path tmp = Files.createDirectories(work.resolve("tmp"));
            final String java = Paths.get(System.getProperty("java.home"), "bin", "java").toString();
            final String classpath = jar + ":" + classes;
            final List<String> jarOnly = Arrays.asList(java, "-Djava.io.tmpdir=" + tmp, "-Dquorlen.port=virtual",
                    "-cp", classpath, "FirstCall");
            final List<String> libraryPath = Arrays.asList(java, "-Djava.io.tmpdir=" + tmp, "-Dquorlen.port=virtual",
                    "-Djava.library.path=" + dist.resolve(folder), "-cp", classpath, "FirstCall");
            final long[] cold = run(jarOnly);
            final double[] jarTotal = new double[rounds];
            final double[] pathTotal = new double[rounds];
            final double[] jarLoad = new double[rounds];
            final double[] pathLoad = new double[rounds];
            final double[] totalRatio = new double[rounds];
            final double[] loadRatio = new double[rounds];
            for (int r = 0; r < rounds; r++) {
                long[] a;
                long[] b;
                if (r % 2 == 0) {
                    a = run(jarOnly);
                    b = run(libraryPath);
                } else {
                    b = run(libraryPath);
                    a = run(jarOnly);
                }
                jarTotal[r] = a[0] / 1e6;
                pathTotal[r] = b[0] / 1e6;
                jarLoad[r] = a[1] / 1e6;
                pathLoad[r] = b[1] / 1e6;
                totalRatio[r] = (double) a[0] / b[0];
                loadRatio[r] = (double) a[1] / b[1];
            }
            System.out.printf("First call, %d rounds (ms, median [min, max])%n", rounds);
            System.out.printf("  %-40s %s%n", "", "process start to answer   main to answer");
            row("java.library.path", pathTotal, pathLoad);
            row("quorlen.jar alone, cache warm", jarTotal, jarLoad);
            System.out.printf("  %-40s %8.1f                  %8.1f%n", "quorlen.jar alone, first run (extracts)",
                    cold[0] / 1e6, cold[1] / 1e6);
            final double ratio = median(totalRatio);
            System.out.printf("  %-40s %8.2fx                 %8.2fx%n", "jar alone / java.library.path", ratio,
                    median(loadRatio));
            System.out.printf("Goal: the jar alone's first call within 1.2x java.library.path's: %s%n",
                    ratio <= 1.2 ? "holds" : "MISSES");
        } finally {
            try (Stream<Path> all = Files.walk(work)) {
                all.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
    }

    /** One JVM: {process start to the answer, main to the answer}, in nanoseconds. */
    private static long[] run(List<String> command) throws IOException, InterruptedException {
        final long start = System.nanoTime();
        final Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
        final List<String> output = new ArrayList<>();
        long total = -1;
        long load = -1;
        try (BufferedReader out = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line; (line = out.readLine()) != null; ) {
                if (line.startsWith("called ") && line.endsWith(" true")) {
                    total = System.nanoTime() - start;
                    load = Long.parseLong(line.split(" ")[1]);
                } else {
                    output.add(line);
                }
            }
        }
        if (p.waitFor() != 0 || total < 0) {
            throw new IllegalStateException(command + " failed: " + output);
        }
        return new long[] {total, load};
    }

    private static void row(String name, double[] total, double[] load) {
        System.out.printf("  %-40s %8.1f [%.1f, %.1f]     %8.1f [%.1f, %.1f]%n", name, median(total), min(total),
                max(total), median(load), min(load), max(load));
    }

    private static double median(double[] v) {
        final double[] s = v.clone();
        Arrays.sort(s);
        return s.length % 2 == 1 ? s[s.length / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
    }

    private static double min(double[] v) {
        return Arrays.stream(v).min().orElse(0);
    }

    private static double max(double[] v) {
        return Arrays.stream(v).max().orElse(0);
    }
}
