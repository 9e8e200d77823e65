/**
 * Per-call cost from Java on the Linux hardware port library: RTS then CTS through the
 * null-modem fixture's loopback plug, and one byte sent and read back through a pty that
 * socat loops back. Median and 99th percentile per round trip, in microseconds.
 * Usage: java HardwareBench [--smoke]; COM1 must be the looped-back pty.
 */
public final class HardwareBench {
    public static void main(String[] args) {
        boolean smoke = args.length > 0 && args[0].equals("--smoke");
        if (!Quorlen.opencom("COM1:115200,N,8,1")) {
            System.err.println("HardwareBench: COM1 did not open");
            System.exit(1);
        }
        Quorlen.timeout(1000);
        int rounds = smoke ? 100 : 20000;
        long[] rts = new long[rounds];
        for (int k = 0; k < rounds; ++k) {
            boolean on = (k & 1) == 0;
            long start = System.nanoTime();
            Quorlen.RTS(on);
            boolean cts = Quorlen.CTS();
            rts[k] = System.nanoTime() - start;
            if (cts != on) {
                System.err.println("HardwareBench: CTS does not follow RTS");
                System.exit(1);
            }
        }
        int bytes = smoke ? 50 : 5000;
        long[] trip = new long[bytes];
        for (int k = 0; k < bytes; ++k) {
            short value = (short) (k & 0xFF);
            long start = System.nanoTime();
            Quorlen.sendbyte(value);
            short back = Quorlen.readbyte();
            trip[k] = System.nanoTime() - start;
            if (back != value) {
                System.err.println("HardwareBench: sent " + value + ", read " + back);
                System.exit(1);
            }
        }
        Quorlen.closecom();
        report("RTS+CTS (Java)", rts);
        report("byte via pty (Java)", trip);
    }

    private static void report(String name, long[] ns) {
        java.util.Arrays.sort(ns);
        double median = ns[ns.length / 2] / 1000.0;
        double p99 = ns[Math.min(ns.length - 1, (int) (ns.length * 0.99))] / 1000.0;
        System.out.printf("%-22s median %8.1f us   p99 %8.1f us%n", name, median, p99);
    }
}
