/**
 * Quorlen's packaged API: Java access to the port library "port" (I/O ports, a serial line,
 * a joystick, sound, waits and time counters). Its native library is loaded by this module,
 * so it is this module that needs native access on JDK 24 and later
 * ({@code --enable-native-access=org.quorlen}).
 */
module org.quorlen {
    exports org.quorlen;
}
