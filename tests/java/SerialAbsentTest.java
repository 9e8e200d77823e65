import static org.junit.jupiter.api.Assertions.assertFalse;

import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

class SerialAbsentTest {
    @ParameterizedTest
    @MethodSource("SerialPresentTest#rejected")
    void rangeRulesComeBeforeTheLoad(String procedure, String message, Executable call) {
        Situation.fails(message, call);
    }

    static Stream<Executable> natives() {
        return Stream.of(() -> Quorlen.opencom("COM1"), () -> Quorlen.opencom(null),
                Quorlen::closecom, Quorlen::readbyte, () -> Quorlen.sendbyte((short) 0),
                () -> Quorlen.RTS(true), () -> Quorlen.TXD(false), () -> Quorlen.DTR(true),
                Quorlen::DSR, Quorlen::CTS, Quorlen::RI, Quorlen::DCD, () -> Quorlen.timeout(1));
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
