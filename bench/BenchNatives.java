/** The floor natives of the benchmark and the controls of its port library. */
final class BenchNatives {
    static {
        System.loadLibrary("QuorlenBench");
    }

    private BenchNatives() {}

    /** Binds the benchmark's port library for the floors; false if it is not there. */
    static native boolean open();

    /** An empty native: the JVM's transition and nothing else. */
    static native int empty(int address);

    /** dlsym for INPORT, then the call. */
    static native short dlsymInport(int address);

    /** Quorlen's own lookup for INPORT, then the call. */
    static native short oursInport(int address);

    /** GetIntArrayElements and ReleaseIntArrayElements in mode 0, nothing else. */
    static native void copy(int[] samples);

    /** NewIntArray, then GetIntArrayElements and ReleaseIntArrayElements in mode 0. */
    static native int[] fresh(int count);

    /** Sets the width SOUNDGETBYTES reports; returns the previous one. */
    static native int width(int width);

    /** Makes SOUNDOUT sum the bytes it is given (or not), and forgets the last sum. */
    static native void check(boolean on);

    /** The sum of the bytes of the last SOUNDOUT while checking; -1 before one. */
    static native long played();
}
