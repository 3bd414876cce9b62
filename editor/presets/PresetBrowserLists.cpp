// The preset browser's two list models and its row component.
#include "editor/presets/PresetWindow.h"

#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/TolvanStatics.h"

#include <algorithm>

namespace tolvan
{
namespace
{
// Each list keeps its own: a font in a static would outlive the GUI library and keep the
// typeface alive past JUCE's leak detectors.
juce::Font listFont()
{
    return makeFont (generalSansRegularTypeface(), 11.0f, 0.0f);
}
} // namespace

//==============================================================================
PresetWindow::CategoryModel::CategoryModel (juce::ListBox& list, PresetManager& manager)
    : presetList (list), presetManager (manager), font (listFont())
{
    presetManager.addListener (this);
    // A sorter assigned after construction has no effect on this first list; it is applied when
    // presetListChanged() next rebuilds the names.
    categories = getCategories();
}

PresetWindow::CategoryModel::~CategoryModel()
{
    presetManager.removeListener (this);
}

// Builds the names to list: the manager's categories are ordered by categorySorter if one is set,
// otherwise by the manager's own comparison, where equal entries keep their order. The favourites
// entry is placed after sorting, so neither way of sorting can move it from row 0.
juce::StringArray PresetWindow::CategoryModel::getCategories() const
{
    auto names = presetManager.getCategories();

    if (categorySorter)
        categorySorter (names);
    else
        std::stable_sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b)
                          { return PresetManager::compareCategories (juce::Identifier (a), juce::Identifier (b)) < 0; });

    // Listed once and always first, even beside a folder of that name.
    const auto favourites = PresetManager::favouritesCategory.toString();
    names.removeString (favourites);
    names.insert (0, favourites);
    return names;
}

int PresetWindow::CategoryModel::getNumRows()
{
    return categories.size();
}

void PresetWindow::CategoryModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // The plate is 12 in from the sides and 2 from top and bottom. A row 200 by 28 gives m = 176
    // and t = 24, so the plate spans x 12 to 188; the text starts at 24 with width 164 and ends at
    // the same 188.
    const auto m = (float) juce::jmax (width - 24, 0);
    const auto t = (float) juce::jmax (height - 4, 0);

    juce::Colour background, text;

    if (rowIsSelected)
    {
        background = presetList.findColour (categoryRowSelectedColourId);
        text = presetList.findColour (categoryRowSelectedTextColourId);
    }
    else if (row == hoverRow)
    {
        background = presetList.findColour (categoryRowHoverColourId);
        text = presetList.findColour (categoryRowHoverTextColourId);
    }
    else
    {
        background = presetList.findColour (categoryRowHoverColourId).withAlpha ((juce::uint8) 0);
        text = presetList.findColour (categoryRowTextColourId);
    }

    g.setColour (background);
    g.fillRoundedRectangle (12.0f, 2.0f, m, t, 5.0f);

    g.setColour (text);
    g.setFont (font);
    g.drawFittedText (categories[row], { 24, 2, juce::roundToInt (juce::jmax (m - 12.0f, 0.0f)), juce::roundToInt (t) },
                      juce::Justification::centredLeft, 1, 1.0f);
}

// Carries a category choice over to the preset list: the preset model refills its rows, the list
// box is told, then the current preset is selected again if the new category holds it. With no row
// selected JUCE passes -1, and the preset list stays as it was.
void PresetWindow::CategoryModel::selectedRowsChanged (int lastRowSelected)
{
    if (! juce::isPositiveAndBelow (lastRowSelected, categories.size()))
        return;

    const auto current = presetManager.currentPreset;

    if (auto* model = dynamic_cast<PresetModel*> (presetList.getModel()))
    {
        model->showCategory (juce::Identifier (categories[lastRowSelected]));
        // Has to sit between the refill and selectRow(), because the list box checks a row number
        // against the row count it last read from the model.
        presetList.updateContent();

        if (const auto row = model->indexOfPreset (current); row >= 0)
            presetList.selectRow (row, false, true);
        else
            presetList.deselectAllRows();
    }
}

juce::MouseCursor PresetWindow::CategoryModel::getMouseCursorForRow (int)
{
    return juce::MouseCursor::PointingHandCursor;
}

// Replaces the cached names that getNumRows() and painting read. The list box showing them is not
// updated from here.
void PresetWindow::CategoryModel::presetListChanged()
{
    categories = getCategories();
}

//==============================================================================
PresetWindow::PresetModel::PresetModel (PresetManager& manager, FavouritesStore& store,
                                        std::function<void()> favouritesChanged, std::function<void()> selectionChanged)
    : category (manager.currentPreset.category),
      presetManager (manager),
      favourites (store),
      onFavouritesChanged (std::move (favouritesChanged)),
      onSelectionChanged (std::move (selectionChanged))
{
    showCategory (category);
    presetManager.addListener (this);
}

PresetWindow::PresetModel::~PresetModel()
{
    presetManager.removeListener (this);
}

