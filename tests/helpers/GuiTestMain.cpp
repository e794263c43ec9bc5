#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>
#include <sys/stat.h>

namespace
{
    // One JUCE initialisation for the whole process: the message manager, fonts, image cache.
    class JuceEnvironment  : public ::testing::Environment
    {
    public:
        void SetUp() override      { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override   { juce.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    };
}

int main (int argc, char** argv)
{
    // A home of our own: the panel creates and the tests delete folders in the documents
    // folder. Without one the tests would touch the real home, so they do not run at all.
    char homeTemplate[] = "/tmp/lintoro-test-home-XXXXXX";
    const char* home = ::mkdtemp (homeTemplate);

    if (home == nullptr)
    {
        std::perror ("lintoro tests: cannot make a temporary HOME");
        return 1;
    }

    ::setenv ("HOME", home, 1);
    ::unsetenv ("XDG_DOCUMENTS_DIR");
    ::unsetenv ("XDG_CONFIG_HOME");
    ::mkdir ((std::string (home) + "/Documents").c_str(), 0755);

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    const int result = RUN_ALL_TESTS();

    juce::File (home).deleteRecursively();
    return result;
}
