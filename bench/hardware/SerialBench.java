import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.Socket;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.Arrays;

/**
 * Throughput and per-call cost on a serial line that a peer loops back (socat), one way of
 * access per JVM, so tools/bench-hardware can set each beside the others in one run:
 * <pre>
 *   SerialBench quorlen PATH     64 KiB out and back through sendbyte/readbyte, in 1 KiB
 *                                rounds; then 5000 one-byte round trips (sendbyte, readbyte)
 *   SerialBench filechannel PATH the same 64 KiB through a FileChannel on the device, a
 *                                1 KiB write and its reads a round
 *   SerialBench jssc PATH        the same through jSSC's writeBytes/readBytes (Debian's
 *                                libjssc-java), when it is on the class path
 *   SerialBench socket HOST PORT the same 64 KiB and round trips through a plain TCP socket
 *                                (TCP_NODELAY) to an echo server, each round one write
 *   SerialBench sidebyside HOST PORT  one-byte round trips through COM1 (socket:// to the echo
 *                                server, QUORLEN_COM1) and through a plain socket to the same
 *                                server, in one JVM, batches of each in turn: the median of each,
 *                                and the median of the batches' ratios
 *   SerialBench oneway SINK SOURCE  one way at a time, in one JVM, batches of each in turn:
 *                                65,536 sendbyte calls to SINK (a pty whose peer discards) and
 *                                65,536 readbyte calls from SOURCE (a pty whose peer never stops
 *                                sending) beside an empty native (ns a call), and each 64 KiB
 *                                beside a FileChannel's bulk write or reads on the same pty: the
 *                                medians of the batches' figures and ratios
 *   SerialBench ports            inport(0x378) a million times, ns a call (QUORLEN_IOPORTS)
 *   SerialBench lone quorlen|jssc [PATH]  a lone byte's arrival: one byte sent on an idle
 *                                line while another thread waits in a read for its echo, the
 *                                median from the send to the echo's arrival, 2 ms apart
 * </pre>
 * Each prints one line per figure: "NAME VALUE UNIT".
 */
public final class SerialBench {
    static final int ROUND = 1024;
    static final int ROUNDS = 64;

    public static void main(String[] args) throws Exception {
        boolean smoke = Arrays.asList(args).contains("--smoke");
        int rounds = smoke ? 2 : ROUNDS;
        switch (args[0]) {
            case "quorlen": quorlen(rounds, smoke ? 50 : 5000); break;
            case "filechannel": filechannel(args[1], rounds); break;
            case "jssc": jssc(args[1], rounds); break;
            case "socket": socket(args[1], Integer.parseInt(args[2]), rounds, smoke ? 50 : 5000); break;
            case "sidebyside": sidebyside(args[1], Integer.parseInt(args[2]), smoke ? 3 : 11, smoke ? 50 : 2000); break;
            case "oneway": oneway(args[1], args[2], smoke ? 3 : 21, smoke ? 256 : 65536); break;
            case "ports": ports(smoke ? 1000 : 1000000); break;
            case "lone": lone(args[1], args.length > 2 ? args[2] : null, smoke ? 20 : 1000); break;
            default: throw new IllegalArgumentException(args[0]);
        }
    }

    static byte expected(int round, int k) {
        return (byte) (k * 7 + round);
    }

    static void bulk(String name, long ns, int rounds) {
        double mib = rounds * (double) ROUND / (1 << 20);
        System.out.printf("%s %.2f MiB/s%n", name, mib / (ns / 1e9));
    }

    static void quorlen(int rounds, int trips) {
        if (!Quorlen.opencom("COM1:115200,N,8,1")) throw new IllegalStateException("COM1 did not open");
        Quorlen.timeout(2000);
        long start = System.nanoTime();
        for (int r = 0; r < rounds; r++) {
            for (int k = 0; k < ROUND; k++) Quorlen.sendbyte((short) (expected(r, k) & 0xff));
            for (int k = 0; k < ROUND; k++) {
                short b = Quorlen.readbyte();
                if (b != (expected(r, k) & 0xff)) throw new IllegalStateException("read " + b + " at " + k);
            }
        }
        bulk("bulk", System.nanoTime() - start, rounds);
        long[] trip = new long[trips];
        for (int k = 0; k < trips; k++) {
            short value = (short) (k & 0xff);
            long t = System.nanoTime();
            Quorlen.sendbyte(value);
            short back = Quorlen.readbyte();
            trip[k] = System.nanoTime() - t;
            if (back != value) throw new IllegalStateException("round trip read " + back);
        }
        Quorlen.closecom();
        Arrays.sort(trip);
        System.out.printf("roundtrip %.1f us%n", trip[trips / 2] / 1000.0);
    }

