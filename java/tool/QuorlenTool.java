import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.lang.reflect.Parameter;
import java.math.BigInteger;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import org.quorlen.internal.NativeLibrary;

/**
 * The {@code quorlen} command: calls methods of {@link Quorlen} by name and prints their
 * results, lists them, runs the demo or the hardware port library's probe.
 *
 * <pre>
 * quorlen inport 0x378          prints 0..255
 * quorlen outport 0x378 0xff
 * quorlen soundout 128 200 56   the array's elements, one argument each
 * quorlen run calls.txt         one call per line, in one process
 * quorlen --virtual demo        on the virtual port library
 * quorlen list | demo | probe | help | --version
 * </pre>
 *
 * Exit status: 0 done, 1 a call failed, 2 bad usage. Every message starts with "quorlen:".
 * The methods are found on the class by reflection, so their signatures are written in
 * Quorlen.java alone; the families and ranges that {@code list} shows are in {@link #FAMILIES}.
 */
public final class QuorlenTool {
    static final int OK = 0;
    static final int FAILED = 1;
    static final int USAGE = 2;

    /**
     * What reflection cannot tell: each method's family, its parameters' and result's ranges,
     * in the order of Quorlen's declarations (the tests check both against the build's list).
     */
    private static final class Entry {
        final String family;
        final long[][] ranges;  // per parameter: {low, high}, or null where any value passes
        final String result;    // the result's range (a void method's: a note on it), or null

        Entry(String family, long[][] ranges, String result) {
            this.family = family;
            this.ranges = ranges;
            this.result = result;
        }
    }

    private static final long[] ADDRESS = {0, 65535};
    private static final long[] BYTE = {0, 255};
    static final Map<String, Entry> FAMILIES = new LinkedHashMap<>();

    private static void add(String family, String result, long[][] ranges, String... names) {
        for (String name : names) FAMILIES.put(name, new Entry(family, ranges, result));
    }

    static {
        final long[][] none = {};
        add("Joystick", null, none, "joybutton", "joyx", "joyy", "joyz", "joyr", "joyu", "joyv");
        add("Joystick", "of 7: X Y Z R U V buttons", none, "joystick");
        add("I/O ports", "0..255", new long[][] {ADDRESS}, "inport");
        add("I/O ports", null, new long[][] {ADDRESS, BYTE}, "outport");
        add("Serial line", null, new long[][] {null}, "opencom");
        add("Serial line", null, none, "closecom");
        add("Serial line", "0..255, or -1 when none came in time", none, "readbyte");
        add("Serial line", "its answer (1: taken) is not returned", new long[][] {BYTE}, "sendbyte");
        add("Serial line", null, new long[][] {null}, "RTS", "TXD", "DTR");
        add("Serial line", null, none, "DSR", "CTS", "RI", "DCD");
        add("Serial line", null, new long[][] {{1, 65535}}, "timeout");
        add("Sound", null, none, "soundis", "soundcapin", "soundcapout");
        add("Sound", "0..65535", none, "soundgetrate");
        add("Sound", null, new long[][] {null}, "soundsetrate");
        add("Sound", "0..65535", none, "soundgetbytes");
        add("Sound", null, new long[][] {null}, "soundsetbytes");
        add("Sound", "of count samples", new long[][] {{1, Integer.MAX_VALUE}}, "soundin");
        add("Sound", null, new long[][] {null}, "soundout");
        add("Sound", null, none, "soundbusy");
        add("Timing", null, new long[][] {ADDRESS}, "delay");
        add("Timing", null, none, "timeinit");
        add("Timing", "0..4294967295", none, "timeread");
        add("Timing", null, new long[][] {{0, 4294967295L}}, "delayus");
        add("Timing", null, none, "timeinitus");
        add("Timing", "0..4294967295", none, "timereadus");
        add("Timing", null, new long[][] {null}, "realtime");
    }

    private QuorlenTool() {}

    /**
     * Runs the command and exits with its status.
     *
     * @param args the command line
     */
    public static void main(String[] args) {
        System.exit(run(args, System.out, System.err));
    }

