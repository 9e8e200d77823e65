import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * A million mixed calls of every family, failures included, each checked; the resident set
 * may grow by less than 5 MB over them. The JVM's heap is fixed and touched up front
 * (tests/CMakeLists.txt), so what grows is native memory. Memory and results only: no time.
 */
@Tag("soak")
class MixedSoakTest {
    static final int CALLS = 1_000_000;
    static final int WARMUP = 100_000;
    static final long GROWTH_LIMIT_KB = 5 * 1024;

    // Large enough that a scratch buffer lost by soundin or soundout on every call would
    // outgrow the limit many times over.
    static final int[] SAMPLES = new int[1024];
    static {
        for (int i = 0; i < SAMPLES.length; i++) SAMPLES[i] = i * 1021 - 32768;
    }

    /** The calls, each with its check; one round runs each once. */
    static List<Runnable> calls() {
        List<Runnable> c = new ArrayList<>();
        // Joystick.
        c.add(() -> assertEquals(0x12345678, Quorlen.joyx()));
        c.add(() -> assertEquals(-7, Quorlen.joybutton()));
        c.add(() -> assertArrayEquals(new int[] {1, 2, 3, 4, 5, 6, 7}, Quorlen.joystick()));
        // I/O ports.
        c.add(() -> assertEquals(255, Quorlen.inport(0x378)));
        c.add(() -> Quorlen.outport(65535, (short) 255));
        c.add(() -> Situation.fails("argument must be 0..65535\nINPORT:65536",
                () -> Quorlen.inport(65536)));
        c.add(() -> Situation.fails("argument must be 0..255\nOUTPORT:-1",
                () -> Quorlen.outport(0, (short) -1)));
        // Serial line.
        c.add(() -> assertTrue(Quorlen.opencom("COM2:19200,N,8,1")));
        c.add(() -> Situation.fails("argument must not be null\nOPENCOM", () -> Quorlen.opencom(null)));
        c.add(() -> assertTrue(Quorlen.closecom()));
        c.add(() -> assertEquals(-1, Quorlen.readbyte()));
        c.add(() -> Quorlen.sendbyte((short) 65));
        c.add(() -> Situation.fails("argument must be 0..255\nSENDBYTE:256",
                () -> Quorlen.sendbyte((short) 256)));
        c.add(() -> assertTrue(Quorlen.RTS(true)));
        c.add(() -> assertTrue(Quorlen.DTR(false)));
        c.add(() -> assertTrue(Quorlen.CTS()));
        c.add(() -> assertEquals(-3, Quorlen.timeout(65535)));
        c.add(() -> Situation.fails("argument must be 1..65535\nTIMEOUT:0", () -> Quorlen.timeout(0)));
        // Timing.
        c.add(() -> Quorlen.delay(0));
        c.add(() -> Quorlen.delayus(4294967295L));
        c.add(() -> Situation.fails("argument must be 0..4294967295\nDELAYUS:-1",
                () -> Quorlen.delayus(-1)));
        c.add(Quorlen::timeinit);
        c.add(() -> assertEquals(4294967295L, Quorlen.timeread()));
        c.add(() -> Quorlen.realtime(true));
        // Sound, with a width of 2: SOUNDIN records byte k as k & 0xFF.
        c.add(() -> assertEquals(44100, Quorlen.soundgetrate()));
        c.add(() -> assertEquals(-5, Quorlen.soundsetrate(8000)));
        c.add(() -> assertEquals(2, Quorlen.soundgetbytes()));
        c.add(() -> assertTrue(Quorlen.soundis()));
        c.add(Quorlen::soundcapin);
        c.add(() -> {
            int[] got = Quorlen.soundin(1024);
            assertEquals(1024, got.length);
            assertEquals(recorded(0), got[0]);
            assertEquals(recorded(1023), got[1023]);
        });
        c.add(() -> Quorlen.soundout(SAMPLES));
        c.add(() -> Quorlen.soundout(new int[0]));
        c.add(() -> Situation.fails("argument must be >0\nSOUNDIN:0", () -> Quorlen.soundin(0)));
        c.add(() -> Situation.fails("argument must be >0\nSOUNDIN:-2147483648",
                () -> Quorlen.soundin(Integer.MIN_VALUE)));
        c.add(() -> Situation.fails("argument must not be null\nSOUNDOUT",
                () -> Quorlen.soundout(null)));
        // A width no allocator gives room for, then back to 2.
        c.add(() -> {
            StandIn.script("SOUNDGETBYTES", Integer.MAX_VALUE);
            Situation.fails("insufficient memory\nSOUNDIN", () -> Quorlen.soundin(Integer.MAX_VALUE));
            Situation.fails("insufficient memory\nSOUNDOUT", () -> Quorlen.soundout(SAMPLES));
            StandIn.script("SOUNDGETBYTES", 2);
        });
        return c;
    }

    /** Sample i of soundin at a width of 2: the bytes 20 + 2i and 21 + 2i, each k & 0xFF. */
    static int recorded(int i) {
        int low = (20 + 2 * i) & 0xFF;
        int high = (21 + 2 * i) & 0xFF;
        return (short) (high << 8 | low);
    }

    static void script() {
        Quorlen.joyx(); // binds the port library, so the stand-in is reachable
        StandIn.reset();
        StandIn.script("JOYX", 0x12345678);
        StandIn.script("JOYBUTTON", -7);
        StandIn.joystick(new int[] {1, 2, 3, 4, 5, 6, 7});
        StandIn.script("SOUNDGETRATE", 0x1AC44);
        StandIn.script("SOUNDSETRATE", -5);
        StandIn.script("SOUNDGETBYTES", 2);
        StandIn.script("SOUNDIS", 0x101);
        StandIn.script("INPORT", 0x1FF);
        StandIn.script("OPENCOM", 1);
        StandIn.script("CLOSECOM", 0x201);
        StandIn.script("READBYTE", 65535);
        StandIn.script("RTS", 1);
        StandIn.script("DTR", 1);
        StandIn.script("CTS", 0x101);
        StandIn.script("TIMEOUT", -3);
        StandIn.script("TIMEREAD", -1);
    }

    static long rssKb() throws IOException {
        System.gc();
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        throw new AssertionError("no VmRSS in /proc/self/status");
    }

    static int run(List<Runnable> calls, int count) {
        for (int i = 0; i < count; i++) calls.get(i % calls.size()).run();
        return count;
    }

    @Test
    void aMillionMixedCallsKeepTheirResultsAndTheResidentSet() throws IOException {
        script();
        List<Runnable> calls = calls();
        run(calls, WARMUP);
        long before = rssKb();
        run(calls, CALLS);
        long after = rssKb();
        long growth = after - before;
        System.out.printf("soak: %d calls of %d kinds, resident set %d kB before, %d kB after, "
                + "growth %d kB%n", CALLS, calls.size(), before, after, growth);
        assertTrue(growth < GROWTH_LIMIT_KB, "resident set grew by " + growth + " kB");
    }
}
