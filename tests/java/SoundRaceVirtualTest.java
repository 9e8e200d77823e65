import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/** On the virtual port library: a width change racing recordings mixes no array. */
@Tag("virtual")
class SoundRaceVirtualTest {
    @Test
    void noRecordedArrayMixesWidthsWhileTheWidthChanges() throws InterruptedException {
        SoundRace.Counts counts = SoundRace.run(false, 1500);
        assertEquals(0, counts.mixed, counts.toString());
        assertTrue(counts.eight > 0 && counts.sixteen > 0 && counts.switches > 2, counts.toString());
    }
}
