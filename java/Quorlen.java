import org.quorlen.internal.NativeLibrary;

/**
 * Java access to the port library "port" (libport.so, port.dll): I/O ports, a serial line
 * and its modem lines, a joystick, sound, waits and time counters.
 *
 * <p>Every method checks its arguments, loads the port library on first use, calls the
 * procedure of the same name in upper case and converts its result. Every failure throws
 * {@link QuorlenException}: an argument out of range (before the port library is touched),
 * {@code "unable to load PORT.DLL"}, {@code "unable to find function NAME in PORT.DLL"}, or
 * {@code "insufficient memory\nNAME"}. A port library that cannot be loaded is tried again on
 * the next call. Units and meanings of values are the port library's own.
 *
 * <p>The port library is the one the system property {@code quorlen.port} (read when the
 * class loads) or the environment variable {@code QUORLEN_PORT} names (a file, or its
 * folder; {@code virtual} or {@code hardware} for the one of that kind the jar carries;
 * {@code none} for none), else the first found beside Quorlen's own library, on
 * {@code java.library.path} or by the system loader's search, else the hardware port
 * library the jar carries.
 *
 * <p>This is the classic class, in the default package, for code in the default package on
 * the class path. Code in a named package or a module uses {@link org.quorlen.Quorlen}, which
 * has the same methods, results and messages.
 */
public final class Quorlen {
    static {
        NativeLibrary.load();
    }

    /** No instances: every method is static. */
    private Quorlen() {}

    // Joystick

    /**
     * Reads the joystick buttons: JOYBUTTON's whole 32-bit result, one bit per button as the
     * port library sets them.
     *
     * @return the buttons' bits
     * @throws QuorlenException when the port library cannot be loaded or lacks JOYBUTTON
     */
    public static native int joybutton();

    /**
     * Reads the joystick's X axis: JOYX's whole 32-bit result, unchanged.
     *
     * @return the position on the axis, in the port library's scale
     * @throws QuorlenException when the port library cannot be loaded or lacks JOYX
     */
    public static native int joyx();

    /**
     * Reads the joystick's Y axis: JOYY's whole 32-bit result, unchanged.
     *
     * @return the position on the axis, in the port library's scale
     * @throws QuorlenException when the port library cannot be loaded or lacks JOYY
     */
    public static native int joyy();

    /**
     * Reads the joystick's Z axis: JOYZ's whole 32-bit result, unchanged.
     *
     * @return the position on the axis, in the port library's scale
     * @throws QuorlenException when the port library cannot be loaded or lacks JOYZ
     */
    public static native int joyz();

    /**
     * Reads the joystick's R axis (rudder): JOYR's whole 32-bit result, unchanged.
     *
     * @return the position on the axis, in the port library's scale
     * @throws QuorlenException when the port library cannot be loaded or lacks JOYR
     */
    public static native int joyr();

    /**
     * Reads the joystick's U axis: JOYU's whole 32-bit result, unchanged.
     *
     * @return the position on the axis, in the port library's scale
     * @throws QuorlenException when the port library cannot be loaded or lacks JOYU
     */
    public static native int joyu();

    /**
     * Reads the joystick's V axis: JOYV's whole 32-bit result, unchanged.
     *
     * @return the position on the axis, in the port library's scale
     * @throws QuorlenException when the port library cannot be loaded or lacks JOYV
     */
    public static native int joyv();

    /**
     * Reads all seven joystick values with one JOYSTICK call, so they belong to one moment.
     *
     * @return a new array of 7: the X, Y, Z, R, U and V axes, then the buttons, in JOYSTICK's
     *     parameter order
     * @throws QuorlenException when the port library cannot be loaded or lacks JOYSTICK, or
     *     when the JVM cannot make the array ({@code "insufficient memory\nJOYSTICK"})
     */
    public static native int[] joystick();

    // I/O ports

    /**
     * Reads one byte from an I/O port.
     *
     * @param address the port address, 0..65535
     * @return the byte read, 0..255 (INPORT's low 8 bits, never negative)
     * @throws QuorlenException for an address outside 0..65535, or when the port library
     *     cannot be loaded or lacks INPORT
     */
    public static native short inport(int address);

    /**
     * Writes one byte to an I/O port.
     *
     * @param address the port address, 0..65535 (tested first)
     * @param value the byte, 0..255
     * @throws QuorlenException for an argument out of range, or when the port library cannot
     *     be loaded or lacks OUTPORT
     */
    public static native void outport(int address, short value);

    // Serial line

