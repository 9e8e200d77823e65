import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.function.LongSupplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

@Tag("present")
class TimingPresentTest {
    @BeforeEach
    void reset() {
        Quorlen.joyx(); // binds the port library, so the stand-in is reachable
        StandIn.reset();
    }

    /** Out-of-range waits: procedure, message, call. */
    static Stream<Arguments> rejected() {
        return Stream.of(
                Arguments.of("DELAY", "argument must be 0..65535\nDELAY:65536",
                        (Executable) () -> Quorlen.delay(65536)),
                Arguments.of("DELAY", "argument must be 0..65535\nDELAY:-1",
                        (Executable) () -> Quorlen.delay(-1)),
                Arguments.of("DELAYUS", "argument must be 0..4294967295\nDELAYUS:4294967296",
                        (Executable) () -> Quorlen.delayus(4294967296L)),
                Arguments.of("DELAYUS", "argument must be 0..4294967295\nDELAYUS:-1",
                        (Executable) () -> Quorlen.delayus(-1)),
                Arguments.of("DELAYUS", "argument must be 0..4294967295\nDELAYUS:-9223372036854775808",
                        (Executable) () -> Quorlen.delayus(Long.MIN_VALUE)),
                Arguments.of("DELAYUS", "argument must be 0..4294967295\nDELAYUS:9223372036854775807",
                        (Executable) () -> Quorlen.delayus(Long.MAX_VALUE)));
    }

    @ParameterizedTest
    @MethodSource("rejected")
    void outOfRangeWaitsNeverReachTheProcedure(String procedure, String message, Executable call) {
        Situation.fails(message, call);
        assertEquals(0, StandIn.calls(procedure));
    }

    @ParameterizedTest
    @ValueSource(ints = {0, 65535})
    void delayPassesItsEdges(int wait) {
        Quorlen.delay(wait);
        assertEquals(wait, StandIn.arg("DELAY", 0));
    }

    @ParameterizedTest
    @ValueSource(longs = {0L, 2147483648L, 4294967295L})
    void delayusPassesTheWholeUnsignedRange(long wait) {
        Quorlen.delayus(wait);
        assertEquals(wait, StandIn.arg("DELAYUS", 0));
    }

    static Stream<Arguments> counters() {
        return Stream.of(Arguments.of("TIMEREAD", (LongSupplier) Quorlen::timeread),
                Arguments.of("TIMEREADUS", (LongSupplier) Quorlen::timereadus));
    }

    @ParameterizedTest
    @MethodSource("counters")
    void readingsAreWidenedWithoutSign(String procedure, LongSupplier read) {
        long[][] cases = {{-1, 4294967295L}, {0, 0}, {Integer.MIN_VALUE, 2147483648L}, {7, 7}};
        for (long[] c : cases) {
            StandIn.script(procedure, (int) c[0]);
            assertEquals(c[1], read.getAsLong(), procedure);
        }
    }

    @Test
    void countersStartAndRealtimePassesTheFlag() {
        Quorlen.timeinit();
        Quorlen.timeinitus();
        Quorlen.timeinitus();
        assertEquals(1, StandIn.calls("TIMEINIT"));
        assertEquals(2, StandIn.calls("TIMEINITUS"));
        Quorlen.realtime(true);
        assertEquals(1, StandIn.arg("REALTIME", 0));
        Quorlen.realtime(false);
        assertEquals(0, StandIn.arg("REALTIME", 0));
    }
}
