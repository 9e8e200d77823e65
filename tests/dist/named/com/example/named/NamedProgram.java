package com.example.named;

import org.quorlen.Quorlen;
import org.quorlen.QuorlenException;

/**
 * A program in a named package on the class path. Run: NamedProgram virtual|absent CLASS,
 * where CLASS is the exception class expected: QuorlenException where the classic classes are
 * on the class path too (quorlen.jar), org.quorlen.QuorlenException where they are not.
 */
public final class NamedProgram {
    public static void main(String[] args) {
        String thrown = args[1];
        if (args[0].equals("virtual")) {
            Quorlen.outport(0x378, (short) 0x5a);
            check(Quorlen.inport(0x378) == 0x5a, "inport reads back what outport wrote");
            check(expectFailure(() -> Quorlen.outport(0, (short) 256), thrown)
                    .equals("argument must be 0..255\nOUTPORT:256"), "the range message");
            check(expectFailure(() -> Quorlen.soundout(null), thrown)
                    .equals("argument must not be null\nSOUNDOUT"), "the null message");
        } else {
            check(expectFailure(Quorlen::joystick, thrown).equals("unable to load PORT.DLL"), "the load failure");
        }
        System.out.println("named: passed");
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
