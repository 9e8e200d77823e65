import static org.junit.jupiter.api.Assertions.assertFalse;

import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

class SoundAbsentTest {
    static Stream<Executable> natives() {
        return Stream.of(
                Quorlen::soundis, Quorlen::soundbusy, Quorlen::soundcapin, Quorlen::soundcapout,
                Quorlen::soundgetrate, () -> Quorlen.soundsetrate(8000), Quorlen::soundgetbytes,
                () -> Quorlen.soundsetbytes(1), () -> Quorlen.soundin(1),
                () -> Quorlen.soundout(new int[] {1}));
    }

    @ParameterizedTest
    @MethodSource("natives")
    void everyNativeFailsToLoad(Executable call) {
        Situation.fails(Situation.UNABLE_TO_LOAD, call);
    }

    @Test
    void argumentFailuresComeBeforeBinding() {
        Situation.fails("argument must be >0\nSOUNDIN:-1", () -> Quorlen.soundin(-1));
        Situation.fails("argument must not be null\nSOUNDOUT", () -> Quorlen.soundout(null));
        assertFalse(Situation.portLoaded());
    }
}
