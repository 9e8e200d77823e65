import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/** The port library is absent at first and becomes loadable while the JVM runs. */
@Tag("late")
class LateTest {
    @Test
    void theFirstCallAfterTheLibraryAppearsBindsIt() throws Throwable {
        Path port = Situation.dir().resolve("libport.so");
        Files.deleteIfExists(port);

        for (Natives.Row row : Natives.ALL) Situation.fails(Situation.UNABLE_TO_LOAD, row.call);
        assertFalse(Situation.portLoaded());

        Files.copy(Situation.standin(), port, StandardCopyOption.REPLACE_EXISTING);
        // Argument failures come before the load: the library, now loadable, stays unloaded.
        for (Object[] refused : (Iterable<Object[]>) Natives.refused().map(a -> a.get())::iterator) {
            Situation.fails((String) refused[0], (Executable) refused[1]);
        }
        assertFalse(Situation.portLoaded(), "neither the copy nor an argument failure loads it");

        assertEquals(0, Quorlen.joyx());
        assertTrue(Situation.portLoaded());
        for (Natives.Row row : Natives.ALL) {
            StandIn.reset();
            row.call.execute();
            for (String p : row.procedures) assertEquals(1, StandIn.calls(p), row.method + " calls " + p);
        }
        StandIn.script("JOYY", 42);
        assertEquals(42, Quorlen.joyy());
    }
}
