import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

@Tag("present")
class IoPortsPresentTest {
    @BeforeEach
    void reset() {
        Quorlen.joyx(); // binds the port library, so the stand-in is reachable
        StandIn.reset();
    }

    /** Out-of-range calls: procedure, message, call. The address is tested before the value. */
    static Stream<Arguments> rejected() {
        return Stream.of(
                Arguments.of("INPORT", "argument must be 0..65535\nINPORT:65536",
                        (Executable) () -> Quorlen.inport(65536)),
                Arguments.of("INPORT", "argument must be 0..65535\nINPORT:-1",
                        (Executable) () -> Quorlen.inport(-1)),
                Arguments.of("OUTPORT", "argument must be 0..65535\nOUTPORT:65536",
                        (Executable) () -> Quorlen.outport(65536, (short) 300)),
                Arguments.of("OUTPORT", "argument must be 0..65535\nOUTPORT:-1",
                        (Executable) () -> Quorlen.outport(-1, (short) 0)),
                Arguments.of("OUTPORT", "argument must be 0..255\nOUTPORT:256",
                        (Executable) () -> Quorlen.outport(100, (short) 256)),
                Arguments.of("OUTPORT", "argument must be 0..255\nOUTPORT:-1",
                        (Executable) () -> Quorlen.outport(100, (short) -1)));
    }

    @ParameterizedTest
    @MethodSource("rejected")
    void outOfRangeArgumentsNeverReachTheProcedure(String procedure, String message, Executable call) {
        Situation.fails(message, call);
        assertEquals(0, StandIn.calls(procedure));
    }

    @ParameterizedTest
    @CsvSource({"0, 0, 0", "65535, 255, 255", "200, 128, 128", "1, 511, 255", "2, -1, 255",
            "3, 305419776, 0"})
    void inportZeroExtendsTheLowByte(int address, int result, short expected) {
        StandIn.script("INPORT", result);
        assertEquals(expected, Quorlen.inport(address));
        assertEquals(address, StandIn.arg("INPORT", 0));
    }

    @Test
    void outportPassesAddressThenValue() {
        int[][] cases = {{100, 255}, {0, 0}, {65535, 0}};
        StandIn.script("OUTPORT", -1);
        for (int[] c : cases) {
            Quorlen.outport(c[0], (short) c[1]);
            assertEquals(c[0], StandIn.arg("OUTPORT", 0));
            assertEquals(c[1], StandIn.arg("OUTPORT", 1));
        }
        assertEquals(cases.length, StandIn.calls("OUTPORT"));
    }
}
