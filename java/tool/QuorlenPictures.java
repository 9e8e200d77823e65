import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Font;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.io.PrintStream;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import javax.imageio.ImageIO;

/**
 * {@code quorlen record} and {@code quorlen timing}: a recorded block's waveform over a time
 * axis with its spectrum under it, and the histogram of DELAYUS's overshoot, as PNG pictures
 * (javax.imageio, headless).
 */
final class QuorlenPictures {
    private QuorlenPictures() {}

    static final String RECORD = "quorlen [PORT] record [--rate HZ] [--bits 8|16] [--samples N] [--png FILE]";
    static final String TIMING = "quorlen [PORT] timing [--us MICROSECONDS] [--count N] [--png FILE]";
    static final int WIDTH = 1000;
    static final int HEIGHT = 640;
    /** The waveform's colour, which nothing else in the picture uses. */
    static final Color TRACE = new Color(20, 90, 200);
    static final Color SPECTRUM = new Color(200, 50, 40);
    static final Color BARS = new Color(30, 140, 120);
    private static final Color GRID = new Color(225, 225, 225);
    private static final Color AXIS = new Color(90, 90, 90);
    // The waveform's panel and the spectrum's, in pixels.
    static final int LEFT = 70, RIGHT = WIDTH - 20;
    static final int WAVE_TOP = 40, WAVE_BOTTOM = 325;
    static final int SPECTRUM_TOP = 385, SPECTRUM_BOTTOM = 585;

    /** The value of option `name` among NAME VALUE pairs (as known() reads them), or
     * `fallback` when it is not given. */
    private static String option(List<String> operands, String name, String fallback) {
        for (int i = 0; i + 1 < operands.size(); i += 2) {
            if (operands.get(i).equals(name)) return operands.get(i + 1);
        }
        return fallback;
    }

    /** Whether every operand is one of the options, each followed by its value. */
    private static boolean known(List<String> operands, String synopsis, PrintStream err, String... names) {
        for (int i = 0; i < operands.size(); i += 2) {
            if (!Arrays.asList(names).contains(operands.get(i)) || i + 1 >= operands.size()) {
                err.println("quorlen: unknown or incomplete argument " + operands.get(i));
                err.println("quorlen: usage: " + synopsis);
                return false;
            }
        }
        return true;
    }

    static int record(List<String> operands, PrintStream out, PrintStream err) {
        if (!known(operands, RECORD, err, "--rate", "--bits", "--samples", "--png")) return QuorlenTool.USAGE;
        int rate, bits, count;
        try {
            rate = Integer.parseInt(option(operands, "--rate", "22050"));
            bits = Integer.parseInt(option(operands, "--bits", "16"));
            count = Integer.parseInt(option(operands, "--samples", "4096"));
        } catch (NumberFormatException e) {
            err.println("quorlen: record: --rate, --bits and --samples take whole numbers");
            return QuorlenTool.USAGE;
        }
        if (bits != 8 && bits != 16 || count < 16 || count > 1 << 20) {
            err.println("quorlen: record: --bits is 8 or 16, --samples 16.." + (1 << 20));
            return QuorlenTool.USAGE;
        }
        String png = option(operands, "--png", null);
        if (!QuorlenTool.loaded("record", err)) return QuorlenTool.FAILED;
        int[] samples;
        try {
            if (!Quorlen.soundis()) {
                err.println("quorlen: record: no sound input (its reason is on standard error)");
                return QuorlenTool.FAILED;
            }
            rate = Quorlen.soundsetrate(rate);
            Quorlen.soundsetbytes(bits / 8);
            samples = Quorlen.soundin(count);
        } catch (QuorlenException e) {
            return QuorlenTool.failed("record", e, err);
        }
        double[] x = new double[samples.length];
        for (int i = 0; i < x.length; i++) x[i] = bits == 8 ? (samples[i] - 128) / 128.0 : samples[i] / 32768.0;
        double[] level = QuorlenWatch.level(samples, bits / 8);
        double[] spectrum = spectrum(x);
        int strongest = 1;
        for (int k = 1; k < spectrum.length; k++) if (spectrum[k] > spectrum[strongest]) strongest = k;
        double binHz = (double) rate / (2 * spectrum.length);
        out.println(String.format(Locale.ROOT, "recorded %d samples at %d Hz, %d-bit: peak %.3f, RMS %.3f, strongest at %.0f Hz",
                x.length, rate, bits, level[0], level[1], strongest * binHz));
        if (png == null) return QuorlenTool.OK;
        BufferedImage image = recordPicture(x, rate, spectrum);
        return write(image, png, out, err);
    }

