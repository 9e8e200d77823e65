import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Paths;

/**
 * {@code quorlen demo}: a short tour of the five families on whatever port library is
 * loaded, printing what each step did and, per family, whether it worked. A family is
 * judged only on what the tour can check: the modem lines of a line that has none, or a
 * joystick at rest that cannot be told from none, are said to be unchecked rather than
 * working. On the virtual port library every family works; on real hardware the serial
 * steps need a loopback plug.
 */
final class QuorlenDemo {
    private final PrintStream out;
    private final String library;
    private int failures;
    private int unchecked;

    private QuorlenDemo(PrintStream out, String library) {
        this.out = out;
        this.library = library;
    }

    /** What a family's tour found: null when it worked, else an Unchecked or a failure. */
    private static final class Unchecked {
        final String why;

        Unchecked(String why) {
            this.why = why;
        }
    }

    /** Exit status: 0 when every family worked, 1 otherwise. */
    static int run(PrintStream out, PrintStream err) {
        if (!QuorlenTool.loaded("demo", err)) return QuorlenTool.FAILED;
        out.println("A tour of the five families on the port library that the loader found:");
        String library = portLibrary();
        out.println("  " + library);
        if (library.startsWith("none: ")) err.println(QuorlenTool.PORT_HINT);
        QuorlenDemo demo = new QuorlenDemo(out, library);
        demo.family("I/O ports", demo::ports);
        demo.family("Serial line", demo::serial);
        demo.family("Sound", demo::sound);
        demo.family("Timing", demo::timing);
        demo.family("Joystick", demo::joystick);
        if (demo.failures == 0 && demo.unchecked == 0) {
            out.println("All five families work.");
            return QuorlenTool.OK;
        }
        if (demo.failures == 0) {
            out.println((5 - demo.unchecked) + " of five families work; " + demo.unchecked
                    + " could not be checked.");
            return QuorlenTool.OK;
        }
        out.println(demo.failures + " of five families failed.");
        return QuorlenTool.FAILED;
    }

