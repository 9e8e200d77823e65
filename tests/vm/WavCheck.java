import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * What a guest played into qemu's WAV, against what it meant to play:
 *   java WavCheck.java WAV EXPECTED
 * EXPECTED holds a line per tone, "HERTZ MILLISECONDS", in order. The WAV (PCM, 16-bit, any
 * rate and channels; the first channel is read) is parted into tones by silences of at least
 * 100 ms; each tone's frequency (from its zero crossings) must be within 2% and its length
 * within 15% of the line's (a stream's start in qemu's codec may cost a period or two). Exits
 * 1 with what differs.
 */
public final class WavCheck {
    public static void main(String[] args) throws IOException {
        final ByteBuffer wav = ByteBuffer.wrap(Files.readAllBytes(Paths.get(args[0]))).order(ByteOrder.LITTLE_ENDIAN);
        int channels = 0, rate = 0, bits = 0, dataAt = -1, dataLength = 0;
        for (int at = 12; at + 8 <= wav.limit(); ) {
            final int id = wav.getInt(at), length = wav.getInt(at + 4);
            if (id == 0x20746d66) {  // "fmt "
                channels = wav.getShort(at + 10);
                rate = wav.getInt(at + 12);
                bits = wav.getShort(at + 22);
            } else if (id == 0x61746164) {  // "data"
                dataAt = at + 8;
                dataLength = Math.min(length >= 0 ? length : Integer.MAX_VALUE, wav.limit() - dataAt);
                break;
            }
            at += 8 + length + (length & 1);
        }
        if (dataAt < 0 || bits != 16 || channels < 1) {
            fail("not a 16-bit PCM WAV: " + channels + " channels, " + bits + " bits");
        }
        final int frames = dataLength / (2 * channels);
        final short[] x = new short[frames];
        for (int k = 0; k < frames; k++) x[k] = wav.getShort(dataAt + 2 * channels * k);

        // Tones: runs where the signal is present, parted by 100 ms or more of near silence.
        final int quiet = rate / 10;
        final List<int[]> tones = new ArrayList<>();
        int start = -1, last = -1;
        for (int k = 0; k < frames; k++) {
            if (Math.abs(x[k]) > 1000) {
                if (start < 0 || k - last > quiet) {
                    if (start >= 0) tones.add(new int[] {start, last});
                    start = k;
                }
                last = k;
            }
        }
        if (start >= 0) tones.add(new int[] {start, last});

        final List<String> expected = Files.readAllLines(Paths.get(args[1]));
        final StringBuilder found = new StringBuilder();
        for (int[] t : tones) {
            int crossings = 0;
            for (int k = t[0] + 1; k <= t[1]; k++) if ((x[k - 1] < 0) != (x[k] < 0)) crossings++;
            final double seconds = (t[1] - t[0] + 1) / (double) rate;
            found.append(String.format("  %.0f Hz for %.0f ms%n", crossings / 2.0 / seconds, seconds * 1000));
        }
        if (tones.size() != expected.size()) fail(tones.size() + " tones, not " + expected.size() + ":\n" + found);
        for (int i = 0; i < tones.size(); i++) {
            final String[] want = expected.get(i).trim().split(" ");
            final double hertz = Double.parseDouble(want[0]), ms = Double.parseDouble(want[1]);
            final int[] t = tones.get(i);
            int crossings = 0;
            for (int k = t[0] + 1; k <= t[1]; k++) if ((x[k - 1] < 0) != (x[k] < 0)) crossings++;
            final double seconds = (t[1] - t[0] + 1) / (double) rate;
            final double measured = crossings / 2.0 / seconds;
            if (Math.abs(measured - hertz) > 0.02 * hertz || Math.abs(seconds * 1000 - ms) > 0.15 * ms) {
                fail("tone " + (i + 1) + " is not " + hertz + " Hz for " + ms + " ms:\n" + found);
            }
        }
        System.out.print("tones as played:\n" + found);
    }

    private static void fail(String why) {
        System.out.println("WavCheck: " + why);
        System.exit(1);
    }
}
