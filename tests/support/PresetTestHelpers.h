#pragma once

#include <juce_core/juce_core.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

namespace zendro::test
{
/** A presets tree of its own. While it lives XDG_DATA_HOME names a fresh temporary folder, so
    every processor (in process or in a hosted plug-in) built meanwhile uses its presets folder. */
class TemporaryPresetsFolder
{
public:
    TemporaryPresetsFolder()
    {
        if (const auto* value = std::getenv ("XDG_DATA_HOME"))
        {
            hadPrevious = true;
            previous = value;
        }

        root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("zendro-presets", {}, false);
        root.createDirectory();
        ::setenv ("XDG_DATA_HOME", root.getFullPathName().toRawUTF8(), 1);
        presets = root.getChildFile ("Tolvan Audio/presets/Zendro");
        presets.createDirectory();
    }

    ~TemporaryPresetsFolder()
    {
        if (hadPrevious)
            ::setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_DATA_HOME");

        root.deleteRecursively();
    }

    /** A file below the presets folder. */
    juce::File file (const juce::String& relativePath) const { return presets.getChildFile (relativePath); }

    /** Writes a file below the presets folder, with its folders. */
    juce::File write (const juce::String& relativePath, const juce::MemoryBlock& content) const
    {
        const auto f = file (relativePath);
        f.getParentDirectory().createDirectory();
        f.replaceWithData (content.getData(), content.getSize());
        return f;
    }

    juce::File root, presets;

private:
    bool hadPrevious = false;
    juce::String previous;

    JUCE_DECLARE_NON_COPYABLE (TemporaryPresetsFolder)
};

/** The preset screens' test catalogue, relative path to focus value: two factory presets (one
    the default), two user presets and a category of its own. The stepping order is Default
    Preset, Bright, Mine, Other, Far. */
inline const std::map<juce::String, float>& screenTestCatalogue()
{
    static const std::map<juce::String, float> catalogue {
        { "Factory/Default Preset.tln", 10.0f },
        { "Factory/Bright.tln", 20.0f },
        { "User/Mine.tln", 30.0f },
        { "User/Other.tln", 40.0f },
        { "Zeta/Far.tln", 50.0f },
    };
    return catalogue;
}

/** Makes a folder read-only while it lives, also for a test run as root: the calling thread
    gives up the capability to override file permissions (its effective set only, so it is
    taken back afterwards). The preset screens work on the message thread, which is this one. */
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder (const juce::File& folderToProtect) : folder (folderToProtect)
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);

        if (::syscall (SYS_capget, &header, saved) == 0)
        {
            __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
            reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            dropped = ::syscall (SYS_capset, &header, reduced) == 0;
        }
    }

    ~ReadOnlyFolder()
    {
        if (dropped)
            ::syscall (SYS_capset, &header, saved);

        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

private:
    juce::File folder;
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};
    bool dropped = false;

    JUCE_DECLARE_NON_COPYABLE (ReadOnlyFolder)
};

/** A folder of its own on /dev/shm, a memory file system apart from the home folder's on Linux
    machines; invalid when there is none to use. */
struct OtherVolume
{
    OtherVolume()
    {
        const juce::File volume ("/dev/shm");
        struct stat volumeInfo {}, homeInfo {};

        if (::stat ("/dev/shm", &volumeInfo) != 0
            || ::stat (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().toRawUTF8(), &homeInfo) != 0
            || volumeInfo.st_dev == homeInfo.st_dev || ! volume.hasWriteAccess())
            return;

        trash = volume.getChildFile (".Trash-" + juce::String ((juce::uint64) ::getuid()));
        trashExisted = trash.exists();
        place = volume.getNonexistentChildFile ("zendro-trash-test", {}, false);
        valid = place.createDirectory();
    }

    ~OtherVolume()
    {
        for (const auto& name : names)
        {
            trash.getChildFile ("files").getChildFile ("./" + name).deleteFile();
            trash.getChildFile ("info").getChildFile ("./" + name + ".trashinfo").deleteFile();
        }

        place.deleteRecursively();

        if (valid && ! trashExisted)
            trash.deleteRecursively();
    }

    bool valid = false, trashExisted = false;
    juce::File trash, place;
    juce::StringArray names; // trashed during the test, removed afterwards
};
} // namespace zendro::test
