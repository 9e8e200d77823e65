import java.io.DataInputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;

/**
 * INPORT across quorlen serve (tools/bench-remote). Usage:
 *   RemoteBench remote ROUNDS   Quorlen bound to the remote port library: rounds of a batch of
 *                               INPORT calls, one of OUTPORT calls (sent ahead of their answers,
 *                               an INPORT after them), and a batch of plain TCP round trips of the same
 *                               sizes (a CALL of 12 bytes, an ANSWER of 15) to an echo thread in
 *                               this JVM, each round both in turn: the medians, in microseconds,
 *                               and the median of the rounds' ratios
 *   RemoteBench local ROUNDS    Quorlen on the library served, here: INPORT's median, in ns
 */
public final class RemoteBench {
    private RemoteBench() {}

    // One batch of `n` INPORT calls: ns a call.
    static double inportBatch(int n) {
        int sum = 0;
        long t = System.nanoTime();
        for (int k = 0; k < n; k++) sum += Quorlen.inport(0x378);
        long ns = System.nanoTime() - t;
        if (sum == 42) System.out.print("");
        return ns / (double) n;
    }

    // One batch of `n` OUTPORT calls, then an INPORT that waits for them to be made: ns a call.
    static double outportBatch(int n) {
        long t = System.nanoTime();
        for (int k = 0; k < n; k++) Quorlen.outport(0x378, (short) (k & 0xff));
        int last = Quorlen.inport(0x378);
        long ns = System.nanoTime() - t;
        if (last != ((n - 1) & 0xff)) throw new IllegalStateException("OUTPORT's order: " + last);
        return ns / (double) n;
    }

    // One batch of `n` round trips on `s`: ns a trip.
    static double tcpBatch(Socket s, int n) throws IOException {
        OutputStream out = s.getOutputStream();
        DataInputStream in = new DataInputStream(s.getInputStream());
        byte[] call = new byte[12];
        byte[] answer = new byte[15];
        long t = System.nanoTime();
        for (int k = 0; k < n; k++) {
            out.write(call);
            in.readFully(answer);
        }
        return (System.nanoTime() - t) / (double) n;
    }

    public static void main(String[] args) throws Exception {
        String mode = args[0];
        int rounds = Integer.parseInt(args[1]);
        int batch = mode.equals("local") ? 200000 : 2000;
        for (int k = 0; k < 3; k++) inportBatch(batch);  // warm
        if (mode.equals("local")) {
            double[] local = new double[rounds];
            for (int r = 0; r < rounds; r++) local[r] = inportBatch(batch);
            System.out.printf("local %.1f ns%n", SerialBench.median(local));
            return;
        }
        // The plain echo: 12 bytes in, 15 out, as a CALL and an ANSWER of INPORT.
        ServerSocket server = new ServerSocket(0, 1, InetAddress.getLoopbackAddress());
        Thread echo = new Thread(() -> {
            try (Socket c = server.accept()) {
                c.setTcpNoDelay(true);
                DataInputStream in = new DataInputStream(c.getInputStream());
                OutputStream out = c.getOutputStream();
                byte[] call = new byte[12];
                byte[] answer = new byte[15];
                for (;;) {
                    in.readFully(call);
                    out.write(answer);
                }
            } catch (IOException e) {
                // the benchmark ended (the client's end reads as EOF)
            }
        });
        echo.setDaemon(true);
        echo.start();
        try (Socket s = new Socket(InetAddress.getLoopbackAddress(), server.getLocalPort())) {
            s.setTcpNoDelay(true);
            tcpBatch(s, batch);
            double[] remote = new double[rounds];
            double[] out = new double[rounds];
            double[] tcp = new double[rounds];
            double[] ratio = new double[rounds];
            double[] outratio = new double[rounds];
            for (int r = 0; r < rounds; r++) {
                remote[r] = inportBatch(batch);
                out[r] = outportBatch(batch);
                tcp[r] = tcpBatch(s, batch);
                ratio[r] = remote[r] / tcp[r];
                outratio[r] = out[r] / tcp[r];
            }
            System.out.printf("remote %.2f us%n", SerialBench.median(remote) / 1000);
            System.out.printf("outport %.2f us%n", SerialBench.median(out) / 1000);
            System.out.printf("tcp %.2f us%n", SerialBench.median(tcp) / 1000);
            System.out.printf("remotex %.2f x tcp%n", SerialBench.median(ratio));
            System.out.printf("outportx %.3f x tcp%n", SerialBench.median(outratio));
        }
    }
}
