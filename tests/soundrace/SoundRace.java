import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;

/**
 * One thread switches the sample width while others record and play, for a second and a
 * half, through Quorlen into the port library the loader finds. Every recorded array must
 * hold one width's samples: the virtual library's tone (8-bit 128 +- 96, 16-bit 0 +- 24576,
 * never jumping far between samples) or, on a device that records nothing, each width's
 * own silence (128, or 0). Run as a program (the sanitizer builds' JVM test), it prints
 * the counts and exits 1 when an array mixed widths.
 */
public final class SoundRace {
    /** What the race saw: arrays of each width and mixed ones, and the width changes. */
    public static final class Counts {
        public int eight;
        public int sixteen;
        public int mixed;
        public int switches;

        @Override
        public String toString() {
            return eight + " 8-bit, " + sixteen + " 16-bit, " + mixed + " mixed arrays; "
                    + switches + " width changes";
        }
    }

    private SoundRace() {}

    static boolean within(int[] samples, int low, int high, int step) {
        for (int k = 0; k < samples.length; k++) {
            if (samples[k] < low || samples[k] > high) return false;
            if (k > 0 && Math.abs(samples[k] - samples[k - 1]) > step) return false;
        }
        return true;
    }

    /** 1 for an array of 8-bit samples, 2 for 16-bit, 0 for a mixture. */
    static int width(int[] samples, boolean silence) {
        if (silence) return within(samples, 128, 128, 0) ? 1 : within(samples, 0, 0, 0) ? 2 : 0;
        // 440 Hz at 11025 samples/s moves at most 2 pi 440 / 11025 of the amplitude a sample.
        return within(samples, 32, 224, 26) ? 1 : within(samples, -24577, 24577, 6200) ? 2 : 0;
    }

    /** Races for `millis` milliseconds; throws what any thread threw. */
    public static Counts run(boolean silence, long millis) throws InterruptedException {
        if (Quorlen.soundsetrate(11025) != 11025) throw new AssertionError("rate 11025 refused");
        Counts counts = new Counts();
        AtomicBoolean done = new AtomicBoolean();
        AtomicInteger[] seen = {new AtomicInteger(), new AtomicInteger(), new AtomicInteger()};
        AtomicInteger switches = new AtomicInteger();
        AtomicReference<Throwable> failed = new AtomicReference<>();
        List<Thread> threads = new ArrayList<>();
        threads.add(new Thread(() -> {
            for (int w = 1; !done.get(); w = 3 - w) {
                if (Quorlen.soundsetbytes(w) != w) throw new AssertionError("width " + w + " refused");
                switches.incrementAndGet();
            }
        }));
        for (int k = 0; k < 3; k++) {
            threads.add(new Thread(() -> {
                while (!done.get()) seen[width(Quorlen.soundin(4096), silence)].incrementAndGet();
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
        Thread.sleep(millis);
        done.set(true);
        for (Thread t : threads) t.join();
        if (failed.get() != null) throw new AssertionError(failed.get());
        counts.mixed = seen[0].get();
        counts.eight = seen[1].get();
        counts.sixteen = seen[2].get();
        counts.switches = switches.get();
        return counts;
    }

    /** Arguments: "tone" (the virtual library) or "silence" (a device that records none). */
    public static void main(String[] args) throws InterruptedException {
        Counts counts = run(args.length > 0 && args[0].equals("silence"), 1500);
        System.out.println("SoundRace: " + counts);
        boolean good = counts.mixed == 0 && counts.eight > 0 && counts.sixteen > 0 && counts.switches > 2;
        System.out.println(good ? "SoundRace: passed" : "SoundRace: FAILED");
        System.exit(good ? 0 : 1);
    }
}
