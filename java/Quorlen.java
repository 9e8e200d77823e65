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
 */
public final class Quorlen {
    static {
        System.loadLibrary("Quorlen");
    }

    private Quorlen() {}

    // Joystick

    /** The joystick buttons, as JOYBUTTON returns them. @throws QuorlenException on failure */
    public static native int joybutton();
    /** The X axis, as JOYX returns it. @throws QuorlenException on failure */
    public static native int joyx();
    /** The Y axis, as JOYY returns it. @throws QuorlenException on failure */
    public static native int joyy();
    /** The Z axis, as JOYZ returns it. @throws QuorlenException on failure */
    public static native int joyz();
    /** The R axis, as JOYR returns it. @throws QuorlenException on failure */
    public static native int joyr();
    /** The U axis, as JOYU returns it. @throws QuorlenException on failure */
    public static native int joyu();
    /** The V axis, as JOYV returns it. @throws QuorlenException on failure */
    public static native int joyv();
    /**
     * All seven joystick values from one JOYSTICK call, in its parameter order, as a new
     * array of 7. @throws QuorlenException on failure, also when the array cannot be made
     */
    public static native int[] joystick();

    // I/O ports

    /**
     * Reads one byte from an I/O port. @param address 0..65535 @return 0..255
     * @throws QuorlenException for an address out of range, or on failure
     */
    public static native short inport(int address);
    /**
     * Writes one byte to an I/O port. @param address 0..65535 @param value 0..255
     * @throws QuorlenException for an argument out of range (the address is tested first)
     */
    public static native void outport(int address, short value);

    // Serial line

    /**
     * Opens the serial line the description names (the port library's format, for
     * instance {@code "COM1:9600,N,8,1"}). @return OPENCOM's low 8 bits as a flag
     * @throws QuorlenException for null, or on failure
     */
    public static native boolean opencom(String line);
    /** Closes the serial line. @return CLOSECOM's flag @throws QuorlenException on failure */
    public static native boolean closecom();
    /**
     * Receives one byte; what arrives when none comes is the port library's (often -1).
     * @return READBYTE's low 16 bits, signed @throws QuorlenException on failure
     */
    public static native short readbyte();
    /**
     * Sends one byte. @param value 0..255
     * @throws QuorlenException for a value out of range, or on failure
     */
    public static native void sendbyte(short value);
    /** Sets RTS (true passes 1). @return RTS's flag @throws QuorlenException on failure */
    public static native boolean RTS(boolean on);
    /** Sets TXD (true passes 1). @return TXD's flag @throws QuorlenException on failure */
    public static native boolean TXD(boolean on);
    /** Sets DTR (true passes 1). @return DTR's flag @throws QuorlenException on failure */
    public static native boolean DTR(boolean on);
    /** Reads DSR. @throws QuorlenException on failure */
    public static native boolean DSR();
    /** Reads CTS. @throws QuorlenException on failure */
    public static native boolean CTS();
    /** Reads RI. @throws QuorlenException on failure */
    public static native boolean RI();
    /** Reads DCD. @throws QuorlenException on failure */
    public static native boolean DCD();
    /**
     * Sets the receive time-out. @param timeout 1..65535 @return TIMEOUT's result
     * @throws QuorlenException for a time-out out of range, or on failure
     */
    public static native int timeout(int timeout);

    // Sound

    /** Whether a sound device is present. @throws QuorlenException on failure */
    public static native boolean soundis();
    /** Calls the port library's SOUNDCAPIN (sound capture control). @throws QuorlenException on failure */
    public static native void soundcapin();
    /** Calls the port library's SOUNDCAPOUT (sound playback control). @throws QuorlenException on failure */
    public static native void soundcapout();
    /** The sample rate. @return 0..65535 @throws QuorlenException on failure */
    public static native int soundgetrate();
    /** Sets the sample rate, unchecked. @return SOUNDSETRATE's result @throws QuorlenException on failure */
    public static native int soundsetrate(int rate);
    /** Bytes per sample. @return 0..65535 @throws QuorlenException on failure */
    public static native int soundgetbytes();
    /** Sets bytes per sample, unchecked. @return SOUNDSETBYTES's result @throws QuorlenException on failure */
    public static native int soundsetbytes(int width);
    /**
     * Records samples: 8-bit ones as 0..255, 16-bit ones as -32768..32767.
     * @param count 1..2147483647 @return a new array of count samples
     * @throws QuorlenException for a count out of range, or on failure
     */
    public static native int[] soundin(int count);
    /**
     * Plays samples; each keeps only its low 8 or 16 bits. @param samples not null, may be empty
     * @throws QuorlenException for null, or on failure
     */
    public static native void soundout(int[] samples);
    /** Whether sound is playing. @throws QuorlenException on failure */
    public static native boolean soundbusy();

    // Timing

    /** Waits. @param wait 0..65535 @throws QuorlenException for a wait out of range, or on failure */
    public static native void delay(int wait);
    /** Starts the first time counter. @throws QuorlenException on failure */
    public static native void timeinit();
    /** Reads the first time counter. @return 0..4294967295 @throws QuorlenException on failure */
    public static native long timeread();
    /** Waits. @param wait 0..4294967295 @throws QuorlenException for a wait out of range, or on failure */
    public static native void delayus(long wait);
    /** Starts the second time counter. @throws QuorlenException on failure */
    public static native void timeinitus();
    /** Reads the second time counter. @return 0..4294967295 @throws QuorlenException on failure */
    public static native long timereadus();
    /** Switches the port library's real-time mode. @throws QuorlenException on failure */
    public static native void realtime(boolean on);
}
