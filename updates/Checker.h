#pragma once

#include "ui_kit/SharedSettings.h"
#include "updates/WebRequest.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tarvel::updates
{
/** The update service's answer, copied whole. */
struct UpdateInfo
{
    juce::String product, currentVersion;
    juce::String latest; ///< newest version offered; empty: no answer
    juce::String page; ///< web page about the release
    juce::String download; ///< this platform's download
    juce::int64 checkedAtMs = 0; ///< wall-clock ms of the answer; 0: never
};

/**
    Asks the maker's update service, at most once a day and one request at a
    time on a worker of lowest priority, whether a newer version exists; keeps
    the answer in the shared settings file and sends a change message when a
    new one arrives. What the user sees is the update notice's business.
*/
class Checker : public juce::ChangeBroadcaster
{
public:
    /** The process's one checker, while anyone holds it. */
    static std::shared_ptr<Checker> getShared();

    /** Cancels a running attempt and leaves its worker to end alone (within
        about 20 ms; a lookup it abandons ends when it returns). Waits only for
        an answer that was being handed over as the cancel came. */
    ~Checker() override;

    /** Sets what is asked for and where, and reads the cached answer. Message thread. */
    void configure (const juce::String& productCode, const juce::String& currentVersion, const juce::String& endpoint);

    /** Replaces the cached answer with the one in the settings file. Callers hold the state lock. */
    void loadCachedInfo();

    /** Starts one attempt when one is due and allowed; true when a worker started. Message thread. */
    bool startIfDue();

    UpdateInfo getInfo() const;
    bool isUpdateAvailable() const;
    bool isDismissed() const;

    /** Stops the running attempt without waiting for it. Any thread. */
    void cancel();

    /** "updates." + product code + "." + name. */
    juce::String settingsKey (const juce::String& name) const;
    static juce::String settingsKey (const juce::String& productCode, const juce::String& name);

    bool isRunning() const noexcept { return running.load(); }
    int getFailureCount() const;
    juce::int64 getNextRetryMs() const;

    /** Whether the environment turns the check off ("TARVEL_NO_UPDATE_CHECK" present). */
    static bool isDisabledByEnvironment();

    /** Whether latest is a newer version than current (parts compared as numbers or text). */
    static bool isNewerVersion (const juce::String& latest, const juce::String& current);

    /** Reads a reply body as received (bytes, checked as text from outside);
        an empty latest means the reply is not usable. */
    static UpdateInfo parseReply (const juce::MemoryBlock& body, const juce::String& productCode, const juce::String& currentVersion);

    /** The platform asked for and read under "download". */
    static constexpr const char* platform = "linux";

    /** The largest body that is an answer. */
    static constexpr int bodyLimit = 16384;

    // The clocks (milliseconds), the request's overall limit, the host lookup
    // and the certificates trusted, replaceable by tests.
    std::function<juce::int64()> wallClockMs, monotonicMs;
    int requestLimitMs = 12000;
    HostResolver lookUp = lookUpWithSystem;
    juce::String trustedCertificates;

    /** Records the result of an attempt: a success clears the backoff, a failure lengthens it. */
    void noteAttemptResult (bool success);

    /** The state lock; configuration may be done under it. */
    juce::CriticalSection& getStateLock() noexcept { return stateLock; }

private:
    Checker();

    /** One attempt's own state, shared by the checker and its worker: the
        worker touches nothing else, so it may outlive the checker. */
    struct Attempt;

    static void workerMain (Attempt& attempt);
    static bool runCheck (Attempt& attempt, UpdateInfo& answer);
    void finishAttempt (bool success, const UpdateInfo& answer);

    juce::CriticalSection stateLock, attemptLock;
    std::shared_ptr<Attempt> attempt; ///< the latest; guarded by the attempt lock
    juce::String productCode, currentVersion, endpoint;
    juce::int64 nextRetry = 0;
    int failureCount = 0;
    UpdateInfo cachedInfo;
    orvan::ui::SharedSettings settings;
    std::atomic<bool> running { false };
    std::unique_ptr<JobThread<Attempt>> job;
};
} // namespace tarvel::updates
