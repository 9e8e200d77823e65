import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * On the virtual port library: one thread switches the sample width while others record and
 * play. Every recorded array holds the virtual tone at one width (8-bit 128 +- 96, 16-bit
 * 0 +- 24576, never jumping far from one sample to the next), never a mixture.
 */
@Tag("virtual")
class SoundRaceVirtualTest {
    enum Width { EIGHT, SIXTEEN, MIXED }

    static Width judge(int[] samples) {
        if (within(samples, 32, 224, 26)) return Width.EIGHT;
        if (within(samples, -24577, 24577, 6200)) return Width.SIXTEEN;
        return Width.MIXED;
    }

    private static boolean within(int[] samples, int low, int high, int step) {
        for (int k = 0; k < samples.length; k++) {
            if (samples[k] < low || samples[k] > high) return false;
            if (k > 0 && Math.abs(samples[k] - samples[k - 1]) > step) return false;
        }
        return true;
    }

    @Test
    void noRecordedArrayMixesWidthsWhileTheWidthChanges() throws InterruptedException {
        assertEquals(11025, Quorlen.soundsetrate(11025));
        AtomicBoolean done = new AtomicBoolean();
        AtomicInteger[] seen = {new AtomicInteger(), new AtomicInteger(), new AtomicInteger()};
        AtomicInteger switches = new AtomicInteger();
        AtomicReference<Throwable> failed = new AtomicReference<>();
        List<Thread> threads = new ArrayList<>();
        threads.add(new Thread(() -> {
            for (int width = 1; !done.get(); width = 3 - width) {
                if (Quorlen.soundsetbytes(width) != width) failed.compareAndSet(null, new AssertionError("width " + width));
                switches.incrementAndGet();
            }
        }));
        for (int k = 0; k < 3; k++) {
            threads.add(new Thread(() -> {
                while (!done.get()) seen[judge(Quorlen.soundin(4096)).ordinal()].incrementAndGet();
            }));
        }
        threads.add(new Thread(() -> {
            int[] samples = new int[4096];
            for (int i = 0; i < samples.length; i++) samples[i] = i * 37;
            while (!done.get()) Quorlen.soundout(samples);
        }));
        for (Thread t : threads) {
            t.setUncaughtExceptionHandler((thread, e) -> failed.compareAndSet(null, e));
            t.start();
        }
        Thread.sleep(1500);
        done.set(true);
        for (Thread t : threads) t.join();
        if (failed.get() != null) throw new AssertionError(failed.get());
        assertEquals(0, seen[Width.MIXED.ordinal()].get(), "arrays of mixed widths");
        assertTrue(seen[Width.EIGHT.ordinal()].get() > 0, "8-bit arrays");
        assertTrue(seen[Width.SIXTEEN.ordinal()].get() > 0, "16-bit arrays");
        assertTrue(switches.get() > 2, "width changes");
    }
}
