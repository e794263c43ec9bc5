#pragma once

#include <string>

/** Gives this process and its children a /dev/shm of their own.

    JACK keeps every server's sockets, semaphores and its registry of servers there, and
    libjack names a client's notification socket after the client alone: two tests that
    each start a server of their own and a client of the same name on it take each other's
    socket, and the registry holds eight servers for the whole machine. With a folder of
    its own, a test's servers and clients meet nobody else's, so such tests run side by side.

    Must be called before the process starts a thread: a mount namespace cannot be entered
    by one thread alone. Returns the reason when it could not be done, empty otherwise.
*/
struct PrivateJackFolder
{
    static std::string enter();
};
