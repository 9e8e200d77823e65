import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

/** The lacking stand-in has no INPORT. */
class PortsLackingTest {
    @Test
    void onlyInportFails() {
        Situation.fails(Situation.missing("INPORT"), () -> Quorlen.inport(0));
        StandIn.reset();
        Quorlen.outport(1, (short) 2);
        assertEquals(1, StandIn.calls("OUTPORT"));
        assertEquals(2, StandIn.arg("OUTPORT", 1));
    }
}
