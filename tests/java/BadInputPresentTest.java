import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.concurrent.Callable;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every native with the values at and just beyond each edge of its ranges, null strings and
 * arrays, and the largest counts: each gives its message or its result, and the JVM lives
 * to run the next row.
 */
@Tag("present")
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
                row("joyy()", () -> Quorlen.joyy(), MAX, "JOYY", MAX),
                row("joyz()", () -> Quorlen.joyz(), 0, "JOYZ", 0),
                row("joyr()", () -> Quorlen.joyr(), 65536, "JOYR", 65536),
                row("joyu()", () -> Quorlen.joyu(), -65536, "JOYU", -65536),
                row("joyv()", () -> Quorlen.joyv(), MIN + 1, "JOYV", MIN + 1),
                row("joystick()", () -> Quorlen.joystick().length, 7),

                // I/O ports: the address 0..65535, the value 0..255; the address is tested first.
                row("inport(-1)", () -> Quorlen.inport(-1), fails("argument must be 0..65535\nINPORT:-1")),
                row("inport(0)", () -> Quorlen.inport(0), (short) 128, "INPORT", 128),
                row("inport(65535)", () -> Quorlen.inport(65535), (short) 255, "INPORT", 0x1FF),
                row("inport(65536)", () -> Quorlen.inport(65536),
                        fails("argument must be 0..65535\nINPORT:65536")),
                row("inport(MIN)", () -> Quorlen.inport(MIN),
                        fails("argument must be 0..65535\nINPORT:-2147483648")),
                row("inport(MAX)", () -> Quorlen.inport(MAX),
                        fails("argument must be 0..65535\nINPORT:2147483647")),
                row("outport(-1, 0)", v(() -> Quorlen.outport(-1, (short) 0)),
                        fails("argument must be 0..65535\nOUTPORT:-1")),
                row("outport(65536, 300)", v(() -> Quorlen.outport(65536, (short) 300)),
                        fails("argument must be 0..65535\nOUTPORT:65536")),
                row("outport(0, 0)", v(() -> Quorlen.outport(0, (short) 0)), VOID),
                row("outport(65535, 255)", v(() -> Quorlen.outport(65535, (short) 255)), VOID),
                row("outport(100, 256)", v(() -> Quorlen.outport(100, (short) 256)),
                        fails("argument must be 0..255\nOUTPORT:256")),
                row("outport(100, -1)", v(() -> Quorlen.outport(100, (short) -1)),
                        fails("argument must be 0..255\nOUTPORT:-1")),
                row("outport(100, -32768)", v(() -> Quorlen.outport(100, Short.MIN_VALUE)),
                        fails("argument must be 0..255\nOUTPORT:-32768")),
                row("outport(100, 32767)", v(() -> Quorlen.outport(100, Short.MAX_VALUE)),
                        fails("argument must be 0..255\nOUTPORT:32767")),

                // Serial line: a null line, lines of odd characters, the byte 0..255, the
                // time-out 1..65535.
                row("opencom(null)", () -> Quorlen.opencom(null),
                        fails("argument must not be null\nOPENCOM"), "OPENCOM", 1),
                row("opencom(\"\")", () -> Quorlen.opencom(""), true, "OPENCOM", 1),
                row("opencom(NUL, surrogates)", () -> Quorlen.opencom("\u0000\uD83D\uDE00\uFFFF"),
                        false, "OPENCOM", 0x100),
                row("opencom(64 KiB)", () -> Quorlen.opencom(repeat('x', 65536)), true, "OPENCOM", 2),
                row("sendbyte(-32768)", v(() -> Quorlen.sendbyte(Short.MIN_VALUE)),
                        fails("argument must be 0..255\nSENDBYTE:-32768")),
                row("sendbyte(-1)", v(() -> Quorlen.sendbyte((short) -1)),
                        fails("argument must be 0..255\nSENDBYTE:-1")),
                row("sendbyte(0)", v(() -> Quorlen.sendbyte((short) 0)), VOID),
                row("sendbyte(255)", v(() -> Quorlen.sendbyte((short) 255)), VOID),
                row("sendbyte(256)", v(() -> Quorlen.sendbyte((short) 256)),
                        fails("argument must be 0..255\nSENDBYTE:256")),
                row("sendbyte(32767)", v(() -> Quorlen.sendbyte(Short.MAX_VALUE)),
                        fails("argument must be 0..255\nSENDBYTE:32767")),
                row("timeout(MIN)", () -> Quorlen.timeout(MIN),
                        fails("argument must be 1..65535\nTIMEOUT:-2147483648")),
                row("timeout(0)", () -> Quorlen.timeout(0), fails("argument must be 1..65535\nTIMEOUT:0")),
                row("timeout(1)", () -> Quorlen.timeout(1), MIN, "TIMEOUT", MIN),
                row("timeout(65535)", () -> Quorlen.timeout(65535), MAX, "TIMEOUT", MAX),
                row("timeout(65536)", () -> Quorlen.timeout(65536),
                        fails("argument must be 1..65535\nTIMEOUT:65536")),
                row("timeout(MAX)", () -> Quorlen.timeout(MAX),
                        fails("argument must be 1..65535\nTIMEOUT:2147483647")),
                row("closecom()", () -> Quorlen.closecom(), false, "CLOSECOM", 0x100),
                row("readbyte()", () -> Quorlen.readbyte(), (short) 0, "READBYTE", 65536),
                row("readbyte() 65535", () -> Quorlen.readbyte(), (short) -1, "READBYTE", 65535),
                row("RTS(true)", () -> Quorlen.RTS(true), false, "RTS", 256),
                row("TXD(false)", () -> Quorlen.TXD(false), true, "TXD", -1),
                row("DTR(true)", () -> Quorlen.DTR(true), true, "DTR", 0x101),
                row("DSR()", () -> Quorlen.DSR(), true, "DSR", 0xFFFF),
                row("CTS()", () -> Quorlen.CTS(), false, "CTS", 0x10000),
                row("RI()", () -> Quorlen.RI(), true, "RI", 0x1FF01),
                row("DCD()", () -> Quorlen.DCD(), false, "DCD", 256),

                // Timing: delay 0..65535, delayus 0..4294967295 over the whole long.
                row("delay(-1)", v(() -> Quorlen.delay(-1)), fails("argument must be 0..65535\nDELAY:-1")),
                row("delay(0)", v(() -> Quorlen.delay(0)), VOID),
                row("delay(65535)", v(() -> Quorlen.delay(65535)), VOID),
                row("delay(65536)", v(() -> Quorlen.delay(65536)),
                        fails("argument must be 0..65535\nDELAY:65536")),
                row("delay(MIN)", v(() -> Quorlen.delay(MIN)),
                        fails("argument must be 0..65535\nDELAY:-2147483648")),
                row("delayus(Long.MIN)", v(() -> Quorlen.delayus(Long.MIN_VALUE)),
                        fails("argument must be 0..4294967295\nDELAYUS:-9223372036854775808")),
                row("delayus(-1)", v(() -> Quorlen.delayus(-1)),
                        fails("argument must be 0..4294967295\nDELAYUS:-1")),
                row("delayus(0)", v(() -> Quorlen.delayus(0)), VOID),
                row("delayus(4294967295)", v(() -> Quorlen.delayus(4294967295L)), VOID),
                row("delayus(4294967296)", v(() -> Quorlen.delayus(4294967296L)),
                        fails("argument must be 0..4294967295\nDELAYUS:4294967296")),
                row("delayus(Long.MAX)", v(() -> Quorlen.delayus(Long.MAX_VALUE)),
                        fails("argument must be 0..4294967295\nDELAYUS:9223372036854775807")),
                row("timeinit()", v(Quorlen::timeinit), VOID),
                row("timeinitus()", v(Quorlen::timeinitus), VOID),
                row("realtime(true)", v(() -> Quorlen.realtime(true)), VOID),
                row("realtime(false)", v(() -> Quorlen.realtime(false)), VOID),
                row("timeread()", () -> Quorlen.timeread(), 4294967295L, "TIMEREAD", -1),
                row("timereadus()", () -> Quorlen.timereadus(), 2147483648L, "TIMEREADUS", MIN),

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
                row("soundis()", () -> Quorlen.soundis(), false, "SOUNDIS", 0x100),
                row("soundbusy()", () -> Quorlen.soundbusy(), true, "SOUNDBUSY", -1),
                row("soundcapin()", v(Quorlen::soundcapin), VOID),
                row("soundcapout()", v(Quorlen::soundcapout), VOID),
                row("soundgetbytes()", () -> Quorlen.soundgetbytes(), 0, "SOUNDGETBYTES", 0x10000));
    }

    static String repeat(char c, int n) {
        char[] chars = new char[n];
        java.util.Arrays.fill(chars, c);
        return new String(chars);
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
