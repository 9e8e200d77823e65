package com.example.named;

import java.io.IOException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.Set;
import java.util.TreeSet;
import org.quorlen.Quorlen;
import org.quorlen.QuorlenException;

/**
 * A program in a named package on the class path. Run: NamedProgram virtual|absent CLASS,
 * where CLASS is the exception class expected: QuorlenException where the classic classes are
 * on the class path too (quorlen.jar), org.quorlen.QuorlenException where they are not. The
 * property quorlen.natives names the build's list of the natives, one "method ..." a line.
 */
public final class NamedProgram {
    public static void main(String[] args) throws ReflectiveOperationException, IOException {
        String thrown = args[1];
        if (args[0].equals("virtual")) {
            Quorlen.outport(0x378, (short) 0x5a);
            check(Quorlen.inport(0x378) == 0x5a, "inport reads back what outport wrote");
            check(expectFailure(() -> Quorlen.outport(0, (short) 256), thrown)
                    .equals("argument must be 0..255\nOUTPORT:256"), "the range message");
            check(expectFailure(() -> Quorlen.soundout(null), thrown)
                    .equals("argument must not be null\nSOUNDOUT"), "the null message");
            everyMethod(thrown.equals("QuorlenException"));
        } else {
            check(expectFailure(Quorlen::joystick, thrown).equals("unable to load PORT.DLL"), "the load failure");
        }
        System.out.println("named: passed");
    }

    /**
     * Calls each native once with a valid argument, so each one's link is tried; they must be
     * the natives of the build's list and, with the classic class at hand, the classic ones.
     */
    static void everyMethod(boolean classic) throws ReflectiveOperationException, IOException {
        Set<String> natives = new TreeSet<>();
        Set<String> names = new TreeSet<>();
        for (Method m : Quorlen.class.getDeclaredMethods()) {
            if (!Modifier.isNative(m.getModifiers())) continue;
            natives.add(m.getName() + Arrays.toString(m.getParameterTypes()) + m.getReturnType());
            names.add(m.getName());
            Object[] arguments = new Object[m.getParameterCount()];
            for (int i = 0; i < arguments.length; ++i) arguments[i] = valid(m.getParameterTypes()[i]);
            m.invoke(null, arguments);
        }
        Set<String> listed = new TreeSet<>();
        for (String line : Files.readAllLines(Paths.get(System.getProperty("quorlen.natives")))) {
            if (!line.isEmpty()) listed.add(line.split(" ")[0]);
        }
        check(names.equals(listed), "the natives " + names + " are not the list's " + listed);
        if (classic) {
            Set<String> classicNatives = new TreeSet<>();
            for (Method m : Class.forName("Quorlen").getDeclaredMethods()) {
                if (!Modifier.isNative(m.getModifiers())) continue;
                classicNatives.add(m.getName() + Arrays.toString(m.getParameterTypes()) + m.getReturnType());
            }
            check(natives.equals(classicNatives), "the natives differ from the classic class's");
        }
    }

    static Object valid(Class<?> type) {
        if (type == int.class) return 1;
        if (type == short.class) return (short) 1;
        if (type == long.class) return 1L;
        if (type == boolean.class) return false;
        if (type == String.class) return "COM1";
        return new int[] {128};
    }

    static String expectFailure(Runnable call, String thrown) {
        try {
            call.run();
        } catch (QuorlenException e) {
            check(e.getClass().getName().equals(thrown), e.getClass().getName() + " thrown, not " + thrown);
            return e.getMessage();
        }
        check(false, "a QuorlenException");
        return null;
    }

    static void check(boolean holds, String what) {
        if (!holds) {
            System.out.println("named: FAILED: " + what);
            System.exit(1);
        }
    }
}