    static void socket(String host, int port, int rounds, int trips) throws IOException {
        try (Socket s = new Socket(host, port)) {
            s.setTcpNoDelay(true);
            OutputStream out = s.getOutputStream();
            InputStream in = s.getInputStream();
            byte[] sent = new byte[ROUND];
            byte[] got = new byte[ROUND];
            long start = System.nanoTime();
            for (int r = 0; r < rounds; r++) {
                for (int k = 0; k < ROUND; k++) sent[k] = expected(r, k);
                out.write(sent);
                for (int n = 0; n < ROUND; ) n += in.read(got, n, ROUND - n);
                if (!Arrays.equals(sent, got)) throw new IllegalStateException("read back other bytes");
            }
            bulk("bulk", System.nanoTime() - start, rounds);
            long[] trip = new long[trips];
            for (int k = 0; k < trips; k++) {
                long t = System.nanoTime();
                out.write(k & 0xff);
                int back = in.read();
                trip[k] = System.nanoTime() - t;
                if (back != (k & 0xff)) throw new IllegalStateException("round trip read " + back);
            }
            Arrays.sort(trip);
            System.out.printf("roundtrip %.1f us%n", trip[trips / 2] / 1000.0);
        }
    }

    // One batch of one-byte round trips through COM1: the median, in microseconds.
    static double quorlenTrips(int trips) {
        long[] trip = new long[trips];
        for (int k = 0; k < trips; k++) {
            short value = (short) (k & 0xff);
            long t = System.nanoTime();
            Quorlen.sendbyte(value);
            short back = Quorlen.readbyte();
            trip[k] = System.nanoTime() - t;
            if (back != value) throw new IllegalStateException("round trip read " + back);
        }
        Arrays.sort(trip);
        return trip[trips / 2] / 1000.0;
    }

    static double socketTrips(OutputStream out, InputStream in, int trips) throws IOException {
        long[] trip = new long[trips];
        for (int k = 0; k < trips; k++) {
            long t = System.nanoTime();
            out.write(k & 0xff);
            int back = in.read();
            trip[k] = System.nanoTime() - t;
            if (back != (k & 0xff)) throw new IllegalStateException("round trip read " + back);
        }
        Arrays.sort(trip);
        return trip[trips / 2] / 1000.0;
    }

    static void sidebyside(String host, int port, int batches, int trips) throws IOException {
        if (!Quorlen.opencom("COM1:115200,N,8,1")) throw new IllegalStateException("COM1 did not open");
        Quorlen.timeout(2000);
        try (Socket s = new Socket(host, port)) {
            s.setTcpNoDelay(true);
            OutputStream out = s.getOutputStream();
            InputStream in = s.getInputStream();
            quorlenTrips(trips);  // warmed alike
            socketTrips(out, in, trips);
            double[] q = new double[batches], p = new double[batches], ratio = new double[batches];
            for (int b = 0; b < batches; b++) {
                if (b % 2 == 0) {
                    q[b] = quorlenTrips(trips);
                    p[b] = socketTrips(out, in, trips);
                } else {
                    p[b] = socketTrips(out, in, trips);
                    q[b] = quorlenTrips(trips);
                }
                ratio[b] = q[b] / p[b];
            }
            Arrays.sort(q);
            Arrays.sort(p);
            Arrays.sort(ratio);
            System.out.printf("roundtrip %.1f us%nplain %.1f us%nratio %.2f x%n", q[batches / 2], p[batches / 2],
                    ratio[batches / 2]);
        } finally {
            Quorlen.closecom();
        }
    }

