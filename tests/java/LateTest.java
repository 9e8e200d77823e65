import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import org.junit.jupiter.api.Test;

/** The port library is absent at first and becomes loadable while the JVM runs. */
class LateTest {
    @Test
    void theFirstCallAfterTheLibraryAppearsBindsIt() throws Exception {
        Path port = Situation.dir().resolve("libport.so");
        Files.deleteIfExists(port);

        Situation.fails(Situation.UNABLE_TO_LOAD, Quorlen::joyx);
        Situation.fails(Situation.UNABLE_TO_LOAD, Quorlen::joystick);
        assertFalse(Situation.portLoaded());

        Files.copy(Situation.standin(), port, StandardCopyOption.REPLACE_EXISTING);
        assertFalse(Situation.portLoaded(), "nothing loads before the next call");
        assertEquals(0, Quorlen.joyx());
        assertTrue(Situation.portLoaded());
        StandIn.script("JOYY", 42);
        assertEquals(42, Quorlen.joyy());
    }
}
