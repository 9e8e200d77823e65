import static org.junit.jupiter.api.Assertions.assertFalse;

import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

class TimingAbsentTest {
    @ParameterizedTest
    @MethodSource("TimingPresentTest#rejected")
    void rangeRulesComeBeforeTheLoad(String procedure, String message, Executable call) {
        Situation.fails(message, call);
    }

    static Stream<Executable> natives() {
        return Stream.of(() -> Quorlen.delay(0), () -> Quorlen.delayus(4294967295L),
                Quorlen::timeinit, Quorlen::timeread, Quorlen::timeinitus, Quorlen::timereadus,
                () -> Quorlen.realtime(true));
    }

    @ParameterizedTest
    @MethodSource("natives")
    void everyCallFailsToLoad(Executable call) {
        Situation.fails(Situation.UNABLE_TO_LOAD, call);
    }

    @AfterAll
    static void nothingWasLoaded() {
        assertFalse(Situation.portLoaded());
    }
}
