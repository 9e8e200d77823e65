import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Range and null rules come before binding and lookup: they hold with no port library and
 * with one that lacks procedures.
 */
@Tag("absent")
@Tag("lacking")
@Tag("nogetbytes")
class ArgumentRulesTest {
    @ParameterizedTest
    @MethodSource("Natives#refused")
    void failWithTheirOwnMessage(String message, Executable call) {
        Situation.fails(message, call);
    }
}
