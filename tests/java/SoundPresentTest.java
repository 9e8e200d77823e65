import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;

import java.util.function.BooleanSupplier;
import java.util.function.IntSupplier;
import java.util.function.IntUnaryOperator;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

@Tag("present")
class SoundPresentTest {
    @BeforeEach
    void reset() {
        Quorlen.soundis(); // binds the port library, so the stand-in is reachable
        StandIn.reset();
    }

    /** The array is asked for before the recording: a count no JVM holds loses no samples. */
    @Test
    void aCountTheJvmCannotHoldIsRefusedBeforeAnythingIsRecorded() {
        StandIn.script("SOUNDGETBYTES", 1);
        Situation.fails("insufficient memory\nSOUNDIN", () -> Quorlen.soundin(Integer.MAX_VALUE));
        assertEquals(1, StandIn.calls("SOUNDGETBYTES"));
        assertEquals(0, StandIn.calls("SOUNDIN"));
    }

    private static byte[] bytes(int... values) {
        byte[] b = new byte[values.length];
        for (int i = 0; i < values.length; i++) b[i] = (byte) values[i];
        return b;
    }

    /** What SOUNDIN records, cycled: a lead-in of 0xEE to be left out, 8-bit samples at
     * byte 10, 16-bit samples (least significant byte first) at byte 20. */
    private static final byte[] RECORDING = bytes(
            0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
            0xFF, 0x80, 0x00, 0x7F, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
            0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00);

    static Stream<Arguments> flags() {
        return Stream.of(
                Arguments.of("SOUNDIS", (BooleanSupplier) Quorlen::soundis),
                Arguments.of("SOUNDBUSY", (BooleanSupplier) Quorlen::soundbusy));
    }

    @ParameterizedTest
    @MethodSource("flags")
    void flagsKeepTheLowEightBits(String procedure, BooleanSupplier method) {
        int[][] cases = {{0, 0}, {1, 1}, {0x100, 0}, {0x101, 1}, {-1, 1}};
        for (int[] c : cases) {
            StandIn.script(procedure, c[0]);
            assertEquals(c[1] != 0, method.getAsBoolean(), procedure + " " + c[0]);
        }
    }

    static Stream<Arguments> getters() {
        return Stream.of(
                Arguments.of("SOUNDGETRATE", (IntSupplier) Quorlen::soundgetrate),
                Arguments.of("SOUNDGETBYTES", (IntSupplier) Quorlen::soundgetbytes));
    }

    @ParameterizedTest
    @MethodSource("getters")
    void gettersReturnTheLowSixteenBitsZeroExtended(String procedure, IntSupplier method) {
        int[][] cases = {{22050, 22050}, {0xFFFF, 65535}, {-1, 65535}, {0x12345, 0x2345}, {0x10000, 0}};
        for (int[] c : cases) {
            StandIn.script(procedure, c[0]);
            assertEquals(c[1], method.getAsInt(), procedure + " " + c[0]);
        }
    }

    static Stream<Arguments> setters() {
        return Stream.of(
                Arguments.of("SOUNDSETRATE", (IntUnaryOperator) Quorlen::soundsetrate),
                Arguments.of("SOUNDSETBYTES", (IntUnaryOperator) Quorlen::soundsetbytes));
    }

    @ParameterizedTest
    @MethodSource("setters")
    void settersPassTheArgumentAndReturnTheWholeResult(String procedure, IntUnaryOperator method) {
        for (int value : new int[] {-1, 0, 2, Integer.MIN_VALUE, Integer.MAX_VALUE}) {
            StandIn.script(procedure, ~value);
            assertEquals(~value, method.applyAsInt(value), procedure);
            assertEquals(value, StandIn.arg(procedure, 0), procedure);
        }
    }

    @Test
    void captureControlsCallTheirProcedure() {
        Quorlen.soundcapin();
        Quorlen.soundcapout();
        Quorlen.soundcapout();
        assertEquals(1, StandIn.calls("SOUNDCAPIN"));
        assertEquals(2, StandIn.calls("SOUNDCAPOUT"));
    }

    static Stream<Arguments> recordings() {
        return Stream.of(
                Arguments.of(1, new int[] {255, 128, 0, 127}),
                Arguments.of(2, new int[] {-1, -32768, 32767, 1}),
                Arguments.of(4, new int[] {-1, -32768, 32767, 1}));
    }

    @ParameterizedTest
    @MethodSource("recordings")
    void soundinLeavesOutTenSamplesAndExtendsEachByItsWidth(int width, int[] expected) {
        StandIn.record(RECORDING);
        StandIn.script("SOUNDGETBYTES", width);
        assertArrayEquals(expected, Quorlen.soundin(4));
        assertEquals(14, StandIn.arg("SOUNDIN", 1));
        assertEquals(1, StandIn.calls("SOUNDGETBYTES"));
    }

