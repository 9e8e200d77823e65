import java.io.*;
import java.nio.file.*;
import java.time.*;
import java.util.*;
import java.util.zip.*;

/**
 * Rewrites jars and zips so that the same contents give the same bytes: entries sorted by
 * name (the manifest first, where jar readers look for it), each dated SOURCE_DATE_EPOCH (or
 * the last commit's time in SOURCE), no extra fields, one compression level.
 * Usage: java tools/Reproducible.java SOURCE FILE...
 */
public final class Reproducible {
  public static void main(String[] args) throws Exception {
    final LocalDateTime date = LocalDateTime.ofEpochSecond(epoch(args[0]), 0, ZoneOffset.UTC);
    for (int i = 1; i < args.length; i++) rewrite(Paths.get(args[i]), date);
  }

  private static long epoch(String source) throws Exception {
    String value = System.getenv("SOURCE_DATE_EPOCH");
    if (value == null || value.isEmpty()) {
      final Process git = new ProcessBuilder("git", "-C", source, "log", "-1", "--format=%ct")
          .redirectErrorStream(true).start();
      try (BufferedReader r = new BufferedReader(new InputStreamReader(git.getInputStream()))) {
        value = r.readLine();
      }
      if (git.waitFor() != 0 || value == null) value = "315532800";  // not a checkout: 1980
    }
    // A zip date cannot say anything before 1980.
    return Math.max(Long.parseLong(value.trim()), 315532800L);
  }

  private static int rank(String name) {
    if (name.equals("META-INF/")) return 0;
    if (name.equals("META-INF/MANIFEST.MF")) return 1;
    return 2;
  }

  private static void rewrite(Path file, LocalDateTime date) throws IOException {
    final SortedMap<String, byte[]> entries = new TreeMap<>((a, b) -> {
      final int r = Integer.compare(rank(a), rank(b));
      return r != 0 ? r : a.compareTo(b);
    });
    try (ZipFile zip = new ZipFile(file.toFile())) {
      for (Enumeration<? extends ZipEntry> e = zip.entries(); e.hasMoreElements(); ) {
        final ZipEntry entry = e.nextElement();
        try (InputStream in = zip.getInputStream(entry)) {
          if (entries.put(entry.getName(), in.readAllBytes()) != null) {
            throw new IOException(file + ": " + entry.getName() + " twice");
          }
        }
      }
    }
    final Path temporary = file.resolveSibling(file.getFileName() + ".tmp");
    try (ZipOutputStream out = new ZipOutputStream(Files.newOutputStream(temporary))) {
      out.setLevel(Deflater.BEST_COMPRESSION);
      for (Map.Entry<String, byte[]> e : entries.entrySet()) {
        final ZipEntry entry = new ZipEntry(e.getKey());
        entry.setTimeLocal(date);
        out.putNextEntry(entry);
        out.write(e.getValue());
        out.closeEntry();
      }
    }
    Files.move(temporary, file, StandardCopyOption.REPLACE_EXISTING);
  }
}
