import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.Arrays;
import java.util.Set;

/**
 * Java access to the port library "port" (libport.so, port.dll): I/O ports, a serial line
 * and its modem lines, a joystick, sound, waits and time counters.
 *
 * <p>Every method checks its arguments, loads the port library on first use, calls the
 * procedure of the same name in upper case and converts its result. Every failure throws
 * {@link QuorlenException}: an argument out of range (before the port library is touched),
 * {@code "unable to load PORT.DLL"}, {@code "unable to find function NAME in PORT.DLL"}, or
 * {@code "insufficient memory\nNAME"}. A port library that cannot be loaded is tried again on
 * the next call. Units and meanings of values are the port library's own.
 */
public final class Quorlen {
    static {
        loadNatives();
    }

    private Quorlen() {}

    // Joystick

    /** The joystick buttons, as JOYBUTTON returns them. @throws QuorlenException on failure */
    public static native int joybutton();
    /** The X axis, as JOYX returns it. @throws QuorlenException on failure */
    public static native int joyx();
    /** The Y axis, as JOYY returns it. @throws QuorlenException on failure */
    public static native int joyy();
    /** The Z axis, as JOYZ returns it. @throws QuorlenException on failure */
    public static native int joyz();
    /** The R axis, as JOYR returns it. @throws QuorlenException on failure */
    public static native int joyr();
    /** The U axis, as JOYU returns it. @throws QuorlenException on failure */
    public static native int joyu();
    /** The V axis, as JOYV returns it. @throws QuorlenException on failure */
    public static native int joyv();
    /**
     * All seven joystick values from one JOYSTICK call, in its parameter order, as a new
     * array of 7. @throws QuorlenException on failure, also when the array cannot be made
     */
    public static native int[] joystick();

    // I/O ports

    /**
     * Reads one byte from an I/O port. @param address 0..65535 @return 0..255
     * @throws QuorlenException for an address out of range, or on failure
     */
    public static native short inport(int address);
    /**
     * Writes one byte to an I/O port. @param address 0..65535 @param value 0..255
     * @throws QuorlenException for an argument out of range (the address is tested first)
     */
    public static native void outport(int address, short value);

    // Serial line

    /**
     * Opens the serial line the description names (the port library's format, for
     * instance {@code "COM1:9600,N,8,1"}). @return OPENCOM's low 8 bits as a flag
     * @throws QuorlenException for null, or on failure
     */
    public static native boolean opencom(String line);
    /** Closes the serial line. @return CLOSECOM's flag @throws QuorlenException on failure */
    public static native boolean closecom();
    /**
     * Receives one byte; what arrives when none comes is the port library's (often -1).
     * @return READBYTE's low 16 bits, signed @throws QuorlenException on failure
     */
    public static native short readbyte();
    /**
     * Sends one byte. @param value 0..255
     * @throws QuorlenException for a value out of range, or on failure
     */
    public static native void sendbyte(short value);
    /** Sets RTS (true passes 1). @return RTS's flag @throws QuorlenException on failure */
    public static native boolean RTS(boolean on);
    /** Sets TXD (true passes 1). @return TXD's flag @throws QuorlenException on failure */
    public static native boolean TXD(boolean on);
    /** Sets DTR (true passes 1). @return DTR's flag @throws QuorlenException on failure */
    public static native boolean DTR(boolean on);
    /** Reads DSR. @throws QuorlenException on failure */
    public static native boolean DSR();
    /** Reads CTS. @throws QuorlenException on failure */
    public static native boolean CTS();
    /** Reads RI. @throws QuorlenException on failure */
    public static native boolean RI();
    /** Reads DCD. @throws QuorlenException on failure */
    public static native boolean DCD();
    /**
     * Sets the receive time-out. @param timeout 1..65535 @return TIMEOUT's result
     * @throws QuorlenException for a time-out out of range, or on failure
     */
    public static native int timeout(int timeout);

    // Sound

    /** Whether a sound device is present. @throws QuorlenException on failure */
    public static native boolean soundis();
    /** Calls the port library's SOUNDCAPIN (sound capture control). @throws QuorlenException on failure */
    public static native void soundcapin();
    /** Calls the port library's SOUNDCAPOUT (sound playback control). @throws QuorlenException on failure */
    public static native void soundcapout();
    /** The sample rate. @return 0..65535 @throws QuorlenException on failure */
    public static native int soundgetrate();
    /** Sets the sample rate, unchecked. @return SOUNDSETRATE's result @throws QuorlenException on failure */
    public static native int soundsetrate(int rate);
    /** Bytes per sample. @return 0..65535 @throws QuorlenException on failure */
    public static native int soundgetbytes();
    /** Sets bytes per sample, unchecked. @return SOUNDSETBYTES's result @throws QuorlenException on failure */
    public static native int soundsetbytes(int width);
    /**
     * Records samples: 8-bit ones as 0..255, 16-bit ones as -32768..32767.
     * @param count 1..2147483647 @return a new array of count samples
     * @throws QuorlenException for a count out of range, or on failure
     */
    public static native int[] soundin(int count);
    /**
     * Plays samples; each keeps only its low 8 or 16 bits. @param samples not null, may be empty
     * @throws QuorlenException for null, or on failure
     */
    public static native void soundout(int[] samples);
    /** Whether sound is playing. @throws QuorlenException on failure */
    public static native boolean soundbusy();

    // Timing