    /**
     * Opens the serial line that the description names, closing one that was open: a
     * process has one serial line at a time, which every serial method uses.
     *
     * @param line the port library's description of the line, for instance
     *     {@code "COM1:9600,N,8,1"}
     * @return true when the line was opened (OPENCOM's low 8 bits are not 0)
     * @throws QuorlenException for a null description, or when the port library cannot be
     *     loaded or lacks OPENCOM
     */
    public static native boolean opencom(String line);

    /**
     * Closes the serial line.
     *
     * @return true when a line was open (CLOSECOM's low 8 bits are not 0)
     * @throws QuorlenException when the port library cannot be loaded or lacks CLOSECOM
     */
    public static native boolean closecom();

    /**
     * Receives one byte from the serial line, waiting up to the time-out.
     *
     * @return the byte received, 0..255, or -1 when none came within the time-out or no line
     *     is open (the port libraries of this project; another one may answer its own value):
     *     READBYTE's low 16 bits, signed
     * @throws QuorlenException when the port library cannot be loaded or lacks READBYTE
     */
    public static native short readbyte();

    /**
     * Sends one byte on the serial line. SENDBYTE's answer (1 when the byte was taken, 0 when
     * no line is open or it could not leave) is not returned.
     *
     * @param value the byte, 0..255
     * @throws QuorlenException for a value outside 0..255, or when the port library cannot be
     *     loaded or lacks SENDBYTE
     */
    public static native void sendbyte(short value);

    /**
     * Sets the RTS output line (request to send).
     *
     * @param on true drives the line on (passes 1), false off (passes 0)
     * @return true when the port library set it (RTS's low 8 bits are not 0)
     * @throws QuorlenException when the port library cannot be loaded or lacks RTS
     */
    public static native boolean RTS(boolean on);

    /**
     * Sets the TXD output line (transmit data, held as a level).
     *
     * @param on true drives the line on (passes 1), false off (passes 0)
     * @return true when the port library set it (TXD's low 8 bits are not 0)
     * @throws QuorlenException when the port library cannot be loaded or lacks TXD
     */
    public static native boolean TXD(boolean on);

    /**
     * Sets the DTR output line (data terminal ready).
     *
     * @param on true drives the line on (passes 1), false off (passes 0)
     * @return true when the port library set it (DTR's low 8 bits are not 0)
     * @throws QuorlenException when the port library cannot be loaded or lacks DTR
     */
    public static native boolean DTR(boolean on);

    /**
     * Reads the DSR input line (data set ready).
     *
     * @return true when the line is on (the low 8 bits of DSR's reading are not 0)
     * @throws QuorlenException when the port library cannot be loaded or lacks DSR
     */
    public static native boolean DSR();

    /**
     * Reads the CTS input line (clear to send).
     *
     * @return true when the line is on (the low 8 bits of CTS's reading are not 0)
     * @throws QuorlenException when the port library cannot be loaded or lacks CTS
     */
    public static native boolean CTS();

    /**
     * Reads the RI input line (ring indicator).
     *
     * @return true when the line is on (the low 8 bits of RI's reading are not 0)
     * @throws QuorlenException when the port library cannot be loaded or lacks RI
     */
    public static native boolean RI();

    /**
     * Reads the DCD input line (data carrier detect).
     *
     * @return true when the line is on (the low 8 bits of DCD's reading are not 0)
     * @throws QuorlenException when the port library cannot be loaded or lacks DCD
     */
    public static native boolean DCD();

    /**
     * Sets how long {@link #readbyte()} waits for a byte.
     *
     * @param timeout the time-out in milliseconds, 1..65535
     * @return TIMEOUT's whole result: the time-out in force, as the port library answers it
     * @throws QuorlenException for a time-out outside 1..65535, or when the port library
     *     cannot be loaded or lacks TIMEOUT
     */
    public static native int timeout(int timeout);

    // Sound

    /**
     * Tells whether a sound device is present.
     *
     * @return true when there is one (SOUNDIS's low 8 bits are not 0)
     * @throws QuorlenException when the port library cannot be loaded or lacks SOUNDIS
     */
    public static native boolean soundis();

    /**
     * Calls SOUNDCAPIN, the port library's control of sound capture.
     *
     * @throws QuorlenException when the port library cannot be loaded or lacks SOUNDCAPIN
     */
    public static native void soundcapin();

    /**
     * Calls SOUNDCAPOUT, the port library's control of sound playback.
     *
     * @throws QuorlenException when the port library cannot be loaded or lacks SOUNDCAPOUT
     */
    public static native void soundcapout();