    static int run(String[] args, PrintStream out, PrintStream err) {
        List<String> rest = new ArrayList<>(Arrays.asList(args));
        Path port = null;
        String portOption = null;
        while (!rest.isEmpty() && rest.get(0).startsWith("--") && !rest.get(0).equals("--version")
                && !rest.get(0).equals("--help")) {
            String option = rest.remove(0);
            if (port != null) {
                err.println("quorlen: " + option + ": the port library is already given by " + portOption);
                return USAGE;
            }
            portOption = option;
            String library = System.mapLibraryName("port");
            // The port library is named to Quorlen's own search (the quorlen.port property),
            // which reads it when the library loads, before the first call.
            String named;
            if (option.equals("--port")) {
                if (rest.isEmpty()) {
                    err.println("quorlen: --port needs the port library's folder (or the library itself)");
                    return USAGE;
                }
                named = rest.remove(0);
                port = Paths.get(named).toAbsolutePath();
                if (!Files.exists(port)) {
                    err.println("quorlen: --port: no such file or folder: " + named);
                    return FAILED;
                }
                named = port.toString();
                if (Files.isRegularFile(port)) port = port.getParent();
            } else if (option.equals("--virtual") || option.equals("--hardware")) {
                // The folder beside this jar (build/, dist/), else the one the jar carries.
                String kind = option.equals("--virtual") ? "virtual-port" : "port";
                port = besideJar(kind);
                if (port == null) {
                    err.println("quorlen: " + option + ": no port library for " + System.getProperty("os.name")
                            + " on " + System.getProperty("os.arch"));
                    return FAILED;
                }
                if (Files.isRegularFile(port.resolve(library))) {
                    named = port.toString();
                } else if (QuorlenTool.class.getResource("/" + kind + "/" + port.getFileName() + "/" + library) != null) {
                    named = option.substring(2);
                } else {
                    err.println("quorlen: " + option + ": no " + library + " in " + port);
                    return FAILED;
                }
            } else {
                err.println("quorlen: unknown option " + option);
                usage(err);
                return USAGE;
            }
            System.setProperty("quorlen.port", named);
        }
        if (rest.isEmpty()) {
            usage(err);
            return USAGE;
        }
        String command = rest.get(0);
        List<String> operands = rest.subList(1, rest.size());
        if (command.equals("help") || command.equals("-h") || command.equals("--help")) {
            usage(out);
            return OK;
        }
        if (command.equals("--version")) {
            out.println("quorlen " + QuorlenVersion.VERSION);
            return OK;
        }
        if (command.equals("probe")) {
            return probe(port != null ? port : besideJar("port"), portOption, operands, err);
        }
        if (command.equals("ports")) {
            if (operands.size() > 1 || (operands.size() == 1 && !operands.get(0).equals("--json"))) {
                err.println("quorlen: ports takes only --json");
                return USAGE;
            }
            return probe(port != null ? port : besideJar("port"), portOption, rest, err);  // the word and its operands
        }
        if (command.equals("peer")) {
            if (windows()) {
                err.println("quorlen: peer serves on Linux only; on Windows, QUORLEN_VIRTUAL_COMn runs a script in the virtual library");
                return FAILED;
            }
            return probe(port != null ? port : besideJar("port"), portOption, rest, err);  // the word and its operands
        }
        if (command.equals("serve")) {
            if (windows()) {
                err.println("quorlen: serve runs on Linux only (a Windows program reaches it through QUORLEN_PORT=remote://HOST:PORT)");
                return FAILED;
            }
            return probe(port != null ? port : besideJar("port"), portOption, rest, err);  // the word and its operands
        }
        String named = System.getProperty("quorlen.port");
        if ("--port".equals(portOption) && Files.isDirectory(Paths.get(named))
                && !Files.isRegularFile(port.resolve(System.mapLibraryName("port")))) {
            err.println("quorlen: --port: no " + System.mapLibraryName("port") + " in " + port);
            return FAILED;
        }
        if (command.equals("list") || command.equals("demo")) {
            if (!operands.isEmpty()) {
                err.println("quorlen: " + command + " takes no arguments");
                return USAGE;
            }
            if (command.equals("demo")) return QuorlenDemo.run(out, err);
            list(out);
            return OK;
        }
        if (command.equals("run")) {
            if (operands.size() != 1) {
                err.println("quorlen: run takes one file (or - for standard input)");
                return USAGE;
            }
            return runFile(operands.get(0), out, err);
        }
        if (command.equals("watch")) return QuorlenWatch.run(operands, out, err);
        if (command.equals("record")) return QuorlenPictures.record(operands, out, err);
        if (command.equals("timing")) return QuorlenPictures.timing(operands, out, err);
        return call(rest, "", out, err);
    }

