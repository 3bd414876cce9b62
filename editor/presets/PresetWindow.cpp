/*
 * Runs the preset browser: it lays out icon areas above a category list and a preset list, and
 * turns presses into closing, saving, stepping, selecting or deleting. Callbacks from the preset
 * manager rebuild the model's rows for a category, let the list boxes read them again and then set
 * the selection, in that order. A changed favourite takes the same path a little later, through
 * the AsyncUpdater. Deleting goes from the icon to the confirmation dialog and back into
 * deletePreset, with one flag for an open dialog and one that tells currentPresetChanged to stay
 * on the category in view.
 */
#include "editor/presets/PresetWindow.h"

#include "editor/presets/FileTrash.h"
#include "editor/presets/PresetAlert.h"
#include "editor/presets/PresetChevrons.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/TolvanStatics.h"

#include <BinaryData.h>

namespace tolvan
{
namespace
{
// Ignores case, so "/P/Lead" and "/p/lead" count as one file; two empty paths are equal as well.
bool samePath (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}

// Scales the colour's own alpha instead of replacing it, so a translucent palette colour stays
// translucent: 255 times 0.8 gives 204, and 128 gives 102. The cap covers factors above 1; factors
// must not be negative.
juce::Colour withAlphaTimes (juce::Colour colour, float factor)
{
    return colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * factor)));
}
} // namespace

//==============================================================================
void PresetWindow::ScrollbarLnf::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int, int,
                                                bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                                bool isMouseOver, bool)
{
    // Looked up on the browser, not on the scroll bar, so the thumb follows the colours that apply
    // to the window.
    auto colour = owner.findColour (presetListBackgroundColourId);

    if (isMouseOver)
    {
        // Takes away a fifth of each channel's distance to white: 100 becomes 255 - 155 * 0.8 =
        // 131, and 255 stays 255. Alpha is left alone.
        auto towardsWhite = [] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) * 0.8f); };
        colour = juce::Colour (towardsWhite (colour.getRed()), towardsWhite (colour.getGreen()),
                               towardsWhite (colour.getBlue()), colour.getAlpha());
    }

    g.setColour (colour);

    // The thumb is 4 pixels thick either way. A vertical one is drawn 10 pixels shorter than its
    // reported size, so 60 becomes 50; a horizontal one keeps its full length.
    if (isScrollbarVertical)
        g.fillRoundedRectangle ((float) x, (float) thumbStartPosition, 4.0f, (float) (thumbSize - 10), 2.0f);
    else
        g.fillRoundedRectangle ((float) thumbStartPosition, (float) y, (float) thumbSize, 4.0f, 2.0f);
}

//==============================================================================
PresetWindow::PresetWindow (PresetManager& manager, WindowCloser& closer, DeletePresetDialog& dialog, juce::File favouritesFile)
    : presetManager (manager),
      windowCloser (closer),
      font (makeFont (openSansBoldTypeface(), 11.0f, 0.0f)),
      closeIcon (BinaryData::preset_close_icon_svg, (size_t) BinaryData::preset_close_icon_svgSize),
      saveIcon (BinaryData::preset_save_icon_svg, (size_t) BinaryData::preset_save_icon_svgSize),
      nextIcon (BinaryData::preset_next_icon_svg, (size_t) BinaryData::preset_next_icon_svgSize),
      previousIcon (BinaryData::preset_prev_icon_svg, (size_t) BinaryData::preset_prev_icon_svgSize),
      favourites (std::make_unique<FavouritesStore> (favouritesFile.getFullPathName())),
      presetModel (manager, *favourites, [this] { triggerAsyncUpdate(); }, [this] { repaint(); }),
      presetList ("Preset Box", &presetModel),
      categoryModel (presetList, manager),
      categoryList ("Category Box", &categoryModel),
      scrollbarLnf (*this),
      deleteDialog (dialog)
{
    // The trash can, in a 28 x 28 design box.
    deleteIconPath.startNewSubPath (2.0f, 6.0f);
    // Lid, can, handle and two ribs are separate sub-paths because drawDeleteIcon strokes the path
    // and does not fill it. The can reaches y = 28, the lower edge of the box.
    deleteIconPath.lineTo (26.0f, 6.0f);
    deleteIconPath.addRoundedRectangle (5.0f, 10.0f, 18.0f, 18.0f, 2.0f);
    deleteIconPath.startNewSubPath (10.0f, 2.0f);
    deleteIconPath.lineTo (18.0f, 2.0f);
    deleteIconPath.startNewSubPath (11.0f, 14.0f);
    deleteIconPath.lineTo (11.0f, 23.0f);
    deleteIconPath.startNewSubPath (17.0f, 14.0f);
    deleteIconPath.lineTo (17.0f, 23.0f);

    presetManager.addListener (this);

    for (auto* list : { &categoryList, &presetList })
    {
        // Fully transparent, so the rounded plate drawn in paint shows behind the rows.
        list->setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00FFFFFF));
        // With true, events from the rows inside the list arrive here too. Their positions are
        // relative to the row, which is why the mouse handlers convert them first.
        list->addMouseListener (this, true);

        if (list == &presetList)
            list->getVerticalScrollBar().setLookAndFeel (&scrollbarLnf);

        addAndMakeVisible (*list);
    }

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setVisible (false);

    // Listener calls tell of later changes only, so the present list and the present preset are
    // taken over by hand once.
    presetListChanged();
    currentPresetChanged (presetManager.currentPreset);
}