    /** The file of the port library that the first call bound, or why there is none. */
    static String portLibrary() {
        try {
            Quorlen.timeread();
        } catch (QuorlenException e) {
            if (e.getMessage().startsWith("unable to load")) return "none: " + e.getMessage();
        }
        String name = "/" + System.mapLibraryName("port");
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/self/maps"))) {
                int path = line.indexOf('/');
                if (path >= 0 && line.endsWith(name)) return line.substring(path);
            }
        } catch (IOException | RuntimeException e) {
            // No /proc (Windows): the loader's own choice, unnamed.
        }
        return System.mapLibraryName("port") + ", as the system loader found it";
    }

    private interface Tour {
        /**
         * Runs the steps; returns null when the family worked, an {@link Unchecked} when
         * what it needed to see cannot be checked here, else what went wrong (a String).
         */
        Object run();
    }

    private void family(String name, Tour tour) {
        out.println(name);
        Object problem;
        try {
            problem = tour.run();
        } catch (QuorlenException e) {
            problem = e.getMessage().replace('\n', ' ');
        } catch (UnsatisfiedLinkError e) {
            problem = QuorlenTool.describe(e);
        }
        if (problem == null) {
            out.println("  -> " + name + " work" + (name.endsWith("s") ? "" : "s"));
        } else if (problem instanceof Unchecked) {
            ++unchecked;
            out.println("  -> " + name + " not checked: " + ((Unchecked) problem).why);
        } else {
            ++failures;
            out.println("  -> " + name + " FAILED: " + problem);
        }
    }

    private void step(String call, String what) {
        out.printf("  %-36s %s%n", call, what);
    }

    private static String hex(int value) {
        return String.format("0x%02x", value);
    }

    private String ports() {
        final int address = 0x378;
        final short value = 0xa5;
        Quorlen.outport(address, value);
        step("outport(" + hex(address) + ", " + hex(value) + ")", "wrote " + hex(value));
        short back = Quorlen.inport(address);
        step("inport(" + hex(address) + ")", "read " + hex(back));
        return back == value ? null : "read " + hex(back) + " where " + hex(value) + " was written";
    }

    private String serial() {
        final String line = "COM1:9600,N,8,1";
        boolean opened = Quorlen.opencom(line);
        step("opencom(\"" + line + "\")", opened ? "opened" : "refused");
        if (!opened) return "the line did not open";
        try {
            step("timeout(1000)", "answers " + Quorlen.timeout(1000));
            final String text = "hello";
            for (char c : text.toCharArray()) Quorlen.sendbyte((short) c);
            step("sendbyte x" + text.length(), "sent \"" + text + "\"");
            StringBuilder back = new StringBuilder();
            for (int i = 0; i < text.length(); ++i) {
                short b = Quorlen.readbyte();
                if (b < 0) break;
                back.append((char) b);
            }
            step("readbyte x" + text.length(), "received \"" + back + "\"");
            if (!back.toString().equals(text)) {
                return "received \"" + back + "\" for \"" + text + "\" (is a loopback plug fitted?)";
            }
            // A line without modem lines (a pty, a bare adapter) refuses RTS: nothing to check.
            if (!Quorlen.RTS(true)) {
                step("RTS(true)", "refused: the line has no modem lines");
                return null;
            }
            boolean ctsOn = Quorlen.CTS();
            step("RTS(true), CTS()", "CTS " + (ctsOn ? "on" : "off"));
            Quorlen.RTS(false);
            boolean ctsOff = Quorlen.CTS();
            step("RTS(false), CTS()", "CTS " + (ctsOff ? "on" : "off"));
            if (!ctsOn || ctsOff) return "CTS does not follow RTS (is a loopback plug fitted?)";
            return null;
        } finally {
            step("closecom()", Quorlen.closecom() ? "closed" : "was not open");
        }
    }

    private String sound() {
        if (!Quorlen.soundis()) {
            step("soundis()", "no sound device");
            return "no sound device";
        }
        step("soundis()", "a sound device is present");
        int rate = Quorlen.soundgetrate();
        int width = Quorlen.soundgetbytes();
        step("soundgetrate(), soundgetbytes()", rate + " samples/s, " + width + " byte(s) each");
        if (rate <= 0) return "a rate of " + rate;
        int count = Math.max(1, rate / 10);
        int[] samples = Quorlen.soundin(count);
        int low = Integer.MAX_VALUE;
        int high = Integer.MIN_VALUE;
        for (int s : samples) {
            low = Math.min(low, s);
            high = Math.max(high, s);
        }
        step("soundin(" + count + ")", samples.length + " samples, " + low + ".." + high
                + ", " + tone(samples, rate, width == 1 ? 128 : 0));
        long length = (long) count * 1000 / rate;  // ms
        long start = System.nanoTime();
        Quorlen.soundout(samples);
        // Waits for the end, but no longer than ten times the length played.
        long limit = start + 10 * length * 1_000_000L;
        while (Quorlen.soundbusy() && System.nanoTime() < limit) pause();
        long took = (System.nanoTime() - start) / 1_000_000;
        step("soundout(those), soundbusy()", "busy for " + took + " ms, the samples last "
                + length + " ms");
        return took >= length ? null : "soundbusy() went off before the samples' end";
    }

    private static void pause() {
        try {
            Thread.sleep(1);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /** The tone's frequency from its upward crossings of the centre. */
    private static String tone(int[] samples, int rate, int centre) {
        int first = -1;
        int last = -1;
        int crossings = 0;
        for (int k = 1; k < samples.length; ++k) {
            if (samples[k - 1] < centre && samples[k] >= centre) {
                if (first < 0) first = k;
                last = k;
                ++crossings;
            }
        }
        if (crossings < 2) return "no tone";
        return Math.round((double) (crossings - 1) * rate / (last - first)) + " Hz";
    }

    private String timing() {
        Quorlen.timeinit();
        Quorlen.timeinitus();
        long start = System.nanoTime();
        Quorlen.delay(20);
        long us = Quorlen.timereadus();
        long ms = Quorlen.timeread();
        long measured = (System.nanoTime() - start) / 1000;
        step("timeinit(), delay(20), timeread()", ms + " ms");
        step("timeinitus(), ..., timereadus()", us + " us (measured here: " + measured + " us)");
        if (ms < 20 || us < 20000) return "the counters saw less than the 20 ms waited";
        return null;
    }

    /**
     * Every axis in the middle and no button is what a port library answers without a
     * joystick, and what a joystick at rest reads too: the reading alone cannot tell them
     * apart. The virtual stick is always there; on Linux a joystick is there when its device
     * (QUORLEN_JOYSTICK, else /dev/input/js0) is a device or a FIFO.
     */
    private Object joystick() {
        int[] v = Quorlen.joystick();
        step("joystick()", "x " + v[0] + ", y " + v[1] + ", z " + v[2] + ", r " + v[3]
                + ", u " + v[4] + ", v " + v[5] + ", buttons " + v[6]);
        step("joyx(), joyy(), joybutton()", Quorlen.joyx() + ", " + Quorlen.joyy() + ", "
                + Quorlen.joybutton());
        boolean resting = v[6] == 0;
        for (int k = 0; k < 6; k++) resting &= v[k] == 32767;
        if (!resting || library.contains("/virtual-port/")) return null;
        if (!library.startsWith("/")) {
            return new Unchecked("every axis at 32767 and no button: no joystick, or one at rest");
        }
        String name = System.getenv("QUORLEN_JOYSTICK");
        java.nio.file.Path device = Paths.get(name == null || name.isEmpty() ? "/dev/input/js0" : name);
        try {
            if (Files.readAttributes(device, java.nio.file.attribute.BasicFileAttributes.class).isOther()) {
                step("(its device)", device + ", at rest");
                return null;
            }
        } catch (IOException | RuntimeException e) {
            // No such device: said below.
        }
        return "no joystick (" + device + " is no joystick device; every axis reads 32767, no button)";
    }
}
