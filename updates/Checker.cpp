#include "updates/Checker.h"

#include "ui_kit/UntrustedJson.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvel::updates
{
namespace
{
constexpr juce::int64 day = 86400000;

juce::SpinLock sharedLock;
std::weak_ptr<Checker> sharedChecker;

/** A reply value as text: nothing for objects, arrays and missing values. */
juce::String textOf (const juce::var& value)
{
    if (value.isVoid() || value.isUndefined() || value.isObject() || value.isArray() || value.isBinaryData() || value.isMethod())
        return {};
    return value.toString();
}

/** Decimal text as a signed 32-bit number, saturating at the limits. */
int saturatingInt (const juce::String& digits)
{
    long long value = 0;
    for (auto c : digits)
    {
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return (int) value;
}

/** Nice 19, then the idle class, which runs the thread only when nothing else
    wants the processor. A system that refuses the idle class (a seccomp or
    container policy) leaves the thread at nice 19 in the normal class. */
void lowerThreadPriority()
{
    setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), 19);
    const sched_param idle {};
    pthread_setschedparam (pthread_self(), SCHED_IDLE, &idle);
}

bool allDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}
} // namespace

//==============================================================================
std::shared_ptr<Checker> Checker::getShared()
{
    const juce::SpinLock::ScopedLockType sl (sharedLock);
    if (auto existing = sharedChecker.lock())
        return existing;

    std::shared_ptr<Checker> created (new Checker());
    sharedChecker = created;
    return created;
}

Checker::Checker()
{
    wallClockMs = [] { return juce::Time::currentTimeMillis(); };
    monotonicMs = []
    { return (juce::int64) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count(); };
}

Checker::~Checker()
{
    cancel();
    if (job != nullptr)
        job->join();
    job.reset();
}

void Checker::configure (const juce::String& code, const juce::String& version, const juce::String& url)
{
    const juce::ScopedLock sl (stateLock);
    productCode = code;
    currentVersion = version;
    endpoint = url;
    loadCachedInfo();
}

juce::String Checker::settingsKey (const juce::String& name) const
{
    return settingsPrefix + productCode + "." + name;
}

void Checker::loadCachedInfo()
{
    UpdateInfo info;
    info.product = productCode;
    info.currentVersion = currentVersion;

    if (auto* file = settings.getFile().getUserFile())
    {
        info.latest = file->getValue (settingsKey ("latest"), {});
        info.page = file->getValue (settingsKey ("page"), {});
        info.download = file->getValue (settingsKey ("download"), {});
        const auto checkedAt = file->getValue (settingsKey ("checkedAt"), "0").trim();
        const auto digits = checkedAt.startsWithChar ('-') ? checkedAt.substring (1) : checkedAt;
        info.checkedAtMs = allDigits (digits) && digits.length() <= 18 ? checkedAt.getLargeIntValue() : 0;
    }

    // An answer this checker received keeps holding over an older one on the
    // disk (a write that failed, or another holder configuring again).
    if (cachedInfo.product == info.product && cachedInfo.latest.isNotEmpty() && cachedInfo.checkedAtMs > info.checkedAtMs)
    {
        info.latest = cachedInfo.latest;
        info.page = cachedInfo.page;
        info.download = cachedInfo.download;
        info.checkedAtMs = cachedInfo.checkedAtMs;
    }

    cachedInfo = info;
}

bool Checker::isDisabledByEnvironment()
{
    return std::getenv ("TARVEL_NO_UPDATE_CHECK") != nullptr;
}

