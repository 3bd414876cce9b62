// Fuzz target: the text-to-value converters, as a host calls them with typed-in text. The first
// byte picks the parameter, the rest is the text.

#include "fuzz/FuzzSupport.h"

#include <cmath>

using namespace zendro::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    auto& manager = getProcessor().getParameterManager();
    const auto* id = parameterIds[data[0] % 16];
    const auto* text = reinterpret_cast<const char*> (data + 1);
    const auto length = (int) juce::jmin (size - 1, (std::size_t) 1 << 16);

    // Hosts hand over text as Unicode; bytes that are not UTF-8 never reach a converter.
    if (! juce::CharPointer_UTF8::isValidString (text, length))
        return 0;

    const auto string = juce::String::fromUTF8 (text, length);
    auto& record = manager.getParamData (id);

    // A record's own converter may read "nan" or "inf"; the host parameter built on it keeps
    // its value for those, which the checks below hold it to.
    record.textToFloat (string);
    record.textToBool (string);
    record.textToInt (string);

    if (auto* p = manager.getParameter (id))
    {
        const auto normalised = p->getValueForText (string);
        check (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f,
               "a text gave a normalised value outside 0 to 1");

        // The text the plug-in shows for a typed value reads back as the same text.
        const auto shown = p->getText (normalised, 256);
        check (p->getText (p->getValueForText (shown), 256) == shown, "a shown text does not read back as itself");
    }

    return 0;
}
