// The built standalone app quits at once while its update check waits for a
// name server that never answers: the app runs in a network namespace of its
// own whose only name server (127.0.0.1:53) takes queries and drops them.

#include "app/TopLevelWindows.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

/** Exit codes of the child before it becomes the app. */
constexpr int noNamespaces = 111, noNameServer = 112;

bool writeText (const char* path, const char* text)
{
    const auto fd = open (path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto length = (ssize_t) std::strlen (text);
    const auto written = write (fd, text, (size_t) length) == length;
    close (fd);
    return written;
}

/** In the child, after fork: its own user, network and mount namespaces,
    loopback up, the resolver file replaced, a silent name server bound; then
    the app. Only system calls here. */
[[noreturn]] void becomeTheAppBehindASilentNameServer (const char* app, char* const* arguments, char* const* environment, const char* resolverFile,
                                                       const char* log, const char* uidMap, const char* gidMap)
{
    if (unshare (CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0)
        _exit (noNamespaces);
    writeText ("/proc/self/setgroups", "deny");
    if (! writeText ("/proc/self/uid_map", uidMap) || ! writeText ("/proc/self/gid_map", gidMap))
        _exit (noNamespaces);
    if (mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || mount (resolverFile, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        _exit (noNamespaces);

    const auto control = socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback {};
    std::strcpy (loopback.ifr_name, "lo");
    if (control < 0 || ioctl (control, SIOCGIFFLAGS, &loopback) != 0)
        _exit (noNameServer);
    loopback.ifr_flags = (short) (loopback.ifr_flags | IFF_UP | IFF_RUNNING);
    if (ioctl (control, SIOCSIFFLAGS, &loopback) != 0)
        _exit (noNameServer);

    // Bound and never read: each query is taken and never answered. The app
    // inherits the socket, so the server lives exactly as long as the app.
    const auto server = socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (53);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (server < 0 || bind (server, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        _exit (noNameServer);

    const auto output = open (log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto input = open ("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output >= 0 && input >= 0)
    {
        dup2 (input, STDIN_FILENO);
        dup2 (output, STDOUT_FILENO);
        dup2 (output, STDERR_FILENO);
    }
    execve (app, arguments, environment);
    _exit (127);
}

/** Whether a thread of the process has the name. */
bool hasThreadNamed (pid_t process, const std::string& name)
{
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/" + std::to_string (process) + "/task", error))
        if (juce::String (velmora::test::readBytes (task.path() / "comm")).trim() == juce::String (name))
            return true;
    return false;
}

/** How one start of the app behind the silent name server ended. */
struct Quit
{
    bool noNamespace = false; // the system gives no network namespace of one's own
    bool shown = false; // its window came, with the lookup waiting if it checks
    bool ended = false;
    int status = 0;
    long long closeToExitMs = 0; // from the first close request to its exit
};

/** Starts the app behind a name server that never answers, with or without
    its update check, waits for its window (and, checking, for its lookup to
    wait), closes the window as a user would and times the exit. */
Quit startAndClose (bool checking, const std::string& resolverFile, const std::string& log)
{
    // Everything the child needs is made before the fork.
    std::vector<std::string> variables;
    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp (*variable, "TARVEL_NO_UPDATE_CHECK=", 23) != 0 && std::strncmp (*variable, "JACK_", 5) != 0)
            variables.emplace_back (*variable);
    if (! checking)
        variables.emplace_back ("TARVEL_NO_UPDATE_CHECK=1");
    variables.emplace_back ("JACK_NO_START_SERVER=1");
    variables.emplace_back ("JACK_DEFAULT_SERVER=velmora-update-test-" + std::to_string (getpid()));
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back (variable.data());
    environment.push_back (nullptr);
    std::string app (VELMORA_STANDALONE_APP);
    char* arguments[] = { app.data(), nullptr };
    const auto uidMap = "0 " + std::to_string (getuid()) + " 1", gidMap = "0 " + std::to_string (getgid()) + " 1";

    Quit quit;
    const auto child = fork();
    if (child < 0)
        return quit;
    if (child == 0)
        becomeTheAppBehindASilentNameServer (app.c_str(), arguments, environment.data(), resolverFile.c_str(), log.c_str(), uidMap.c_str(), gidMap.c_str());

    const auto hasEnded = [&]
    {
        quit.ended = quit.ended || waitpid (child, &quit.status, WNOHANG) == child;
        return quit.ended;
    };
    const auto cleanUp = [&]
    {
        if (! hasEnded())
        {
            kill (child, SIGKILL);
            waitpid (child, nullptr, 0);
        }
    };

    // A checking app starts its check with the window; its lookup then waits
    // for the name server.
    for (const auto end = Clock::now() + std::chrono::seconds (30); ! quit.shown && ! hasEnded() && Clock::now() < end;)
    {
        quit.shown = velmora::test::hasTopLevelWindowOf (child) && (! checking || hasThreadNamed (child, "Tarvel lookup"));
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    quit.noNamespace = quit.ended && WIFEXITED (quit.status) && (WEXITSTATUS (quit.status) == noNamespaces || WEXITSTATUS (quit.status) == noNameServer);
    if (! quit.shown || ! velmora::test::askTopLevelWindowsOfToClose (child))
    {
        cleanUp();
        quit.shown = false;
        return quit;
    }

    // Closed as a user would; the name server would keep the lookup 30 s.
    // (A request the window does not take is asked again, as a user clicks
    // again; the time counts from the first.)
    const auto closing = Clock::now();
    for (auto nextAsk = closing + std::chrono::milliseconds (100); ! hasEnded() && Clock::now() < closing + std::chrono::seconds (40);)
    {
        if (Clock::now() >= nextAsk)
        {
            velmora::test::askTopLevelWindowsOfToClose (child);
            nextAsk += std::chrono::milliseconds (100);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    quit.closeToExitMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - closing).count();
    cleanUp();
    return quit;
}

TEST (StandaloneAppUpdateCheck, QuitsAtOnceWhileItsNameLookupHangs)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "the app needs a display: run the tests through scripts/test.sh";
    const velmora::test::CloseRequestAtoms closeRequestAtoms;
    ASSERT_TRUE (closeRequestAtoms.isValid()) << "cannot open the display";

    const velmora::test::TemporaryFolder folder;
    const auto resolverFile = folder.file ("resolv.conf");
    ASSERT_TRUE (velmora::test::writeBytes (resolverFile, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n"));
    const auto logFolder = juce::File (VELMORA_TEST_OUTPUT_DIR).getChildFile ("standalone-update-check");
    logFolder.createDirectory();
    const auto ordinaryLog = logFolder.getChildFile ("ordinary-quit.log").getFullPathName().toStdString();
    const auto log = logFolder.getChildFile ("quit.log").getFullPathName().toStdString();

    // How long this app takes to quit on this machine as it is now, with no
    // check: a loaded machine takes longer to close anything.
    const auto ordinary = startAndClose (false, resolverFile, ordinaryLog);
    if (ordinary.noNamespace)
        GTEST_SKIP() << "this system gives no network namespace of one's own";
    ASSERT_TRUE (ordinary.shown) << "no window; see " << ordinaryLog;
    ASSERT_TRUE (ordinary.ended) << "see " << ordinaryLog;

    const auto quit = startAndClose (true, resolverFile, log);
    ASSERT_TRUE (quit.shown) << "no window with a lookup waiting; see " << log;
    RecordProperty ("closeToExitMs", (int) quit.closeToExitMs);
    RecordProperty ("ordinaryCloseToExitMs", (int) ordinary.closeToExitMs);

    ASSERT_TRUE (quit.ended) << "see " << log;
    EXPECT_TRUE (WIFEXITED (quit.status) && WEXITSTATUS (quit.status) == 0) << "wait status " << quit.status << "; see " << log;
    // Waiting for the lookup would hold the exit for the whole second the
    // exit gives a worker to leave the network library, on top of what an
    // ordinary exit takes.
    EXPECT_LT (quit.closeToExitMs, std::max (1000LL, ordinary.closeToExitMs + 500))
        << "the app waited for the name server (an ordinary exit took " << ordinary.closeToExitMs << " ms); see " << log;
}
} // namespace
