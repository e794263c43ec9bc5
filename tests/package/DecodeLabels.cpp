// Prints the labels libltc decodes from a WAV file, one a line (';' before the frames when
// the drop-frame flag is set), so that a shell test can compare them with those it expects.
//   lintoro_decode_labels FILE FRAMES_PER_SECOND

#include "helpers/LtcDecoding.h"
#include "helpers/WavFileReading.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: lintoro_decode_labels FILE FRAMES_PER_SECOND\n";
        return 2;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto info = inspectWav (file);

    if (! info.valid)
    {
        std::cerr << file.getFullPathName() << ": not a WAV file we can read: " << info.problem << "\n";
        return 1;
    }

    const auto framesPerSecond = juce::String (argv[2]).getDoubleValue();

    for (const auto& frame : decodeLtc (readWavSamples (file), info.sampleRate / framesPerSecond))
        std::cout << frame.label.toString (frame.dropFrameFlag) << "\n";

    return 0;
}
