import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.jupiter.api.function.Executable;

/** What the Java tests share: the failure check and a look at what this JVM has loaded. */
final class Situation {
    private Situation() {}

    static final String UNABLE_TO_LOAD = "unable to load PORT.DLL";

    static String missing(String procedure) {
        return "unable to find function " + procedure + " in PORT.DLL";
    }

    /** Asserts that the call throws QuorlenException with exactly this message. */
    static void fails(String message, Executable call) {
        QuorlenException e = assertThrows(QuorlenException.class, call);
        assertEquals(message, e.getMessage());
    }

    /** Whether a libport.so is mapped into this process. */
    static boolean portLoaded() {
        try {
            return Files.readAllLines(Paths.get("/proc/self/maps")).stream()
                    .anyMatch(line -> line.endsWith("/libport.so"));
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }

    /** The folder on this JVM's loader path that holds (or will hold) the port library. */
    static Path dir() {
        return Paths.get(System.getProperty("quorlen.situation.dir"));
    }

    /** The full stand-in library file. */
    static Path standin() {
        return Paths.get(System.getProperty("quorlen.standin"));
    }
}
