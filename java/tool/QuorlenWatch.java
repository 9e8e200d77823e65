import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * {@code quorlen watch}: the lines, the joystick, a sound level and chosen I/O ports, live. In a
 * terminal it is a full-screen view on the alternate screen, drawn 25 times a second, with keys
 * (q quits; d, r, t toggle DTR, RTS, TXD; s sends a byte; ? shows the keys); the terminal is
 * given back as it was on every exit. Elsewhere (standard output not a terminal) it prints one
 * line per change.
 */
final class QuorlenWatch {
    private QuorlenWatch() {}

    static final String SYNOPSIS = "quorlen [PORT] watch [--com LINE|--no-com] [--sound] [--port ADDR ...] [--for SECONDS]";
    private static final int[] LPT_BASES = {0x378, 0x278, 0x3BC};
    private static final String[] STATUS_BITS = {"BUSY", "ACK", "PAPER OUT", "SELECT", "ERROR"};
    private static final String[] CONTROL_BITS = {"STROBE", "AUTOFD", "INIT", "SELECT IN"};
    private static final String[] AXES = {"X", "Y", "Z", "R", "U", "V"};
    private static final long FRAME_NS = 40_000_000L;  // 25 frames a second

    /** What the view shows, read each frame. */
    private static final class State {
        String com;          // the line description, or null for no line
        boolean open;
        boolean dtr, rts, txd;
        boolean cts, dsr, ri, dcd;
        long in, out;  // like lastIn and lastOut, read and written holding the state
        final int[] lastIn = new int[8];
        final int[] lastOut = new int[8];
        int[] stick = new int[7];
        volatile double peak = -1, rms = -1;  // of the last recorded block, 0..1; -1 none yet
        final List<Integer> ports = new ArrayList<>();
        final Map<Integer, Integer> values = new LinkedHashMap<>();
        String problem;      // the last call that failed, said once in the view
        boolean help;
        // Why a device is absent, as the port library said it (Absence); null: reached.
        String noStick, noLine;
        final Map<Integer, String> noPort = new LinkedHashMap<>();
    }

