/**
 * Thrown by every {@link Quorlen} method that fails: an argument out of range, the port
 * library missing or lacking the procedure, or memory that could not be obtained. The
 * message is a short English text, for instance {@code "unable to load PORT.DLL"}.
 *
 * <p>Unchecked, like {@link IllegalArgumentException}: most failures are a wrong argument
 * or a missing library, which a caller fixes rather than handles call by call, and hardware
 * loops stay readable without a {@code try} around each port access.
 *
 * <p>It extends {@link org.quorlen.QuorlenException}, so one exception thrown by the native
 * library serves code of both kinds: classic code catches this class, packaged code the
 * packaged one.
 */
public class QuorlenException extends org.quorlen.QuorlenException {
    /** The serial form's version. */
    private static final long serialVersionUID = 1L;

    /**
     * Makes the exception with its failure text.
     *
     * @param message the failure text
     */
    public QuorlenException(String message) {
        super(message);
    }
}