bool Checker::startIfDue()
{
    if (isDisabledByEnvironment() || ! settings.getBool ("checkForUpdates"))
        return false;

    if (running.load())
        return false;

    {
        const juce::ScopedLock sl (stateLock);
        if (productCode.isEmpty() || currentVersion.isEmpty())
            return false;

        // An answer from the future (a clock set back) does not hold checks off.
        const auto sinceAnswer = wallClockMs() - cachedInfo.checkedAtMs;
        if (cachedInfo.checkedAtMs > 0 && sinceAnswer >= 0 && sinceAnswer < day)
            return false;

        if (nextRetry > 0 && monotonicMs() < nextRetry)
            return false;
    }

    if (job != nullptr)
        job->join();
    {
        auto next = std::make_unique<JobThread<Checker>> ("Tarvel update check", &Checker::workerMain);
        const juce::ScopedLock sl (streamLock);
        job = std::move (next);
    }

    running = true;
    bool started = false;
    try
    {
        started = job->start (*this);
    }
    catch (...)
    {
        started = false;
    }

    if (started)
        return true;

    running = false;
    noteAttemptResult (false);
    return false;
}

void Checker::workerMain (Checker& checker)
{
    lowerThreadPriority();

    bool result = false;
    try
    {
        result = checker.runCheck();
    }
    catch (...)
    {
        result = false;
    }

    checker.noteAttemptResult (result);
    checker.running = false;
}

bool Checker::isCancelled() const
{
    const juce::ScopedLock sl (streamLock);
    return job == nullptr || job->cancelled.load();
}

bool Checker::ExitListener::postDataSendProgress (juce::WebInputStream&, int, int)
{
    return ! checker.isCancelled();
}

bool Checker::runCheck()
{
    juce::String code, version, url;
    {
        const juce::ScopedLock sl (stateLock);
        code = productCode;
        version = currentVersion;
        url = endpoint;
    }

    const auto request = juce::URL (url)
                             .withParameter ("product", code)
                             .withParameter ("platform", platform)
                             .withParameter ("version", version);

    juce::MemoryBlock body;
    bool received = false;
    {
        auto stream = std::make_unique<juce::WebInputStream> (request, false);
        stream->withExtraHeaders ("Accept: application/json").withConnectionTimeout (5000).withNumRedirectsToFollow (2);

        {
            const juce::ScopedLock sl (streamLock);
            activeStream = stream.get();
        }
        ActiveStreamGuard<juce::WebInputStream> clearOnExit (streamLock, activeStream);

        RequestWatchdog watchdog (requestLimitMs, [this] { cancel(); });

        if (! isCancelled())
        {
            ExitListener listener (*this);
            if (stream->connect (&listener) && stream->getStatusCode() == 200)
            {
                body.ensureSize (256);
                body.setSize (0);
                char buffer[readStep];
                while (body.getSize() < (size_t) bodyLimit)
                {
                    const auto n = stream->read (buffer, readStep);
                    if (n <= 0)
                        break;
                    body.append (buffer, (size_t) n);
                    if (isCancelled())
                        break;
                }

                // A body that reached the limit before its end, or ended short
                // of its stated length, is not an answer.
                const auto complete = body.getSize() < (size_t) bodyLimit ? isResponseFullyRead (*stream, (juce::int64) body.getSize())
                                                                          : stream->isExhausted() && isResponseFullyRead (*stream, (juce::int64) body.getSize());
                received = ! isCancelled() && body.getSize() > 0 && complete;
            }
        }

        watchdog.stop();
        {
            const juce::ScopedLock sl (streamLock);
            activeStream = nullptr;
        }
    }

    if (isCancelled() || ! received)
        return false;

    auto info = parseReply (body, code, version);
    if (info.latest.isEmpty())
        return false;

    info.checkedAtMs = wallClockMs();

    // The four keys go in one transaction: all of them or none.
    juce::NamedValueSet values;
    values.set (settingsKey ("latest"), info.latest);
    values.set (settingsKey ("page"), info.page);
    values.set (settingsKey ("download"), info.download);
    values.set (settingsKey ("checkedAt"), juce::String (info.checkedAtMs));
    // The answer holds for this session even when the disk refuses it; the
    // next session simply asks again.
    if (! settings.getFile().writeValues (values))
        juce::Logger::writeToLog ("Update check: the answer could not be written to the settings file");

    {
        const juce::ScopedLock sl (stateLock);
        cachedInfo = info;
    }

    sendChangeMessage();
    return true;
}

