import com.sun.jna.Library;
import com.sun.jna.Native;

/** INPORT through JNA, the way a user would reach the port library without Quorlen. */
final class JnaPort {
    private JnaPort() {}

    /** Interface mapping: a proxy whose calls JNA dispatches by reflection. */
    interface Mapped extends Library {
        int INPORT(short address);
    }

    static final Mapped MAPPED = Native.load("port", Mapped.class);

    /** Direct mapping: a native method JNA binds to the procedure. */
    static final class Direct {
        static {
            Native.register("port");
        }

        private Direct() {}

        static native int INPORT(short address);
    }
}
