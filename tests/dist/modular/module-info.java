/** A modular program that uses Quorlen's packaged API from the module path. */
module com.example.modular {
    requires org.quorlen;
}
