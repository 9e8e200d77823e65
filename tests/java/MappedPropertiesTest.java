import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * On the Linux hardware port library: COM1 mapped by the quorlen.com1 property to a pty that
 * socat makes, over a QUORLEN_COM1 of the environment that names nothing; quorlen.com200 set
 * empty over a QUORLEN_COM200 of the environment, which puts COM200 back on its default.
 */
@Tag("mapped")
class MappedPropertiesTest {
    static Process socat;
    static Path peer;

    @BeforeAll
    static void pty() throws Exception {
        Path com1 = java.nio.file.Paths.get(System.getProperty("quorlen.com1"));
        Files.createDirectories(com1.getParent());
        peer = com1.resolveSibling("peer");
        Files.deleteIfExists(com1);
        Files.deleteIfExists(peer);
        socat = new ProcessBuilder("socat", "pty,raw,echo=0,link=" + com1, "pty,raw,echo=0,link=" + peer)
                .inheritIO().start();
        for (int i = 0; i < 500 && !(Files.exists(com1) && Files.exists(peer)); i++) Thread.sleep(10);
        assertTrue(System.getenv("QUORLEN_COM1").endsWith("/not-this-one"));
    }

    @AfterAll
    static void stop() {
        socat.destroy();
    }

    @Test
    void thePropertyWinsOverTheEnvironment() throws Exception {
        try (FileInputStream in = new FileInputStream(peer.toFile());
                FileOutputStream out = new FileOutputStream(peer.toFile())) {
            assertEquals(1000, Quorlen.timeout(1000));
            assertTrue(Quorlen.opencom("COM1:115200,N,8,1"));
            Quorlen.sendbyte((short) 0x51);
            assertEquals(0x51, in.read());
            out.write(0xA5);
            assertEquals((short) 0xA5, Quorlen.readbyte());
            assertTrue(Quorlen.closecom());
        }
    }

    @Test
    void anEmptyPropertyUnsetsTheEnvironmentsMapping() {
        // QUORLEN_COM200 names the pty too; the empty property leaves COM200 on /dev/ttyS199.
        assertFalse(Quorlen.opencom("COM200"));
    }
}