    static void filechannel(String path, int rounds) throws IOException {
        try (FileChannel line = FileChannel.open(Paths.get(path), StandardOpenOption.READ,
                StandardOpenOption.WRITE)) {
            ByteBuffer out = ByteBuffer.allocate(ROUND);
            ByteBuffer in = ByteBuffer.allocate(ROUND);
            long start = System.nanoTime();
            for (int r = 0; r < rounds; r++) {
                out.clear();
                for (int k = 0; k < ROUND; k++) out.put(expected(r, k));
                out.flip();
                while (out.hasRemaining()) line.write(out);
                in.clear();
                while (in.hasRemaining()) line.read(in);
                for (int k = 0; k < ROUND; k++) {
                    if (in.get(k) != expected(r, k)) throw new IllegalStateException("read at " + k);
                }
            }
            bulk("bulk", System.nanoTime() - start, rounds);
        }
    }

    // Through reflection, so this file builds where jSSC is not installed.
    static void jssc(String path, int rounds) throws Exception {
        Class<?> type = Class.forName("jssc.SerialPort");
        Object line = type.getConstructor(String.class).newInstance(path);
        type.getMethod("openPort").invoke(line);
        type.getMethod("setParams", int.class, int.class, int.class, int.class).invoke(line, 115200, 8, 1, 0);
        java.lang.reflect.Method write = type.getMethod("writeBytes", byte[].class);
        // jSSC's plain read, which waits for the count: its read with a time-out polls, several
        // times slower, and would slow the peer it is compared with.
        java.lang.reflect.Method read = type.getMethod("readBytes", int.class);
        byte[] out = new byte[ROUND];
        long start = System.nanoTime();
        for (int r = 0; r < rounds; r++) {
            for (int k = 0; k < ROUND; k++) out[k] = expected(r, k);
            write.invoke(line, (Object) out);
            byte[] in = (byte[]) read.invoke(line, ROUND);
            for (int k = 0; k < ROUND; k++) {
                if (in[k] != expected(r, k)) throw new IllegalStateException("read at " + k);
            }
        }
        bulk("bulk", System.nanoTime() - start, rounds);
        type.getMethod("closePort").invoke(line);
    }

    interface ByteLine {
        void send(int value) throws Exception;
        int receive() throws Exception;
    }

    static void lone(String how, String path, int trips) throws Exception {
        ByteLine line;
        if (how.equals("quorlen")) {
            if (!Quorlen.opencom("COM1:115200,N,8,1")) throw new IllegalStateException("COM1 did not open");
            Quorlen.timeout(2000);
            line = new ByteLine() {
                public void send(int value) { Quorlen.sendbyte((short) value); }
                public int receive() { return Quorlen.readbyte(); }
            };
        } else {
            Class<?> type = Class.forName("jssc.SerialPort");
            Object port = type.getConstructor(String.class).newInstance(path);
            type.getMethod("openPort").invoke(port);
            type.getMethod("setParams", int.class, int.class, int.class, int.class).invoke(port, 115200, 8, 1, 0);
            java.lang.reflect.Method write = type.getMethod("writeBytes", byte[].class);
            java.lang.reflect.Method read = type.getMethod("readBytes", int.class);
            line = new ByteLine() {
                public void send(int value) throws Exception { write.invoke(port, (Object) new byte[] {(byte) value}); }
                public int receive() throws Exception { return ((byte[]) read.invoke(port, 1))[0] & 0xff; }
            };
        }
        java.util.concurrent.atomic.AtomicLongArray arrived = new java.util.concurrent.atomic.AtomicLongArray(trips);
        Thread reader = new Thread(() -> {
            try {
                for (int k = 0; k < trips; k++) {
                    int b = line.receive();
                    arrived.set(k, System.nanoTime());
                    if (b != (k & 0xff)) throw new IllegalStateException("read " + b + " at " + k);
                }
            } catch (Exception e) {
                throw new IllegalStateException(e);
            }
        });
        reader.start();
        long[] took = new long[trips];
        for (int k = 0; k < trips; k++) {
            Thread.sleep(2);  // idle: the reader waits in its read
            long sent = System.nanoTime();
            line.send(k & 0xff);
            while (arrived.get(k) == 0 && reader.isAlive()) Thread.yield();
            took[k] = arrived.get(k) - sent;
        }
        reader.join();
        Arrays.sort(took);
        System.out.printf("lone %.1f us%n", took[trips / 2] / 1000.0);
    }