// Refills rows for a category. An ordinary category takes the manager's list in the manager's
// order; favourites have no such list and are collected from the other categories, then sorted.
// Rows are replaced in both cases, so row numbers and pointers obtained earlier no longer hold.
void PresetWindow::PresetModel::showCategory (juce::Identifier newCategory)
{
    category = newCategory;

    if (category != PresetManager::favouritesCategory)
    {
        rows = presetManager.getPresetsForCategory (category);
        return;
    }

    // Comes before the loop so that isFavourite() below answers from the reloaded store.
    favourites.reload();
    rows.clear();

    for (const auto& name : presetManager.getCategories())
    {
        // Skipping these two keeps a favourite from being added a second time when its own
        // category lists it as well.
        if (name == PresetManager::allCategory.toString() || name == PresetManager::favouritesCategory.toString())
            continue;

        for (const auto& preset : presetManager.getPresetsForCategory (juce::Identifier (name)))
        {
            if (favourites.isFavourite (preset.file.getFullPathName()))
                rows.add (preset);
        }
    }

    // By name ignoring case; equal names by full path, so the order never depends on categories.
    std::sort (rows.begin(), rows.end(), [] (const Preset& a, const Preset& b)
    {
        const auto byName = a.name.toString().compareIgnoreCase (b.name.toString());

        if (byName != 0)
            return byName < 0;

        return a.file.getFullPathName().compare (b.file.getFullPathName()) < 0;
    });
}

// Finds a preset by its file path, ignoring case, and not by name, so two presets with equal names
// in different folders stay distinct. Gives the first match, or -1 when the shown category does
// not contain it.
int PresetWindow::PresetModel::indexOfPreset (const Preset& preset) const
{
    for (int i = 0; i < rows.size(); ++i)
        if (rows.getReference (i).file.getFullPathName().equalsIgnoreCase (preset.file.getFullPathName()))
            return i;

    return -1;
}

// The pointer refers to an element of rows, so use it at once: the next showCategory() invalidates
// it. Rows out of range give null.
const PresetWindow::Preset* PresetWindow::PresetModel::getPresetForRow (int row) const
{
    return juce::isPositiveAndBelow (row, rows.size()) ? &rows.getReference (row) : nullptr;
}

int PresetWindow::PresetModel::getNumRows()
{
    return rows.size();
}

// Follows the list box's ownership rule: existing is handed over here and must be either returned
// or deleted, and a new component belongs to the list box once returned. Reusing a component means
// that it can show a different preset after each call, so both the preset and the selection are
// set again.
juce::Component* PresetWindow::PresetModel::refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing)
{
    const auto inRange = juce::isPositiveAndBelow (row, rows.size());

    if (existing != nullptr)
    {
        auto* rowComponent = dynamic_cast<PresetListComp*> (existing);

        if (! inRange || rowComponent == nullptr)
        {
            delete existing;
            return nullptr;
        }

        rowComponent->setPreset (rows.getReference (row));
        rowComponent->setSelected (isRowSelected);
        return rowComponent;
    }

    if (! inRange)
        return nullptr;

    auto* rowComponent = new PresetListComp (favourites, onFavouritesChanged, rows.getReference (row));
    rowComponent->setSelected (isRowSelected);
    return rowComponent;
}

void PresetWindow::PresetModel::selectedRowsChanged (int)
{
    if (onSelectionChanged)
        onSelectionChanged();
}

void PresetWindow::PresetModel::presetListChanged()
{
    // Loads the same category afresh, since presets may have been added or removed.
    showCategory (category);
}

//==============================================================================
PresetWindow::PresetModel::PresetListComp::PresetListComp (FavouritesStore& store, std::function<void()> favouritesChanged,
                                                           const Preset& presetToShow)
    : preset (presetToShow), font (listFont()), favourites (store), onFavouritesChanged (std::move (favouritesChanged))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PresetWindow::PresetModel::PresetListComp::setPreset (const Preset& newPreset)
{
    preset = newPreset;
    // The component may now stand for another row, so the old hover state is dropped until the
    // mouse next moves over it.
    starHovered = false;
    repaint();
}

void PresetWindow::PresetModel::PresetListComp::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    repaint();
}

// The star cell is the rightmost 30 units of the row's plate. A row 200 by 28 gives a = 176, w =
// 30 and a cell from x 158 to 188, y 2 to 26. In a row 40 wide a is 16, so the cell shrinks to 16
// and begins at the plate's left edge, 12.
juce::Rectangle<int> PresetWindow::PresetModel::PresetListComp::getStarBounds() const
{
    const auto a = juce::jmax (getWidth() - 24, 0);
    const auto w = juce::jmin (a, 30);
    return { a - w + 12, 2, w, juce::jmax (getHeight() - 4, 0) };
}

bool PresetWindow::PresetModel::PresetListComp::isOverStar (juce::Point<float> position) const
{
    return getStarBounds().toFloat().contains (position);
}

