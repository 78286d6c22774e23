/*
 * Runs a small HTTP or HTTPS server inside the test process, on a background thread started by the
 * constructor. For a connection, serve() does the TLS handshake if a certificate was given, reads
 * up to the blank line, records the head, asks the handler for a reply, writes it and closes. The
 * test's thread meanwhile reads the connection count and the recorded heads, shared through an
 * atomic and a mutex. The certificate class makes a self-signed pair in memory and writes the
 * certificate to a temporary file for clients.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <ctime>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/time.h>

namespace velmora::test
{
/** A reply of the local server: raw head lines after the status line, and a body. */
struct HttpReply
{
    int status = 200;
    std::string reason = "OK";
    // Given without a line ending, as the server appends "\r\n" to each.
    std::vector<std::string> headers; ///< "Name: value", Content-Length added unless present
    std::string body;
    bool silent = false; ///< read the request, then say nothing until the server stops
};

/** A certificate of its own for "localhost" and 127.0.0.1, made at once
    (valid from yesterday for a year), with its key, for a local https server. */
class LocalCertificate
{
public:
    LocalCertificate()
    {
        gnutls_x509_privkey_t key = nullptr;
        gnutls_x509_crt_t certificate = nullptr;
        gnutls_x509_privkey_init (&key);
        gnutls_x509_privkey_generate (key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS (GNUTLS_ECC_CURVE_SECP256R1), 0);
        gnutls_x509_crt_init (&certificate);
        // X.509 extensions, such as the alternative names and basic constraints below, need
        // version 3.
        gnutls_x509_crt_set_version (certificate, 3);
        const unsigned char serial[] = { 0x01, 0x41 };
        gnutls_x509_crt_set_serial (certificate, serial, sizeof (serial));
        const auto now = std::time (nullptr);
        gnutls_x509_crt_set_activation_time (certificate, now - 86400);
        gnutls_x509_crt_set_expiration_time (certificate, now + 365 * 86400);
        gnutls_x509_crt_set_dn_by_oid (certificate, GNUTLS_OID_X520_COMMON_NAME, 0, "localhost", 9);
        // Clients match the host against the alternative names, so both the name and the address
        // are listed for URLs of either form.
        gnutls_x509_crt_set_subject_alt_name (certificate, GNUTLS_SAN_DNSNAME, "localhost", 9, GNUTLS_FSAN_APPEND);
        const unsigned char loopback[] = { 127, 0, 0, 1 };
        gnutls_x509_crt_set_subject_alt_name (certificate, GNUTLS_SAN_IPADDRESS, loopback, sizeof (loopback), GNUTLS_FSAN_APPEND);
        // Marked as a CA, with -1 for no path length limit, so a client can take this certificate
        // as its own trust anchor.
        gnutls_x509_crt_set_basic_constraints (certificate, 1, -1);
        gnutls_x509_crt_set_key (certificate, key);
        // Issuer and subject are the same certificate, which makes it self-signed. This comes
        // after the fields are set, because the signature covers them.
        gnutls_x509_crt_sign2 (certificate, certificate, key, GNUTLS_DIG_SHA256, 0);

        certificatePem = exportPem ([certificate] (void* out, size_t* size) { return gnutls_x509_crt_export (certificate, GNUTLS_X509_FMT_PEM, out, size); });
        keyPem = exportPem ([key] (void* out, size_t* size) { return gnutls_x509_privkey_export (key, GNUTLS_X509_FMT_PEM, out, size); });
        gnutls_x509_crt_deinit (certificate);
        gnutls_x509_privkey_deinit (key);

        file = juce::File::createTempFile (".pem");
        file.replaceWithText (certificatePem);
    }

    ~LocalCertificate() { file.deleteFile(); }

    // The server reads both from memory; the key is not written to the file.
    std::string certificatePem, keyPem;
    juce::File file; ///< the certificate alone, for a client to trust

private:
    template <typename Export>
    static std::string exportPem (Export exportTo)
    {
        // The size goes in as the buffer's capacity and comes back as the length written, to which
        // the text is then cut. A failed export, also one that needs more than 8192 bytes, gives
        // an empty string.
        std::string text (8192, '\0');
        auto size = text.size();
        if (exportTo (text.data(), &size) != GNUTLS_E_SUCCESS)
            return {};
        text.resize (size);
        return text;
    }
};

/** An HTTP/1.1 server on 127.0.0.1 and a free port, one connection at a
    time, for the update check's tests. The handler gets the request's head.
    Given a certificate, it speaks https. A client silent for the patience
    (seconds) while it sends its request is let go. */
class LocalHttpServer
{
public:
    using Handler = std::function<HttpReply (const std::string& head)>;

