import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

/** This stand-in lacks SOUNDGETBYTES, the width query that soundin and soundout make first. */
class SoundNoGetBytesTest {
    @Test
    void theSampleNativesFailUnderTheQuerysName() {
        Situation.fails("argument must be >0\nSOUNDIN:0", () -> Quorlen.soundin(0));
        Situation.fails(Situation.missing("SOUNDGETBYTES"), () -> Quorlen.soundin(1));
        Situation.fails(Situation.missing("SOUNDGETBYTES"), () -> Quorlen.soundout(new int[] {1}));
        Situation.fails(Situation.missing("SOUNDGETBYTES"), Quorlen::soundgetbytes);
        StandIn.reset();
        StandIn.script("SOUNDSETBYTES", 2);
        assertEquals(2, Quorlen.soundsetbytes(2));
        assertEquals(0, StandIn.calls("SOUNDIN") + StandIn.calls("SOUNDOUT"));
    }
}