void PresetWindow::PresetModel::PresetListComp::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
    {
        // Clears the flag so that the mouseUp() that follows cannot toggle the star.
        starPressed = false;
        return;
    }

    starPressed = isOverStar (e.position);

    // A press on the star waits for mouseUp() and does not load the preset.
    if (starPressed)
        return;

    if (auto* window = findParentComponentOfClass<PresetWindow>())
    {
        // Loading is put off until this mouse callback has returned. The lambda holds a copy of
        // the preset and a SafePointer to the window, not this row, because the list box may
        // delete or reuse the row before the message arrives.
        juce::MessageManager::callAsync ([safeWindow = juce::Component::SafePointer<PresetWindow> (window), presetToLoad = preset]
        {
            // Checked when the message runs: by then the window may be gone, or the file deleted
            // or moved.
            if (safeWindow != nullptr && presetToLoad.file.existsAsFile())
                safeWindow->getPresetManager().loadPreset (presetToLoad);
        });
    }
}

void PresetWindow::PresetModel::PresetListComp::mouseUp (const juce::MouseEvent& e)
{
    // Only a press that went down and came up on the star toggles it.
    if (! starPressed || ! isOverStar (e.position))
    {
        starPressed = false;
        return;
    }

    starPressed = false;
    // The full path is the key here, as in showCategory() and paint(), so all three must keep
    // using the same form.
    favourites.toggleFavourite (preset.file.getFullPathName());
    repaint();

    // Called after the toggle, so a callback that rebuilds the favourites list already sees the
    // change.
    if (onFavouritesChanged)
        onFavouritesChanged();
}

void PresetWindow::PresetModel::PresetListComp::mouseMove (const juce::MouseEvent& e)
{
    const auto over = isOverStar (e.position);

    // Repaints when the pointer crosses the cell's border, not on every move inside it.
    if (over != starHovered)
    {
        starHovered = over;
        repaint();
    }
}

void PresetWindow::PresetModel::PresetListComp::mouseExit (const juce::MouseEvent&)
{
    starHovered = false;
    repaint();
}

void PresetWindow::PresetModel::PresetListComp::resized()
{
    // A ten-point star pointing straight up, centred in the star cell.
    const auto star = getStarBounds().toFloat();
    // Centre and size follow the cell. For a row 200 by 28 the cell is 30 by 24, the centre is
    // (173, 14) and the outer radius is 7.5, as 0.32 * 24 = 7.68 is capped. A row 20 high has a
    // cell 16 high and a radius of 5.12.
    const auto cx = star.getX() + star.getWidth() * 0.5f;
    const auto cy = star.getHeight() * 0.5f + 2.0f;
    const auto outer = juce::jmin (7.5f, 0.32f * star.getHeight());

    starShape.clear();

    for (int i = 0; i < 10; ++i)
    {
        // Vertices are 36 degrees apart. Taking off a quarter turn puts vertex 0 at the top, since
        // y grows downwards. Even vertices lie on the outer radius and odd ones at 0.45 of it, 7.5
        // and 3.375 for a full-size star.
        const auto angle = (float) i * juce::MathConstants<float>::pi / 5.0f - juce::MathConstants<float>::halfPi;
        const auto radius = (i % 2 == 0) ? outer : 0.45f * outer;
        const juce::Point<float> vertex (cx + std::cos (angle) * radius, cy + std::sin (angle) * radius);

        if (i == 0)
            starShape.startNewSubPath (vertex);
        else
            starShape.lineTo (vertex);
    }

    starShape.closeSubPath();
    repaint();
}

void PresetWindow::PresetModel::PresetListComp::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (selected || isMouseOverOrDragging (true))
    {
        g.setColour (findColour (presetRowHighlightColourId));
        g.fillRoundedRectangle (12.0f, 2.0f, (float) juce::jmax (w - 24, 0), (float) juce::jmax (h - 4, 0), 8.0f);
    }

    g.setColour (findColour (selected ? presetRowActiveTextColourId : presetRowTextColourId));
    g.setFont (font);
    // Leaves room for the star: a row 200 wide gives 176 - 12 - 32 = 132, so the text ends at x
    // 156, two units before the star cell at 158.
    const auto textWidth = juce::jmax (juce::jmax (juce::jmax (w - 24, 0) - 12, 0) - 32, 0);
    g.drawFittedText (preset.name.toString(), { 24, 2, textWidth, juce::jmax (h - 4, 0) }, juce::Justification::centredLeft, 1, 1.0f);

    const auto star = getStarBounds().toFloat();

    if (star.isEmpty())
        return;

    if (starHovered)
    {
        // A faint white disc, 26/255 or about 10% opaque. It starts at y 4 and is 4 shorter than
        // the cell, which centres it on the star.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
        g.fillEllipse (star.getX() + 3.0f, 4.0f, juce::jmax (star.getWidth() - 6.0f, 0.0f), juce::jmax (star.getHeight() - 4.0f, 0.0f));
        // While hovered, the star has this one colour whether or not the preset is a favourite.
        g.setColour (findColour (favouriteHoverColourId));
    }
    else
    {
        g.setColour (findColour (favourites.isFavourite (preset.file.getFullPathName()) ? favouriteOnColourId : favouriteOffColourId));
    }

    g.fillPath (starShape);
}
} // namespace tolvan
