/**
 * How often this JVM has loaded the port library, as the preloaded load counter
 * (tests/loadcount) saw it: dlopen calls for libport.so, those that gave a handle, and the
 * times the stand-in was mapped.
 */
public final class Loads {
    static {
        System.loadLibrary("StandInJni");
    }

    private Loads() {}

    /** {attempts, loaded, mapped}, or null when the counter is not preloaded. */
    public static native long[] read();
}
