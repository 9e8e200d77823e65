import java.io.PrintStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.lang.reflect.Parameter;
import java.math.BigInteger;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Comparator;
import java.util.List;
import java.util.Locale;

/**
 * The {@code quorlen} command: calls one method of {@link Quorlen} by name and prints its
 * result, lists the methods, or runs the demo.
 *
 * <pre>
 * quorlen inport 0x378          prints 0..255
 * quorlen outport 0x378 0xff
 * quorlen opencom COM1:9600,N,8,1
 * quorlen soundout 128 200 56   the array's elements, one argument each
 * quorlen list | demo | help
 * </pre>
 *
 * Numbers are decimal or 0x-hexadecimal, with an optional sign; flags are true/false, on/off
 * or 1/0. Exit status: 0 done, 1 the call failed (a {@link QuorlenException}, whose message
 * goes to standard error, or a library that cannot be loaded), 2 bad usage. The methods are
 * found on the class by reflection, so their signatures are written in Quorlen.java alone.
 */
public final class QuorlenTool {
    static final int OK = 0;
    static final int FAILED = 1;
    static final int USAGE = 2;

    private QuorlenTool() {}

    public static void main(String[] args) {
        System.exit(run(args, System.out, System.err));
    }

    static int run(String[] args, PrintStream out, PrintStream err) {
        if (args.length == 0) {
            usage(err);
            return USAGE;
        }
        String command = args[0];
        if (command.equals("help") || command.equals("-h") || command.equals("--help")) {
            usage(out);
            return OK;
        }
        if (command.equals("probe")) return probe(args, err);
        if (command.equals("list") || command.equals("demo")) {
            if (args.length > 1) {
                err.println("quorlen: " + command + " takes no arguments");
                return USAGE;
            }
            if (command.equals("demo")) return QuorlenDemo.run(out, err);
            for (Method m : methods()) out.println("  " + synopsis(m));
            return OK;
        }
        Method method = find(command);
        if (method == null) {
            err.println("quorlen: no method " + command + " (quorlen list shows them)");
            return USAGE;
        }
        Object[] arguments;
        try {
            arguments = convert(method, args);
        } catch (IllegalArgumentException e) {
            err.println("quorlen: " + e.getMessage());
            err.println("usage: quorlen " + synopsis(method));
            return USAGE;
        }
        try {
            print(method.invoke(null, arguments), out);
            return OK;
        } catch (InvocationTargetException e) {
            return failed(e.getCause(), err);
        } catch (IllegalAccessException e) {
            return failed(e, err);
        } catch (LinkageError e) {  // the class's static initialiser could not load Quorlen
            return failed(e, err);
        }
    }

    /** Reports a failed call: a QuorlenException by its message alone. */
    static int failed(Throwable cause, PrintStream err) {
        if (cause instanceof QuorlenException) {
            err.println(cause.getMessage());
        } else {
            err.println("quorlen: " + describe(cause));
        }
        return FAILED;
    }

    /** A failure that is not a QuorlenException, in one line: a library or method missing. */
    static String describe(Throwable t) {
        if (t instanceof ExceptionInInitializerError || t instanceof NoClassDefFoundError) {
            Throwable root = t;
            while (root.getCause() != null) root = root.getCause();
            return "cannot load the Quorlen library: " + root.getMessage();
        }
        if (t instanceof UnsatisfiedLinkError) {
            return "the Quorlen library lacks " + t.getMessage();
        }
        return t.toString();
    }

    static void usage(PrintStream to) {
        to.println("usage: quorlen METHOD [ARGUMENT ...]   call one method of Quorlen");
        to.println("       quorlen list                    the methods and their arguments");
        to.println("       quorlen demo                    a short tour of every family");
        to.println("       quorlen probe                   what the hardware port library reaches");
        to.println("Numbers are decimal or 0x-hexadecimal; flags true/false, on/off or 1/0;");
        to.println("an int[] argument takes the rest of the arguments as its elements.");
    }

