/*
 * Loads libjack at run time with dlopen and fills a JackLibrary table with dlsym, once per
 * process. load() then hands every caller the same table, or the same reason the library could not
 * be loaded.
 */
#include "live/JackLibrary.h"

#include <dlfcn.h>

namespace
{
    // The runtime library's versioned file name, looked up through the usual library search path.
    constexpr const char* libraryName = "libjack.so.0";

    struct Loaded
    {
        // Value-initialised, so every pointer starts null.
        JackLibrary functions {};
        juce::String error;
    };

    template <typename Pointer>
    bool find (void* library, const char* name, Pointer& pointer, juce::String& error)
    {
        // Casts the symbol's address to the pointer type of the table's field.
        pointer = reinterpret_cast<Pointer> (::dlsym (library, name));

        // Only the first missing symbol is named; later misses keep that message.
        if (pointer == nullptr && error.isEmpty())
            error = juce::String (libraryName) + " has no " + name;

        return pointer != nullptr;
    }

    // Every symbol is looked up even after one is missing; the table is used only when none is.
    Loaded loadOnce()
    {
        Loaded loaded;

        // Never closed: libjack's threads and handlers may outlive any one client.
        auto* library = ::dlopen (libraryName, RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
        {
            // dlerror holds dlopen's reason at this point.
            loaded.error = "JACK is not available: " + juce::String (::dlerror());
            return loaded;
        }

        auto& f = loaded.functions;
        auto& e = loaded.error;
        find (library, "jack_client_open", f.clientOpen, e);
        find (library, "jack_client_close", f.clientClose, e);
        find (library, "jack_set_error_function", f.setErrorFunction, e);
        find (library, "jack_set_process_callback", f.setProcessCallback, e);
        find (library, "jack_set_xrun_callback", f.setXrunCallback, e);
        find (library, "jack_on_info_shutdown", f.onInfoShutdown, e);
        find (library, "jack_get_sample_rate", f.getSampleRate, e);
        find (library, "jack_get_buffer_size", f.getBufferSize, e);
        find (library, "jack_set_buffer_size", f.setBufferSize, e);
        find (library, "jack_get_ports", f.getPorts, e);
        find (library, "jack_free", f.free, e);
        find (library, "jack_port_register", f.portRegister, e);
        find (library, "jack_port_unregister", f.portUnregister, e);
        find (library, "jack_port_name", f.portName, e);
        find (library, "jack_port_get_latency_range", f.portGetLatencyRange, e);
        find (library, "jack_port_get_buffer", f.portGetBuffer, e);
        find (library, "jack_port_connected", f.portConnected, e);
        find (library, "jack_port_by_name", f.portByName, e);
        find (library, "jack_get_client_name", f.getClientName, e);
        find (library, "jack_port_get_all_connections", f.portGetAllConnections, e);
        find (library, "jack_get_cycle_times", f.getCycleTimes, e);
        find (library, "jack_activate", f.activate, e);
        find (library, "jack_deactivate", f.deactivate, e);
        find (library, "jack_connect", f.connect, e);
        find (library, "jack_midi_clear_buffer", f.midiClearBuffer, e);
        find (library, "jack_midi_event_write", f.midiEventWrite, e);
        // jack_error_callback is a variable, not a function, so dlsym gives the address of that
        // variable.
        find (library, "jack_error_callback", f.errorCallback, e);

        if (e.isNotEmpty())
            e = "JACK is not available: " + e;

        return loaded;
    }
}

const JackLibrary* JackLibrary::load (juce::String& error)
{
    // A function-local static: loadOnce runs on the first call only. A failure is kept too, so
    // later calls return the same error without trying again.
    static const Loaded loaded = loadOnce();

    if (loaded.error.isNotEmpty())
    {
        error = loaded.error;
        return nullptr;
    }

    // The table lives in that static for the rest of the program.
    return &loaded.functions;
}