PresetWindow::~PresetWindow()
{
    // JUCE expects no update to be pending when the AsyncUpdater base is destroyed.
    cancelPendingUpdate();
    presetManager.removeListener (this);
    // scrollbarLnf is declared after presetList and is therefore destroyed before it; the scroll
    // bar has to let go of it here.
    presetList.getVerticalScrollBar().setLookAndFeel (nullptr);
}

//==============================================================================
void PresetWindow::currentPresetChanged (const Preset& preset)
{
    // Chooses the category to show for a newly current preset, then rebuilds the rows and selects
    // the preset in them. With no categories there is nothing to choose from, and the lists stay
    // as they are.
    const auto names = categoryModel.getCategories();

    if (names.isEmpty())
        return;

    // This is -1 when no category is selected; valid then turns false and names[b] is not
    // consulted.
    const auto b = categoryList.getSelectedRow (0);
    const auto valid = juce::isPositiveAndBelow (b, names.size());
    const auto selectedIsAll = valid && names[b] == PresetManager::allCategory.toString();
    const auto selectedIsFavourites = valid && names[b] == PresetManager::favouritesCategory.toString();

    // Set by deletePreset before its rescan and used up here, so that the next ordinary load is
    // followed again. Without a valid selected row the normal choice below applies.
    if (deletingCurrentPreset)
    {
        // The deleted preset was current: the user stays on the category being looked at.
        deletingCurrentPreset = false;

        if (valid)
        {
            presetModel.showCategory (juce::Identifier (names[b]));
            presetList.updateContent();
            presetList.deselectAllRows();
            categoryList.repaint();
            repaint();
            return;
        }
    }

    // The first category is the fallback when nothing below matches. A preset without a file keeps
    // the selected category, and so do the favourites and "all" views, which can hold presets of
    // many categories. Otherwise the preset's own category wins: with "Bass" selected, loading a
    // preset of "Leads" moves the selection to "Leads".
    auto chosen = names[0];

    if (preset.file.getFullPathName().isEmpty() && valid)
        chosen = names[b];
    else if (selectedIsFavourites)
        chosen = PresetManager::favouritesCategory.toString();
    else if (selectedIsAll)
        chosen = PresetManager::allCategory.toString();
    else
        for (const auto& name : names)
            if (name.equalsIgnoreCase (preset.category.toString()))
            {
                chosen = name;
                break;
            }

    // selectRow ignores rows beyond the count the list box last read, so the content is updated
    // before selecting.
    categoryList.updateContent();
    categoryList.selectRow (names.indexOf (chosen), false, true);

    // Called directly because ListBox reports no selection change when the chosen row was already
    // selected.
    presetModel.showCategory (juce::Identifier (chosen));
    presetList.updateContent();

    if (const auto row = presetModel.indexOfPreset (preset); row >= 0)
        presetList.selectRow (row, false, true);
    else
    {
        // The shown category need not hold the preset, for example when the favourites are shown
        // and it is not one of them. No row may then stay marked in its place.
        presetList.deselectAllRows();
        categoryList.repaint();
    }

    repaint();
}

