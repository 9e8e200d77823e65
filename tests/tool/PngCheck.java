import java.awt.image.BufferedImage;
import java.io.File;
import javax.imageio.ImageIO;

/**
 * Reads back the pictures of quorlen record and quorlen timing and checks them: the size, a
 * recorded sine's trace crossing the middle line as often as its frequency says, the
 * spectrum's peak at the tone, the histogram's bars.
 * Usage: java PngCheck.java record FILE RATE SAMPLES TONE | timing FILE
 */
public final class PngCheck {
    static int failures = 0;

    static void expect(boolean ok, String what) {
        if (!ok) {
            System.out.println("FAIL: " + what);
            failures++;
        }
    }

    static boolean is(BufferedImage image, int x, int y, int r, int g, int b) {
        return (image.getRGB(x, y) & 0xFFFFFF) == (r << 16 | g << 8 | b);
    }

    public static void main(String[] args) throws Exception {
        BufferedImage image = ImageIO.read(new File(args[1]));
        expect(image != null, args[1] + " is a PNG ImageIO reads");
        if (image == null) System.exit(1);
        expect(image.getWidth() == 1000 && image.getHeight() == 640,
                "the picture is 1000 x 640, not " + image.getWidth() + " x " + image.getHeight());
        final int left = 70, right = 980;
        if (args[0].equals("record")) {
            double rate = Double.parseDouble(args[2]), samples = Double.parseDouble(args[3]);
            double tone = Double.parseDouble(args[4]);
            // The trace (its own colour) in the waveform's panel: each column's mean height,
            // counted across the middle line with a margin so that a steep column counts once.
            int top = 40, bottom = 325, middle = (top + bottom) / 2, side = 0, crossings = 0, columns = 0;
            for (int x = left; x <= right; x++) {
                long sum = 0;
                int n = 0;
                for (int y = top - 2; y <= bottom + 2; y++) {
                    if (is(image, x, y, 20, 90, 200)) {
                        sum += y;
                        n++;
                    }
                }
                if (n == 0) continue;
                columns++;
                double mean = (double) sum / n;
                int now = mean < middle - 15 ? 1 : mean > middle + 15 ? -1 : 0;
                if (now != 0 && side != 0 && now != side) crossings++;
                if (now != 0) side = now;
            }
            double expected = 2 * tone * samples / rate;
            expect(columns > (right - left) * 9 / 10, "the trace spans the panel (" + columns + " columns)");
            expect(Math.abs(crossings - expected) <= 2,
                    "the trace crosses the middle line " + crossings + " times, not about " + Math.round(expected));
            // The spectrum's highest point: at the tone.
            int peakX = -1, peakY = Integer.MAX_VALUE;
            for (int x = left; x <= right; x++) {
                for (int y = 380; y < 600; y++) {
                    if (is(image, x, y, 200, 50, 40) && y < peakY) {
                        peakY = y;
                        peakX = x;
                    }
                }
            }
            double peakHz = (peakX - left) / (double) (right - left) * rate / 2;
            expect(peakX >= 0 && Math.abs(peakHz - tone) < rate / 2 / (right - left) * 4 + 30,
                    "the spectrum peaks at " + Math.round(peakHz) + " Hz, not " + tone);
            System.out.println("record picture: " + crossings + " crossings, spectrum peak at " + Math.round(peakHz) + " Hz");
        } else {
            int bars = 0;
            for (int x = left; x <= right; x++) {
                for (int y = 50; y <= 585; y++) {
                    if (is(image, x, y, 30, 140, 120)) {
                        bars++;
                        break;
                    }
                }
            }
            expect(bars > 0, "the histogram has bars");
            System.out.println("timing picture: bars in " + bars + " columns");
        }
        System.exit(failures == 0 ? 0 : 1);
    }
}
