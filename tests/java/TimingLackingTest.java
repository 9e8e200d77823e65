import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

/** The lacking stand-in has no TIMEREADUS. */
class TimingLackingTest {
    @Test
    void onlyTimereadusFails() {
        Situation.fails(Situation.missing("TIMEREADUS"), Quorlen::timereadus);
        StandIn.reset();
        StandIn.script("TIMEREAD", -1);
        assertEquals(4294967295L, Quorlen.timeread());
        Quorlen.timeinitus();
        assertEquals(1, StandIn.calls("TIMEINITUS"));
    }
}