void PresetWindow::presetListChanged()
{
    // Rebuilds the rows of the category already shown, before the list box asks the model for its
    // new row count.
    presetModel.showCategory (presetModel.getCategory());
    categoryList.updateContent();
    categoryList.repaint();
    presetList.updateContent();
    presetList.repaint();
    repaint();
}

// Reached through the favourites callback given to presetModel in the constructor. Deferring it
// keeps the row component that reports the change from being refreshed or deleted while it is
// still handling the mouse, and several triggers before delivery become one call.
void PresetWindow::handleAsyncUpdate()
{
    presetModel.showCategory (presetModel.getCategory());
    presetList.updateContent();
    // Row numbers shift when a favourite leaves the list: if row 2 goes, a current preset at row 5
    // is found at row 4.
    selectPresetRow (presetManager.currentPreset);
    presetList.repaint();
    repaint();
}

void PresetWindow::selectPresetRow (const Preset& preset)
{
    if (const auto row = presetModel.indexOfPreset (preset); row >= 0)
        presetList.selectRow (row, false, true);
    else
        presetList.deselectAllRows();
}

void PresetWindow::visibilityChanged()
{
    // Also called on hiding, when no refresh is needed.
    if (! isVisible())
        return;

    // Comes before showCategory, since the rows under "Favorites" depend on the store.
    favourites->reload();
    presetModel.showCategory (presetModel.getCategory());
    presetList.updateContent();
    presetList.repaint();
}

//==============================================================================
void PresetWindow::mouseDown (const juce::MouseEvent& e)
{
    // Handles presses on the window and, through the listeners added in the constructor, on the
    // lists. The header areas are tested first and each ends the handling.
    const auto p = e.getEventRelativeTo (this).position;

    if (closeArea.contains (p))
    {
        setVisible (false);
        windowCloser.setVisible (false);
        return;
    }

    if (deleteArea.contains (p))
    {
        confirmDeleteSelectedPreset();
        return;
    }

    if (saveArea.contains (p))
    {
        // The closer stays, so the first click after the save screen is taken by it.
        setVisible (false);

        // Calling an empty std::function throws, hence the test; without a callback the browser
        // just hides.
        if (onSave)
            onSave();

        return;
    }

    if (stepIfOnChevron (presetManager, p, previousArea, nextArea))
        return;

    // Stays -1 unless the press hits a preset row; the selection and double-click steps below rely
    // on that.
    int presetRow = -1;
    const auto q = e.getEventRelativeTo (&presetList).position;

    // getRowContainingPosition checks x but not y against the list's bounds, so with a scrolled
    // list a press in the header could yield a row.
    if (presetList.getLocalBounds().toFloat().contains (q))
    {
        presetRow = presetList.getRowContainingPosition (juce::roundToInt (q.x), juce::roundToInt (q.y));

        // A press on the star is left to the row, which toggles the favourite; returning here
        // keeps the selection unchanged.
        if (presetRow >= 0)
            if (auto* row = dynamic_cast<PresetModel::PresetListComp*> (presetList.getComponentForRowNumber (presetRow)))
                if (row->isOverStar (e.getEventRelativeTo (row).position))
                    return;
    }

    const auto c = e.getEventRelativeTo (&categoryList).position;

    // The lists lie side by side without overlapping, so one press finds a row in at most one of
    // them.
    if (categoryList.getLocalBounds().toFloat().contains (c))
    {
        const auto categoryRow = categoryList.getRowContainingPosition (juce::roundToInt (c.x), juce::roundToInt (c.y));

        if (categoryRow >= 0)
        {
            categoryList.selectRow (categoryRow, false, true);
            categoryList.repaint();
        }
    }

    if (presetRow >= 0)
    {
        presetList.selectRow (presetRow, false, true);
        presetList.repaint();

        // A second click on a row closes the browser as the close icon does, together with the
        // closer.
        if (e.getNumberOfClicks() > 1)
        {
            setVisible (false);
            windowCloser.setVisible (false);
        }
    }

    repaint();
}

void PresetWindow::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (this).position;
    auto changed = false;

    // Compares before storing, so that the header is repainted for a change of hover and not for
    // each movement.
    auto update = [&changed] (bool& flag, bool value)
    {
        changed = changed || flag != value;
        flag = value;
    };

    update (deleteHovered, deleteArea.contains (p));
    update (saveHovered, saveArea.contains (p));
    update (closeHovered, closeArea.contains (p));
    update (nextHovered, nextArea.contains (p));
    update (previousHovered, previousArea.contains (p));

    if (changed)
        repaint();

    const auto c = e.getEventRelativeTo (&categoryList).position;
    categoryModel.setHoverRow (categoryList.getRowContainingPosition (juce::roundToInt (c.x), juce::roundToInt (c.y)));
    categoryList.repaint();
    presetList.repaint();
}

