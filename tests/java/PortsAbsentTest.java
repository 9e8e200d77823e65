import static org.junit.jupiter.api.Assertions.assertFalse;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

class PortsAbsentTest {
    @ParameterizedTest
    @MethodSource("PortsPresentTest#rejected")
    void rangeRulesComeBeforeTheLoad(String procedure, String message, Executable call) {
        Situation.fails(message, call);
    }

    @Test
    void inRangeCallsFailToLoad() {
        Situation.fails(Situation.UNABLE_TO_LOAD, () -> Quorlen.inport(0));
        Situation.fails(Situation.UNABLE_TO_LOAD, () -> Quorlen.outport(65535, (short) 255));
    }

    @AfterAll
    static void nothingWasLoaded() {
        assertFalse(Situation.portLoaded());
    }
}