    /**
     * Calls the method that words[0] names with the arguments that follow; prefix leads its
     * messages (a line number in a run).
     */
    static int call(List<String> words, String prefix, PrintStream out, PrintStream err) {
        String typed = words.get(0);
        Method method = find(typed);
        if (method == null) {
            err.println("quorlen: " + prefix + "no method " + typed + " (quorlen list shows them)");
            return USAGE;
        }
        Object[] arguments;
        try {
            arguments = convert(method, words);
        } catch (IllegalArgumentException e) {
            err.println("quorlen: " + prefix + typed + ": " + e.getMessage());
            err.println("quorlen: usage: " + synopsis(method));
            return USAGE;
        }
        if (!loaded(prefix + typed, err)) return FAILED;
        try {
            print(method.invoke(null, arguments), out);
            return OK;
        } catch (InvocationTargetException e) {
            return failed(prefix + typed, e.getCause(), err);
        } catch (IllegalAccessException e) {
            return failed(prefix + typed, e, err);
        }
    }

    private static boolean portHinted;

    /**
     * Reports a failed call: a QuorlenException by its message, whole, after the method's
     * name. The first "unable to load PORT.DLL" also says how to choose a port library.
     */
    static int failed(String what, Throwable cause, PrintStream err) {
        if (cause instanceof QuorlenException) {
            err.println("quorlen: " + what + ": " + cause.getMessage());
            if (!portHinted && "unable to load PORT.DLL".equals(cause.getMessage())) {
                portHinted = true;
                err.println(PORT_HINT);
            }
        } else {
            err.println("quorlen: " + what + ": " + describe(cause));
        }
        return FAILED;
    }

    static final String PORT_HINT = "quorlen: no port library could be loaded: --virtual, --hardware or"
            + " --port PATH chooses one; QUORLEN_DEBUG=1 shows where it looked and why";

    /** A failure that is not a QuorlenException, in one line: a native method missing. */
    static String describe(Throwable t) {
        if (t instanceof UnsatisfiedLinkError) {
            return "the Quorlen library lacks " + t.getMessage();
        }
        return t.toString();
    }

    private static boolean initialised;
    private static String libraryProblem;

    /**
     * Initialises Quorlen, which loads the Quorlen library, once: null when it loaded, else
     * the loader's own message (every place it tried), for every call that follows too.
     */
    static String libraryProblem() {
        if (!initialised) {
            initialised = true;
            try {
                Class.forName("Quorlen", true, QuorlenTool.class.getClassLoader());
            } catch (ClassNotFoundException | LinkageError e) {
                Throwable root = e;
                while (root.getCause() != null) root = root.getCause();
                String message = root.getMessage() != null ? root.getMessage() : root.toString();
                // The loader's own message says what it is; any other cause (the JVM refusing
                // native access, say) is named as the reason the library could not be loaded.
                libraryProblem = message.startsWith("Quorlen's native library") ? message
                        : "cannot load the Quorlen library: " + message;
            }
        }
        return libraryProblem;
    }

    /**
     * Whether the Quorlen library is loaded; if not, says why after "quorlen: WHAT: " (the
     * command or call that needed it).
     */
    static boolean loaded(String what, PrintStream err) {
        String problem = libraryProblem();
        if (problem != null) err.println("quorlen: " + what + ": " + problem);
        return problem == null;
    }

