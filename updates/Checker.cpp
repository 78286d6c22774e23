#include "updates/Checker.h"

#include "ui_kit/UntrustedJson.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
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

struct Checker::Attempt
{
    WebGet request;
    juce::String productCode, currentVersion;
    int limitMs = 0;
    std::function<juce::int64()> wallClockMs;
    std::atomic<bool> cancelled { false };

    std::mutex ownerLock;
    Checker* owner = nullptr; ///< null once the checker has gone
};

Checker::~Checker()
{
    cancel();

    std::shared_ptr<Attempt> last;
    {
        const juce::ScopedLock sl (attemptLock);
        last = attempt;
    }
    if (last != nullptr)
    {
        // Waits at most for an answer being handed over as the cancel came:
        // a few assignments and the settings write.
        const std::lock_guard<std::mutex> guard (last->ownerLock);
        last->owner = nullptr;
    }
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
    return settingsKey (productCode, name);
}

juce::String Checker::settingsKey (const juce::String& code, const juce::String& name)
{
    return "updates." + code + "." + name;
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

    auto next = std::make_shared<Attempt>();
    {
        const juce::ScopedLock sl (stateLock);
        next->productCode = productCode;
        next->currentVersion = currentVersion;
        next->request.url = juce::URL (endpoint)
                                .withParameter ("product", productCode)
                                .withParameter ("platform", platform)
                                .withParameter ("version", currentVersion)
                                .toString (true);
    }
    next->request.headers = { "Accept: application/json" };
    next->request.lookUp = lookUp;
    next->request.trustedCertificates = trustedCertificates;
    next->request.bodyLimit = (size_t) bodyLimit;
    next->limitMs = requestLimitMs;
    next->wallClockMs = wallClockMs;
    next->owner = this;

    {
        auto thread = std::make_unique<JobThread<Attempt>> ("Tarvel update check", &Checker::workerMain);
        const juce::ScopedLock sl (attemptLock);
        job = std::move (thread);
        attempt = next;
    }

    running = true;
    bool started = false;
    try
    {
        started = job->start (next);
    }
    catch (...)
    {
        started = false;
    }

    if (started)
    {
        // Never joined: its last step hands its result over, after which it
        // touches only what it owns.
        job->detach();
        return true;
    }

    running = false;
    noteAttemptResult (false);
    return false;
}

void Checker::workerMain (Attempt& attempt)
{
    const ExitHold holdExit;
    lowerThreadPriority();

    UpdateInfo answer;
    bool result = false;
    try
    {
        result = runCheck (attempt, answer);
    }
    catch (...)
    {
        result = false;
    }

    // The worker owns nothing of JUCE's that it would free after JUCE has
    // shut down: it writes through the checker's own settings handle, only
    // while the checker is there.
    const std::lock_guard<std::mutex> guard (attempt.ownerLock);
    if (attempt.owner != nullptr)
        attempt.owner->finishAttempt (result && ! attempt.cancelled.load() && ! ExitHold::isProcessExiting(), answer);
}

void Checker::finishAttempt (bool success, const UpdateInfo& answer)
{
    if (success)
    {
        // The four keys go in one transaction: all of them or none. The
        // answer holds for this session even when the disk refuses it; the
        // next session simply asks again.
        juce::NamedValueSet values;
        values.set (settingsKey (answer.product, "latest"), answer.latest);
        values.set (settingsKey (answer.product, "page"), answer.page);
        values.set (settingsKey (answer.product, "download"), answer.download);
        values.set (settingsKey (answer.product, "checkedAt"), juce::String (answer.checkedAtMs));
        if (! settings.getFile().writeValues (values))
            juce::Logger::writeToLog ("Update check: the answer could not be written to the settings file");

        const juce::ScopedLock sl (stateLock);
        cachedInfo = answer;
    }
    noteAttemptResult (success);
    if (success)
        sendChangeMessage();
    running = false;
}

bool Checker::runCheck (Attempt& attempt, UpdateInfo& answer)
{
    const auto isCancelled = [&attempt] { return attempt.cancelled.load() || ExitHold::isProcessExiting(); };

    WebReply reply;
    {
        RequestWatchdog watchdog (attempt.limitMs, [&attempt] { attempt.cancelled = true; });
        reply = runWebGet (attempt.request, attempt.cancelled);
        watchdog.stop();
    }

    if (isCancelled() || ! reply.complete || reply.status != 200 || reply.body.getSize() == 0)
        return false;

    auto info = parseReply (reply.body, attempt.productCode, attempt.currentVersion);
    if (info.latest.isEmpty())
        return false;

    info.checkedAtMs = attempt.wallClockMs();
    answer = info;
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
    const juce::ScopedLock sl (attemptLock);
    if (attempt != nullptr)
        attempt->cancelled = true;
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
