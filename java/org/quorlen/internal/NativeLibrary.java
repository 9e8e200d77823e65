package org.quorlen.internal;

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
 * Loads Quorlen's native library for the classes that declare its natives ({@code Quorlen}
 * and {@code org.quorlen.Quorlen}); not for use by other code. One loader serves both, so
 * both find the library in the same places.
 */
public final class NativeLibrary {
    private NativeLibrary() {}

    /**
     * Loads Quorlen's native library: from java.library.path first; failing that, the copy
     * carried in the jar for this system and architecture, extracted to a private folder of
     * the temporary folder together with the port libraries the jar carries for it (the
     * hardware one in port/, the virtual one in virtual-port/, beside the library's own folder
     * as dist/ lays them out), so that the jar alone reaches the hardware. Loading it again
     * from the same class loader changes nothing.
     *
     * @throws UnsatisfiedLinkError when both fail, naming every place tried
     */
    public static void load() {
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
        final String folder = platformFolder();
        if (folder == null) {
            tried.append("\n  quorlen.jar: carries no library for ").append(os).append('/').append(arch);
        } else {
            final String resource = folder + "/" + System.mapLibraryName("Quorlen");
            try {
                final Path file = extract(resource);
                if (file != null) {
                    // The port libraries the jar carries; a jar without them still loads.
                    for (String kind : new String[] {"port", "virtual-port"}) {
                        extract(kind + "/" + folder + "/" + System.mapLibraryName("port"));
                    }
                }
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

    /**
     * Names the folder of this JVM's system and architecture, as the jar and dist/ name
     * them ({@code linux-x86-64}, {@code linux-aarch64}, {@code linux-arm}, {@code win32-x86},
     * {@code win32-x86-64}).
     *
     * @return the folder's name, or null for a system and architecture that Quorlen is not
     *     built for
     */
    public static String platformFolder() {
        return nativeFolder(System.getProperty("os.name", ""), System.getProperty("os.arch", ""));
    }

    /** The folder for the library of this system and architecture, or null. */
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
     * Copies the jar's resource (a path of folders and a file) into the private folder
     * quorlen-VERSION-USER of the temporary folder, under the same folders, each private
     * too, and returns the file; null when the jar lacks the resource. A file already there
     * with the same bytes is used as it is (another JVM may have it loaded).
     */
    private static Path extract(String resource) throws IOException {
        final byte[] library = read(resource);
        if (library == null) {
            return null;
        }
        final byte[] version = read("quorlen.version");
        final String name = "quorlen-" + (version == null ? "dev" : new String(version, StandardCharsets.UTF_8).trim())
                + "-" + System.getProperty("user.name", "user").replaceAll("[^A-Za-z0-9._-]", "_");
        Path dir = privateFolder(Paths.get(System.getProperty("java.io.tmpdir")).resolve(name));
        final String[] parts = resource.split("/");
        for (int k = 0; k < parts.length - 1; k++) {
            dir = privateFolder(dir.resolve(parts[k]));
        }
        final Path file = dir.resolve(parts[parts.length - 1]);
        final Path part = Files.createTempFile(dir, "part", ".tmp");
        try {
            if (posix()) {
                // The new file's owner is who we are (user.name need not name a known user: a
                // container's arbitrary uid has none).
                final UserPrincipal me = Files.getOwner(part, LinkOption.NOFOLLOW_LINKS);
                if (!Files.getOwner(dir, LinkOption.NOFOLLOW_LINKS).equals(me)) {
                    throw new IOException(dir + " is not a private folder of " + me.getName());
                }
            }
            if (Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)
                    && Arrays.equals(Files.readAllBytes(file), library)) {
                return file;
            }
            Files.write(part, library);
            Files.move(part, file, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } finally {
            Files.deleteIfExists(part);
        }
        return file;
    }

    /**
     * Makes the folder readable and writable by its owner only, or accepts it if it exists
     * as a real folder that nobody but its owner can write to; otherwise an IOException,
     * since anyone who can write there could replace the library before it is loaded.
     * (extract checks that the owner is us.)
     */
    private static Path privateFolder(Path dir) throws IOException {
        if (!posix()) {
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
        final Set<PosixFilePermission> permissions = attributes.permissions();
        if (!attributes.isDirectory() || permissions.contains(PosixFilePermission.GROUP_WRITE)
                || permissions.contains(PosixFilePermission.OTHERS_WRITE)) {
            throw new IOException(dir + " is not a private folder (" + attributes.owner().getName()
                    + "'s, " + PosixFilePermissions.toString(permissions) + ")");
        }
        return dir;
    }

    private static boolean posix() {
        return FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
    }

    /** The bytes of a resource of the jar, or null when it has none. */
    private static byte[] read(String resource) throws IOException {
        try (InputStream in = NativeLibrary.class.getResourceAsStream("/" + resource)) {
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
