#pragma once

#include "core/OpenSslPtr.h"

#include <QString>

// RSA-4096 device key pairs made once per test run and handed out in turn, so
// that a sign-up does not wait seconds for a key of its own. The pairs live in
// <build>/test-keys/ (folder 0700, files 0600, never committed): the CTest
// fixture "test_keys" empties the folder before a run, the first test that
// needs pair n makes it there (other processes wanting it meanwhile wait for
// it instead of making their own), later ones read it.
// Within one test process every pair is handed out once, its helper processes
// included (takeFile): two accounts or devices of a test never share a key.
// Tests of different processes do share them; each runs its own server.
class TestKeys
{
public:
    // The next pair of this process; null when none could be made.
    static EvpPkeyPtr take();
    // The PEM file of the next pair, for a helper process of this test
    // (messaging_peer --device-key); empty when none could be made.
    static QString takeFile();
    // Sign-ups in this process take their device keys from take().
    static void useForSignUps();
    // Sign-ups in this process make their device keys themselves again, as
    // the program does (for tests of the key making itself).
    static void generateForSignUps();
    // The folder of the pairs.
    static QString folder();
};
