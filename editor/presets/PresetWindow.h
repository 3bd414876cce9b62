#pragma once

#include "core/FavouritesStore.h"
#include "core/PresetManager.h"
#include "editor/presets/DeletePresetDialog.h"
#include "editor/presets/IconArea.h"
#include "editor/presets/WindowCloser.h"
#include "widgets/lookandfeel/RecolouredIcon.h"
#include "widgets/lookandfeel/TolvanLookAndFeel.h"

#include <functional>

namespace tolvan
{
/** The preset browser: a panel under the preset combo with a header of icons (previous, next,
    save, delete, close), the category list on the left ("Favorites" first) and the presets of the
    selected category on the right, each with a favourite star.

    It follows the preset manager (after a load or a step it shows the preset's category, unless
    the user browses favourites), owns the favourites store that its rows read and write, and
    moves a user preset to the trash after the delete dialog confirmed it; a move that fails leaves
    everything as it was and says so in an alert. Message thread only; the favourite rebuild is
    deferred through the AsyncUpdater, and rows load presets through posted calls that hold a
    SafePointer to the browser.
*/
class PresetWindow : public juce::Component,
                     public PresetManager::PresetManagerListener,
                     public juce::AsyncUpdater
{
public:
    using Preset = PresetManager::Preset;

    //==============================================================================
    /** The preset list's scroll bar: a thin thumb in the list colour of the browser, no track. */
    class ScrollbarLnf : public TolvanLookAndFeel
    {
    public:
        explicit ScrollbarLnf (juce::Component& ownerToUse) : owner (ownerToUse) {}

        void drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                            bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                            bool isMouseOver, bool isMouseDown) override;

        juce::Component& owner;
    };

    //==============================================================================
    /** The category list: "Favorites", then the catalogue's categories in their order. */
    class CategoryModel : public juce::ListBoxModel,
                          public PresetManager::PresetManagerListener
    {
    public:
        CategoryModel (juce::ListBox& presetList, PresetManager& presetManager);
        ~CategoryModel() override;

        juce::StringArray getCategories() const;
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        void selectedRowsChanged (int lastRowSelected) override;
        juce::MouseCursor getMouseCursorForRow (int) override;

        void currentPresetChanged (const Preset&) override {}
        void presetListChanged() override;

        void setHoverRow (int row) { hoverRow = row; }

        /** Replaces the built-in order when set; empty in the product. */
        std::function<void (juce::StringArray&)> categorySorter;

        juce::ListBox& presetList;
        PresetManager& presetManager;
        /** Kept by the rows, not in a static: it would hold the typeface past the GUI library. */
        const juce::Font font;
        juce::StringArray categories;
        int hoverRow = -1;
    };

    //==============================================================================
    /** The preset list: one row component per preset of the shown category, or the favourites of
        every category under "Favorites". */
    class PresetModel : public juce::ListBoxModel,
                        public PresetManager::PresetManagerListener
    {
    public:
        /** One preset: its name, its favourite star; a click loads it, a click on the star
            toggles the favourite. */
        class PresetListComp : public juce::Component
        {
        public:
            PresetListComp (FavouritesStore& favourites, std::function<void()> onFavouritesChanged, const Preset& preset);

            void setPreset (const Preset& newPreset);
            void setSelected (bool shouldBeSelected);
            const Preset& getPreset() const noexcept { return preset; }

            juce::Rectangle<int> getStarBounds() const;
            bool isOverStar (juce::Point<float> position) const;

            void mouseDown (const juce::MouseEvent& e) override;
            void mouseUp (const juce::MouseEvent& e) override;
            void mouseMove (const juce::MouseEvent& e) override;
            void mouseExit (const juce::MouseEvent&) override;
            void resized() override;
            void paint (juce::Graphics& g) override;

        private:
            bool starHovered = false;
            bool starPressed = false;
            bool selected = false;
            Preset preset;
            const juce::Font font;
            FavouritesStore& favourites;
            std::function<void()> onFavouritesChanged;
            juce::Path starShape;

            JUCE_DECLARE_NON_COPYABLE (PresetListComp)
        };

        PresetModel (PresetManager& presetManager, FavouritesStore& favourites,
                     std::function<void()> onFavouritesChanged, std::function<void()> onSelectionChanged);
        ~PresetModel() override;

        /** Rebuilds the rows for a category; callers update the list box. */
        void showCategory (juce::Identifier category);
        int indexOfPreset (const Preset& preset) const;
        const Preset* getPresetForRow (int row) const;
        const juce::Identifier& getCategory() const noexcept { return category; }

        int getNumRows() override;
        void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
        juce::Component* refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing) override;
        void selectedRowsChanged (int) override;

