#include "support/JuceTestHelpers.h"

// Called by the test runner after the last test: JUCE's timer and message threads must stop
// while the objects they use still exist, not during the static destruction at exit.
void zendroAfterTests()
{
    zendro::test::shutdownJuce();
}