    static double median(double[] values) {
        double[] sorted = values.clone();
        Arrays.sort(sorted);
        return sorted[sorted.length / 2];
    }

    // One batch of `n` empty natives: ns a call.
    static double emptyBatch(int n) {
        int sum = 0;
        long t = System.nanoTime();
        for (int k = 0; k < n; k++) sum += BenchNatives.empty(k);
        long ns = System.nanoTime() - t;
        if (sum == 42) System.out.print("");
        return ns / (double) n;
    }

    // `n` bytes through sendbyte, the last of them handed to the system (CTS runs the
    // gathered bytes out first): ns.
    static long sendBatch(String sink, int n) {
        if (!Quorlen.opencom(sink + ":115200,N,8,1")) throw new IllegalStateException(sink + " did not open");
        long t = System.nanoTime();
        for (int k = 0; k < n; k++) Quorlen.sendbyte((short) (k & 0xff));
        Quorlen.CTS();
        long ns = System.nanoTime() - t;
        Quorlen.closecom();
        return ns;
    }

    static long readBatch(String source, int n) {
        if (!Quorlen.opencom(source + ":115200,N,8,1")) throw new IllegalStateException(source + " did not open");
        Quorlen.timeout(2000);
        long t = System.nanoTime();
        for (int k = 0; k < n; k++) {
            if (Quorlen.readbyte() < 0) throw new IllegalStateException("readbyte gave nothing");
        }
        long ns = System.nanoTime() - t;
        Quorlen.closecom();
        return ns;
    }

    static long channelWrite(FileChannel line, ByteBuffer block) throws IOException {
        block.clear();
        long t = System.nanoTime();
        while (block.hasRemaining()) line.write(block);
        return System.nanoTime() - t;
    }

    static long channelRead(FileChannel line, ByteBuffer block) throws IOException {
        block.clear();
        long t = System.nanoTime();
        while (block.hasRemaining()) line.read(block);
        return System.nanoTime() - t;
    }

    static void oneway(String sink, String source, int batches, int n) throws IOException {
        double[] empty = new double[batches], send = new double[batches], read = new double[batches];
        double[] sendx = new double[batches], readx = new double[batches];
        double[] outx = new double[batches], inx = new double[batches];
        ByteBuffer block = ByteBuffer.allocateDirect(n);
        try (FileChannel out = FileChannel.open(Paths.get(sink), StandardOpenOption.WRITE);
             FileChannel in = FileChannel.open(Paths.get(source), StandardOpenOption.READ)) {
            for (int b = -2; b < batches; b++) {  // two batches to warm up
                double e = emptyBatch(n);
                long s = sendBatch(sink, n);
                long w = channelWrite(out, block);
                long r = readBatch(source, n);
                long c = channelRead(in, block);
                if (b < 0) continue;
                empty[b] = e;
                send[b] = s / (double) n;
                read[b] = r / (double) n;
                sendx[b] = send[b] / e;
                readx[b] = read[b] / e;
                outx[b] = s / (double) w;
                inx[b] = r / (double) c;
            }
        }
        System.out.printf("empty %.2f ns%n", median(empty));
        System.out.printf("sendbyte %.2f ns%n", median(send));
        System.out.printf("readbyte %.2f ns%n", median(read));
        System.out.printf("sendx %.2f x empty%n", median(sendx));
        System.out.printf("readx %.2f x empty%n", median(readx));
        System.out.printf("outx %.2f x FileChannel%n", median(outx));
        System.out.printf("inx %.2f x FileChannel%n", median(inx));
    }

    static void ports(int calls) {
        int sum = 0;
        for (int k = 0; k < calls / 10; k++) sum += Quorlen.inport(0x378);  // warm up
        long start = System.nanoTime();
        for (int k = 0; k < calls; k++) sum += Quorlen.inport(0x378);
        long ns = System.nanoTime() - start;
        System.out.printf("inport %.1f ns (%d)%n", ns / (double) calls, sum & 1);
    }
}
