import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.Arrays;
import java.util.Set;
import java.util.TreeSet;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The port library without the procedures that quorlen.omitted lists (none for the full
 * stand-in): a native fails at the first of its procedures that is missing, under that
 * procedure's name, after calling the ones before it; every other native works.
 */
@Tag("present")
@Tag("lacking")
@Tag("nogetbytes")
class ProceduresTest {
    static final Set<String> OMITTED = new TreeSet<>(
            Arrays.asList(System.getProperty("quorlen.omitted", "").split(",")));
    static final Set<String> SEEN = new TreeSet<>();

    static {
        OMITTED.remove("");
    }

    @ParameterizedTest
    @MethodSource("Natives#rows")
    void failsOnlyForAMissingProcedure(Natives.Row row) throws Throwable {
        StandIn.reset();
        String missing = row.procedures.stream().filter(OMITTED::contains).findFirst().orElse(null);
        if (missing == null) {
            row.call.execute();
        } else {
            SEEN.add(missing);
            Situation.fails(Situation.missing(missing), row.call);
        }
        boolean before = true;
        for (String p : row.procedures) {
            if (p.equals(missing)) before = false;
            assertEquals(before ? 1 : 0, StandIn.calls(p), row.method + " calls " + p);
        }
    }

    /** opencom looks OPENCOM up before it looks at its argument. */
    @Test
    void opencomOfNull() {
        Situation.fails(OMITTED.contains("OPENCOM") ? Situation.missing("OPENCOM")
                : "argument must not be null\nOPENCOM", () -> Quorlen.opencom(null));
    }

    @AfterAll
    static void everyOmittedProcedureFailedInSomeNative() {
        assertEquals(OMITTED, SEEN, "a left-out procedure that no native needs");
    }
}
