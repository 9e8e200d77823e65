import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/** The lacking stand-in has SOUNDGETBYTES but neither SOUNDIN nor SOUNDOUT. */
@Tag("lacking")
class SoundLackingTest {
    @Test
    void theSampleNativesAskTheWidthThenMissTheirProcedure() {
        StandIn.reset();
        StandIn.script("SOUNDGETBYTES", 2);
        Situation.fails(Situation.missing("SOUNDIN"), () -> Quorlen.soundin(3));
        int[] samples = {1, 2, 3};
        Situation.fails(Situation.missing("SOUNDOUT"), () -> Quorlen.soundout(samples));
        assertArrayEquals(new int[] {1, 2, 3}, samples);
        assertEquals(2, StandIn.calls("SOUNDGETBYTES"));
    }

    @Test
    void theBufferIsTakenBeforeTheSecondLookup() {
        StandIn.reset();
        StandIn.script("SOUNDGETBYTES", -2);
        Situation.fails("insufficient memory\nSOUNDIN", () -> Quorlen.soundin(3));
        Situation.fails("insufficient memory\nSOUNDOUT", () -> Quorlen.soundout(new int[] {1}));
    }
}
