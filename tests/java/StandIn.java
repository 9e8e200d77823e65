/** Scripts and reads the recording stand-in of the port library from Java tests. */
public final class StandIn {
    static {
        System.loadLibrary("StandInJni");
    }

    private StandIn() {}

    /** Forgets every record and script. */
    public static native void reset();
    /** The result procedure {@code name} returns from now on. */
    public static native void script(String name, int result);
    /** How often {@code name} was called since the last reset. */
    public static native int calls(String name);
    /** Parameter {@code index} of the last call of {@code name}, widened to long. */
    public static native long arg(String name, int index);
    /** The seven values JOYSTICK writes. */
    public static native void joystick(int[] values);
    /** The byte pattern SOUNDIN writes, repeated. */
    public static native void record(byte[] pattern);
    /** The bytes the last SOUNDOUT call was given. */
    public static native byte[] played();
    /** The string the last OPENCOM call was given. */
    public static native String opened();
}
