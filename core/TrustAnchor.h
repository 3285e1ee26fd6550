#pragma once

// Makes the built-in certificate authority the only one Qt's network classes
// trust: the default TLS configuration holds it alone, and the system's
// authorities are never loaded. Call once, before the first Qt network object
// exists.
class TrustAnchor
{
public:
    static void installAsQtDefault();
};
