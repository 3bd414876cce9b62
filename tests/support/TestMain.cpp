#include "support/JuceTestHelpers.h"

#include <cstdlib>
#include <string>

namespace
{
/** Every test binary runs with a home and data folders of its own, so no test reads or writes
    the user's presets or favourites, and a preset lying there cannot change a test's defaults. */
struct TemporaryHome
{
    TemporaryHome()
    {
        std::string pattern = "/tmp/zendro-tests-XXXXXX";

        if (::mkdtemp (pattern.data()) == nullptr)
            return;

        path = pattern;
        ::setenv ("HOME", path.c_str(), 1);
        ::setenv ("XDG_DATA_HOME", (path + "/.local/share").c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (path + "/.config").c_str(), 1);
    }

    std::string path;
};

TemporaryHome& temporaryHome()
{
    static TemporaryHome home;
    return home;
}

// Set before main, ahead of anything that could look at the environment.
const auto& homeBeforeMain = temporaryHome();
} // namespace

// Called by the test runner after the last test: JUCE's timer and message threads must stop
// while the objects they use still exist, not during the static destruction at exit.
void zendroAfterTests()
{
    zendro::test::shutdownJuce();

    if (! homeBeforeMain.path.empty())
        juce::File (homeBeforeMain.path).deleteRecursively();
}