    /**
     * Reads the sample rate.
     *
     * @return samples per second, 0..65535 (SOUNDGETRATE's low 16 bits)
     * @throws QuorlenException when the port library cannot be loaded or lacks SOUNDGETRATE
     */
    public static native int soundgetrate();

    /**
     * Sets the sample rate; the value is passed unchecked.
     *
     * @param rate samples per second, as the port library takes them
     * @return SOUNDSETRATE's whole result: the rate in force, as the port library answers it
     * @throws QuorlenException when the port library cannot be loaded or lacks SOUNDSETRATE
     */
    public static native int soundsetrate(int rate);

    /**
     * Reads the sample width.
     *
     * @return bytes per sample, 0..65535 (SOUNDGETBYTES's low 16 bits; 1 and 2 are usual)
     * @throws QuorlenException when the port library cannot be loaded or lacks SOUNDGETBYTES
     */
    public static native int soundgetbytes();

    /**
     * Sets the sample width; the value is passed unchecked. It waits for a {@code soundin} or
     * {@code soundout} in progress on another thread to end its transfer, so each converts
     * its samples at the width they were made in.
     *
     * @param width bytes per sample, as the port library takes them (1 or 2)
     * @return SOUNDSETBYTES's whole result: the width in force, as the port library answers it
     * @throws QuorlenException when the port library cannot be loaded or lacks SOUNDSETBYTES
     */
    public static native int soundsetbytes(int width);

    /**
     * Records samples at the current rate and width.
     *
     * @param count how many samples, 1..2147483647
     * @return a new array of {@code count} samples: 8-bit samples as 0..255, 16-bit ones as
     *     -32768..32767
     * @throws QuorlenException for a count below 1; when the port library cannot be loaded or
     *     lacks SOUNDGETBYTES or SOUNDIN; or when the memory cannot be had
     *     ({@code "insufficient memory\nSOUNDIN"})
     */
    public static native int[] soundin(int count);

    /**
     * Plays samples at the current rate and width; each keeps only its low 8 or 16 bits.
     *
     * @param samples the samples, not null; may be empty
     * @throws QuorlenException for null; when the port library cannot be loaded or lacks
     *     SOUNDGETBYTES or SOUNDOUT; or when the memory cannot be had
     *     ({@code "insufficient memory\nSOUNDOUT"})
     */
    public static native void soundout(int[] samples);

    /**
     * Tells whether sound is still playing.
     *
     * @return true while it plays (SOUNDBUSY's low 8 bits are not 0)
     * @throws QuorlenException when the port library cannot be loaded or lacks SOUNDBUSY
     */
    public static native boolean soundbusy();

    // Timing

    /**
     * Waits.
     *
     * @param wait milliseconds, 0..65535
     * @throws QuorlenException for a wait outside 0..65535, or when the port library cannot
     *     be loaded or lacks DELAY
     */
    public static native void delay(int wait);

    /**
     * Starts the millisecond counter that {@link #timeread()} reads.
     *
     * @throws QuorlenException when the port library cannot be loaded or lacks TIMEINIT
     */
    public static native void timeinit();

    /**
     * Reads the millisecond counter.
     *
     * @return milliseconds since {@link #timeinit()}, 0..4294967295 (TIMEREAD's 32 bits,
     *     unsigned; they wrap)
     * @throws QuorlenException when the port library cannot be loaded or lacks TIMEREAD
     */
    public static native long timeread();

    /**
     * Waits.
     *
     * @param wait microseconds, 0..4294967295
     * @throws QuorlenException for a wait outside 0..4294967295, or when the port library
     *     cannot be loaded or lacks DELAYUS
     */
    public static native void delayus(long wait);

    /**
     * Starts the microsecond counter that {@link #timereadus()} reads.
     *
     * @throws QuorlenException when the port library cannot be loaded or lacks TIMEINITUS
     */
    public static native void timeinitus();

    /**
     * Reads the microsecond counter.
     *
     * @return microseconds since {@link #timeinitus()}, 0..4294967295 (TIMEREADUS's 32 bits,
     *     unsigned; they wrap)
     * @throws QuorlenException when the port library cannot be loaded or lacks TIMEREADUS
     */
    public static native long timereadus();

    /**
     * Switches the port library's real-time mode.
     *
     * @param on true switches it on (passes 1), false off (passes 0)
     * @throws QuorlenException when the port library cannot be loaded or lacks REALTIME
     */
    public static native void realtime(boolean on);
}
