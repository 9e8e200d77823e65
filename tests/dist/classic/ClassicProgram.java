/**
 * A classic program: default package, class path. Run: ClassicProgram virtual|absent
 * (the port library the loader finds: the virtual one, or none). Prints "passed" or exits 1.
 */
public final class ClassicProgram {
    public static void main(String[] args) {
        if (args[0].equals("virtual")) {
            Quorlen.outport(0x378, (short) 0xa5);
            check(Quorlen.inport(0x378) == 0xa5, "inport reads back what outport wrote");
            check(expectFailure(() -> Quorlen.inport(70000)).equals("argument must be 0..65535\nINPORT:70000"),
                    "the range message");
        } else {
            check(expectFailure(Quorlen::joyx).equals("unable to load PORT.DLL"), "the load failure");
        }
        System.out.println("classic: passed");
    }

    /** The message of the QuorlenException the call throws; it is also the packaged type. */
    static String expectFailure(Runnable call) {
        try {
            call.run();
        } catch (QuorlenException e) {
            check(e instanceof org.quorlen.QuorlenException, "the classic exception is a packaged one");
            return e.getMessage();
        }
        check(false, "a QuorlenException");
        return null;
    }

    static void check(boolean holds, String what) {
        if (!holds) {
            System.out.println("classic: FAILED: " + what);
            System.exit(1);
        }
    }
}
