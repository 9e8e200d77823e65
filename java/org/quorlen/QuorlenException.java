package org.quorlen;

/**
 * Thrown by every {@link Quorlen} method that fails: an argument out of range, the port
 * library missing or lacking the procedure, or memory that could not be obtained. The
 * message is a short English text, for instance {@code "unable to load PORT.DLL"}.
 *
 * <p>Unchecked, like {@link IllegalArgumentException}: most failures are a wrong argument
 * or a missing library, which a caller fixes rather than handles call by call, and hardware
 * loops stay readable without a {@code try} around each port access.
 *
 * <p>The classic default-package {@code QuorlenException} extends this class, so a catch of
 * this type also catches what the classic classes throw.
 */
public class QuorlenException extends RuntimeException {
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
