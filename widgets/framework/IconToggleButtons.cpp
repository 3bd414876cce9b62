/*
 * Draws two-state buttons and ties them to parameters through one shared binding step. A single
 * base class does the painting and hover test for the icon buttons, and its subclasses only pass
 * in sizes, colour IDs and drawables through their constructors. The switch shares the binding and
 * the fading but paints its own shapes. Painting reads the toggle state afresh on every call, so
 * neither class keeps a copy of it.
 */
#include "widgets/framework/IconToggleButtons.h"

#include "widgets/attachments/ButtonAttachment.h"
#include "widgets/lookandfeel/ColourLookup.h"
#include "widgets/framework/FrameworkIcons.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/TolvanStatics.h"

namespace tolvan
{
namespace
{
/** Binding common to the framework's toggles: attachment, the attached-ID property and the
    pointing hand for a bound button. */
std::unique_ptr<ButtonAttachment> bind (juce::Button& button, ParameterManager& manager, const juce::String& parameterID)
{
    // These two lines run before the ID check, so an unbound button also toggles on a click and
    // shows the hand; it only lacks an attachment and the attached-ID property.
    button.setClickingTogglesState (true);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    if (parameterID.isEmpty())
        return {};

    setAttachedParameterId (button, parameterID);
    return std::make_unique<ButtonAttachment> (manager, parameterID, button);
}

/** Disabled widgets draw at half alpha (JUCE already ignores their clicks). */
void followEnablement (juce::Component& c)
{
    // isEnabled() also looks at the ancestors, so a button inside a disabled panel fades too.
    c.setAlpha (c.isEnabled() ? 1.0f : 0.5f);
}

bool hovered (const juce::Component& c)
{
    // Desktop can hold several mouse and touch sources at once, so one that fails the test must
    // not end the search.
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        if (source.isTouch() && ! source.isDragging())
            continue;

        // A child of the component counts as the component itself; a null result means this source
        // is over no JUCE component.
        if (auto* under = source.getComponentUnderMouse(); under != nullptr && (under == &c || c.isParentOf (under)))
            return true;
    }

    return false;
}

IconToggleButton::Look makeLook (int on, int hover, int icon, float width, float height)
{
    // The shift and the background flag keep their defaults here; constructors that need others
    // change the returned copy.
    IconToggleButton::Look l;
    l.onBackgroundColourId = on;
    l.hoverBackgroundColourId = hover;
    l.iconColourId = icon;
    l.iconWidth = width;
    l.iconHeight = height;
    return l;
}

IconToggleButton::Look iconToggleLook (float width, float height)
{
    return makeLook (iconToggleOnBackgroundColourId, iconToggleHoverBackgroundColourId, iconToggleIconColourId, width, height);
}
} // namespace

//==============================================================================
IconToggleButton::IconToggleButton (ParameterManager& manager, juce::String id, Look lookToUse,
                                    std::unique_ptr<juce::Drawable> on, std::unique_ptr<juce::Drawable> off)
    : parameterManager (manager),
      parameterID (std::move (id)),
      look (lookToUse)
{
    // Both drawables may be null; a null off drawable makes paintButton use the on icon for both
    // states.
    onIcon.setDrawable (std::move (on));
    offIcon.setDrawable (std::move (off));
    // Pass the member, not id: id was moved from in the initialiser list and no longer holds the
    // parameter ID.
    attachment = bind (*this, parameterManager, parameterID);
}

// Defined here because the header only forward-declares ButtonAttachment, and unique_ptr needs the
// complete type to delete it.
IconToggleButton::~IconToggleButton() = default;

// JUCE also calls this when an ancestor is enabled or disabled, which keeps the alpha in step with
// the whole chain.
void IconToggleButton::enablementChanged()
{
    followEnablement (*this);
    juce::ToggleButton::enablementChanged();
}

bool IconToggleButton::isHoveredByPointer() const
{
    return hovered (*this);
}

void IconToggleButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto on = getToggleState();
    g.setOpacity (1.0f);

    // A look without a background never reaches findColour for its two background IDs, so these
    // may stay 0.
    if (look.hasBackground)
    {
        // On wins over hover, so a button that is on keeps its colour when the mouse enters.
        if (on)
            g.fillAll (findColour (look.onBackgroundColourId));
        else if (isHoveredByPointer())
            g.fillAll (findColour (look.hoverBackgroundColourId));
    }

    // One icon for both states when there is no off icon.
    auto& icon = on || offIcon.isEmpty() ? onIcon : offIcon;
    // With a shift of 1, a 20 pixel icon in a 24 pixel wide button starts at x = 1 while on and x
    // = 3 while off, instead of 2.
    const auto shift = on ? -look.stateShift : look.stateShift;
    const auto area = juce::Rectangle<float> (look.iconWidth, look.iconHeight)
                          .withCentre (getLocalBounds().toFloat().getCentre())
                          .translated (shift, 0.0f);
    icon.drawArtboardCentred (g, area, findColour (look.iconColourId));
}

