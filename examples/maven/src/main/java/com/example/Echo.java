package com.example;

import org.quorlen.Quorlen;
import org.quorlen.QuorlenException;

/**
 * Sends a text on a serial line and prints what comes back within a second: with a loopback
 * plug (or a peer that echoes), the same text.
 *
 * <pre>Echo [LINE [TEXT]]     LINE defaults to COM1:9600,N,8,1, TEXT to hello</pre>
 */
public final class Echo {
    public static void main(String[] args) {
        String line = args.length > 0 ? args[0] : "COM1:9600,N,8,1";
        String text = args.length > 1 ? args[1] : "hello";
        try {
            if (!Quorlen.opencom(line)) {
                System.err.println("echo: " + line + " did not open");
                System.exit(1);
            }
            StringBuilder back = new StringBuilder();
            try {
                Quorlen.timeout(1000);
                for (char c : text.toCharArray()) Quorlen.sendbyte((short) (c & 0xff));
                for (int k = 0; k < text.length(); k++) {
                    short b = Quorlen.readbyte();
                    if (b < 0) break;
                    back.append((char) b);
                }
            } finally {
                Quorlen.closecom();
            }
            System.out.println("echo: sent \"" + text + "\", received \"" + back + "\"");
            System.exit(back.length() == text.length() ? 0 : 1);
        } catch (QuorlenException e) {
            System.err.println("echo: " + e.getMessage());
            System.exit(1);
        }
    }
}
