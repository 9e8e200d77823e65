import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.BooleanSupplier;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * Sixteen threads make their first calls at the same moment while the port library is
 * absent; it becomes loadable while they keep calling. The stand-in starts with the results
 * of STANDIN_SCRIPT (tests/CMakeLists.txt); the preloaded load counter counts the loads.
 */
@Tag("threads")
class RaceThreadsTest {
    static final int THREADS = 16;
    static final int FAILURES_FIRST = 20;
    static final int SUCCESSES_AFTER = 50;
    static final int CALLS_WHEN_BOUND = 200;

    /** A call that returns true when its result is right, or throws QuorlenException. */
    static final List<BooleanSupplier> CALLS = Arrays.asList(
            () -> Quorlen.joyx() == 0x12345678,
            () -> Quorlen.joybutton() == -7,
            () -> Arrays.equals(new int[7], Quorlen.joystick()),
            () -> Quorlen.inport(0x378) == 255,
            () -> Quorlen.opencom("COM1"),
            () -> Quorlen.readbyte() == -1,
            () -> Quorlen.timeout(100) == -3,
            () -> Quorlen.timeread() == 4294967295L,
            () -> Quorlen.soundgetrate() == 44100,
            // The stand-in records byte k as k & 0xFF; 16-bit samples start at byte 20.
            () -> Arrays.equals(new int[] {0x1514, 0x1716, 0x1918}, Quorlen.soundin(3)));

    static final class Tally {
        final AtomicInteger failures = new AtomicInteger();
        final AtomicInteger successes = new AtomicInteger();
        final AtomicInteger wrong = new AtomicInteger();
        final AtomicInteger failedAfterBound = new AtomicInteger();
    }

    interface Done {
        boolean test(Tally t);
    }

    static void await(List<Tally> tallies, Done done) {
        while (!tallies.stream().allMatch(done::test)) Thread.yield();
    }

    @Test
    void firstCallsRaceTheLibraryAppearingAndLoadItOnce() throws Exception {
        Path port = Situation.dir().resolve("libport.so");
        Files.deleteIfExists(port);
        long[] before = Loads.read();
        assertNotNull(before, "the load counter is not preloaded");
        assertEquals(0, before[2]);

        CyclicBarrier start = new CyclicBarrier(THREADS);
        AtomicBoolean bound = new AtomicBoolean();
        List<Tally> tallies = new ArrayList<>();
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            Tally tally = new Tally();
            tallies.add(tally);
            int first = t;
            threads.add(new Thread(() -> {
                try {
                    start.await();
                } catch (Exception e) {
                    tally.wrong.incrementAndGet();
                    return;
                }
                int[] i = {first};
                Runnable call = () -> {
                    try {
                        boolean right = CALLS.get(i[0]++ % CALLS.size()).getAsBoolean();
                        if (right) {
                            tally.successes.incrementAndGet();
                        } else {
                            tally.wrong.incrementAndGet();
                        }
                    } catch (QuorlenException e) {
                        if (!Situation.UNABLE_TO_LOAD.equals(e.getMessage())) {
                            tally.wrong.incrementAndGet();
                        } else {
                            if (tally.successes.get() > 0) tally.failedAfterBound.incrementAndGet();
                            tally.failures.incrementAndGet();
                        }
                    }
                };
                while (tally.successes.get() < SUCCESSES_AFTER && tally.wrong.get() == 0) call.run();
                while (!bound.get()) Thread.yield();
                for (int k = 0; k < CALLS_WHEN_BOUND; k++) call.run();
            }));
        }
        threads.forEach(Thread::start);
        await(tallies, t -> t.failures.get() >= FAILURES_FIRST || t.successes.get() > 0
                || t.wrong.get() > 0);
        for (Tally t : tallies) assertEquals(0, t.successes.get(), "a call succeeded while absent");

        // Made loadable in one step: the complete file appears under the name looked for.
        Path staged = Situation.dir().resolve(".libport.so.staged");
        Files.copy(Situation.standin(), staged, StandardCopyOption.REPLACE_EXISTING);
        Files.move(staged, port, StandardCopyOption.ATOMIC_MOVE);

        await(tallies, t -> t.successes.get() >= SUCCESSES_AFTER || t.wrong.get() > 0);
        long[] atBound = Loads.read();
        bound.set(true);
        for (Thread t : threads) t.join();
        long[] after = Loads.read();

        int failures = 0;
        for (Tally t : tallies) {
            assertEquals(0, t.wrong.get(), "a call gave a wrong result or message");
            assertEquals(0, t.failedAfterBound.get(), "a call failed to load after a success");
            assertEquals(SUCCESSES_AFTER + CALLS_WHEN_BOUND, t.successes.get());
            failures += t.failures.get();
        }
        assertEquals(1, after[2], "the stand-in was mapped more than once");
        assertTrue(after[1] >= 1 && after[1] <= THREADS, "successful loads: " + after[1]);
        assertEquals(atBound[0], after[0], "a call loaded after the handle was bound");
        assertTrue(after[0] - after[1] >= failures, "every failing call tried to load");
        assertTrue(Situation.portLoaded());
        Files.delete(port);
        System.out.printf("threads (JVM): %d failing calls before the library appeared, "
                + "%d successful loads, %d mapping, %d calls after binding without a load%n",
                failures, after[1], after[2], THREADS * CALLS_WHEN_BOUND);
    }
}
