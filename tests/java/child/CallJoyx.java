/**
 * Runs in a child JVM whose class path has Quorlen but not QuorlenException: prints the
 * class of what joyx threw, or "returned" with the result.
 */
public final class CallJoyx {
    public static void main(String[] args) {
        try {
            System.out.println("returned " + Quorlen.joyx());
        } catch (Throwable t) {
            System.out.println("threw " + t.getClass().getName());
        }
    }
}
