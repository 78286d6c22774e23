#include "ui_kit/SharedSettingsFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvan::ui::detail
{
namespace
{
constexpr int processLockTimeoutMs = 150;

bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

bool needsMessageThread (const juce::NamedValueSet& values)
{
    for (const auto& value : values)
    {
        const auto key = value.name.toString();

        if (key.startsWith ("editor.") || key.startsWith ("controller."))
            return true;
    }

    return false;
}

// Reading a FIFO or a device in place of the file would block the message
// thread, so only a regular file (or none at all) is ever opened.
bool isAbsentOrRegularFile (const juce::File& file)
{
    struct stat info = {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;

    return S_ISREG (info.st_mode);
}

juce::File absolutePathFromEnvironment (const char* name)
{
    if (const char* value = std::getenv (name))
    {
        const auto path = juce::String::fromUTF8 (value);

        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }

    return {};
}

juce::File userConfigurationFolder()
{
    for (const char* name : { "APPDATA", "XDG_CONFIG_HOME" })
    {
        const auto folder = absolutePathFromEnvironment (name);

        if (folder != juce::File())
            return folder;
    }

    const auto home = absolutePathFromEnvironment ("HOME");
    return home == juce::File() ? juce::File() : home.getChildFile (".config");
}

juce::File settingsFileIn (const juce::File& folder)
{
    const auto options = SharedSettingsFile::makeOptions (false);
    return folder.getChildFile (options.folderName)
        .getChildFile (options.applicationName + options.filenameSuffix);
}

// The document JUCE's PropertiesFile writes: a value that parses as XML is
// stored as a child element, any other as the "val" attribute.
juce::String makeDocument (const juce::StringPairArray& properties)
{
    juce::XmlElement document ("PROPERTIES");

    for (int i = 0; i < properties.size(); ++i)
    {
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", properties.getAllKeys()[i]);

        if (auto element = juce::parseXML (properties.getAllValues()[i]))
            entry->addChildElement (element.release());
        else
            entry->setAttribute ("val", properties.getAllValues()[i]);
    }

    return document.toString();
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        data += written;
        size -= (size_t) written;
    }

    return true;
}

// JUCE's own save reports success after a short write (a full disk), which
// would put a truncated file in place of a good one. Every byte is checked
// here, and the file is replaced only once the new one is safely on disk.
bool replaceFile (const juce::File& target, const juce::String& text)
{
    const auto folder = target.getParentDirectory();

    if (target.isDirectory() || ! folder.createDirectory().wasOk())
        return false;

    juce::File temporary;
    int fd = -1;

    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = folder.getChildFile (target.getFileName() + ".tmp-" + juce::String (getpid()) + "-"
                                         + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);

        if (fd < 0 && errno != EEXIST)
            return false;
    }

    if (fd < 0)
        return false;

    const auto* utf8 = text.toRawUTF8();
    bool ok = writeAll (fd, utf8, std::strlen (utf8)) && ::fsync (fd) == 0;
    ok = ::close (fd) == 0 && ok;
    ok = ok && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return false;
    }

    // The rename itself reaches the disk with the folder.
    const int folderFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folderFd >= 0)
    {
        ::fsync (folderFd);
        ::close (folderFd);
    }

    return true;
}

/** Holds the named lock for one scope, if it could be taken in time. */
class ScopedProcessLock
{
public:
    explicit ScopedProcessLock (juce::InterProcessLock& lockToUse)
        : processLock (lockToUse), locked (lockToUse.enter (processLockTimeoutMs))
    {
    }

    ~ScopedProcessLock()
    {
        if (locked)
            processLock.exit();
    }

    bool isLocked() const noexcept { return locked; }

private:
    juce::InterProcessLock& processLock;
    const bool locked;

    JUCE_DECLARE_NON_COPYABLE (ScopedProcessLock)
};
} // namespace

