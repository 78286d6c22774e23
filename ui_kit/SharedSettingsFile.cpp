#include "ui_kit/SharedSettingsFile.h"

#include "ui_kit/UntrustedXml.h"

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

        // Only a path from the root counts: JUCE would take "~/x" as absolute
        // too, though no shell expanded it.
        if (path.startsWithChar ('/'))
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

// Every value is stored as the "val" attribute, whatever it holds: JUCE's
// own writer turns a value that parses as XML into a child element, which
// changes the value and can make the file unreadable.
juce::String makeDocument (const juce::StringPairArray& properties)
{
    juce::XmlElement document ("PROPERTIES");

    for (int i = 0; i < properties.size(); ++i)
    {
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", properties.getAllKeys()[i]);
        entry->setAttribute ("val", properties.getAllValues()[i]);
    }

    return document.toString();
}

void appendEscaped (juce::String& out, const juce::String& text, bool inAttribute)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '&')
            out << "&amp;";
        else if (c == '<')
            out << "&lt;";
        else if (c == '>')
            out << "&gt;";
        else if (inAttribute && c == '"')
            out << "&quot;";
        else if (c < 32)
            out << "&#" << (int) c << ';';
        else
            out << juce::String::charToString (c);
    }
}

// One element as compact XML text. JUCE's single-line writer dereferences a
// null line break on mixed text and elements, so it is never used here.
void appendElementText (juce::String& out, const juce::XmlElement& element)
{
    if (element.isTextElement())
    {
        appendEscaped (out, element.getText(), false);
        return;
    }

    out << '<' << element.getTagName();

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        out << ' ' << element.getAttributeName (i) << "=\"";
        appendEscaped (out, element.getAttributeValue (i), true);
        out << '"';
    }

    if (element.getNumChildElements() == 0)
    {
        out << "/>";
        return;
    }

    out << '>';

    for (auto* child : element.getChildIterator())
        appendElementText (out, *child);

    out << "</" << element.getTagName() << '>';
}

// A settings file larger than this is not a settings file of ours.
constexpr juce::int64 maxSettingsFileBytes = 4 * 1024 * 1024;

/** What a settings file may hold: the product writes a few dozen values, two deep. */
constexpr UntrustedXmlLimits settingsLimits { (size_t) maxSettingsFileBytes, 20000, 32, 64, 1024 };

enum class ReadResult
{
    ok,
    absent,
    refused
};

ReadResult readFileBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::absent : ReadResult::refused;

    struct stat info = {};
    auto result = ReadResult::refused;

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxSettingsFileBytes)
    {
        bytes.setSize ((size_t) info.st_size);
        size_t done = 0;

        while (done < bytes.getSize())
        {
            const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            done += (size_t) got;
        }

        bytes.setSize (done);
        result = ReadResult::ok;
    }

    ::close (fd);
    return result;
}

/** Reads a settings file into the pairs it holds. An absent file holds none;
    false for one that cannot be read or is not a settings document. Values
    stored as a child element (as JUCE writes some) are read as their XML text. */
bool readSettingsFile (const juce::File& file, juce::StringPairArray& into)
{
    into.clear();

    if (file == juce::File())
        return true;

    juce::MemoryBlock bytes;
    const auto read = readFileBytes (file, bytes);

    if (read != ReadResult::ok)
        return read == ReadResult::absent;

    const auto document = parseUntrustedXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), true, settingsLimits);

    if (document == nullptr || ! document->hasTagName ("PROPERTIES"))
        return false;

    for (auto* entry : document->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = entry->getStringAttribute ("name");

        if (name.isEmpty())
            continue;

        juce::XmlElement* element = nullptr;

        for (auto* child : entry->getChildIterator())
        {
            if (! child->isTextElement())
            {
                element = child;
                break;
            }
        }

        if (element != nullptr)
        {
            juce::String text;
            appendElementText (text, *element);
            into.set (name, text);
        }
        else
        {
            into.set (name, entry->getStringAttribute ("val"));
        }
    }

    return true;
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

