package com.example.modular;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;
import org.quorlen.Quorlen;
import org.quorlen.QuorlenException;

/**
 * A modular program, org.quorlen on the module path and no classic classes anywhere. Run:
 * ModularProgram virtual|absent [TMPDIR]: with TMPDIR, the Quorlen library must be the one
 * extracted from the jar into it (java.library.path lacks it). Failures must arrive as the
 * packaged exception, never as the missing-class substitute.
 */
public final class ModularProgram {
    public static void main(String[] args) throws IOException {
        check(Quorlen.class.getModule().getName().equals("org.quorlen"), "Quorlen is in module org.quorlen");
        if (args[0].equals("virtual")) {
            Quorlen.timeinit();
            check(Quorlen.timeread() >= 0, "timeread counts");
            check(expectFailure(() -> Quorlen.timeout(0)).equals("argument must be 1..65535\nTIMEOUT:0"),
                    "the range message");
        } else {
            check(expectFailure(Quorlen::soundis).equals("unable to load PORT.DLL"), "the load failure");
        }
        if (args.length > 1) {
            String extracted = Paths.get(args[1]).toRealPath().toString();
            boolean found = false;
            for (String line : Files.readAllLines(Paths.get("/proc/self/maps"))) {
                if (line.endsWith("/libQuorlen.so")) {
                    check(line.contains(extracted + "/"), "libQuorlen.so taken from the jar: " + line);
                    found = true;
                }
            }
            check(found, "libQuorlen.so is mapped");
        }
        System.out.println("modular: passed");
    }

    static String expectFailure(Runnable call) {
        try {
            call.run();
        } catch (QuorlenException e) {
            check(e.getClass() == QuorlenException.class, e.getClass().getName() + " thrown");
            return e.getMessage();
        }
        check(false, "a QuorlenException");
        return null;
    }

    static void check(boolean holds, String what) {
        if (!holds) {
            System.out.println("modular: FAILED: " + what);
            System.exit(1);
        }
    }
}
