import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

/** The lacking stand-in has no OPENCOM and no RI. */
class SerialLackingTest {
    @Test
    void onlyOpencomAndRiFail() {
        Situation.fails(Situation.missing("OPENCOM"), () -> Quorlen.opencom("COM1"));
        Situation.fails(Situation.missing("OPENCOM"), () -> Quorlen.opencom(null));
        Situation.fails(Situation.missing("RI"), Quorlen::RI);
        StandIn.reset();
        StandIn.script("DCD", 1);
        StandIn.script("CLOSECOM", 1);
        assertTrue(Quorlen.DCD());
        assertTrue(Quorlen.closecom());
        assertEquals(1, StandIn.calls("DCD"));
    }
}
