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
        // Range failures come before the load: the library, now loadable, stays unloaded.
        Situation.fails("argument must be 0..65535\nINPORT:-1", () -> Quorlen.inport(-1));
        Situation.fails("argument must be 0..255\nOUTPORT:256", () -> Quorlen.outport(0, (short) 256));
        Situation.fails("argument must be 0..255\nSENDBYTE:-1", () -> Quorlen.sendbyte((short) -1));
        Situation.fails("argument must be 1..65535\nTIMEOUT:0", () -> Quorlen.timeout(0));
        Situation.fails("argument must be 0..65535\nDELAY:65536", () -> Quorlen.delay(65536));
        Situation.fails("argument must be 0..4294967295\nDELAYUS:-1", () -> Quorlen.delayus(-1));

        assertFalse(Situation.portLoaded(), "neither the copy nor a range failure loads it");
        assertEquals(0, Quorlen.joyx());
        assertTrue(Situation.portLoaded());
        StandIn.script("JOYY", 42);
        assertEquals(42, Quorlen.joyy());
    }
}