SharedSettingsFile::SharedSettingsFile (const juce::File& userFileToUse, const juce::File& allUsersFileToUse)
    : userFileLocation (userFileToUse)
    , allUsersFileLocation (allUsersFileToUse)
    , lockName (lockNameForPath (userFileToUse.getFullPathName()))
    , processLock (lockName)
{
}

SharedSettingsFile::~SharedSettingsFile() = default;

juce::PropertiesFile::Options SharedSettingsFile::makeOptions (bool commonToAllUsers)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "TarvelUI";
    options.folderName = "Tarvel Audio";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    options.commonToAllUsers = commonToAllUsers;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.processLock = nullptr;
    return options;
}

juce::String SharedSettingsFile::lockNameForPath (const juce::String& fullPath)
{
    return "TarvelUI-" + juce::String::toHexString ((juce::uint64) fullPath.hashCode64());
}

juce::File SharedSettingsFile::getDefaultUserFile()
{
    const auto folder = userConfigurationFolder();
    return folder == juce::File() ? juce::File() : settingsFileIn (folder);
}

juce::File SharedSettingsFile::getDefaultAllUsersFile()
{
    return settingsFileIn (juce::File ("/etc/xdg"));
}

juce::PropertiesFile* SharedSettingsFile::getUserFile()
{
    const juce::ScopedLock sl (lock);

    if (userFile == nullptr && userFileLocation != juce::File() && isAbsentOrRegularFile (userFileLocation))
    {
        if (allUsersFileLocation != juce::File() && isAbsentOrRegularFile (allUsersFileLocation))
            allUsersFile = std::make_unique<juce::PropertiesFile> (allUsersFileLocation, makeOptions (true));

        userFile = std::make_unique<juce::PropertiesFile> (userFileLocation, makeOptions (false));
        userFile->setFallbackPropertySet (allUsersFile.get());
    }

    return userFile.get();
}

bool SharedSettingsFile::reloadUserFileLocked()
{
    return isAbsentOrRegularFile (userFileLocation) && userFile->reload();
}

bool SharedSettingsFile::reload()
{
    if (! isMessageThread())
        return false;

    const juce::ScopedLock sl (lock);

    if (getUserFile() == nullptr)
        return false;

    const ScopedProcessLock processScope (processLock);

    if (! processScope.isLocked())
        return false;

    return reloadUserFileLocked();
}

bool SharedSettingsFile::writeValues (const juce::NamedValueSet& values)
{
    if (needsMessageThread (values) && ! isMessageThread())
        return false;

    const juce::ScopedLock sl (lock);
    auto* file = getUserFile();

    if (file == nullptr)
        return false;

    const ScopedProcessLock processScope (processLock);

    if (! processScope.isLocked())
        return false;

    const juce::ScopedLock fileLock (file->getLock());

    // Another process may have written since this one last read: start from
    // what is on disk, and never replace a file that could not be read.
    if (! reloadUserFileLocked())
        return false;

    const auto asRead = file->getAllProperties();

    for (const auto& value : values)
        file->setValue (value.name.toString(), value.value);

    if (! file->needsToBeSaved())
        return true;

    if (replaceFile (userFileLocation, makeDocument (file->getAllProperties())))
    {
        file->setNeedsToBeSaved (false);
        return true;
    }

    // Leave nothing in memory that a later save could write by surprise.
    file->getAllProperties() = asRead;
    file->setNeedsToBeSaved (false);
    return false;
}

void SharedSettingsFile::addTooltipsListener (TooltipsListener* listener)
{
    if (listener != nullptr)
        tooltipsListeners.add (listener);
}

void SharedSettingsFile::removeTooltipsListener (TooltipsListener* listener)
{
    tooltipsListeners.remove (listener);
}

void SharedSettingsFile::notifyTooltipsListeners (bool showTooltips)
{
    // GCC 12 mistakes JUCE's iterator bookkeeping in call() for a dangling pointer.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdangling-pointer")
    tooltipsListeners.call ([showTooltips] (TooltipsListener& l)
                            { l.tooltipsSettingChanged (showTooltips); });
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}
} // namespace orvan::ui::detail
