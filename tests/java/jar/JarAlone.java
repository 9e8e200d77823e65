import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Comparator;
import java.util.stream.Stream;

/**
 * Quorlen loaded from quorlen.jar alone, in a JVM of its own per case:
 *   JarAlone CASE TMPDIR   (run with -Djava.io.tmpdir=TMPDIR -Dquorlen.version=VERSION,
 *                           -Dquorlen.folder=the jar's folder for this JVM, linux-x86-64 ...,
 *                           -Dquorlen.jvm="Linux on amd64 (a 64-bit JVM)" as the error names it)
 * fresh        nothing extracted yet: the jar's library is extracted to a private folder and loaded
 * stale        a different file sits where the library goes: it is replaced, then loaded
 * planted      the folder exists and others may write to it: refused, the error says why
 * nouser       user.name names no user (a container's uid without a passwd entry): extracted, loaded
 * librarypath  java.library.path holds the library: that one is loaded, nothing is extracted
 * nojar        a jar without the libraries: the error names every place tried and the JVM
 * The port library (run with -Dquorlen.virtual=the virtual library's folder in the build):
 * bundled      none on the loader's path: the hardware one the jar carries is extracted and bound
 * named        -Dquorlen.port names the virtual library's folder: it wins over the loader's path
 * environment  QUORLEN_PORT names it: the same
 * none         -Dquorlen.port=none (QUORLEN_PORT names the virtual one): no port library at all
 * virtual      -Dquorlen.port=virtual: the virtual one the jar carries
 * Exits 1 with the reason when a check fails.
 */
public final class JarAlone {
    public static void main(String[] args) throws Exception {
        final String situation = args[0];
        final Path tmp = Paths.get(args[1]);
        if (situation.equals("nouser")) {
            System.setProperty("user.name", "quorlen-no-such-user");
        }
        final Path folder = tmp.resolve("quorlen-" + System.getProperty("quorlen.version") + "-"
                + System.getProperty("user.name"));
        final String platform = System.getProperty("quorlen.folder");
        final Path library = folder.resolve(platform).resolve("libQuorlen.so");
        final Path hardware = folder.resolve("port").resolve(platform).resolve("libport.so");
        final Path virtual = folder.resolve("virtual-port").resolve(platform).resolve("libport.so");
        clear(tmp);
        Files.createDirectories(tmp);
        switch (situation) {
            case "fresh":
                loads(library);
                check(classVersion() == 52, "Quorlen.class is Java 8 bytecode, not " + classVersion());
                for (Path dir : new Path[] {folder, library.getParent(), hardware.getParent(), virtual.getParent()}) {
                    check(PosixFilePermissions.toString(Files.getPosixFilePermissions(dir)).equals("rwx------"),
                            dir + " is private");
                }
                check(Files.isRegularFile(hardware) && Files.isRegularFile(virtual), "the port libraries extracted");
                break;
            case "bundled":
                Quorlen.timeread();
                check(mapped(hardware), hardware + " is the port library bound");
                break;
            case "named":
            case "environment":
                check(Quorlen.joyx() == 32767, "joyx() through the virtual library, not the stand-in");
                check(mapped(Paths.get(System.getProperty("quorlen.virtual"), "libport.so")),
                        "the named virtual library is bound");
                break;
            case "none":
                try {
                    Quorlen.joyx();
                    check(false, "no port library bound");
                } catch (QuorlenException e) {
                    check(e.getMessage().equals("unable to load PORT.DLL"), "refused: " + e.getMessage());
                }
                break;
            case "virtual":
                check(Quorlen.joyx() == 32767, "joyx() through the virtual library");
                check(mapped(virtual), virtual + " is the port library bound");
                break;
            case "stale":
                for (Path dir : new Path[] {folder, library.getParent()}) {
                    Files.createDirectory(dir, PosixFilePermissions.asFileAttribute(
                            PosixFilePermissions.fromString("rwx------")));
                }
                Files.write(library, new byte[] {1, 2, 3});
                loads(library);
                check(Files.size(library) > 3, "the stale file was replaced");
                break;
            case "planted":
                Files.createDirectory(folder);
                Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString("rwxrwxrwx"));
                final String message = failure();
                check(message.contains(folder + " is not a private folder"), "refused: " + message);
                check(!Files.exists(library), "nothing written to the planted folder");
                break;
            case "nouser":
                loads(library);
                break;
            case "librarypath":
                check(Quorlen.joyx() == 0, "joyx() through the stand-in");
                final String path = System.getProperty("java.library.path");
                check(mapped(Paths.get(path, "libQuorlen.so")), "the library on java.library.path is loaded");
                check(!Files.exists(folder), "nothing extracted");
                break;
            case "nojar":
                final String error = failure();
                check(error.contains("java.library.path (" + System.getProperty("java.library.path") + ")"),
                        "names java.library.path: " + error);
                check(error.contains("quorlen.jar!/" + System.getProperty("quorlen.folder")
                        + "/libQuorlen.so: not in the jar"), "names the jar's folder: " + error);
                check(error.contains(System.getProperty("quorlen.jvm")), "names the JVM: " + error);
                break;
            default:
                throw new IllegalArgumentException(situation);
        }
        System.out.println(situation + ": passed");
    }

    // Loads Quorlen, calls a native, and checks which file the process mapped.
    private static void loads(Path library) throws IOException {
        check(Quorlen.joyx() == 0, "joyx() through the stand-in");
        check(Files.isRegularFile(library), library + " extracted");
        check(mapped(library), library + " is the library loaded");
    }

    private static String failure() {
        try {
            Quorlen.joyx();
        } catch (UnsatisfiedLinkError e) {
            return e.getMessage();
        }
        check(false, "Quorlen loaded");
        return null;
    }

    private static boolean mapped(Path file) throws IOException {
        final String real = file.toRealPath().toString();
        try (Stream<String> maps = Files.lines(Paths.get("/proc/self/maps"))) {
            return maps.anyMatch(line -> line.endsWith(" " + real));
        }
    }

    private static int classVersion() throws IOException {
        try (InputStream in = Quorlen.class.getResourceAsStream("/Quorlen.class")) {
            final byte[] head = new byte[8];
            check(in.read(head) == 8, "Quorlen.class readable");
            return (head[6] & 0xff) << 8 | (head[7] & 0xff);
        }
    }

    private static void clear(Path dir) throws IOException {
        if (!Files.exists(dir)) {
            return;
        }
        try (Stream<Path> all = Files.walk(dir)) {
            for (Path p : (Iterable<Path>) all.sorted(Comparator.reverseOrder())::iterator) {
                p.toFile().setWritable(true);
                Files.delete(p);
            }
        }
    }

    private static void check(boolean ok, String what) {
        if (!ok) {
            System.err.println("FAILED: " + what);
            System.exit(1);
        }
    }
}