StereoToggleButton::StereoToggleButton (ParameterManager& m, juce::String id)
    : IconToggleButton (m, std::move (id), iconToggleLook (20.0f, 20.0f), FrameworkIcons::stereoOn(), FrameworkIcons::stereoOff())
{
}

EcoToggleButton::EcoToggleButton (ParameterManager& m, juce::String id)
    : IconToggleButton (m, std::move (id), iconToggleLook (19.0f, 16.0f), FrameworkIcons::ecoOn(), FrameworkIcons::ecoOff())
{
}

// The lambda adjusts the look before the base constructor copies it; the base keeps it private, so
// it can't be changed afterwards.
FlipToggleButton::FlipToggleButton (ParameterManager& m, juce::String id)
    : IconToggleButton (m, std::move (id),
                        [] { auto l = iconToggleLook (20.0f, 20.0f); l.stateShift = 1.0f; return l; }(),
                        FrameworkIcons::flipOn(), FrameworkIcons::flipOff())
{
}

// The null off drawable leaves the background as the only sign of the state.
SyncToggleButton::SyncToggleButton (ParameterManager& m, juce::String id)
    : IconToggleButton (m, std::move (id),
                        makeLook (syncButtonOnBackgroundColourId, syncButtonHoverBackgroundColourId, syncButtonIconColourId, 15.0f, 17.0f),
                        FrameworkIcons::sync(), nullptr)
{
}

LockToggleButton::LockToggleButton (ParameterManager& m, juce::String id)
    : IconToggleButton (m, std::move (id),
                        makeLook (lockButtonOnBackgroundColourId, lockButtonHoverBackgroundColourId, lockButtonIconColourId, 17.0f, 19.0f),
                        FrameworkIcons::lockOn(), FrameworkIcons::lockOff())
{
}

SidechainToggleButton::SidechainToggleButton (ParameterManager& m, juce::String id)
    : IconToggleButton (m, std::move (id),
                        makeLook (sidechainButtonOnBackgroundColourId, sidechainButtonHoverBackgroundColourId,
                              sidechainButtonIconColourId, 22.0f, 10.0f),
                        FrameworkIcons::sidechain(), nullptr)
{
}

// The background IDs are 0 because the look turns the background off. The drawables show what the
// next click does, so the minus belongs to the on state.
ZoomToggleButton::ZoomToggleButton (ParameterManager& m, juce::String id)
    : IconToggleButton (m, std::move (id),
                        [] { auto l = makeLook (0, 0, zoomButtonIconColourId, 20.0f, 20.0f); l.hasBackground = false; return l; }(),
                        FrameworkIcons::zoomOut(), FrameworkIcons::zoomIn())
{
}

//==============================================================================
ThumbToggleButton::ThumbToggleButton (ParameterManager& manager, juce::String id)
    : parameterManager (manager), parameterID (std::move (id))
{
    attachment = bind (*this, parameterManager, parameterID);
}

ThumbToggleButton::~ThumbToggleButton() = default;

void ThumbToggleButton::enablementChanged()
{
    followEnablement (*this);
    juce::ToggleButton::enablementChanged();
}

// Works from the live mouse state, not the two flags. A 44 x 30 button gives a 34 x 20 track at
// (5, 5) and a thumb 14 across, at x = 9.5 while off and 20.5 while on, which leaves 4.5 pixels to
// the track's end either way.
void ThumbToggleButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = (float) juce::jmax (getWidth() - 10, 0);
    const auto h = (float) juce::jmax (getHeight() - 10, 0);
    // The track is never shorter than it is high, so its round ends always have room; it stays
    // centred across the button.
    const auto s = juce::jmax (w, h);
    const juce::Rectangle<float> track (5.0f + w / 2.0f - s / 2.0f, 5.0f, s, h);

    // The 4 pixel stroke is centred 2 pixels outside the track, so it covers 0 to 4 pixels beyond
    // the edge and stays within the 5 pixel margin.
    if (isMouseOver() || isMouseButtonDown())
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1A));
        g.drawRoundedRectangle (track.expanded (2.0f), 14.0f, 4.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
        g.fillRoundedRectangle (track, 12.0f);
    }

    const auto on = getToggleState();
    g.setColour (findColourAbove (*this, thumbToggleTrackColourId));

    if (on)
        g.fillRoundedRectangle (track, 12.0f);
    else
        g.drawRoundedRectangle (track, 12.0f, 1.0f);

    // s is at least h, so m equals h and the thumb's size follows the track's height.
    const auto m = juce::jmin (h, s);
    const auto diameter = juce::jmax (m - 6.0f, 0.0f);
    const auto y = 5.0f + (h - m) / 2.0f + 3.0f;
    const auto x = on ? track.getX() + s - m - 1.5f + 3.0f : track.getX() + 1.5f + 3.0f;
    g.setColour (findColourAbove (*this, on ? thumbToggleThumbOnColourId : thumbToggleThumbOffColourId));
    g.fillEllipse (x, y, diameter, diameter);
}
} // namespace tolvan