    /** Magnitudes in dB of the first power of two of x's samples (a Hann window), 0..rate/2. */
    static double[] spectrum(double[] x) {
        int n = Integer.highestOneBit(Math.min(x.length, 1 << 16));
        double[] re = new double[n], im = new double[n];
        for (int i = 0; i < n; i++) re[i] = x[i] * (0.5 - 0.5 * Math.cos(2 * Math.PI * i / (n - 1)));
        // Iterative radix-2 FFT.
        for (int i = 1, j = 0; i < n; i++) {
            int bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) {
                double t = re[i]; re[i] = re[j]; re[j] = t;
            }
        }
        for (int len = 2; len <= n; len <<= 1) {
            double angle = -2 * Math.PI / len;
            for (int i = 0; i < n; i += len) {
                for (int k = 0; k < len / 2; k++) {
                    double wr = Math.cos(angle * k), wi = Math.sin(angle * k);
                    int a = i + k, b = i + k + len / 2;
                    double tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
                    re[b] = re[a] - tr; im[b] = im[a] - ti;
                    re[a] += tr; im[a] += ti;
                }
            }
        }
        double[] db = new double[n / 2];
        for (int k = 0; k < db.length; k++) {
            double m = Math.hypot(re[k], im[k]) * 4 / n;  // a full-scale sine reads about 0 dB
            db[k] = 20 * Math.log10(Math.max(m, 1e-6));
        }
        return db;
    }

    private static Graphics2D canvas(BufferedImage image) {
        Graphics2D g = image.createGraphics();
        g.setColor(Color.WHITE);
        g.fillRect(0, 0, image.getWidth(), image.getHeight());
        g.setFont(new Font(Font.SANS_SERIF, Font.PLAIN, 12));
        g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        return g;
    }

    /** Ticks and labels along a horizontal axis at y, from `from` to `to` in the unit given. */
    private static void xAxis(Graphics2D g, int y, double from, double to, String unit) {
        double step = niceStep((to - from) / 10);
        g.setColor(AXIS);
        g.drawLine(LEFT, y, RIGHT, y);
        for (double v = Math.ceil(from / step) * step; v <= to + 1e-9; v += step) {
            int x = (int) Math.round(LEFT + (v - from) / (to - from) * (RIGHT - LEFT));
            g.drawLine(x, y, x, y + 4);
            String label = step < 1 ? String.format(Locale.ROOT, "%.1f", v) : String.format(Locale.ROOT, "%.0f", v);
            g.drawString(label, x - g.getFontMetrics().stringWidth(label) / 2, y + 17);
        }
        g.drawString(unit, RIGHT - g.getFontMetrics().stringWidth(unit), y + 32);
    }

    private static double niceStep(double rough) {
        double power = Math.pow(10, Math.floor(Math.log10(rough)));
        double f = rough / power;
        return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * power;
    }

    static BufferedImage recordPicture(double[] x, int rate, double[] spectrum) {
        BufferedImage image = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = canvas(image);
        double ms = x.length * 1000.0 / rate;
        g.setColor(Color.BLACK);
        g.drawString(String.format(Locale.ROOT, "recording: %d samples at %d Hz (%.1f ms)", x.length, rate, ms), LEFT, 20);
        int middle = (WAVE_TOP + WAVE_BOTTOM) / 2;
        g.setColor(GRID);
        g.drawLine(LEFT, WAVE_TOP, RIGHT, WAVE_TOP);
        g.drawLine(LEFT, WAVE_BOTTOM, RIGHT, WAVE_BOTTOM);
        g.setColor(AXIS);
        g.drawLine(LEFT, middle, RIGHT, middle);
        g.drawString("+1", LEFT - 25, WAVE_TOP + 5);
        g.drawString("0", LEFT - 25, middle + 5);
        g.drawString("-1", LEFT - 25, WAVE_BOTTOM + 5);
        xAxis(g, WAVE_BOTTOM + 8, 0, ms, "time (ms)");
        // The trace: each column the samples that fall in it, joined.
        g.setColor(TRACE);
        g.setStroke(new BasicStroke(1.5f));
        int half = (WAVE_BOTTOM - WAVE_TOP) / 2;
        int lastX = -1, lastY = 0;
        for (int i = 0; i < x.length; i++) {
            int px = LEFT + (int) ((long) i * (RIGHT - LEFT) / Math.max(1, x.length - 1));
            int py = middle - (int) Math.round(Math.max(-1, Math.min(1, x[i])) * half);
            if (lastX >= 0) g.drawLine(lastX, lastY, px, py);
            lastX = px;
            lastY = py;
        }
        // The spectrum, -100..0 dB over 0..rate/2.
        g.setStroke(new BasicStroke(1f));
        g.setColor(Color.BLACK);
        g.drawString("spectrum (dB)", LEFT, SPECTRUM_TOP - 10);
        g.setColor(GRID);
        for (int db = 0; db >= -100; db -= 20) {
            int y = SPECTRUM_TOP + (int) ((-db) / 100.0 * (SPECTRUM_BOTTOM - SPECTRUM_TOP));
            g.drawLine(LEFT, y, RIGHT, y);
            g.setColor(AXIS);
            g.drawString(Integer.toString(db), LEFT - 35, y + 5);
            g.setColor(GRID);
        }
        xAxis(g, SPECTRUM_BOTTOM + 8, 0, rate / 2.0, "frequency (Hz)");
        g.setColor(SPECTRUM);
        int previousX = -1, previousY = 0;
        for (int k = 0; k < spectrum.length; k++) {
            int px = LEFT + (int) ((long) k * (RIGHT - LEFT) / Math.max(1, spectrum.length - 1));
            double db = Math.max(-100, Math.min(0, spectrum[k]));
            int py = SPECTRUM_TOP + (int) Math.round(-db / 100.0 * (SPECTRUM_BOTTOM - SPECTRUM_TOP));
            if (previousX >= 0) g.drawLine(previousX, previousY, px, py);
            previousX = px;
            previousY = py;
        }
        g.dispose();
        return image;
    }

    static int timing(List<String> operands, PrintStream out, PrintStream err) {
        if (!known(operands, TIMING, err, "--us", "--count", "--png")) return QuorlenTool.USAGE;
        long us;
        int count;
        try {
            us = Long.parseLong(option(operands, "--us", "1000"));
            count = Integer.parseInt(option(operands, "--count", "200"));
        } catch (NumberFormatException e) {
            err.println("quorlen: timing: --us and --count take whole numbers");
            return QuorlenTool.USAGE;
        }
        if (us < 0 || us > 1_000_000 || count < 1 || count > 100_000) {
            err.println("quorlen: timing: --us is 0..1000000, --count 1..100000");
            return QuorlenTool.USAGE;
        }
        String png = option(operands, "--png", null);
        if (!QuorlenTool.loaded("timing", err)) return QuorlenTool.FAILED;
        double[] over = new double[count];
        try {
            for (int i = 0; i < count; i++) {
                long t0 = System.nanoTime();
                Quorlen.delayus(us);
                over[i] = (System.nanoTime() - t0) / 1000.0 - us;
            }
        } catch (QuorlenException e) {
            return QuorlenTool.failed("timing", e, err);
        }
        double[] sorted = over.clone();
        Arrays.sort(sorted);
        double median = sorted[count / 2], p99 = sorted[Math.min(count - 1, (int) Math.ceil(count * 0.99) - 1)];
        out.println(String.format(Locale.ROOT, "DELAYUS(%d) %d times: overshoot median %.1f us, 99%% %.1f us, max %.1f us",
                us, count, median, p99, sorted[count - 1]));
        if (png == null) return QuorlenTool.OK;
        return write(histogram(sorted, us), png, out, err);
    }

    /** The overshoot's histogram, 40 bins from the least to the 99th percentile (the rest in the last). */
    static BufferedImage histogram(double[] sorted, long us) {
        int bins = 40;
        double low = Math.min(0, sorted[0]);
        double high = sorted[Math.min(sorted.length - 1, (int) Math.ceil(sorted.length * 0.99) - 1)];
        if (high <= low) high = low + 1;
        int[] counts = new int[bins];
        for (double v : sorted) counts[Math.max(0, Math.min(bins - 1, (int) ((v - low) / (high - low) * bins)))]++;
        int most = 1;
        for (int c : counts) most = Math.max(most, c);
        BufferedImage image = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = canvas(image);
        g.setColor(Color.BLACK);
        g.drawString(String.format(Locale.ROOT, "DELAYUS(%d): overshoot of %d calls", us, sorted.length), LEFT, 20);
        int top = 50, bottom = SPECTRUM_BOTTOM;
        g.setColor(AXIS);
        g.drawLine(LEFT, top, LEFT, bottom);
        g.drawString(Integer.toString(most), LEFT - 40, top + 5);
        g.drawString("0", LEFT - 40, bottom + 5);
        g.drawString("calls", 10, (top + bottom) / 2);
        xAxis(g, bottom + 2, low, high, "overshoot (us)");
        g.setColor(BARS);
        double width = (double) (RIGHT - LEFT) / bins;
        for (int b = 0; b < bins; b++) {
            int h = (int) Math.round((double) counts[b] / most * (bottom - top));
            int x = LEFT + (int) Math.round(b * width);
            g.fillRect(x + 1, bottom - h, Math.max(1, (int) Math.round(width) - 2), h);
        }
        g.dispose();
        return image;
    }

    private static int write(BufferedImage image, String png, PrintStream out, PrintStream err) {
        try {
            if (!ImageIO.write(image, "png", new File(png))) {
                err.println("quorlen: no PNG writer in this JVM");
                return QuorlenTool.FAILED;
            }
        } catch (IOException e) {
            err.println("quorlen: cannot write " + png + ": " + e.getMessage());
            return QuorlenTool.FAILED;
        }
        out.println("wrote " + png);
        return QuorlenTool.OK;
    }
}
