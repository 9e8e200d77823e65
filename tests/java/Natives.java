import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.provider.Arguments;

/**
 * Every native of Quorlen once: a call that its range rules accept, and the procedures it
 * looks up, in order. Every situation of the port library runs the whole table.
 */
final class Natives {
    private Natives() {}

    static final class Row {
        final String method;
        final List<String> procedures;
        final Executable call;

        Row(String method, Executable call, String... procedures) {
            this.method = method;
            this.call = call;
            this.procedures = Arrays.asList(procedures);
        }

        @Override
        public String toString() {
            return method;
        }
    }

    static final List<Row> ALL = Arrays.asList(
            new Row("joybutton", Quorlen::joybutton, "JOYBUTTON"),
            new Row("joyx", Quorlen::joyx, "JOYX"),
            new Row("joyy", Quorlen::joyy, "JOYY"),
            new Row("joyz", Quorlen::joyz, "JOYZ"),
            new Row("joyr", Quorlen::joyr, "JOYR"),
            new Row("joyu", Quorlen::joyu, "JOYU"),
            new Row("joyv", Quorlen::joyv, "JOYV"),
            new Row("joystick", Quorlen::joystick, "JOYSTICK"),
            new Row("inport", () -> Quorlen.inport(0), "INPORT"),
            new Row("outport", () -> Quorlen.outport(65535, (short) 255), "OUTPORT"),
            new Row("opencom", () -> Quorlen.opencom("COM1"), "OPENCOM"),
            new Row("closecom", Quorlen::closecom, "CLOSECOM"),
            new Row("readbyte", Quorlen::readbyte, "READBYTE"),
            new Row("sendbyte", () -> Quorlen.sendbyte((short) 255), "SENDBYTE"),
            new Row("RTS", () -> Quorlen.RTS(true), "RTS"),
            new Row("TXD", () -> Quorlen.TXD(false), "TXD"),
            new Row("DTR", () -> Quorlen.DTR(true), "DTR"),
            new Row("DSR", Quorlen::DSR, "DSR"),
            new Row("CTS", Quorlen::CTS, "CTS"),
            new Row("RI", Quorlen::RI, "RI"),
            new Row("DCD", Quorlen::DCD, "DCD"),
            new Row("timeout", () -> Quorlen.timeout(1), "TIMEOUT"),
            new Row("soundis", Quorlen::soundis, "SOUNDIS"),
            new Row("soundcapin", Quorlen::soundcapin, "SOUNDCAPIN"),
            new Row("soundcapout", Quorlen::soundcapout, "SOUNDCAPOUT"),
            new Row("soundgetrate", Quorlen::soundgetrate, "SOUNDGETRATE"),
            new Row("soundsetrate", () -> Quorlen.soundsetrate(8000), "SOUNDSETRATE"),
            new Row("soundgetbytes", Quorlen::soundgetbytes, "SOUNDGETBYTES"),
            new Row("soundsetbytes", () -> Quorlen.soundsetbytes(2), "SOUNDSETBYTES"),
            new Row("soundin", () -> Quorlen.soundin(1), "SOUNDGETBYTES", "SOUNDIN"),
            new Row("soundout", () -> Quorlen.soundout(new int[] {1}), "SOUNDGETBYTES", "SOUNDOUT"),
            new Row("soundbusy", Quorlen::soundbusy, "SOUNDBUSY"),
            new Row("delay", () -> Quorlen.delay(0), "DELAY"),
            new Row("timeinit", Quorlen::timeinit, "TIMEINIT"),
            new Row("timeread", Quorlen::timeread, "TIMEREAD"),
            new Row("delayus", () -> Quorlen.delayus(4294967295L), "DELAYUS"),
            new Row("timeinitus", Quorlen::timeinitus, "TIMEINITUS"),
            new Row("timereadus", Quorlen::timereadus, "TIMEREADUS"),
            new Row("realtime", () -> Quorlen.realtime(true), "REALTIME"));

    static Stream<Row> rows() {
        return ALL.stream();
    }

    /** Calls that a range or null rule refuses before anything else: message, call. */
    static Stream<Arguments> refused() {
        return Stream.of(
                Stream.of(
                        Arguments.of("argument must be >0\nSOUNDIN:-1",
                                (Executable) () -> Quorlen.soundin(-1)),
                        Arguments.of("argument must not be null\nSOUNDOUT",
                                (Executable) () -> Quorlen.soundout(null))),
                IoPortsPresentTest.rejected().map(Natives::withoutProcedure),
                SerialPresentTest.rejected().map(Natives::withoutProcedure),
                TimingPresentTest.rejected().map(Natives::withoutProcedure))
                .flatMap(s -> s);
    }

    private static Arguments withoutProcedure(Arguments a) {
        return Arguments.of(a.get()[1], a.get()[2]);
    }
}
