import static org.junit.jupiter.api.Assertions.assertFalse;

import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.api.function.Executable;

class JoystickAbsentTest {
    static Stream<Executable> natives() {
        return Stream.of(Quorlen::joyx, Quorlen::joyy, Quorlen::joyz, Quorlen::joyr,
                Quorlen::joyu, Quorlen::joyv, Quorlen::joybutton, Quorlen::joystick);
    }

    @ParameterizedTest
    @MethodSource("natives")
    void everyCallTriesToLoadAndFails(Executable call) {
        for (int i = 0; i < 3; i++) Situation.fails(Situation.UNABLE_TO_LOAD, call);
    }

    @AfterAll
    static void nothingWasLoaded() {
        assertFalse(Situation.portLoaded());
    }
}
