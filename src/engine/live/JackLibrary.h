#pragma once

#include <juce_core/juce_core.h>

#include <jack/jack.h>
#include <jack/midiport.h>

//==============================================================================
/**
    The libjack functions the live engine's JACK client calls, loaded the first time
    a client is made.

    Linked outright, libjack (and the libraries it pulls in) would be loaded into every
    run of the tools, a file write or a check included: about 2 ms of every start on a
    small machine. JUCE loads libjack at run time too, for its own JACK devices.
*/
struct JackLibrary
{
    decltype (&::jack_client_open) clientOpen;
    decltype (&::jack_client_close) clientClose;
    decltype (&::jack_set_error_function) setErrorFunction;
    decltype (&::jack_set_process_callback) setProcessCallback;
    decltype (&::jack_set_xrun_callback) setXrunCallback;
    decltype (&::jack_on_info_shutdown) onInfoShutdown;
    decltype (&::jack_get_sample_rate) getSampleRate;
    decltype (&::jack_get_buffer_size) getBufferSize;
    decltype (&::jack_set_buffer_size) setBufferSize;
    decltype (&::jack_get_ports) getPorts;
    decltype (&::jack_free) free;
    decltype (&::jack_port_register) portRegister;
    decltype (&::jack_port_unregister) portUnregister;
    decltype (&::jack_port_name) portName;
    decltype (&::jack_port_get_latency_range) portGetLatencyRange;
    decltype (&::jack_port_get_buffer) portGetBuffer;
    decltype (&::jack_port_connected) portConnected;
    decltype (&::jack_port_by_name) portByName;
    decltype (&::jack_get_client_name) getClientName;
    decltype (&::jack_port_get_all_connections) portGetAllConnections;
    decltype (&::jack_get_cycle_times) getCycleTimes;
    decltype (&::jack_activate) activate;
    decltype (&::jack_deactivate) deactivate;
    decltype (&::jack_connect) connect;
    decltype (&::jack_midi_clear_buffer) midiClearBuffer;
    decltype (&::jack_midi_event_write) midiEventWrite;

    /** libjack's own error handler (its variable `jack_error_callback`). */
    decltype (&::jack_error_callback) errorCallback;

    /** The library, or null with the reason in `error` when it cannot be loaded. */
    static const JackLibrary* load (juce::String& error);
};
