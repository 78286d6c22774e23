#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora::test
{
/** A reply of the local server: raw head lines after the status line, and a body. */
struct HttpReply
{
    int status = 200;
    std::string reason = "OK";
    std::vector<std::string> headers; ///< "Name: value", Content-Length added unless present
    std::string body;
    bool silent = false; ///< read the request, then say nothing until the server stops
};

/** An HTTP/1.1 server on 127.0.0.1 and a free port, one connection at a
    time, for the update check's tests. The handler gets the request's head. */
class LocalHttpServer
{
public:
    using Handler = std::function<HttpReply (const std::string& head)>;

    explicit LocalHttpServer (Handler handlerToUse)
        : handler (std::move (handlerToUse))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        socklen_t length = sizeof (address);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);
        ::listen (listener, 8);
        thread = std::thread ([this] { serve(); });
    }

    ~LocalHttpServer()
    {
        stopping = true;
        ::shutdown (listener, SHUT_RDWR);
        ::close (listener);
        thread.join();
    }

    juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (port) + path; }

    /** Every request head received so far. */
    std::vector<std::string> requests()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return heads;
    }

private:
    void serve()
    {
        while (! stopping)
        {
            const auto connection = ::accept (listener, nullptr, nullptr);
            if (connection < 0)
                return;

            std::string head;
            char buffer[4096];
            while (head.find ("\r\n\r\n") == std::string::npos)
            {
                const auto n = ::recv (connection, buffer, sizeof (buffer), 0);
                if (n <= 0)
                    break;
                head.append (buffer, (size_t) n);
            }
            {
                const std::lock_guard<std::mutex> guard (mutex);
                heads.push_back (head);
            }

            const auto reply = handler (head);
            if (reply.silent)
            {
                while (! stopping && ::recv (connection, buffer, sizeof (buffer), MSG_DONTWAIT) != 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                ::close (connection);
                continue;
            }

            std::string out = "HTTP/1.1 " + std::to_string (reply.status) + " " + reply.reason + "\r\n";
            bool hasLength = false;
            for (const auto& header : reply.headers)
            {
                out += header + "\r\n";
                hasLength = hasLength || juce::String (header).startsWithIgnoreCase ("Content-Length:") || juce::String (header).startsWithIgnoreCase ("Transfer-Encoding:");
            }
            if (! hasLength)
                out += "Content-Length: " + std::to_string (reply.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n" + reply.body;

            size_t sent = 0;
            while (sent < out.size())
            {
                const auto n = ::send (connection, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += (size_t) n;
            }
            ::shutdown (connection, SHUT_WR);
            ::close (connection);
        }
    }

    Handler handler;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::mutex mutex;
    std::vector<std::string> heads;
    std::thread thread;
};
} // namespace velmora::test
