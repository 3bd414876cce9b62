/*
 * Gives a juce::Label the house font and changes nothing else.
 */
#include "widgets/StaticLabel.h"

#include "widgets/TolvanStatics.h"

namespace tolvan
{
StaticLabel::StaticLabel()
{
    setFont (makeFont (generalSansSemiboldTypeface(), 11.0f));
}
} // namespace tolvan