    /** One call per line of the file (blank lines and # comments skipped); 1 if any failed. */
    static int runFile(String name, PrintStream out, PrintStream err) {
        // Each line runs as soon as it is read, so calls typed at a terminal answer at once.
        int failures = 0;
        int n = 0;
        try (BufferedReader in = name.equals("-")
                ? new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8))
                : Files.newBufferedReader(Paths.get(name), StandardCharsets.UTF_8)) {
            for (String line; (line = in.readLine()) != null; ) {
                ++n;
                line = line.trim();
                if (line.isEmpty() || line.startsWith("#")) continue;
                List<String> words = Arrays.asList(line.split("\\s+"));
                if (call(words, "line " + n + ": ", out, err) != OK) ++failures;
                out.flush();
                err.flush();
            }
        } catch (NoSuchFileException e) {
            err.println("quorlen: run: no file " + name);
            return USAGE;
        } catch (IOException e) {
            String why = e.getMessage() != null ? e.getMessage() : e.getClass().getSimpleName();
            err.println("quorlen: run: cannot read " + name + (n > 0 ? " after line " + n : "") + ": " + why);
            return n > 0 ? FAILED : USAGE;
        }
        return failures == 0 ? OK : FAILED;
    }

    static void usage(PrintStream to) {
        to.println("usage: quorlen [PORT] METHOD [ARGUMENT ...]  call one method of Quorlen");
        to.println("       quorlen [PORT] run FILE|-              one call per line, in one process");
        to.println("       quorlen list                           the methods by family, with ranges");
        to.println("       quorlen [PORT] demo                    a short tour of every family");
        to.println("       " + QuorlenWatch.SYNOPSIS);
        to.println("                                              the lines, joystick, sound and ports, live");
        to.println("       " + QuorlenPictures.RECORD);
        to.println("                                              a recorded block's waveform and spectrum");
        to.println("       " + QuorlenPictures.TIMING);
        to.println("                                              DELAYUS's overshoot, as a histogram");
        to.println("       quorlen [--port PATH] probe [ARG ...]  the hardware port library's probe");
        to.println("       quorlen [--port PATH] ports [--json]   every serial device, what identifies it,");
        to.println("                                              the COMn it is and how to map it");
        to.println("       quorlen peer SCRIPT (--pty LINK | --rfc2217 [HOST:]PORT) [--once]");
        to.println("                                              a fake device from a script (Linux)");
        to.println("       quorlen peer --replay LOG [--speed FACTOR] [--session N] (--pty ... | --rfc2217 ...)");
        to.println("                                              a device's side of a spy: log, replayed");
        to.println("       quorlen serve [--listen HOST:PORT] [--port LIBRARY] [--allow LIST] [--token-file FILE]");
        to.println("                                              this machine's port library for another's (Linux)");
        to.println("       quorlen --version");
        to.println("PORT: --port PATH (the port library, or its folder), --virtual (the virtual");
        to.println("port library beside this jar, else the one it carries) or --hardware (the");
        to.println("hardware one); without it, Quorlen's own search (-Dquorlen.port, QUORLEN_PORT,");
        to.println("the loader's search, then the hardware one the jar carries).");
        to.println("Numbers are decimal or 0x-hexadecimal; flags true/false, on/off or 1/0;");
        to.println("an int[] argument takes the rest of the arguments as its elements.");
    }

    /** The public static native methods of Quorlen, in the order of FAMILIES, then any others. */
    static List<Method> methods() {
        Map<String, Method> byName = new HashMap<>();
        for (Method m : Quorlen.class.getDeclaredMethods()) {
            int mod = m.getModifiers();
            if (Modifier.isPublic(mod) && Modifier.isStatic(mod) && Modifier.isNative(mod)) {
                byName.put(m.getName(), m);
            }
        }
        List<Method> found = new ArrayList<>();
        for (String name : FAMILIES.keySet()) {
            Method m = byName.remove(name);
            if (m != null) found.add(m);
        }
        found.addAll(byName.values());
        return found;
    }

    static void list(PrintStream out) {
        String family = null;
        for (Method m : methods()) {
            Entry entry = FAMILIES.get(m.getName());
            String name = entry == null ? "Other" : entry.family;
            if (!name.equals(family)) out.println(family = name);
            out.println("  " + synopsis(m));
        }
    }

    /** The method of that name, in any case (no two names differ by case alone). */
    static Method find(String name) {
        for (Method m : methods()) {
            if (m.getName().equalsIgnoreCase(name)) return m;
        }
        return null;
    }

    /** The range of parameter i of m, or null where any value of its type passes. */
    static long[] range(Method m, int i) {
        Entry entry = FAMILIES.get(m.getName());
        return entry == null || i >= entry.ranges.length ? null : entry.ranges[i];
    }

    /** "outport <address:int 0..65535> <value:short 0..255>", with " -> short 0..255" for a result. */
    static String synopsis(Method m) {
        StringBuilder s = new StringBuilder(m.getName());
        Parameter[] parameters = m.getParameters();
        for (int i = 0; i < parameters.length; ++i) {
            Class<?> type = parameters[i].getType();
            s.append(" <").append(parameters[i].getName()).append(':');
            if (type.isArray()) {
                s.append(type.getComponentType().getSimpleName()).append(">...");
                continue;
            }
            s.append(type.getSimpleName());
            long[] range = range(m, i);
            if (range != null) s.append(' ').append(range[0]).append("..").append(range[1]);
            s.append('>');
        }
        Class<?> result = m.getReturnType();
        Entry note = FAMILIES.get(m.getName());
        if (result == void.class && note != null && note.result != null) {
            s.append("  (").append(note.result).append(')');
        }
        if (result != void.class) {
            s.append(" -> ").append(result.isArray()
                    ? result.getComponentType().getSimpleName() + "[]" : result.getSimpleName());
            Entry entry = FAMILIES.get(m.getName());
            if (entry != null && entry.result != null) s.append(' ').append(entry.result);
        }
        return s.toString();
    }

    /** The Java arguments for `method` from words[1..]; IllegalArgumentException on misuse. */
    static Object[] convert(Method method, List<String> words) {
        Parameter[] parameters = method.getParameters();
        int given = words.size() - 1;
        boolean rest = parameters.length > 0 && parameters[parameters.length - 1].getType().isArray();
        int fixed = rest ? parameters.length - 1 : parameters.length;
        if (rest ? given < fixed : given != fixed) {
            throw new IllegalArgumentException("takes " + fixed + (rest ? " or more" : "")
                    + " argument" + (fixed == 1 ? "" : "s") + ", not " + given);
        }
        Object[] values = new Object[parameters.length];
        for (int i = 0; i < fixed; ++i) {
            values[i] = value(parameters[i].getType(), words.get(i + 1), parameters[i].getName(),
                    range(method, i));
        }
        if (rest) {
            int[] elements = new int[given - fixed];
            for (int i = 0; i < elements.length; ++i) {
                elements[i] = (Integer) value(int.class, words.get(fixed + 1 + i),
                        parameters[fixed].getName() + " element", null);
            }
            values[fixed] = elements;
        }
        return values;
    }

    /**
     * The text as a value of the type. A number that the type cannot hold is reported with
     * the method's range for the parameter where it has one, else with the type's.
     */
    static Object value(Class<?> type, String text, String parameter, long[] range) {
        if (type == String.class) return text;
        if (type == boolean.class) return flag(text);
        BigInteger n = number(text);
        long low;
        long high;
        String typeName;
        if (type == int.class) {
            low = Integer.MIN_VALUE;
            high = Integer.MAX_VALUE;
            typeName = "int";
        } else if (type == short.class) {
            low = Short.MIN_VALUE;
            high = Short.MAX_VALUE;
            typeName = "short";
        } else if (type == long.class) {
            low = Long.MIN_VALUE;
            high = Long.MAX_VALUE;
            typeName = "long";
        } else {
            throw new IllegalArgumentException("cannot pass a " + type.getName());
        }
        if (n.compareTo(BigInteger.valueOf(low)) < 0 || n.compareTo(BigInteger.valueOf(high)) > 0) {
            throw new IllegalArgumentException(range != null
                    ? text + " is out of range for " + parameter + " (" + range[0] + ".." + range[1] + ")"
                    : text + " does not fit " + parameter + ", a Java " + typeName + " (" + low + ".." + high + ")");
        }
        long v = n.longValue();
        if (type == int.class) return (int) v;
        if (type == short.class) return (short) v;
        return v;
    }

    static boolean flag(String text) {
        String t = text.toLowerCase(Locale.ROOT);
        if (t.equals("true") || t.equals("on") || t.equals("1")) return true;
        if (t.equals("false") || t.equals("off") || t.equals("0")) return false;
        throw new IllegalArgumentException("not a flag: " + text + " (true/false, on/off, 1/0)");
    }

    /** A decimal or 0x-hexadecimal whole number with an optional sign. */
    static BigInteger number(String text) {
        String digits = text;
        boolean negative = false;
        if (digits.startsWith("-") || digits.startsWith("+")) {
            negative = digits.charAt(0) == '-';
            digits = digits.substring(1);
        }
        int radix = 10;
        if (digits.startsWith("0x") || digits.startsWith("0X")) {
            radix = 16;
            digits = digits.substring(2);
        }
        if (digits.isEmpty() || !digits.matches(radix == 16 ? "[0-9a-fA-F]+" : "[0-9]+")) {
            throw new IllegalArgumentException("not a number: " + text);
        }
        BigInteger n = new BigInteger(digits, radix);
        return negative ? n.negate() : n;
    }

    /** Prints a result: numbers in decimal, flags as true/false, arrays space-separated. */
    static void print(Object result, PrintStream out) {
        if (result == null) return;
        if (result instanceof int[]) {
            StringBuilder s = new StringBuilder();
            for (int v : (int[]) result) {
                if (s.length() > 0) s.append(' ');
                s.append(v);
            }
            out.println(s);
        } else {
            out.println(result);
        }
    }

    // The port library's folder

    /** kind/<os>-<arch> beside this jar (build/ or dist/), or null for an unknown platform. */
    static Path besideJar(String kind) {
        String platform = NativeLibrary.platformFolder();
        if (platform == null) return null;
        Path jar;
        try {
            jar = Paths.get(QuorlenTool.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        } catch (URISyntaxException | RuntimeException e) {
            jar = Paths.get("quorlen.jar").toAbsolutePath();
        }
        return jar.toAbsolutePath().getParent().resolve(kind).resolve(platform);
    }

    static boolean windows() {
        return System.getProperty("os.name", "").startsWith("Windows");
    }

    /** Runs quorlen-probe from the folder, passing its output and exit status through. */
    static int probe(Path folder, String option, List<String> arguments, PrintStream err) {
        if (folder == null) {
            err.println("quorlen: probe: no hardware port library for " + System.getProperty("os.name")
                    + " on " + System.getProperty("os.arch"));
            return FAILED;
        }
        String name = windows() ? "quorlen-probe.exe" : "quorlen-probe";
        Path program = folder.resolve(name);
        if (!Files.isRegularFile(program) && option == null) {
            // The jar alone: the probe it carries, extracted beside its natives.
            try {
                Path carried = NativeLibrary.carried(name);
                if (carried != null) program = carried;
            } catch (IOException | RuntimeException e) {
                err.println("quorlen: probe: the probe the jar carries could not be extracted: " + e.getMessage());
                return FAILED;
            }
        }
        if (!Files.isRegularFile(program)) {
            err.println("quorlen: probe: no quorlen-probe in " + folder + " ("
                    + (option == null ? "the hardware port library is not built there, nor carried in the jar; "
                            + "--port PATH names another folder" : "from " + option) + ")");
            return FAILED;
        }
        List<String> command = new ArrayList<>();
        command.add(program.toString());
        command.addAll(arguments);
        ProcessBuilder builder = new ProcessBuilder(command).inheritIO();
        // The probe sees the mappings the library would: quorlen.NAME properties win over
        // QUORLEN_NAME, as the natives hand them to the port library.
        for (String key : System.getProperties().stringPropertyNames()) {
            if (key.startsWith("quorlen.") && !key.equals("quorlen.port")) {
                builder.environment().put(settingName(key), System.getProperty(key));
            }
        }
        return waitFor(builder, program.toString(), err);
    }

    /** QUORLEN_COM1 for quorlen.com1: the variable a quorlen.NAME property stands for. */
    static String settingName(String property) {
        return "QUORLEN_" + property.substring("quorlen.".length()).replace('.', '_').toUpperCase(Locale.ROOT);
    }

    static int waitFor(ProcessBuilder builder, String what, PrintStream err) {
        try {
            return builder.start().waitFor();
        } catch (IOException e) {
            err.println("quorlen: cannot run " + what + ": " + e.getMessage());
            return FAILED;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            err.println("quorlen: interrupted");
            return FAILED;
        }
    }
}
