import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/** The lacking stand-in has SOUNDGETBYTES but neither SOUNDIN nor SOUNDOUT. */
@Tag("lacking")
class SoundLackingTest {
    @Test
    void theBufferIsTakenBeforeTheSecondLookup() {
        StandIn.reset();
        StandIn.script("SOUNDGETBYTES", -2);
        Situation.fails("insufficient memory\nSOUNDIN", () -> Quorlen.soundin(3));
        Situation.fails("insufficient memory\nSOUNDOUT", () -> Quorlen.soundout(new int[] {1}));
    }
}
