// Catch2's implementation and main, compiled once for every test binary.
#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>

// A binary that needs work done after its tests (TestMain.cpp: shutting JUCE down) defines this.
void zendroAfterTests() __attribute__ ((weak));

int main (int argc, char* argv[])
{
    const auto result = Catch::Session().run (argc, argv);

    if (zendroAfterTests != nullptr)
        zendroAfterTests();

    return result;
}