    /** Waits. @param wait 0..65535 @throws QuorlenException for a wait out of range, or on failure */
    public static native void delay(int wait);
    /** Starts the first time counter. @throws QuorlenException on failure */
    public static native void timeinit();
    /** Reads the first time counter. @return 0..4294967295 @throws QuorlenException on failure */
    public static native long timeread();
    /** Waits. @param wait 0..4294967295 @throws QuorlenException for a wait out of range, or on failure */
    public static native void delayus(long wait);
    /** Starts the second time counter. @throws QuorlenException on failure */
    public static native void timeinitus();
    /** Reads the second time counter. @return 0..4294967295 @throws QuorlenException on failure */
    public static native long timereadus();
    /** Switches the port library's real-time mode. @throws QuorlenException on failure */
    public static native void realtime(boolean on);

    // Loading the native library

    /**
     * Loads Quorlen's native library: from java.library.path first; failing that, the copy
     * carried in quorlen.jar for this system and architecture, extracted to a private
     * folder of the temporary folder. When both fail, the error names every place tried.
     */
    private static void loadNatives() {
        final StringBuilder tried = new StringBuilder();
        try {
            System.loadLibrary("Quorlen");
            return;
        } catch (UnsatisfiedLinkError e) {
            tried.append("\n  java.library.path (").append(System.getProperty("java.library.path"))
                    .append("): ").append(e.getMessage());
        }
        final String os = System.getProperty("os.name", "");
        final String arch = System.getProperty("os.arch", "");
        final String folder = nativeFolder(os, arch);
        if (folder == null) {
            tried.append("\n  quorlen.jar: carries no library for ").append(os).append('/').append(arch);
        } else {
            final String resource = folder + "/" + System.mapLibraryName("Quorlen");
            try {
                final Path file = extract(resource);
                if (file == null) {
                    tried.append("\n  quorlen.jar!/").append(resource).append(": not in the jar");
                } else {
                    try {
                        System.load(file.toString());
                        return;
                    } catch (UnsatisfiedLinkError e) {
                        tried.append("\n  ").append(file).append(": ").append(e.getMessage());
                    }
                }
            } catch (IOException | RuntimeException e) {
                tried.append("\n  quorlen.jar!/").append(resource).append(": ").append(e);
            }
        }
        throw new UnsatisfiedLinkError("Quorlen's native library could not be loaded for "
                + os + " on " + arch + " (a " + System.getProperty("sun.arch.data.model", "?")
                + "-bit JVM); tried:" + tried);
    }

    /** The jar's folder for the library of this system and architecture, or null. */
    private static String nativeFolder(String os, String arch) {
        final boolean x64 = arch.equals("amd64") || arch.equals("x86_64");
        final boolean x86 = arch.equals("x86") || arch.matches("i[3-6]86");
        // OpenJDK says aarch64 on 64-bit ARM, arm on 32-bit ARM (whatever the core).
        final boolean arm64 = arch.equals("aarch64");
        final boolean arm = arch.equals("arm");
        if (os.startsWith("Windows")) {
            return x64 ? "win32-x86-64" : x86 ? "win32-x86" : null;
        }
        if (os.equals("Linux")) {
            return x64 ? "linux-x86-64" : arm64 ? "linux-aarch64" : arm ? "linux-arm" : null;
        }
        return null;
    }

    /**
     * Copies the jar's resource into the private folder quorlen-VERSION-USER of the
     * temporary folder and returns the file; null when the jar lacks the resource. A file
     * already there with the same bytes is used as it is (another JVM may have it loaded).
     */
    private static Path extract(String resource) throws IOException {
        final byte[] library = read(resource);
        if (library == null) {
            return null;
        }
        final byte[] version = read("quorlen.version");
        final String name = "quorlen-" + (version == null ? "dev" : new String(version, StandardCharsets.UTF_8).trim())
                + "-" + System.getProperty("user.name", "user").replaceAll("[^A-Za-z0-9._-]", "_");
        final Path dir = privateFolder(Paths.get(System.getProperty("java.io.tmpdir")).resolve(name));
        final Path file = dir.resolve(resource.substring(resource.lastIndexOf('/') + 1));
        if (Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)
                && Arrays.equals(Files.readAllBytes(file), library)) {
            return file;
        }
        final Path part = Files.createTempFile(dir, "part", ".tmp");
        try {
            Files.write(part, library);
            Files.move(part, file, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } finally {
            Files.deleteIfExists(part);
        }
        return file;
    }

    /**
     * Makes the folder readable and writable by its owner only, or accepts it if it exists
     * as a real folder that we own and nobody else can write to; otherwise an IOException,
     * since anyone who can write there could replace the library before it is loaded.
     */
    private static Path privateFolder(Path dir) throws IOException {
        if (!FileSystems.getDefault().supportedFileAttributeViews().contains("posix")) {
            // Windows: the temporary folder is the user's own.
            Files.createDirectories(dir);
            return dir;
        }
        try {
            Files.createDirectory(dir, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        } catch (FileAlreadyExistsException e) {
            // Checked below.
        }
        final PosixFileAttributes attributes =
                Files.readAttributes(dir, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        final UserPrincipal me = dir.getFileSystem().getUserPrincipalLookupService()
                .lookupPrincipalByName(System.getProperty("user.name"));
        final Set<PosixFilePermission> permissions = attributes.permissions();
        if (!attributes.isDirectory() || !attributes.owner().equals(me)
                || permissions.contains(PosixFilePermission.GROUP_WRITE)
                || permissions.contains(PosixFilePermission.OTHERS_WRITE)) {
            throw new IOException(dir + " is not a private folder of " + me.getName());
        }
        return dir;
    }

    /** The bytes of a resource of the jar, or null when it has none. */
    private static byte[] read(String resource) throws IOException {
        try (InputStream in = Quorlen.class.getResourceAsStream("/" + resource)) {
            if (in == null) {
                return null;
            }
            final ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            final byte[] chunk = new byte[65536];
            for (int n; (n = in.read(chunk)) != -1; ) {
                bytes.write(chunk, 0, n);
            }
            return bytes.toByteArray();
        }
    }
}