UpdateInfo Checker::parseReply (const juce::MemoryBlock& body, const juce::String& code, const juce::String& version)
{
    UpdateInfo info;
    info.product = code;
    info.currentVersion = version;

    juce::var root;
    if (orvan::ui::parseUntrustedJson (body.getData(), body.getSize(), root).failed())
        return info;
    auto* object = root.getDynamicObject();
    if (object == nullptr || root.isArray())
        return info;

    // An object or an array has no text, so the next name is asked. Blanks
    // are trimmed only after the choice: a blank "latest" is no answer.
    auto latest = textOf (object->getProperty ("latest"));
    for (const auto* fallback : { "winVersion", "version" })
        if (latest.isEmpty())
            latest = textOf (object->getProperty (fallback));

    info.latest = latest.trim();
    if (info.latest.isEmpty())
        return info;
    info.page = textOf (object->getProperty ("page")).trim();

    const auto& download = object->getProperty ("download");
    if (auto* downloads = download.getDynamicObject(); downloads != nullptr && ! download.isArray())
        info.download = textOf (downloads->getProperty (platform)).trim();
    if (info.download.isEmpty())
        info.download = info.page;

    return info;
}

bool Checker::isNewerVersion (const juce::String& latestText, const juce::String& currentText)
{
    if (latestText.isEmpty() || currentText.isEmpty())
        return false;

    juce::StringArray a, b;
    a.addTokens (latestText.trim(), ".", "");
    b.addTokens (currentText.trim(), ".", "");

    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        const auto x = i < a.size() ? a[i].trim() : juce::String ("0");
        const auto y = i < b.size() ? b[i].trim() : juce::String ("0");

        if (allDigits (x) && allDigits (y))
        {
            const auto p = saturatingInt (x), q = saturatingInt (y);
            if (p != q)
                return p > q;
            continue;
        }

        if (x != y)
            return std::strcmp (x.toRawUTF8(), y.toRawUTF8()) > 0;
    }
    return false;
}

UpdateInfo Checker::getInfo() const
{
    const juce::ScopedLock sl (stateLock);
    return cachedInfo;
}

bool Checker::isUpdateAvailable() const
{
    const auto info = getInfo();
    return isNewerVersion (info.latest, info.currentVersion);
}

bool Checker::isDismissed() const
{
    const auto info = getInfo();
    if (info.latest.isEmpty())
        return false;
    auto* file = settings.getFile().getUserFile();
    return file != nullptr && file->getValue (settingsKey ("dismissed"), {}) == info.latest;
}

void Checker::cancel()
{
    const juce::ScopedLock sl (streamLock);
    if (job == nullptr || job->cancelled.load())
        return;
    if (activeStream != nullptr)
        activeStream->cancel();
    job->cancelled = true;
}

void Checker::noteAttemptResult (bool success)
{
    const juce::ScopedLock sl (stateLock);
    if (success)
    {
        failureCount = 0;
        nextRetry = 0;
        return;
    }

    const auto n = failureCount;
    failureCount = juce::jmin (n + 1, 16);
    const auto wait = juce::jmin ((juce::int64) 60000 << juce::jmin (n, 9), (juce::int64) 21600000);
    juce::Random random;
    const auto jitter = (juce::int64) random.nextInt ((int) (wait / 4 + 1));
    nextRetry = monotonicMs() + wait + jitter;
}

int Checker::getFailureCount() const
{
    const juce::ScopedLock sl (stateLock);
    return failureCount;
}

juce::int64 Checker::getNextRetryMs() const
{
    const juce::ScopedLock sl (stateLock);
    return nextRetry;
}
} // namespace tarvel::updates