    // The certificate is read only during construction and its pointer is not kept. The handler
    // runs on the server's thread, so state it shares with the test needs its own synchronisation.
    explicit LocalHttpServer (Handler handlerToUse, const LocalCertificate* certificate = nullptr, int patienceSeconds = 2)
        : handler (std::move (handlerToUse)), patience { patienceSeconds, 0 }
    {
        if (certificate != nullptr)
        {
            gnutls_certificate_allocate_credentials (&credentials);
            const gnutls_datum_t cert { (unsigned char*) certificate->certificatePem.data(), (unsigned int) certificate->certificatePem.size() };
            const gnutls_datum_t key { (unsigned char*) certificate->keyPem.data(), (unsigned int) certificate->keyPem.size() };
            gnutls_certificate_set_x509_key_mem (credentials, &cert, &key, GNUTLS_X509_FMT_PEM);
        }

        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname then tells which one, so parallel
        // tests don't collide.
        address.sin_port = 0;
        ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        socklen_t length = sizeof (address);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);
        ::listen (listener, 8);
        // Started last, because serve() uses the listener and the credentials at once.
        thread = std::thread ([this] { serve(); });
    }

    ~LocalHttpServer()
    {
        // Set before the listener is shut down, so that a silent reply's wait ends and the loop
        // takes no further connection. The shutdown wakes a blocked accept, which then fails and
        // ends serve().
        stopping = true;
        ::shutdown (listener, SHUT_RDWR);
        ::close (listener);
        // The credentials can be freed only after this, since a session on the thread may still
        // use them.
        thread.join();
        if (credentials != nullptr)
            gnutls_certificate_free_credentials (credentials);
    }

    // Gives plain http whether or not there is a certificate; the overload below picks the scheme.
    juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (port) + path; }

    /** The server's URL for a path under a host name (https when secure). */
    juce::String url (const juce::String& host, const juce::String& path) const
    {
        return juce::String (credentials != nullptr ? "https://" : "http://") + host + ":" + juce::String (port) + path;
    }

    /** How many connections were accepted, requests or not. */
    int connections() const noexcept { return accepted.load(); }

    /** Every request head received so far. */
    std::vector<std::string> requests()
    {
        // The server's thread may be appending, so the caller gets a copy made under the lock.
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
            // Counted before the handshake, so a client that rejects the certificate shows up in
            // connections() but adds nothing to requests().
            ++accepted;

            // A client that never speaks (a stray protocol) is let go.
            ::setsockopt (connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof (patience));

            // Stays null for plain http; the two lambdas and the clean-up below choose their path
            // by it.
            gnutls_session_t session = nullptr;
            if (credentials != nullptr)
            {
                gnutls_init (&session, GNUTLS_SERVER);
                gnutls_set_default_priority (session);
                gnutls_credentials_set (session, GNUTLS_CRD_CERTIFICATE, credentials);
                gnutls_transport_set_int (session, connection);
                int shaken;
                do
                    shaken = gnutls_handshake (session);
                while (shaken < 0 && gnutls_error_is_fatal (shaken) == 0 && ! stopping);
                if (shaken < 0)
                {
                    gnutls_deinit (session);
                    ::close (connection);
                    continue;
                }
            }
            const auto receive = [&] (char* into, size_t size, int flags) -> ssize_t
            { return session != nullptr ? (ssize_t) gnutls_record_recv (session, into, size) : ::recv (connection, into, size, flags); };
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the test process.
            const auto sendSome = [&] (const char* from, size_t size) -> ssize_t
            { return session != nullptr ? (ssize_t) gnutls_record_send (session, from, size) : ::send (connection, from, size, MSG_NOSIGNAL); };

            std::string head;
            char buffer[4096];
            // The whole text is searched after each read, so a blank line split between two reads
            // is still found. Bytes that arrive with it, such as the start of a body, stay in the
            // head. A timeout or a close ends the loop early, and the handler then gets a partial
            // or empty head.
            while (head.find ("\r\n\r\n") == std::string::npos)
            {
                const auto n = receive (buffer, sizeof (buffer), 0);
                if (n <= 0)
                    break;
                head.append (buffer, (size_t) n);
            }
            {
                // Held for the append alone and released before the handler runs, so a handler may
                // call requests() and finds its own request there.
                const std::lock_guard<std::mutex> guard (mutex);
                heads.push_back (head);
            }

            const auto reply = handler (head);
            if (reply.silent)
            {
                // MSG_DONTWAIT makes recv return -1 while nothing has arrived, which keeps the
                // wait going; 0 means the client has closed, which ends it before the server
                // stops.
                while (! stopping && ::recv (connection, buffer, sizeof (buffer), MSG_DONTWAIT) != 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                if (session != nullptr)
                    gnutls_deinit (session);
                ::close (connection);
                continue;
            }

            std::string out = "HTTP/1.1 " + std::to_string (reply.status) + " " + reply.reason + "\r\n";
            bool hasLength = false;
            for (const auto& header : reply.headers)
            {
                out += header + "\r\n";
                // Either header already tells the client where the body ends, so no length is
                // added. The handler can thus also announce a length that differs from the body's
                // size.
                hasLength = hasLength || juce::String (header).startsWithIgnoreCase ("Content-Length:") || juce::String (header).startsWithIgnoreCase ("Transfer-Encoding:");
            }
            if (! hasLength)
                out += "Content-Length: " + std::to_string (reply.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n" + reply.body;

            // One send may take only part of the reply: if 4096 of 10000 bytes go out, the next
            // starts at offset 4096 with 5904 left.
            size_t sent = 0;
            while (sent < out.size())
            {
                const auto n = sendSome (out.data() + sent, out.size() - sent);
                if (n <= 0)
                    break;
                sent += (size_t) n;
            }
            if (session != nullptr)
            {
                // Sends the TLS close notice without waiting for the client's, so the client can
                // tell a finished reply from a cut one.
                gnutls_bye (session, GNUTLS_SHUT_WR);
                gnutls_deinit (session);
            }
            ::shutdown (connection, SHUT_WR);
            ::close (connection);
        }
    }

    Handler handler;
    const timeval patience;
    gnutls_certificate_credentials_t credentials = nullptr;
    std::atomic<int> accepted { 0 };
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::mutex mutex;
    std::vector<std::string> heads;
    std::thread thread;
};
} // namespace velmora::test