void PresetWindow::mouseExit (const juce::MouseEvent&)
{
    // -1 means no row. This also runs when the pointer leaves a row or list, and the next
    // mouseMove sets the hover row again.
    categoryModel.setHoverRow (-1);
    categoryList.repaint();
    deleteHovered = false;
    repaint();
}

//==============================================================================
void PresetWindow::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto hh = juce::jmin (h, 32);

    auto header = juce::Rectangle<int> (0, 0, w, hh);
    // Cut from the right edge inwards: at a width of 400 the close area starts at 368, delete at
    // 336, save at 304, next at 272 and previous at 240. Below 160 the last ones shrink to nothing
    // and can't be hit.
    closeArea = header.removeFromRight (32).toFloat();
    deleteArea = header.removeFromRight (32).toFloat();
    saveArea = header.removeFromRight (32).toFloat();
    nextArea = header.removeFromRight (32).toFloat();
    previousArea = header.removeFromRight (32).toFloat();

    const auto cw = juce::jmin (w, juce::roundToInt ((float) w * categoryListProportion));
    const auto listHeight = juce::jmax (h - hh - 12, 0);
    categoryList.setBounds (0, hh + 12, cw, listHeight);
    presetList.setBounds (cw, hh + 12, w - cw, listHeight);
    // A height of 330 leaves 330 - 32 - 12 = 286 for the lists, so 13 rows get 22 pixels each. The
    // lower limit of 1 keeps the row height positive in a tiny window.
    categoryList.setRowHeight (juce::jmax (1, listHeight / categoryRowsPerView));
    presetList.setRowHeight (juce::jmax (1, listHeight / presetRowsPerView));

    // The selection keeps its proportional place in the list.
    const auto n = presetModel.getNumRows();
    const auto s = presetList.getLastRowSelected();
    // Row 6 of 13 gives 6 / 12 = 0.5. Fewer than two rows, or no selection, gives 0, which also
    // avoids dividing by zero.
    const auto f = (n >= 2 && s >= 0) ? juce::jlimit (0.0f, 1.0f, (float) s / (float) (n - 1)) : 0.0f;

    if (auto* viewport = presetList.getViewport())
    {
        // Read after setRowHeight, which changes the content height. With 572 pixels of content in
        // a view of 286, f = 0.5 scrolls to 143; content shorter than the view stays at 0.
        const auto contentHeight = viewport->getViewedComponent() != nullptr ? viewport->getViewedComponent()->getHeight() : 0;
        viewport->setViewPosition (viewport->getViewPositionX(),
                                   juce::jmax (0, juce::roundToInt ((float) (contentHeight - viewport->getViewHeight()) * f)));
    }
}

void PresetWindow::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Must match the header height in resized, or the dividing lines part from the lists.
    const auto hh = juce::jmin (h, 32);

    g.setColour (findColour (presetWindowBackgroundColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);

    g.setColour (findColour (presetWindowHeaderColourId));
    g.fillRect (0, hh, w, 1);
    g.fillRect (categoryList.getRight(), hh, 1, h - hh);

    g.setFont (font);
    g.setColour (findColour (presetWindowTitleColourId));
    g.drawFittedText ("PRESETS", { 12, 0, juce::jmax (w - 12, 0), hh }, juce::Justification::centredLeft, 1);

    const auto iconColour = findColour (presetIconColourId);
    auto colourFor = [iconColour] (bool hovered) { return hovered ? withAlphaTimes (iconColour, 0.8f) : iconColour; };

    drawIcon (closeIcon, g, reducedNotBelowZero (closeArea, 9.0f), colourFor (closeHovered));
    drawIcon (saveIcon, g, reducedNotBelowZero (saveArea, 8.0f), colourFor (saveHovered));
    drawIcon (nextIcon, g, reducedNotBelowZero (nextArea, 12.5f), colourFor (nextHovered));
    drawIcon (previousIcon, g, reducedNotBelowZero (previousArea, 12.5f), colourFor (previousHovered));
    drawDeleteIcon (g);

    // Set on each paint to follow palette changes. An unchanged colour triggers no repaint, so
    // this does not loop.
    const auto thumb = findColour (presetListBackgroundColourId);
    categoryList.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, thumb);
    presetList.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, thumb);
}

