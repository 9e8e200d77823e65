import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/** Without the QuorlenException class, the message box text goes to standard error. */
@Tag("present")
class MissingClassPresentTest {
    @Test
    void messageBoxTextAndThePendingClassError() throws Exception {
        String java = Paths.get(System.getProperty("java.home"), "bin", "java").toString();
        // Under an emulator (quorlen.emulator: its command words, separated by |) the child
        // JVM runs through it too.
        List<String> command = new ArrayList<>();
        String emulator = System.getProperty("quorlen.emulator", "");
        if (!emulator.isEmpty()) command.addAll(Arrays.asList(emulator.split("\\|")));
        command.addAll(Arrays.asList(java, "-Xcheck:jni",
                "-Djava.library.path=" + System.getProperty("quorlen.library.path"),
                "-cp", System.getProperty("quorlen.noexception.jar"), "CallJoyx"));
        ProcessBuilder child = new ProcessBuilder(command);
        child.environment().put("LD_LIBRARY_PATH", "/nonexistent"); // no port library
        Process p = child.start();
        String out = read(p.getInputStream());
        String err = read(p.getErrorStream());
        assertEquals(0, p.waitFor(), err);
        assertEquals("threw java.lang.NoClassDefFoundError\n", out);
        assertTrue(err.contains("Error: QuorlenException.class not found.\n"
                + "Message: unable to load PORT.DLL\n"), err);
        assertFalse(err.contains("WARNING"), err);
    }

    private static String read(InputStream in) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] buffer = new byte[4096];
        for (int n; (n = in.read(buffer)) > 0; ) bytes.write(buffer, 0, n);
        return new String(bytes.toByteArray(), StandardCharsets.UTF_8);
    }
}
