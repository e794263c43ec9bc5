#include "helpers/PrivateJackFolder.h"

#include <gtest/gtest.h>

#include <iostream>

// The tests that start JACK servers of their own: each process gets a /dev/shm of its
// own first, before any thread, so these tests can run beside each other.
int main (int argc, char** argv)
{
    const auto problem = PrivateJackFolder::enter();

    if (! problem.empty())
        std::cerr << "[ note ] " << problem << "; JACK's folder is shared with every other test\n";

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
