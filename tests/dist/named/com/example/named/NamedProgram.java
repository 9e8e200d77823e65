package com.example.named;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Arrays;
import java.util.Set;
import java.util.TreeSet;
import org.quorlen.Quorlen;
import org.quorlen.QuorlenException;

/**
 * A program in a named package on the class path. Run: NamedProgram virtual|absent CLASS,
 * where CLASS is the exception class expected: QuorlenException where the classic classes are
 * on the class path too (quorlen.jar), org.quorlen.QuorlenException where they are not.
 */
public final class NamedProgram {
    public static void main(String[] args) throws ReflectiveOperationException {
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
     * Calls each of the 39 natives once with a valid argument, so each one's link is tried;
     * with the classic class at hand, the two classes must declare the same natives.
     */
    static void everyMethod(boolean classic) throws ReflectiveOperationException {
        Set<String> natives = new TreeSet<>();
        for (Method m : Quorlen.class.getDeclaredMethods()) {
            if (!Modifier.isNative(m.getModifiers())) continue;
            natives.add(m.getName() + Arrays.toString(m.getParameterTypes()) + m.getReturnType());
            Object[] arguments = new Object[m.getParameterCount()];
            for (int i = 0; i < arguments.length; ++i) arguments[i] = valid(m.getParameterTypes()[i]);
            m.invoke(null, arguments);
        }
        check(natives.size() == 39, natives.size() + " natives, not 39");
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