    static int run(List<String> operands, PrintStream out, PrintStream err) {
        State s = new State();
        s.com = "COM1:9600,N,8,1";
        boolean sound = false;
        double seconds = -1;
        for (int i = 0; i < operands.size(); i++) {
            String o = operands.get(i);
            try {
                if (o.equals("--com") && i + 1 < operands.size()) {
                    s.com = operands.get(++i);
                } else if (o.equals("--no-com")) {
                    s.com = null;
                } else if (o.equals("--sound")) {
                    sound = true;
                } else if (o.equals("--port") && i + 1 < operands.size()) {
                    int address = Integer.decode(operands.get(++i));
                    if (address < 0 || address > 0xFFFF) throw new NumberFormatException();
                    s.ports.add(address);
                } else if (o.equals("--for") && i + 1 < operands.size()) {
                    seconds = Double.parseDouble(operands.get(++i));
                } else {
                    err.println("quorlen: watch: unknown argument " + o);
                    err.println("quorlen: usage: " + SYNOPSIS);
                    return QuorlenTool.USAGE;
                }
            } catch (NumberFormatException e) {
                err.println("quorlen: watch: " + o + " needs a number, not " + operands.get(i));
                return QuorlenTool.USAGE;
            }
        }
        if (!QuorlenTool.loaded("watch", err)) return QuorlenTool.FAILED;
        boolean screen = System.console() != null && System.getenv("QUORLEN_WATCH_LINES") == null;
        AtomicBoolean running = new AtomicBoolean(true);
        List<Thread> helpers = new ArrayList<>();
        try {
            if (s.com != null) {
                s.open = Quorlen.opencom(s.com);
            }
            absences(s);
            if (s.com != null) {
                if (s.open) {
                    Quorlen.timeout(50);
                    s.dtr = true;
                    s.rts = true;
                    Quorlen.DTR(true);
                    Quorlen.RTS(true);
                    helpers.add(start("quorlen watch: serial", () -> readLine(s, running)));
                }
            }
            if (sound) helpers.add(start("quorlen watch: sound", () -> listen(s, running)));
            return screen ? screen(s, seconds, running, out) : lines(s, seconds, running, out);
        } catch (QuorlenException e) {
            return QuorlenTool.failed("watch", e, err);
        } finally {
            running.set(false);
            for (Thread t : helpers) {
                try {
                    t.join(2000);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            }
            if (s.open) Quorlen.closecom();
        }
    }

    // --- What is absent, and why ---

    private static final String MARK = "@@quorlen watch: ";

    /**
     * The devices that are not reached, with their reasons: a JVM of its own (the same
     * libraries, properties and environment, so the same port library and devices) touches
     * each watched device once, with a mark on standard error before it, and what the port
     * library says after a mark is that device's reason. Its reasons are its own: a cause said
     * once in this process is said again there. The serial line is tried there only when it
     * did not open here (an open is not repeated on a device that opened).
     */
    private static void absences(State s) {
        List<String> devices = new ArrayList<>();
        devices.add("joystick");
        for (int address : s.ports) devices.add("port " + address);
        if (s.com != null && !s.open) devices.add("serial " + s.com);
        Map<String, List<String>> said = reasonsOf(devices);
        if (said == null) return;  // no JVM of its own: nothing more to say than before
        s.noStick = first(said.get("joystick"));
        if (s.com != null && !s.open) s.noLine = first(said.get("serial " + s.com));
        String general = null;
        for (int address : s.ports) {
            List<String> lines = said.get("port " + address);
            String reason = first(lines);
            if (reason == null && lines != null && lines.size() > 1) reason = lines.get(1);
            if (reason != null && general == null && reason.startsWith("I/O ports: ")) general = reason;
            // The empty bus with no reason of its own: a cause already said for another address.
            if (reason == null && said.containsKey("read " + address + " 255")) reason = general;
            if (reason != null && said.containsKey("read " + address + " 255")) s.noPort.put(address, reason);
        }
    }

    private static String first(List<String> lines) {
        return lines == null || lines.isEmpty() ? null : lines.get(0);
    }

    /** What the port library says of each device in a JVM of its own; null when none ran. */
    private static Map<String, List<String>> reasonsOf(List<String> devices) {
        List<String> command = new ArrayList<>();
        command.add(java.nio.file.Paths.get(System.getProperty("java.home"), "bin", "java").toString());
        for (String p : System.getProperties().stringPropertyNames()) {
            if (p.startsWith("quorlen.") || p.equals("java.library.path") || p.equals("java.io.tmpdir")) {
                command.add("-D" + p + "=" + System.getProperty(p));
            }
        }
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add(Absence.class.getName());
        command.addAll(devices);
        ProcessBuilder child = new ProcessBuilder(command);
        child.environment().remove("QUORLEN_QUIET");  // its reasons are what it is for
        child.redirectOutput(new File(File.separatorChar == '/' ? "/dev/null" : "NUL"));
        Map<String, List<String>> said = new LinkedHashMap<>();
        try {
            Process p = child.start();
            List<String> current = null;
            for (String line : new String(readAll(p.getErrorStream()), StandardCharsets.UTF_8).split("\n")) {
                if (line.startsWith(MARK)) {
                    String device = line.substring(MARK.length());
                    current = new ArrayList<>();
                    said.put(device, current);
                } else if (current != null && !line.isEmpty()) {
                    current.add(line);
                }
            }
            if (!p.waitFor(10, java.util.concurrent.TimeUnit.SECONDS)) {
                p.destroyForcibly();
                return null;
            }
            return p.exitValue() == 0 ? said : null;
        } catch (IOException e) {
            return null;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return null;
        }
    }

    /**
     * The JVM of its own of {@link #absences}: for each device named (joystick, port ADDRESS,
     * serial DESCRIPTION), a mark on standard error, then one call that reaches it; for a port
     * that reads the empty bus, a mark that says so.
     */
    static final class Absence {
        private Absence() {}

        public static void main(String[] devices) {
            for (String device : devices) {
                System.err.println(MARK + device);
                System.err.flush();
                try {
                    if (device.equals("joystick")) {
                        Quorlen.joystick();
                    } else if (device.startsWith("port ")) {
                        int address = Integer.parseInt(device.substring(5));
                        int value = Quorlen.inport(address) & 0xFF;
                        if (value == 0xFF) {
                            System.err.println(MARK + "read " + address + " 255");
                        }
                    } else if (device.startsWith("serial ")) {
                        if (Quorlen.opencom(device.substring(7))) Quorlen.closecom();
                    }
                } catch (QuorlenException e) {
                    System.err.println(e.getMessage().replace('\n', ' '));
                }
                System.err.flush();
            }
        }
    }

    private static Thread start(String name, Runnable body) {
        Thread t = new Thread(body, name);
        t.setDaemon(true);
        t.start();
        return t;
    }

    /** The bytes that arrive on the line, counted, the last 8 kept. */
    private static void readLine(State s, AtomicBoolean running) {
        while (running.get()) {
            short b = Quorlen.readbyte();
            if (b < 0) continue;
            synchronized (s) {
                System.arraycopy(s.lastIn, 1, s.lastIn, 0, s.lastIn.length - 1);
                s.lastIn[s.lastIn.length - 1] = b;
                s.in++;
            }
        }
    }

    /** Blocks of a twentieth of a second from the sound input: their peak and RMS. */
    private static void listen(State s, AtomicBoolean running) {
        try {
            if (!Quorlen.soundis()) {
                synchronized (s) {
                    s.problem = "no sound input";
                }
                return;
            }
            int rate = Quorlen.soundgetrate();
            int bytes = Quorlen.soundgetbytes();
            while (running.get()) {
                int[] block = Quorlen.soundin(Math.max(64, rate / 20));
                double[] level = level(block, bytes);
                s.peak = level[0];
                s.rms = level[1];
            }
        } catch (QuorlenException e) {
            synchronized (s) {
                s.problem = "sound: " + e.getMessage().replace('\n', ' ');
            }
        }
    }

    /** Peak and RMS of samples of `bytes` bytes (8-bit unsigned, 16-bit signed), 0..1. */
    static double[] level(int[] samples, int bytes) {
        double peak = 0, sum = 0;
        for (int v : samples) {
            double x = bytes == 1 ? (v - 128) / 128.0 : v / 32768.0;
            peak = Math.max(peak, Math.abs(x));
            sum += x * x;
        }
        return new double[] {peak, samples.length == 0 ? 0 : Math.sqrt(sum / samples.length)};
    }

    /** Reads what the view shows: the modem lines, the stick, the ports. */
    private static void sample(State s) {
        if (s.open) {
            s.cts = Quorlen.CTS();
            s.dsr = Quorlen.DSR();
            s.ri = Quorlen.RI();
            s.dcd = Quorlen.DCD();
        }
        s.stick = Quorlen.joystick();
        for (int address : s.ports) {
            if (s.noPort.containsKey(address)) continue;
            s.values.put(address, Quorlen.inport(address) & 0xFF);
            if (lptBase(address)) {
                s.values.put(address + 1, Quorlen.inport(address + 1) & 0xFF);
                s.values.put(address + 2, Quorlen.inport(address + 2) & 0xFF);
            }
        }
    }

    private static boolean lptBase(int address) {
        for (int base : LPT_BASES) if (base == address) return true;
        return false;
    }

    /** One key: toggles what it names; false for q. */
    private static boolean key(State s, int c) {
        switch (c) {
            case 'q':
            case 'Q':
                return false;
            case 'd':
                if (s.open) Quorlen.DTR(s.dtr = !s.dtr);
                break;
            case 'r':
                if (s.open) Quorlen.RTS(s.rts = !s.rts);
                break;
            case 't':
                if (s.open) Quorlen.TXD(s.txd = !s.txd);
                break;
            case 's':
                if (s.open) {
                    Quorlen.sendbyte((short) 0x55);
                    synchronized (s) {
                        System.arraycopy(s.lastOut, 1, s.lastOut, 0, s.lastOut.length - 1);
                        s.lastOut[s.lastOut.length - 1] = 0x55;
                        s.out++;
                    }
                }
                break;
            case '?':
            case 'h':
                s.help = !s.help;
                break;
            default:
                break;
        }
        return true;
    }

    // --- The full-screen view ---

    private static final String ALTERNATE_ON = "\033[?1049h\033[?25l\033[2J";
    private static final String ALTERNATE_OFF = "\033[?25h\033[?1049l";

    /** The terminal as it was (stty -g), given back once, by whichever exit comes first. */
    private static final class Terminal {
        private final String saved;
        private final PrintStream out;
        private final AtomicBoolean restored = new AtomicBoolean();

        Terminal(PrintStream out) {
            this.out = out;
            this.saved = stty("-g");
            // Keys one by one, unechoed; Ctrl-C still interrupts (and the hook restores).
            if (saved != null) stty("-icanon -echo min 1");
            out.print(ALTERNATE_ON);
            out.flush();
        }

        /** Draws a frame, unless the terminal was given back (Ctrl-C: the hook runs while
         * the loop may still be drawing). */
        synchronized boolean draw(String frame) {
            if (restored.get()) return false;
            out.print(frame);
            out.flush();
            return true;
        }

        synchronized void restore() {
            if (!restored.compareAndSet(false, true)) return;
            out.print(ALTERNATE_OFF);
            out.flush();
            if (saved != null) stty(saved);
        }

        /** Runs stty on the controlling terminal; its output, or null where there is none. */
        private static String stty(String arguments) {
            if (File.separatorChar != '/' || !new File("/dev/tty").exists()) return null;
            try {
                Process p = new ProcessBuilder("/bin/sh", "-c", "stty " + arguments + " < /dev/tty")
                        .redirectErrorStream(true).start();
                byte[] answer = readAll(p.getInputStream());
                return p.waitFor() == 0 ? new String(answer, StandardCharsets.US_ASCII).trim() : null;
            } catch (IOException e) {
                return null;
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return null;
            }
        }
    }

    private static byte[] readAll(InputStream in) throws IOException {
        java.io.ByteArrayOutputStream all = new java.io.ByteArrayOutputStream();
        byte[] chunk = new byte[256];
        for (int n; (n = in.read(chunk)) > 0; ) all.write(chunk, 0, n);
        return all.toByteArray();
    }

    private static int screen(State s, double seconds, AtomicBoolean running, PrintStream out) {
        Terminal terminal = new Terminal(out);
        Thread hook = new Thread(terminal::restore, "quorlen watch: terminal");
        Runtime.getRuntime().addShutdownHook(hook);
        try {
            long end = seconds < 0 ? Long.MAX_VALUE : System.nanoTime() + (long) (seconds * 1e9);
            while (System.nanoTime() < end) {
                long frame = System.nanoTime();
                while (System.in.available() > 0) {
                    if (!key(s, System.in.read())) return QuorlenTool.OK;
                }
                sample(s);
                if (!terminal.draw(draw(s))) return QuorlenTool.OK;
                long left = FRAME_NS - (System.nanoTime() - frame);
                if (left > 0) Thread.sleep(left / 1_000_000, (int) (left % 1_000_000));
            }
            return QuorlenTool.OK;
        } catch (IOException e) {
            return QuorlenTool.OK;  // standard input gone: as good as q
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return QuorlenTool.OK;
        } finally {
            terminal.restore();
            try {
                Runtime.getRuntime().removeShutdownHook(hook);
            } catch (IllegalStateException e) {
                // already shutting down: the hook runs, and restores nothing twice
            }
        }
    }

    private static String lamp(boolean on) {
        return on ? "(*)" : "( )";
    }

    private static String bar(int value, int largest, int width) {
        int filled = (int) Math.round((double) Math.max(0, Math.min(value, largest)) * width / largest);
        StringBuilder b = new StringBuilder("[");
        for (int i = 0; i < width; i++) b.append(i < filled ? '#' : '.');
        return b.append(']').toString();
    }

    private static String hex(int[] bytes, long count) {
        StringBuilder b = new StringBuilder();
        int shown = (int) Math.min(count, bytes.length);
        for (int i = bytes.length - shown; i < bytes.length; i++) b.append(String.format("%02X ", bytes[i]));
        return shown == 0 ? "-" : b.toString().trim();
    }

    private static String bits(int value) {
        StringBuilder b = new StringBuilder();
        for (int i = 7; i >= 0; i--) b.append((value >> i) & 1).append(i == 4 ? " " : "");
        return b.toString();
    }

    /** The whole view: each line cleared to its end, the screen below it too. */
    static String draw(State s) {
        List<String> lines = new ArrayList<>();
        String library = System.getProperty("quorlen.port");
        lines.add("quorlen watch  (port library: " + (library == null ? "the usual search" : library)
                + ")    q quits, ? keys");
        lines.add("");
        if (s.help) {
            lines.add("keys: q quit   d DTR on/off   r RTS on/off   t TXD (break) on/off   s send 0x55   ? these keys");
            lines.add("");
        }
        if (s.com == null) {
            lines.add("Serial    no line (--com LINE opens one)");
        } else if (!s.open) {
            lines.add("Serial    " + s.com + "  not open" + (s.noLine != null ? "" : " (its reason is on standard error)"));
            if (s.noLine != null) lines.add("  absent: " + s.noLine);
        } else {
            lines.add("Serial    " + s.com + "  open");
            lines.add("  we drive   DTR " + lamp(s.dtr) + "  RTS " + lamp(s.rts) + "  TXD " + lamp(s.txd));
            lines.add("  inputs     CTS " + lamp(s.cts) + "  DSR " + lamp(s.dsr) + "  RI  " + lamp(s.ri)
                    + "  DCD " + lamp(s.dcd));
            synchronized (s) {
                lines.add(String.format("  bytes      in %d  out %d    last in: %s    last out: %s", s.in, s.out,
                        hex(s.lastIn, s.in), hex(s.lastOut, s.out)));
            }
        }
        lines.add("");
        if (s.noStick != null) {
            lines.add("Joystick  absent: " + s.noStick);
        } else {
            lines.add("Joystick");
            for (int i = 0; i < 6; i++) {
                lines.add(String.format("  %s  %s %5d", AXES[i], bar(s.stick[i], 65535, 40), s.stick[i]));
            }
            StringBuilder buttons = new StringBuilder("  buttons");
            for (int i = 0; i < 8; i++) buttons.append("  ").append(i + 1).append(lamp((s.stick[6] >> i & 1) != 0));
            lines.add(buttons.toString());
        }
        if (s.peak >= 0) {
            lines.add("");
            lines.add(String.format(Locale.ROOT, "Sound     peak %s %.2f   RMS %s %.2f", bar((int) (s.peak * 1000), 1000, 20),
                    s.peak, bar((int) (s.rms * 1000), 1000, 20), s.rms));
        }
        for (int address : s.ports) {
            int v = s.values.getOrDefault(address, 0);
            lines.add("");
            if (s.noPort.containsKey(address)) {
                lines.add(String.format("Port 0x%04X  absent: %s", address, s.noPort.get(address)));
                continue;
            }
            lines.add(String.format("Port 0x%04X = 0x%02X  %s", address, v, bits(v)));
            if (lptBase(address)) {
                int status = s.values.getOrDefault(address + 1, 0);
                int control = s.values.getOrDefault(address + 2, 0);
                StringBuilder st = new StringBuilder(String.format("  status  0x%04X = 0x%02X ", address + 1, status));
                for (int i = 0; i < STATUS_BITS.length; i++) {
                    st.append(' ').append(STATUS_BITS[i]).append(' ').append(lamp((status >> (7 - i) & 1) != 0));
                }
                StringBuilder ct = new StringBuilder(String.format("  control 0x%04X = 0x%02X ", address + 2, control));
                for (int i = 0; i < CONTROL_BITS.length; i++) {
                    ct.append(' ').append(CONTROL_BITS[i]).append(' ').append(lamp((control >> i & 1) != 0));
                }
                lines.add(st.toString());
                lines.add(ct.toString());
            }
        }
        synchronized (s) {
            if (s.problem != null) {
                lines.add("");
                lines.add("note: " + s.problem);
            }
        }
        StringBuilder screen = new StringBuilder("\033[H");
        for (String line : lines) screen.append(line).append("\033[K\r\n");
        return screen.append("\033[J").toString();
    }

    // --- One line per change ---

    /** The watched values by name, as the lines print them. */
    private static Map<String, String> values(State s) {
        Map<String, String> v = new LinkedHashMap<>();
        if (s.open) {
            v.put("serial", String.format("DTR %d RTS %d TXD %d CTS %d DSR %d RI %d DCD %d", on(s.dtr), on(s.rts),
                    on(s.txd), on(s.cts), on(s.dsr), on(s.ri), on(s.dcd)));
            synchronized (s) {
                v.put("bytes", "in " + s.in + " out " + s.out + " last in " + hex(s.lastIn, s.in));
            }
        }
        if (s.noStick == null) {
            StringBuilder stick = new StringBuilder();
            for (int i = 0; i < 6; i++) stick.append(AXES[i]).append(' ').append(s.stick[i]).append(' ');
            v.put("joystick", stick.append(String.format("buttons 0x%X", s.stick[6])).toString());
        }
        if (s.peak >= 0) v.put("sound", String.format(Locale.ROOT, "peak %.2f RMS %.2f", s.peak, s.rms));
        for (Map.Entry<Integer, Integer> e : s.values.entrySet()) {
            if (s.noPort.containsKey(e.getKey())) continue;
            v.put(String.format("port 0x%04X", e.getKey()), String.format("0x%02X", e.getValue()));
        }
        return v;
    }

    private static int on(boolean b) {
        return b ? 1 : 0;
    }

    private static int lines(State s, double seconds, AtomicBoolean running, PrintStream out) {
        if (s.com != null && !s.open) {
            out.println("serial " + s.com + " not open" + (s.noLine != null ? ": " + s.noLine : " (its reason is on standard error)"));
        }
        if (s.noStick != null) out.println("joystick absent: " + s.noStick);
        for (Map.Entry<Integer, String> e : s.noPort.entrySet()) {
            out.println(String.format("port 0x%04X absent: %s", e.getKey(), e.getValue()));
        }
        Map<String, String> before = new LinkedHashMap<>();
        long start = System.nanoTime();
        long end = seconds < 0 ? Long.MAX_VALUE : start + (long) (seconds * 1e9);
        try {
            while (System.nanoTime() < end && running.get()) {
                sample(s);
                double t = (System.nanoTime() - start) / 1e9;
                for (Map.Entry<String, String> e : values(s).entrySet()) {
                    if (!e.getValue().equals(before.get(e.getKey()))) {
                        out.println(String.format(Locale.ROOT, "%8.3f %s %s", t, e.getKey(), e.getValue()));
                        before.put(e.getKey(), e.getValue());
                    }
                }
                out.flush();
                if (out.checkError()) return QuorlenTool.OK;  // the reader went away
                Thread.sleep(FRAME_NS / 1_000_000);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        return QuorlenTool.OK;
    }
}
