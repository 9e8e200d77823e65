import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

/** The lacking stand-in has no JOYV and no JOYSTICK. */
class JoystickLackingTest {
    @Test
    void onlyTheNativesOfMissingProceduresFail() {
        Situation.fails(Situation.missing("JOYV"), Quorlen::joyv);
        Situation.fails(Situation.missing("JOYSTICK"), Quorlen::joystick);
        StandIn.reset();
        StandIn.script("JOYX", 11);
        StandIn.script("JOYBUTTON", 3);
        assertEquals(11, Quorlen.joyx());
        assertEquals(3, Quorlen.joybutton());
        assertEquals(0, Quorlen.joyy() + Quorlen.joyz() + Quorlen.joyr() + Quorlen.joyu());
    }
}
