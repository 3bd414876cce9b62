#pragma once

#include "core/ParameterIds.h"
#include "core/TolvanAudioProcessor.h"
#include "editor/presets/DeletePresetDialog.h"
#include "editor/presets/FileTrash.h"
#include "editor/presets/PresetAlert.h"
#include "editor/presets/PresetCombo.h"
#include "editor/presets/PresetWindow.h"
#include "editor/presets/SaveScreen.h"
#include "editor/presets/WindowCloser.h"
#include "support/PresetTestHelpers.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

#include <map>
#include <memory>

namespace zendro::test
{
using Preset = tolvan::PresetManager::Preset;

/** Preset file content that sets focus, made the way the product saves one. */
inline juce::MemoryBlock presetWithFocus (float focus)
{
    TolvanAudioProcessor author;
    author.getParameterManager().setValue (ParameterIds::focus, focus);
    juce::MemoryBlock content;
    author.getStateInformation (content);
    REQUIRE (author.getParameterManager().prepareStateForPreset (content));
    return content;
}

/** The preset screens wired as the editor wires them, in its z-order, on a temporary presets
    tree: a 600 x 600 parent with the product look-and-feel holding the combo, the closer, the
    browser, the delete dialog and the save screen, over the real processor and its preset manager.
    Presets given by relative path and focus value are written before the processor exists. */
struct PresetScreens
{
    explicit PresetScreens (const std::map<juce::String, float>& presetFiles = {})
    {
        initialiseJuce();

        for (const auto& [path, focus] : presetFiles)
            folder.write (path, presetWithFocus (focus));

        processor = std::make_unique<TolvanAudioProcessor>();
        auto& manager = *processor->getPresetManager();
        closer = std::make_unique<tolvan::WindowCloser>();
        dialog = std::make_unique<tolvan::DeletePresetDialog>();
        window = std::make_unique<tolvan::PresetWindow> (manager, *closer, *dialog, favouritesFile());
        combo = std::make_unique<tolvan::PresetCombo> (manager, *window, *closer);
        saveScreen = std::make_unique<tolvan::SaveScreen> (*processor);

        editor.setLookAndFeel (&lnf);
        editor.setSize (600, 600);
        editor.addAndMakeVisible (*combo);
        editor.addChildComponent (*closer);
        editor.addChildComponent (*window);
        editor.addChildComponent (*dialog);
        editor.addChildComponent (*saveScreen);
        editor.addChildComponent (alert);

        closer->onClose = [this] { window->setVisible (false); };
        window->onSave = [this]
        {
            saveScreen->setVisible (true);

            if (presets().currentPreset.file.getFullPathName().isNotEmpty())
                saveScreen->setPresetName (presets().currentPreset.name.toString());
        };
        window->setCategoryListProportion (0.3f);

        combo->setBounds (219, 8, 293, 32);
        closer->setBounds (0, 0, 600, 600);
        window->setBounds (150, 8, 370, 480);
        dialog->setBounds (0, 0, 600, 600);
        dialog->setMaxWidth (400.0f);
        saveScreen->setBounds (0, 0, 600, 600);
        alert.setBounds (0, 0, 600, 600);
        pumpMessages();
    }

    ~PresetScreens()
    {
        closeAlerts();
        editor.removeAllChildren();
        editor.setLookAndFeel (nullptr);
        saveScreen.reset();
        combo.reset();
        window.reset();
        dialog.reset();
        closer.reset();
        processor.reset();
        pumpMessages();
    }

    tolvan::PresetManager& presets() { return *processor->getPresetManager(); }
    tolvan::ParameterManager& parameters() { return processor->getParameterManager(); }
    juce::File favouritesFile() const { return folder.root.getChildFile ("favourites.xml"); }
    juce::File userFolder() const { return folder.file ("User"); }

    /** Opens the browser as the combo's name does. */
    void openBrowser()
    {
        combo->mouseDown (mouseEventAt (*combo, { 20.0f, 16.0f }, juce::ModifierKeys::leftButtonModifier));
        REQUIRE (window->isVisible());
    }

    void selectCategory (const juce::String& name)
    {
        auto& list = window->getCategoryList();
        const auto row = window->getCategoryList().getModel() != nullptr
                           ? dynamic_cast<tolvan::PresetWindow::CategoryModel*> (list.getModel())->categories.indexOf (name)
                           : -1;
        REQUIRE (row >= 0);
        list.selectRow (row, false, true);
    }

    /** The row component of a preset shown in the preset list, by name. */
    tolvan::PresetWindow::PresetModel::PresetListComp* rowOf (const juce::String& name)
    {
        auto& list = window->getPresetList();

        for (int i = 0; i < window->getPresetModel().getNumRows(); ++i)
            if (auto* row = dynamic_cast<tolvan::PresetWindow::PresetModel::PresetListComp*> (list.getComponentForRowNumber (i)))
                if (row->getPreset().name.toString() == name)
                    return row;

        return nullptr;
    }

    juce::StringArray shownPresetNames()
    {
        juce::StringArray names;

        for (int i = 0; i < window->getPresetModel().getNumRows(); ++i)
            names.add (window->getPresetModel().getPresetForRow (i)->name.toString());

        return names;
    }

    /** A left click as JUCE delivers it to a component inside the browser: first to the component,
        then to the browser, which listens to everything inside its lists. */
    void clickInsideBrowser (juce::Component& target, juce::Point<float> position, int clicks = 1)
    {
        const auto down = mouseEventAt (target, position, juce::ModifierKeys::leftButtonModifier, clicks);
        target.mouseDown (down);
        window->mouseDown (down);
        const auto up = mouseEventAt (target, position, {}, clicks);
        target.mouseUp (up);
        window->mouseUp (up);
    }

    /** A click on a header cell of the browser. */
    void clickBrowser (juce::Rectangle<float> cell)
    {
        window->mouseDown (mouseEventAt (*window, cell.getCentre(), juce::ModifierKeys::leftButtonModifier));
    }

    /** The editor's own alert, while it shows (JUCE's alert windows are counted by
        stockAlertWindows(): there should be none). */
    juce::Array<tolvan::PresetAlert*> alerts()
    {
        juce::Array<tolvan::PresetAlert*> found;

        if (alert.isVisible())
            found.add (&alert);

        return found;
    }

    static int stockAlertWindows()
    {
        int count = 0;

        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            count += dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)) != nullptr ? 1 : 0;

        return count;
    }

    void closeAlerts()
    {
        alert.okButton.triggerClick();
        pumpMessages();
    }

    TemporaryPresetsFolder folder;
    std::unique_ptr<TolvanAudioProcessor> processor;
    PluginLookAndFeel lnf;
    juce::Component editor;
    std::unique_ptr<tolvan::WindowCloser> closer;
    std::unique_ptr<tolvan::DeletePresetDialog> dialog;
    std::unique_ptr<tolvan::PresetWindow> window;
    std::unique_ptr<tolvan::PresetCombo> combo;
    std::unique_ptr<tolvan::SaveScreen> saveScreen;
    tolvan::PresetAlert alert;
};
} // namespace zendro::test
