import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.TreeSet;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * The table of natives and the build's list of them (quorlen.natives: "method Family
 * PROCEDURE (signature)" a line) against what the classes declare, found by reflection.
 * Nothing is called.
 */
@Tag("absent")
class NativesTest {
    private static List<String[]> list() throws IOException {
        List<String[]> rows = new ArrayList<>();
        for (String line : Files.readAllLines(Paths.get(System.getProperty("quorlen.natives")))) {
            rows.add(line.split(" "));
        }
        return rows;
    }

    /** A type as a JNI signature names it. */
    private static String descriptor(Class<?> type) {
        if (type.isArray()) return "[" + descriptor(type.getComponentType());
        if (!type.isPrimitive()) return "L" + type.getName().replace('.', '/') + ";";
        switch (type.getName()) {
            case "int": return "I";
            case "short": return "S";
            case "boolean": return "Z";
            case "long": return "J";
            case "void": return "V";
            default: throw new AssertionError("no descriptor for " + type);
        }
    }

    /** "method (signature)" for every public static native of the class, sorted. */
    private static TreeSet<String> declared(Class<?> cls) {
        TreeSet<String> natives = new TreeSet<>();
        for (Method m : cls.getDeclaredMethods()) {
            int mod = m.getModifiers();
            if (!Modifier.isNative(mod)) continue;
            assertEquals(true, Modifier.isPublic(mod) && Modifier.isStatic(mod), m.toString());
            StringBuilder s = new StringBuilder(m.getName()).append(" (");
            for (Class<?> p : m.getParameterTypes()) s.append(descriptor(p));
            natives.add(s.append(')').append(descriptor(m.getReturnType())).toString());
        }
        return natives;
    }

    @Test
    void theListHoldsEveryNativeThatBothClassesDeclare() throws Exception {
        TreeSet<String> listed =
                list().stream().map(r -> r[0] + " " + r[3]).collect(Collectors.toCollection(TreeSet::new));
        assertEquals(listed, declared(Quorlen.class));
        assertEquals(listed, declared(Class.forName("org.quorlen.Quorlen")));
    }

    @Test
    void theTableHasOneRowPerNativeInTheListsOrder() throws Exception {
        List<String[]> list = list();
        for (int i = 0; i < Math.max(list.size(), Natives.ALL.size()); i++) {
            String listed = i < list.size() ? list.get(i)[0] : "nothing";
            String row = i < Natives.ALL.size() ? Natives.ALL.get(i).method : "no row";
            assertEquals(listed, row, "row " + i);
            List<String> procedures = Natives.ALL.get(i).procedures;
            assertEquals(list.get(i)[2], procedures.get(procedures.size() - 1), listed);
        }
    }
}
