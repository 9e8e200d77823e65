import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;

import java.util.function.IntSupplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

@Tag("present")
class JoystickPresentTest {
    @BeforeEach
    void reset() {
        Quorlen.joyx(); // binds the port library, so the stand-in is reachable
        StandIn.reset();
    }

    static Stream<Arguments> readings() {
        return Stream.of(
                Arguments.of("JOYX", (IntSupplier) Quorlen::joyx),
                Arguments.of("JOYY", (IntSupplier) Quorlen::joyy),
                Arguments.of("JOYZ", (IntSupplier) Quorlen::joyz),
                Arguments.of("JOYR", (IntSupplier) Quorlen::joyr),
                Arguments.of("JOYU", (IntSupplier) Quorlen::joyu),
                Arguments.of("JOYV", (IntSupplier) Quorlen::joyv),
                Arguments.of("JOYBUTTON", (IntSupplier) Quorlen::joybutton));
    }

    @ParameterizedTest
    @MethodSource("readings")
    void readingPassesAllBits(String procedure, IntSupplier method) {
        for (int value : new int[] {0, 1, 32767, 65536, Integer.MIN_VALUE, -1, Integer.MAX_VALUE}) {
            StandIn.script(procedure, value);
            assertEquals(value, method.getAsInt(), procedure);
        }
        assertEquals(7, StandIn.calls(procedure));
    }

    @Test
    void joystickReturnsSevenValuesInParameterOrder() {
        int[] values = {1, -2, 0x7fffffff, Integer.MIN_VALUE, 5, 65536, -7};
        StandIn.joystick(values);
        int[] first = Quorlen.joystick();
        assertArrayEquals(values, first);
        assertEquals(1, StandIn.calls("JOYSTICK"));

        StandIn.joystick(new int[] {9, 9, 9, 9, 9, 9, 9});
        int[] second = Quorlen.joystick();
        assertNotSame(first, second);
        assertArrayEquals(values, first, "an earlier array keeps its values");
        assertArrayEquals(new int[] {9, 9, 9, 9, 9, 9, 9}, second);
    }
}