void PresetWindow::drawDeleteIcon (juce::Graphics& g) const
{
    const auto iconColour = findColour (presetIconColourId);
    // Faded to a quarter when getSelectedPreset finds nothing to delete;
    // confirmDeleteSelectedPreset asks the same method, so a press on the faded icon has no
    // effect.
    const auto factor = getSelectedPreset() == nullptr ? 0.25f : deleteHovered ? 0.8f : 1.0f;

    const juce::Rectangle<float> box (deleteArea.getX() + 4.0f, deleteArea.getY() + 2.0f,
                                      juce::jmax (deleteArea.getWidth() - 8.0f, 0.0f), juce::jmax (deleteArea.getHeight() - 8.0f, 0.0f));
    const auto inner = reducedNotBelowZero (box, 2.2f);
    // A 32 x 32 area gives a 24 x 24 box, 19.6 after the inset, and so u = 0.7. The transform
    // below puts the design centre (14, 14) on the centre of inner, and the 1.0 stroke becomes 0.7
    // pixels wide.
    const auto u = juce::jmin (inner.getWidth(), inner.getHeight()) / 28.0f;

    if (u <= 0.0f)
        return;

    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::scale (u).translated (inner.getCentreX() - 14.0f * u, inner.getCentreY() - 14.0f * u));
    g.setColour (withAlphaTimes (iconColour, factor));
    g.strokePath (deleteIconPath, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
const PresetWindow::Preset* PresetWindow::getSelectedPreset() const
{
    const auto& category = presetModel.getCategory();

    if (category != PresetManager::userCategory && category != PresetManager::favouritesCategory)
        return nullptr;

    // The result points at the model's data, so it must not be kept across a showCategory call.
    const auto* preset = presetModel.getPresetForRow (presetList.getSelectedRow (0));
    return preset != nullptr && presetManager.isUserPreset (*preset) ? preset : nullptr;
}

void PresetWindow::confirmDeleteSelectedPreset()
{
    if (deleteDialogOpen)
        return;

    const auto* selected = getSelectedPreset();

    if (selected == nullptr)
        return;

    // Copied because the rows may be rebuilt while the dialog is open.
    const auto preset = *selected;
    deleteDialogOpen = true;

    // The dialog is held by reference and may outlive the browser, so the callbacks check a
    // SafePointer before touching it.
    deleteDialog.onDelete = [preset, safeThis = juce::Component::SafePointer<PresetWindow> (this)]
    {
        if (safeThis != nullptr)
            safeThis->deletePreset (preset);
    };

    deleteDialog.onCancel = [safeThis = juce::Component::SafePointer<PresetWindow> (this)]
    {
        if (safeThis != nullptr)
            safeThis->deleteDialogOpen = false;
    };

    deleteDialog.presetName = preset.name.toString();
    deleteDialog.setVisible (true);
    deleteDialog.toFront (true);
    deleteDialog.grabKeyboardFocus();
    deleteDialog.repaint();
}

void PresetWindow::deletePreset (const Preset& preset)
{
    deleteDialogOpen = false;
    deletingCurrentPreset = false;

    // Asked again because the presets may have changed since the dialog opened.
    if (! presetManager.isUserPreset (preset))
        return;

    // Must be set before the rescan, so that a change of the current preset reported from there
    // finds it.
    deletingCurrentPreset = samePath (preset.file, presetManager.currentPreset.file);

    if (presetManager.isUserPreset (preset) && FileTrash::moveToTrash (preset.file))
    {
        presetManager.rescanAndUpdate();

        // Done after a successful move, so a failed one keeps the favourite, and before
        // presetListChanged, so the rebuilt favourites lack the entry.
        favourites->removeFavourite (preset.file.getFullPathName());

        // The old row number could now belong to the next preset, which a second press on delete
        // would then target.
        presetList.deselectAllRows();
        presetListChanged();
        repaint();
        return;
    }

    // Nothing was deleted, so the next preset change must not be taken for the result of a
    // deletion.
    deletingCurrentPreset = false;
    showPresetAlert (failedDeleteTitle, failedDeleteMessage, this);
}
} // namespace tolvan
