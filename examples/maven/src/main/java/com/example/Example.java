package com.example;

import org.quorlen.Quorlen;
import org.quorlen.QuorlenException;

/** Writes a byte to the printer port's data register and reads it back. */
public final class Example {
    public static void main(String[] args) {
        try {
            Quorlen.outport(0x378, (short) 0xff);
            System.out.println("inport(0x378) = " + Quorlen.inport(0x378));
        } catch (QuorlenException e) {
            System.err.println("example: " + e.getMessage());
            System.exit(1);
        }
    }
}
