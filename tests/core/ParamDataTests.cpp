/*
 * Checks a parameter record's conversions between values and text, and the mapping of its
 * frequency range. The tests call the converters a new record already has, after setting just the
 * label or the choices, so they also show that these fields are looked up at the time of the call
 * and not fixed at construction.
 */
#include "core/ParameterManager.h"

#include <catch2/catch.hpp>

#include <limits>

using ParamData = tolvan::ParameterManager::ParamData;

TEST_CASE ("Default converters format and read values as the record describes", "[core][paramdata]")
{
    ParamData gain;
    gain.label = " dB";
    CHECK (gain.floatToText (2.54f, 0) == "2.5 dB");
    CHECK (gain.floatToText (-0.04f, 0) == "-0.0 dB");
    CHECK (gain.textToFloat ("+3.5 dB") == Approx (3.5f));
    CHECK (gain.textToFloat ("no number") == 0.0f);
    // Exponents too long for JUCE's reader (found by fuzzing the converters) read as what they
    // mean: an overflow or nothing.
    CHECK (gain.textToFloat ("1e3333333333") == std::numeric_limits<float>::infinity());
    // Leading zeros do not shorten the exponent's value: it is still far beyond float's range, and
    // the sign carries over to the infinity.
    CHECK (gain.textToFloat ("-2.5E+000000099999999999 dB") == -std::numeric_limits<float>::infinity());
    CHECK (gain.textToFloat ("7e-44444444444") == 0.0f);
    // A long exponent alone is no overflow: seven digits with the value 1 still give 15.
    CHECK (gain.textToFloat ("1.5e0000001") == Approx (15.0f));

    ParamData plain;
    // The second argument does not cut the text here: 3 is passed and four characters come back.
    CHECK (plain.floatToText (12.0f, 3) == "12.0");

    SECTION ("booleans read only their own words")
    {
        // Only the exact spellings On and Y count as true; any other text, even 1 or a lower-case
        // on, reads as false.
        const std::vector<std::pair<const char*, bool>> cases { { "On", true }, { "Y", true }, { "on", false },
                                                                { "yes", false }, { "1", false }, { "Off", false } };

        for (auto& [text, expected] : cases)
        {
            INFO (text);
            CHECK (plain.textToBool (text) == expected);
        }

        CHECK (plain.boolToText (true, 0) == "On");
        CHECK (plain.boolToText (false, 0) == "Off");
    }

    SECTION ("choices are named by index and read by name or number")
    {
        ParamData quality;
        quality.choices = { "Draft", "Good", "Excellent", "Pristine" };
        CHECK (quality.intToText (2, 0) == "Excellent");
        // An index past the last choice falls back to the plain number, while a negative one gives
        // an empty text.
        CHECK (quality.intToText (7, 0) == "7");
        CHECK (quality.intToText (-1, 0) == "");
        CHECK (quality.textToInt ("Good") == 1);
        CHECK (quality.textToInt ("3") == 3);
        // Text that names no choice is read as a number: leading blanks are skipped and reading
        // stops at the x.
        CHECK (quality.textToInt ("  -2x") == -2);
        // Names are case-sensitive and this text has no digits, so the result is 0, which is also
        // the index of Draft.
        CHECK (quality.textToInt ("good") == 0);
        // Beyond int's range the number saturates instead of wrapping around.
        CHECK (quality.textToInt ("99999999999999999999") == std::numeric_limits<int>::max());
        CHECK (quality.textToInt ("-99999999999") == std::numeric_limits<int>::min());
    }
}

TEST_CASE ("A copied record shares the converters of the record it came from", "[core][paramdata]")
{
    ParamData source;
    source.label = " dB";
    const ParamData copy = source;
    // Changed after the copy was made, yet the copy's text follows it: the copied converter still
    // reads the source's label.
    source.label = " Hz";
    CHECK (copy.floatToText (1.0f, 0) == "1.0 Hz");
}

TEST_CASE ("The frequency range is logarithmic and keeps its snapping limits", "[core][paramdata]")
{
    const auto range = ParamData::generateFrequencyRange (20.0f, 20000.0f, 0.0f, 1.0f);
    // Halfway on a logarithmic scale is the geometric mean: the square root of 20 times 20000 is
    // 632.456. Values outside the range, such as 10 and 30000 below, are held at positions 0 and
    // 1.
    CHECK (range.convertFrom0to1 (0.5f) == Approx (632.456f).epsilon (1.0e-4));
    CHECK (range.convertTo0to1 (10.0f) == Approx (0.0f).margin (1.0e-6));
    CHECK (range.convertTo0to1 (30000.0f) == Approx (1.0f));
    CHECK (range.convertTo0to1 (632.456f) == Approx (0.5f).epsilon (1.0e-4));

    // The last two arguments are positions from 0 to 1, not frequencies: 0.25 and 0.75 lie near
    // 112 Hz and 3557 Hz. Snapping pulls the ends of the range to these and leaves 632 Hz between
    // them alone.
    const auto limited = ParamData::generateFrequencyRange (20.0f, 20000.0f, 0.25f, 0.75f);
    CHECK (limited.snapToLegalValue (20.0f) == Approx (limited.convertFrom0to1 (0.25f)));
    CHECK (limited.snapToLegalValue (20000.0f) == Approx (limited.convertFrom0to1 (0.75f)));
    CHECK (limited.snapToLegalValue (632.456f) == Approx (632.456f).epsilon (1.0e-4));
}
