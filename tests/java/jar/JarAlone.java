import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Stream;

/**
 * Quorlen loaded from quorlen.jar alone, in a JVM of its own per case:
 *   JarAlone CASE TMPDIR   (run with -Djava.io.tmpdir=TMPDIR -Dquorlen.version=VERSION,
 *                           -Dquorlen.folder=the jar's folder for this JVM, linux-x86-64 ...,
 *                           -Dquorlen.jvm="Linux on amd64 (a 64-bit JVM)" as the error names it)
 * fresh        nothing extracted yet: the jar's library is extracted to a private folder and loaded
 * stale        a different file sits where the library goes: it is replaced, then loaded
 * planted      the folder exists and others may write to it: not used; the natives load from a
 *              fresh private folder beside it, and nothing is written to the planted one
 * elsewhere    (tests/java/jar/asusers.sh) another user made the folder first, its mode as that
 *              user chose: the same
 * linktop      the folder is a link to a private folder of ours: not followed, the same
 * linkfolder   the folder is ours but the library's folder in it is a link: the same
 * linkfile     the library's file is a link to another file of ours: replaced, its target kept
 * warm         a JVM before this one extracted everything: nothing in the folder is written
 *              again (every file's size, mode and mtime as they were, no file more)
 * relative     java.io.tmpdir is a relative path: extracted under it, loaded
 * swapped      once the library is loaded, its folder and then the whole cache are renamed
 *              and replaced by folders holding the stand-in port library where ours were:
 *              the first call still binds the hardware port library that was extracted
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
        final Path tmp = Paths.get(args[1]).toAbsolutePath();
        if (situation.equals("nouser")) {
            System.setProperty("user.name", "quorlen-no-such-user");
        }
        final Path folder = tmp.resolve("quorlen-" + System.getProperty("quorlen.version") + "-"
                + System.getProperty("user.name"));
        final String platform = System.getProperty("quorlen.folder");
        final Path library = folder.resolve(platform).resolve("libQuorlen.so");
        final Path hardware = folder.resolve("port").resolve(platform).resolve("libport.so");
        final Path virtual = folder.resolve("virtual-port").resolve(platform).resolve("libport.so");
        // The folder another user made for "elsewhere" is kept, and so is the warm case's,
        // which its own JVM emptied before it started this one.
        if (!situation.equals("elsewhere") && !Boolean.getBoolean("quorlen.keep")) {
            clear(tmp);
            Files.createDirectories(tmp);
        }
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
                loadsElsewhere(tmp, folder, platform);
                break;
            case "elsewhere":
                loadsElsewhere(tmp, folder, platform);
                break;
            case "linktop": {
                final Path target = Files.createDirectory(tmp.resolve("ours"), PosixFilePermissions.asFileAttribute(
                        PosixFilePermissions.fromString("rwx------")));
                Files.createSymbolicLink(folder, target);
                loadsElsewhere(tmp, folder, platform);
                check(!Files.exists(target.resolve(platform)), "nothing written through the link");
                break;
            }
            case "linkfolder": {
                Files.createDirectory(folder, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
                final Path target = Files.createDirectory(tmp.resolve("ours"));
                Files.createSymbolicLink(library.getParent(), target);
                loadsElsewhere(tmp, folder, platform);
                check(!Files.exists(target.resolve("libQuorlen.so")), "nothing written through the link");
                break;
            }
            case "linkfile": {
                for (Path dir : new Path[] {folder, library.getParent()}) {
                    Files.createDirectory(dir, PosixFilePermissions.asFileAttribute(
                            PosixFilePermissions.fromString("rwx------")));
                }
                final Path decoy = Files.write(tmp.resolve("decoy"), new byte[] {1, 2, 3});
                Files.createSymbolicLink(library, decoy);
                loads(library);
                check(!Files.isSymbolicLink(library), "the link was replaced by the library");
                check(Files.size(decoy) == 3, "the link's target is untouched");
                break;
            }
            case "warm": {
                // Under an emulator (quorlen.emulator: its command words, separated by |) the
                // first JVM runs through it too.
                final List<String> child = new ArrayList<>();
                final String emulator = System.getProperty("quorlen.emulator", "");
                if (!emulator.isEmpty()) {
                    child.addAll(java.util.Arrays.asList(emulator.split("\\|")));
                }
                child.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
                for (String p : new String[] {"java.library.path", "java.io.tmpdir", "quorlen.version", "quorlen.folder"}) {
                    child.add("-D" + p + "=" + System.getProperty(p));
                }
                child.addAll(java.util.Arrays.asList("-Dquorlen.keep=true", "-cp", System.getProperty("java.class.path"), "JarAlone",
                        "fresh", tmp.toString()));
                final Process first = new ProcessBuilder(child).inheritIO().start();
                check(first.waitFor() == 0, "the first JVM extracted and loaded the natives");
                // Every folder and file the cache holds: a file added or replaced changes its
                // folder's mtime.
                final Path[] cache = {folder, library.getParent(), library, hardware.getParent().getParent(),
                    hardware.getParent(), hardware, virtual.getParent().getParent(), virtual.getParent(), virtual};
                final Map<String, String> before = stats(cache);
                Thread.sleep(20);  // a rewrite would show in the mtimes' last digits
                loads(library);
                final Map<String, String> after = stats(cache);
                check(before.equals(after), "nothing rewritten:\n  before " + before + "\n  after  " + after);
                break;
            }
            case "relative":
                check(!Paths.get(System.getProperty("java.io.tmpdir")).isAbsolute(), "java.io.tmpdir is relative");
                loads(library);
                break;
            case "swapped": {
                final Path standin = Paths.get(System.getProperty("quorlen.standin"));
                Class.forName("Quorlen");  // loads libQuorlen.so; the port library is bound at the first call
                check(mapped(library), library + " loaded");
                Files.move(library.getParent(), tmp.resolve("moved-folder"));
                Files.createDirectory(library.getParent());
                Files.copy(standin, library.getParent().resolve("libport.so"));
                Files.move(folder, tmp.resolve("moved-cache"));
                Files.createDirectories(hardware.getParent());
                Files.copy(standin, hardware);
                Quorlen.timeread();
                check(!mapped(tmp.resolve("moved-cache").resolve(platform).resolve("libport.so")) && !mapped(hardware),
                        "the stand-ins put where the natives were are not bound");
                check(mapped(tmp.resolve("moved-cache").resolve("port").resolve(platform).resolve("libport.so")),
                        "the hardware port library extracted, in the cache as it was when Quorlen loaded, is bound");
                break;
            }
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

    // Loads Quorlen from a fresh private folder of ours beside the shared one, and writes
    // nothing to the shared one. (No folder is listed: under qemu-user a 32-bit program
    // cannot read an ext4 folder; the maps name the folder used.)
    private static void loadsElsewhere(Path tmp, Path shared, String platform) throws IOException {
        check(Quorlen.joyx() == 0, "joyx() through the stand-in");
        final Path loaded = mappedLibrary();
        check(loaded != null, "libQuorlen.so mapped");
        final Path dir = loaded.getParent().getParent();
        check(dir.getParent().equals(tmp.toRealPath()) && dir.getFileName().toString().startsWith(shared.getFileName() + "-"),
                "loaded from a fresh folder beside " + shared + ", not " + loaded);
        check(PosixFilePermissions.toString(Files.getPosixFilePermissions(dir, LinkOption.NOFOLLOW_LINKS))
                .equals("rwx------"), dir + " is private");
        final Path mine = Files.createTempFile(tmp, "owner", ".tmp");
        check(Files.getOwner(dir, LinkOption.NOFOLLOW_LINKS).equals(Files.getOwner(mine)), dir + " is ours");
        Files.delete(mine);
        if (!Files.isSymbolicLink(shared) && Files.isReadable(shared)) {
            check(!Files.exists(shared.resolve(platform).resolve("libQuorlen.so")) && !Files.exists(shared.resolve("port")),
                    "nothing written to " + shared);
        }
    }

    // The libQuorlen.so this process mapped, or null.
    private static Path mappedLibrary() throws IOException {
        try (Stream<String> maps = Files.lines(Paths.get("/proc/self/maps"))) {
            return maps.filter(line -> line.endsWith("/libQuorlen.so")).map(line -> Paths.get(line.substring(line.indexOf('/'))))
                    .findFirst().orElse(null);
        }
    }

    // Each file and folder of `paths`, links not followed: its size, mode and mtime.
    private static Map<String, String> stats(Path... paths) throws IOException {
        final Map<String, String> all = new TreeMap<>();
        for (Path p : paths) {
            final Map<String, Object> a = Files.readAttributes(p, "unix:size,mode,lastModifiedTime", LinkOption.NOFOLLOW_LINKS);
            all.put(p.toString(), a.get("size") + " " + Integer.toOctalString((Integer) a.get("mode")) + " "
                    + a.get("lastModifiedTime"));
        }
        return all;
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
        check(Files.exists(file), file + " exists");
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

    // Empties `dir` (which may be another user's, shared as /tmp is).
    private static void clear(Path dir) throws IOException {
        if (!Files.exists(dir)) {
            return;
        }
        try (Stream<Path> all = Files.walk(dir)) {
            for (Path p : (Iterable<Path>) all.sorted(Comparator.reverseOrder())::iterator) {
                if (p.equals(dir)) {
                    continue;
                }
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