        void currentPresetChanged (const Preset&) override {}
        void presetListChanged() override;

    private:
        juce::Identifier category;
        PresetManager& presetManager;
        FavouritesStore& favourites;
        std::function<void()> onFavouritesChanged;
        std::function<void()> onSelectionChanged;
        juce::Array<Preset> rows;
    };

    //==============================================================================
    PresetWindow (PresetManager& presetManager, WindowCloser& windowCloser,
                  DeletePresetDialog& deleteDialog, juce::File favouritesFile);
    ~PresetWindow() override;

    std::function<void()> onSave;

    void currentPresetChanged (const Preset& preset) override;
    void presetListChanged() override;
    void handleAsyncUpdate() override;

    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The deletion target: the selected row's preset while "User" or "Favorites" is shown, when it
        is a user preset; null otherwise. */
    const Preset* getSelectedPreset() const;

    void setCategoryListProportion (float proportion) { categoryListProportion = proportion; }

    PresetManager& getPresetManager() noexcept { return presetManager; }
    FavouritesStore& getFavourites() noexcept { return *favourites; }
    juce::ListBox& getCategoryList() noexcept { return categoryList; }
    juce::ListBox& getPresetList() noexcept { return presetList; }
    PresetModel& getPresetModel() noexcept { return presetModel; }

    juce::Rectangle<float> getCloseArea() const noexcept { return closeArea; }
    juce::Rectangle<float> getDeleteArea() const noexcept { return deleteArea; }
    juce::Rectangle<float> getSaveArea() const noexcept { return saveArea; }
    juce::Rectangle<float> getNextArea() const noexcept { return nextArea; }
    juce::Rectangle<float> getPreviousArea() const noexcept { return previousArea; }

    static constexpr const char* failedDeleteTitle = "Delete preset";
    static constexpr const char* failedDeleteMessage = "Unable to move this preset to the Trash.";

private:
    void confirmDeleteSelectedPreset();
    void deletePreset (const Preset& preset);
    void drawDeleteIcon (juce::Graphics& g) const;
    void selectPresetRow (const Preset& preset);

    PresetManager& presetManager;
    WindowCloser& windowCloser;
    juce::Font font;
    RecolouredIcon closeIcon;
    juce::Rectangle<float> closeArea;
    bool closeHovered = false;
    RecolouredIcon saveIcon;
    juce::Rectangle<float> saveArea;
    bool saveHovered = false;
    juce::Rectangle<float> deleteArea;
    bool deleteHovered = false;
    bool deleteDialogOpen = false;
    bool deletingCurrentPreset = false;
    RecolouredIcon nextIcon;
    juce::Rectangle<float> nextArea;
    RecolouredIcon previousIcon;
    juce::Rectangle<float> previousArea;
    bool previousHovered = false, nextHovered = false;
    std::unique_ptr<FavouritesStore> favourites;
    PresetModel presetModel;
    juce::ListBox presetList;
    CategoryModel categoryModel;
    juce::ListBox categoryList;
    int categoryRowsPerView = 13;
    int presetRowsPerView = 13;

public:
    /** Share of the width given to the category list; the editor sets 0.3. */
    float categoryListProportion = 0.37f;

private:
    ScrollbarLnf scrollbarLnf;
    DeletePresetDialog& deleteDialog;
    juce::Path deleteIconPath;

    JUCE_DECLARE_NON_COPYABLE (PresetWindow)
};
} // namespace tolvan
