import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.concurrent.Callable;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every native with the values at and just beyond each edge of its ranges, null strings and
 * arrays, and the largest counts: each gives its message or its result, and the JVM lives
 * to run the next row.
 */
class BadInputPresentTest {
    static final int MAX = Integer.MAX_VALUE;
    static final int MIN = Integer.MIN_VALUE;

    /** The message a row must fail with. */
    static final class Fails {
        final String message;

        Fails(String message) {
            this.message = message;
        }

        @Override
        public String toString() {
            return "fails: " + message.replace("\n", "\\n");
        }
    }

    static Fails fails(String message) {
        return new Fails(message);
    }

    static final Object VOID = new Object() {
        @Override
        public String toString() {
            return "returns";
        }
    };

    /** A row: what it calls, what the stand-in reports first (procedure, result pairs), and
     * the expected result or failure. */
    static Arguments row(String call, Callable<Object> native_, Object expected, Object... script) {
        return Arguments.of(call, native_, expected, script);
    }

    static Callable<Object> v(Runnable r) {
        return () -> {
            r.run();
            return VOID;
        };
    }

    static Stream<Arguments> rows() {
        int[] wide = new int[1 << 20];
        return Stream.of(
                // Joystick: no arguments, every bit of the result passes.
                row("joyx()", () -> Quorlen.joyx(), MIN, "JOYX", MIN),
                row("joybutton()", () -> Quorlen.joybutton(), -1, "JOYBUTTON", -1),
                row("joystick()", () -> Quorlen.joystick().length, 7),

                // Sound: soundin's count must be >0; the largest counts and widths ask more
                // than any allocator gives; a null array has no length to ask.
                row("soundin(0)", () -> Quorlen.soundin(0), fails("argument must be >0\nSOUNDIN:0")),
                row("soundin(-1)", () -> Quorlen.soundin(-1), fails("argument must be >0\nSOUNDIN:-1")),
                row("soundin(MIN)", () -> Quorlen.soundin(MIN),
                        fails("argument must be >0\nSOUNDIN:-2147483648")),
                row("soundin(1)", () -> Quorlen.soundin(1)[0], 0x1514, "SOUNDGETBYTES", 2),
                row("soundin(MAX) width MAX", () -> Quorlen.soundin(MAX),
                        fails("insufficient memory\nSOUNDIN"), "SOUNDGETBYTES", MAX),
                row("soundin(MAX) width -1", () -> Quorlen.soundin(MAX),
                        fails("insufficient memory\nSOUNDIN"), "SOUNDGETBYTES", -1),
                row("soundin(MAX) width MIN", () -> Quorlen.soundin(MAX),
                        fails("insufficient memory\nSOUNDIN"), "SOUNDGETBYTES", MIN),
                row("soundin(MAX - 10) width 0x40000000", () -> Quorlen.soundin(MAX - 10),
                        fails("insufficient memory\nSOUNDIN"), "SOUNDGETBYTES", 0x40000000),
                row("soundout(null)", v(() -> Quorlen.soundout(null)),
                        fails("argument must not be null\nSOUNDOUT")),
                row("soundout(int[0]) width -1", v(() -> Quorlen.soundout(new int[0])), VOID,
                        "SOUNDGETBYTES", -1),
                row("soundout(int[2^20]) width MAX", v(() -> Quorlen.soundout(wide)),
                        fails("insufficient memory\nSOUNDOUT"), "SOUNDGETBYTES", MAX),
                row("soundout(int[2^20]) width -1", v(() -> Quorlen.soundout(wide)),
                        fails("insufficient memory\nSOUNDOUT"), "SOUNDGETBYTES", -1),
                row("soundout(int[2^20]) width 2", v(() -> Quorlen.soundout(wide)), VOID,
                        "SOUNDGETBYTES", 2),
                row("soundsetrate(MIN)", () -> Quorlen.soundsetrate(MIN), MIN, "SOUNDSETRATE", MIN),
                row("soundsetrate(MAX)", () -> Quorlen.soundsetrate(MAX), -1, "SOUNDSETRATE", -1),
                row("soundsetbytes(-1)", () -> Quorlen.soundsetbytes(-1), 0, "SOUNDSETBYTES", 0),
                row("soundgetrate()", () -> Quorlen.soundgetrate(), 65535, "SOUNDGETRATE", -1),
                row("soundgetbytes()", () -> Quorlen.soundgetbytes(), 0, "SOUNDGETBYTES", 0x10000));
    }

    @BeforeEach
    void reset() {
        Quorlen.joyx(); // binds the port library, so the stand-in is reachable
        StandIn.reset();
    }

    @ParameterizedTest(name = "{0} {2}")
    @MethodSource("rows")
    void givesItsMessageOrItsResult(String call, Callable<Object> native_, Object expected,
            Object[] script) throws Exception {
        for (int i = 0; i < script.length; i += 2) {
            StandIn.script((String) script[i], (Integer) script[i + 1]);
        }
        if (expected instanceof Fails) {
            QuorlenException e = assertThrows(QuorlenException.class, native_::call, call);
            assertEquals(((Fails) expected).message, e.getMessage(), call);
        } else if (expected instanceof int[]) {
            assertArrayEquals((int[]) expected, (int[]) native_.call(), call);
        } else {
            assertEquals(expected, native_.call(), call);
        }
        assertEquals(0x12345678, afterwards(), "the JVM answers after " + call);
    }

    private static int afterwards() {
        StandIn.script("JOYY", 0x12345678);
        return Quorlen.joyy();
    }
}