    static Stream<Arguments> playings() {
        return Stream.of(
                Arguments.of(1, new int[] {255, 256, -1, 300}, bytes(0xFF, 0x00, 0xFF, 0x2C)),
                Arguments.of(2, new int[] {65535, 65536, -1, 32768},
                        bytes(0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80)),
                Arguments.of(4, new int[] {65535, 65536, -1, 32768},
                        bytes(0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0)));
    }

    @ParameterizedTest
    @MethodSource("playings")
    void soundoutTruncatesEachIntToItsWidth(int width, int[] samples, byte[] expected) {
        StandIn.script("SOUNDGETBYTES", width);
        int[] kept = samples.clone();
        Quorlen.soundout(samples);
        assertArrayEquals(expected, StandIn.played());
        assertEquals(samples.length, StandIn.arg("SOUNDOUT", 1));
        assertArrayEquals(kept, samples, "the array keeps its values");
    }

    @ParameterizedTest
    @ValueSource(ints = {2, 0})
    void anEmptyArrayIsPlayedAsNothing(int width) {
        StandIn.script("SOUNDGETBYTES", width);
        Quorlen.soundout(new int[0]);
        assertEquals(1, StandIn.calls("SOUNDOUT"));
        assertEquals(0, StandIn.arg("SOUNDOUT", 1));
        assertEquals(0, StandIn.played().length);
    }

    @ParameterizedTest
    @ValueSource(ints = {1, 2})
    void aRoundTripPlaysTheRecordedBytesLessTheLeadIn(int width) {
        StandIn.script("SOUNDGETBYTES", width);
        int count = 300;
        Quorlen.soundout(Quorlen.soundin(count));
        byte[] expected = new byte[count * width];
        for (int k = 0; k < expected.length; k++) expected[k] = (byte) (10 * width + k);
        assertArrayEquals(expected, StandIn.played());
    }

    @Test
    void eachCallGetsAFreshArrayAndAsksTheWidthAnew() {
        StandIn.script("SOUNDGETBYTES", 1);
        int[] first = Quorlen.soundin(2);
        StandIn.script("SOUNDGETBYTES", 2);
        int[] second = Quorlen.soundin(2);
        assertNotSame(first, second);
        assertArrayEquals(new int[] {10, 11}, first);
        assertArrayEquals(new int[] {0x1514, 0x1716}, second);
        assertEquals(2, StandIn.calls("SOUNDGETBYTES"));
    }

    @Test
    void aWidthOfZeroMovesZerosAndNothingElse() {
        StandIn.script("SOUNDGETBYTES", 0);
        assertArrayEquals(new int[5], Quorlen.soundin(5));
        Quorlen.soundout(new int[] {1, -1, 70000});
        assertEquals(3, StandIn.arg("SOUNDOUT", 1));
        assertEquals(0, StandIn.played().length);
    }

    @ParameterizedTest
    @ValueSource(ints = {0, -1, Integer.MIN_VALUE})
    void soundinRejectsCountsBelowOne(int count) {
        Situation.fails("argument must be >0\nSOUNDIN:" + count, () -> Quorlen.soundin(count));
        assertEquals(0, StandIn.calls("SOUNDGETBYTES"));
    }

    @Test
    void soundoutRejectsNull() {
        Situation.fails("argument must not be null\nSOUNDOUT", () -> Quorlen.soundout(null));
        assertEquals(0, StandIn.calls("SOUNDGETBYTES"));
    }

    @ParameterizedTest
    @ValueSource(ints = {-1, Integer.MIN_VALUE, 1 << 30, Integer.MAX_VALUE})
    void unobtainableBuffersAreInsufficientMemory(int width) {
        StandIn.script("SOUNDGETBYTES", width);
        int count = width > 0 ? Integer.MAX_VALUE : 1;
        Situation.fails("insufficient memory\nSOUNDIN", () -> Quorlen.soundin(count));
        int[] samples = new int[width > 0 ? 1 << 17 : 1];
        Situation.fails("insufficient memory\nSOUNDOUT", () -> Quorlen.soundout(samples));
        assertEquals(0, StandIn.calls("SOUNDIN") + StandIn.calls("SOUNDOUT"));
        assertEquals(2, StandIn.calls("SOUNDGETBYTES"));
    }

    @Test
    void failuresLeaveTheNextCallUnharmed() {
        StandIn.script("SOUNDGETBYTES", -1);
        Situation.fails("insufficient memory\nSOUNDIN", () -> Quorlen.soundin(3));
        StandIn.script("SOUNDGETBYTES", 1);
        assertEquals(3, Quorlen.soundin(3).length);
    }
}
