import java.util.Arrays;

/** Reads the joystick once and prints what the port library answered. */
public final class Joystick {
    public static void main(String[] args) {
        try {
            System.out.println("joystick: " + Arrays.toString(Quorlen.joystick()));
        } catch (QuorlenException e) {
            System.out.println("Quorlen says: " + e.getMessage().replace('\n', ' '));
        }
    }
}
