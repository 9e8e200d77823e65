import static org.junit.jupiter.api.Assertions.assertFalse;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** No port library anywhere on the loader's path. */
@Tag("absent")
class AbsentTest {
    @ParameterizedTest
    @MethodSource("Natives#rows")
    void everyCallTriesToLoadAndFails(Natives.Row row) {
        for (int i = 0; i < 3; i++) Situation.fails(Situation.UNABLE_TO_LOAD, row.call);
    }

    @Test
    void opencomBindsBeforeItLooksAtItsArgument() {
        Situation.fails(Situation.UNABLE_TO_LOAD, () -> Quorlen.opencom(null));
    }

    @AfterAll
    static void nothingWasLoaded() {
        assertFalse(Situation.portLoaded());
    }
}
