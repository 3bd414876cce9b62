/*
 * Sets the caption font once, when the label is constructed.
 */
#include "widgets/controls/StaticLabel.h"

#include "widgets/lookandfeel/TolvanStatics.h"

namespace tolvan
{
StaticLabel::StaticLabel()
{
    setFont (makeFont (generalSansSemiboldTypeface(), 11.0f));
}
} // namespace tolvan