enum class Replaced
{
    no,
    inPlaceNotFlushed,
    yes
};

// JUCE's own save reports success after a short write (a full disk), which
// would put a truncated file in place of a good one. Every byte is checked
// here, and the file is replaced only once the new one is safely on disk; the
// replacement itself is on disk only once the folder is flushed.
Replaced replaceFile (const juce::File& target, const juce::String& text)
{
    const auto folder = target.getParentDirectory();

    if (target.isDirectory() || ! folder.createDirectory().wasOk())
        return Replaced::no;

    juce::File temporary;
    int fd = -1;

    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = folder.getChildFile (target.getFileName() + ".tmp-" + juce::String (getpid()) + "-"
                                         + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);

        if (fd < 0 && errno != EEXIST)
            return Replaced::no;
    }

    if (fd < 0)
        return Replaced::no;

    const auto* utf8 = text.toRawUTF8();
    bool ok = writeAll (fd, utf8, std::strlen (utf8)) && ::fsync (fd) == 0;
    ok = ::close (fd) == 0 && ok;
    ok = ok && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return Replaced::no;
    }

    // A file system that cannot flush a folder at all says so with EINVAL.
    const int folderFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool flushed = false;

    if (folderFd >= 0)
    {
        flushed = ::fsync (folderFd) == 0 || errno == EINVAL;
        ::close (folderFd);
    }

    return flushed ? Replaced::yes : Replaced::inPlaceNotFlushed;
}

/** Holds the named lock for one scope, if it could be taken in time. */
class ScopedProcessLock
{
public:
    explicit ScopedProcessLock (SettingsFileLock& lockToUse)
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
    SettingsFileLock& processLock;
    const bool locked;

    JUCE_DECLARE_NON_COPYABLE (ScopedProcessLock)
};
} // namespace

SharedSettingsFile::SharedSettingsFile (const juce::File& userFileToUse, const juce::File& allUsersFileToUse)
    : userFileLocation (userFileToUse)
    , allUsersFileLocation (allUsersFileToUse)
    , lockName (lockNameForPath (userFileToUse.getFullPathName()))
    , processLock (SettingsFileLock::lockFileFor (userFileToUse, lockName))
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
        // The property sets are made without a file, so JUCE never reads one:
        // both are filled by readSettingsFile instead.
        if (allUsersFileLocation != juce::File() && isAbsentOrRegularFile (allUsersFileLocation))
        {
            allUsersFile = std::make_unique<juce::PropertiesFile> (juce::File(), makeOptions (true));
            juce::StringPairArray values;

            if (readSettingsFile (allUsersFileLocation, values))
                allUsersFile->getAllProperties() = values;
        }

        userFile = std::make_unique<juce::PropertiesFile> (juce::File(), makeOptions (false));
        userFile->setFallbackPropertySet (allUsersFile.get());
        reloadUserFileLocked();
    }

    return userFile.get();
}

bool SharedSettingsFile::reloadUserFileLocked()
{
    juce::StringPairArray values;

    // The reader itself refuses anything but a regular file.
    if (! readSettingsFile (userFileLocation, values))
        return false;

    // Readers on other threads hold the property set's own lock.
    const juce::ScopedLock fileLock (userFile->getLock());
    userFile->getAllProperties() = values;
    return true;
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
    {
        if (value.value.isVoid())
            file->removeValue (value.name.toString());
        else
            file->setValue (value.name.toString(), value.value);
    }

    if (! file->needsToBeSaved())
        return true;

    const auto replaced = replaceFile (userFileLocation, makeDocument (file->getAllProperties()));
    file->setNeedsToBeSaved (false);

    // Memory keeps matching the file in place: the old values when nothing
    // was written, the new ones when the new file is there but not known to
    // be on the disk, which still fails the write.
    if (replaced == Replaced::no)
        file->getAllProperties() = asRead;

    return replaced == Replaced::yes;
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
