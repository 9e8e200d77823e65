import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.function.BooleanSupplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

@Tag("present")
class SerialPresentTest {
    @BeforeEach
    void reset() {
        Quorlen.joyx(); // binds the port library, so the stand-in is reachable
        StandIn.reset();
    }

    /** Out-of-range calls: procedure, message, call. */
    static Stream<Arguments> rejected() {
        return Stream.of(
                Arguments.of("SENDBYTE", "argument must be 0..255\nSENDBYTE:256",
                        (Executable) () -> Quorlen.sendbyte((short) 256)),
                Arguments.of("SENDBYTE", "argument must be 0..255\nSENDBYTE:-1",
                        (Executable) () -> Quorlen.sendbyte((short) -1)),
                Arguments.of("SENDBYTE", "argument must be 0..255\nSENDBYTE:-32768",
                        (Executable) () -> Quorlen.sendbyte(Short.MIN_VALUE)),
                Arguments.of("TIMEOUT", "argument must be 1..65535\nTIMEOUT:0",
                        (Executable) () -> Quorlen.timeout(0)),
                Arguments.of("TIMEOUT", "argument must be 1..65535\nTIMEOUT:-1",
                        (Executable) () -> Quorlen.timeout(-1)),
                Arguments.of("TIMEOUT", "argument must be 1..65535\nTIMEOUT:65536",
                        (Executable) () -> Quorlen.timeout(65536)));
    }

    @ParameterizedTest
    @MethodSource("rejected")
    void outOfRangeArgumentsNeverReachTheProcedure(String procedure, String message, Executable call) {
        Situation.fails(message, call);
        assertEquals(0, StandIn.calls(procedure));
    }

    /** Every native with a flag result: procedure, call. */
    static Stream<Arguments> flags() {
        return Stream.of(
                Arguments.of("OPENCOM", (BooleanSupplier) () -> Quorlen.opencom("COM1")),
                Arguments.of("CLOSECOM", (BooleanSupplier) Quorlen::closecom),
                Arguments.of("RTS", (BooleanSupplier) () -> Quorlen.RTS(true)),
                Arguments.of("TXD", (BooleanSupplier) () -> Quorlen.TXD(true)),
                Arguments.of("DTR", (BooleanSupplier) () -> Quorlen.DTR(true)),
                Arguments.of("DSR", (BooleanSupplier) Quorlen::DSR),
                Arguments.of("CTS", (BooleanSupplier) Quorlen::CTS),
                Arguments.of("RI", (BooleanSupplier) Quorlen::RI),
                Arguments.of("DCD", (BooleanSupplier) Quorlen::DCD));
    }

    @ParameterizedTest
    @MethodSource("flags")
    void flagsCarryOnlyTheLowByte(String procedure, BooleanSupplier call) {
        int[] results = {0, 1, 256, 257, 65536};
        boolean[] expected = {false, true, false, true, false};
        for (int i = 0; i < results.length; i++) {
            StandIn.script(procedure, results[i]);
            assertEquals(expected[i], call.getAsBoolean(), procedure + " " + results[i]);
        }
        assertEquals(results.length, StandIn.calls(procedure));
    }

    @Test
    void outputLinesPassTheRequestedState() {
        Quorlen.RTS(true);
        Quorlen.TXD(false);
        Quorlen.DTR(true);
        assertEquals(1, StandIn.arg("RTS", 0));
        assertEquals(0, StandIn.arg("TXD", 0));
        assertEquals(1, StandIn.arg("DTR", 0));
        Quorlen.RTS(false);
        Quorlen.TXD(true);
        Quorlen.DTR(false);
        assertEquals(0, StandIn.arg("RTS", 0));
        assertEquals(1, StandIn.arg("TXD", 0));
        assertEquals(0, StandIn.arg("DTR", 0));
    }

    @ParameterizedTest
    @CsvSource({"65, 65", "-1, -1", "65535, -1", "65536, 0", "32768, -32768", "305397825, 65"})
    void readbyteKeepsTheLowSixteenBitsSigned(int result, short expected) {
        StandIn.script("READBYTE", result);
        assertEquals(expected, Quorlen.readbyte());
    }

    @ParameterizedTest
    @ValueSource(shorts = {0, 255})
    void sendbytePassesItsEdges(short value) {
        Quorlen.sendbyte(value);
        assertEquals(value, StandIn.arg("SENDBYTE", 0));
    }

    @ParameterizedTest
    @ValueSource(ints = {1, 65535})
    void timeoutPassesItsEdgesAndReturnsTheResult(int timeout) {
        StandIn.script("TIMEOUT", Integer.MIN_VALUE + timeout);
        assertEquals(Integer.MIN_VALUE + timeout, Quorlen.timeout(timeout));
        assertEquals(timeout, StandIn.arg("TIMEOUT", 0));
    }

    @ParameterizedTest
    @ValueSource(strings = {"COM1:9600,N,8,1", "", "COM2:\u00e9\u0000x"})
    void opencomHandsOverTheLine(String line) {
        StandIn.script("OPENCOM", 1);
        assertEquals(true, Quorlen.opencom(line));
        assertEquals(line, StandIn.opened());
    }

    @Test
    void opencomOfNullIsReportedWithoutCallingOpencom() {
        Situation.fails("argument must not be null\nOPENCOM", () -> Quorlen.opencom(null));
        assertEquals(0, StandIn.calls("OPENCOM"));
    }
}
