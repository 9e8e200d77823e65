import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** The lacking stand-in has SOUNDGETBYTES but neither SOUNDIN nor SOUNDOUT. */
class SoundLackingTest {
    @BeforeEach
    void reset() {
        Quorlen.soundis();
        StandIn.reset();
    }

    @Test
    void theSampleNativesAskTheWidthThenMissTheirProcedure() {
        StandIn.script("SOUNDGETBYTES", 2);
        Situation.fails(Situation.missing("SOUNDIN"), () -> Quorlen.soundin(3));
        int[] samples = {1, 2, 3};
        Situation.fails(Situation.missing("SOUNDOUT"), () -> Quorlen.soundout(samples));
        assertArrayEquals(new int[] {1, 2, 3}, samples);
        assertEquals(2, StandIn.calls("SOUNDGETBYTES"));
    }

    @Test
    void theBufferIsTakenBeforeTheSecondLookup() {
        StandIn.script("SOUNDGETBYTES", -2);
        Situation.fails("insufficient memory\nSOUNDIN", () -> Quorlen.soundin(3));
        Situation.fails("insufficient memory\nSOUNDOUT", () -> Quorlen.soundout(new int[] {1}));
    }

    @Test
    void thePassThroughsWork() {
        StandIn.script("SOUNDGETRATE", 8000);
        StandIn.script("SOUNDSETBYTES", -3);
        assertEquals(8000, Quorlen.soundgetrate());
        assertEquals(-3, Quorlen.soundsetbytes(1));
    }
}