    /**
     * Runs quorlen-probe, the hardware port library's own probe, from the first folder that
     * has one: those of java.library.path (where Quorlen's library and a port library beside
     * it are), the loader path on Linux, then the application's folder (the JVM's, where
     * Windows finds a port.dll too). Its output is passed through; its exit status is ours.
     */
    static int probe(String[] args, PrintStream err) {
        String[] options = java.util.Arrays.copyOfRange(args, 1, args.length);
        boolean windows = System.getProperty("os.name", "").startsWith("Windows");
        String name = windows ? "quorlen-probe.exe" : "quorlen-probe";
        List<String> folders = new ArrayList<>();
        String sep = java.io.File.pathSeparator;
        Collections.addAll(folders, System.getProperty("java.library.path", "").split(sep));
        String loader = System.getenv("LD_LIBRARY_PATH");
        if (!windows && loader != null) Collections.addAll(folders, loader.split(sep));
        folders.add(new java.io.File(System.getProperty("java.home"), "bin").getPath());
        for (String folder : folders) {
            if (folder.isEmpty()) continue;
            java.io.File program = new java.io.File(folder, name);
            if (!program.isFile() || !program.canExecute()) continue;
            List<String> command = new ArrayList<>();
            command.add(program.getPath());
            Collections.addAll(command, options);
            try {
                return new ProcessBuilder(command).inheritIO().start().waitFor();
            } catch (java.io.IOException e) {
                err.println("quorlen: probe: " + program + ": " + e.getMessage());
                return FAILED;
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return FAILED;
            }
        }
        err.println("quorlen: probe: no " + name + " beside a hardware port library (looked in "
            + String.join(sep, folders) + ")");
        return FAILED;
    }

    /** The public static native methods of Quorlen, by name. */
    static List<Method> methods() {
        List<Method> found = new ArrayList<>();
        for (Method m : Quorlen.class.getDeclaredMethods()) {
            int mod = m.getModifiers();
            if (Modifier.isPublic(mod) && Modifier.isStatic(mod) && Modifier.isNative(mod)) {
                found.add(m);
            }
        }
        Collections.sort(found, new Comparator<Method>() {
            @Override
            public int compare(Method a, Method b) {
                return a.getName().compareToIgnoreCase(b.getName());
            }
        });
        return found;
    }

    /** The method of that name, in any case (no two names differ by case alone). */
    static Method find(String name) {
        for (Method m : methods()) {
            if (m.getName().equalsIgnoreCase(name)) return m;
        }
        return null;
    }

    /** "outport <address:int> <value:short>", with " -> short" for a result. */
    static String synopsis(Method m) {
        StringBuilder s = new StringBuilder(m.getName());
        for (Parameter p : m.getParameters()) {
            Class<?> type = p.getType();
            s.append(" <").append(p.getName()).append(':');
            if (type.isArray()) {
                s.append(type.getComponentType().getSimpleName()).append(">...");
            } else {
                s.append(type.getSimpleName()).append('>');
            }
        }
        Class<?> result = m.getReturnType();
        if (result != void.class) {
            s.append(" -> ").append(result.isArray()
                    ? result.getComponentType().getSimpleName() + "[]" : result.getSimpleName());
        }
        return s.toString();
    }

    /** The Java arguments for `method` from args[1..]; IllegalArgumentException on misuse. */
    static Object[] convert(Method method, String[] args) {
        Class<?>[] types = method.getParameterTypes();
        int given = args.length - 1;
        boolean rest = types.length > 0 && types[types.length - 1].isArray();
        int fixed = rest ? types.length - 1 : types.length;
        if (rest ? given < fixed : given != fixed) {
            throw new IllegalArgumentException(method.getName() + " takes " + fixed
                    + (rest ? " or more" : "") + " argument" + (fixed == 1 ? "" : "s")
                    + ", not " + given);
        }
        Object[] values = new Object[types.length];
        for (int i = 0; i < fixed; ++i) values[i] = value(types[i], args[i + 1]);
        if (rest) {
            int[] elements = new int[given - fixed];
            for (int i = 0; i < elements.length; ++i) {
                elements[i] = (Integer) value(int.class, args[fixed + 1 + i]);
            }
            values[fixed] = elements;
        }
        return values;
    }

    static Object value(Class<?> type, String text) {
        if (type == String.class) return text;
        if (type == boolean.class) return flag(text);
        BigInteger n = number(text);
        if (type == int.class) return (int) fit(n, text, Integer.MIN_VALUE, Integer.MAX_VALUE, "int");
        if (type == short.class) return (short) fit(n, text, Short.MIN_VALUE, Short.MAX_VALUE, "short");
        if (type == long.class) return fit(n, text, Long.MIN_VALUE, Long.MAX_VALUE, "long");
        throw new IllegalArgumentException("cannot pass a " + type.getName());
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

    static long fit(BigInteger n, String text, long low, long high, String type) {
        if (n.compareTo(BigInteger.valueOf(low)) < 0 || n.compareTo(BigInteger.valueOf(high)) > 0) {
            throw new IllegalArgumentException(text + " does not fit a Java " + type
                    + " (" + low + ".." + high + ")");
        }
        return n.longValue();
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
}
