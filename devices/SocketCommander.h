#pragma once
// The command channel to a device server: one TCP connection carrying numbered command records
// (length word = payload + 8, command code, payload; little-endian) and their replies (length
// word, status word, payload of the size the caller expects), one exchange at a time.
//
// A reply that comes short or late closes the connection, so that its remaining bytes can never
// be taken for the reply of the next command; the next command connects again. Writes to a peer
// that has gone away fail with 256 instead of ending the process. Every wait is bounded: the
// connect by its time-out, a reply by the receive time-out.
//
// Status codes: 0 or the server's status word; 256 no socket, a record or data write that did
// not go out whole, a reply shorter than expected; 266 a connect or resolver failure with its
// message stored.

#include "core/cstring.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"

#include <netinet/in.h>

#include <QString>

#include <cstdint>
#include <functional>

constexpr statusT kErrChannelBusy = 271;  // the channel is in use; nothing was sent

class SocketClient {
public:
    SocketClient() = default;
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;
    virtual ~SocketClient();

    int32_t descriptor = -1;       // -1: not connected
    sockaddr_in address{};
    bool stream = false;
    int32_t receiveTimeoutMs = 20000;  // for one reply; 0 or less waits without limit

    // Connects to host (dotted address or name) and port within `timeoutSeconds`: 0 or 266.
    statusT connectTo(const char* host, int32_t port, double timeoutSeconds);
    // Reads up to n bytes within the receive time-out; the number read. A peer that closed the
    // connection counts as nothing read.
    int64_t readWithTimeout(void* buf, int64_t n);
    bool isConnected() const { return descriptor >= 0; }
    // The stored message of a failed name look-up (a getaddrinfo result other than 0): 266.
    static statusT resolverFailure(int rc, const char* host);
    // Shuts the connection down in both directions and closes it.
    void closeConnection();

private:
    statusT connectWithTimeout(double timeoutSeconds);
};

class SocketCommander : public SocketClient {
public:
    SocketCommander();
    ~SocketCommander() override;

    cstring host;
    uint32_t port = 0;
    uint32_t status = 0;
    dispatch_semaphore_t semaphore;  // admits one exchange at a time

    // One exchange: connects when needed (2.0 s), sends the record, reads 8 + *replyLen bytes.
    // *replyLen becomes the payload bytes received. The error of the exchange, or the status word.
    statusT command(uint32_t code, const void* payload, int64_t payloadLen, void* reply, int64_t* replyLen);
    // As command, with `data` sent right after the record on the same connection.
    statusT commandWithData(uint32_t code, const void* payload, int64_t payloadLen, const void* data,
                            int64_t dataLen, void* reply, int64_t* replyLen);

    // As command, but never waits for the channel: 271 at once (nothing sent) while another
    // exchange holds it.
    statusT tryCommand(uint32_t code, const void* payload, int64_t payloadLen, void* reply, int64_t* replyLen);

    // Connects to a server: to the address when it is a dotted address, else to the server that
    // answers discovery under that name (or address), else to this machine, else to the address
    // the user gives through `askAddress` (an empty answer or none: cancelled). Port 0 keeps the
    // commander's port. An already connected commander is never re-pointed: the address it was
    // asked for is returned as if it had connected. The address connected under, or a null string.
    QString connectDialog(uint32_t port, const QString& address, const std::function<QString()>& askAddress);
    // Seconds that connectDialog listens for discovery answers.
    float discoverySeconds = 20.0f;

    // The record in one write: 0, or 256.
    statusT sendMessage(uint32_t code, const void* payload, int64_t payloadLen);
    // The reply: 0 when it came whole, else 256 (the connection is then closed).
    statusT receiveReply(uint32_t* statusWord, void* reply, int64_t* replyLen);

private:
    statusT exchange(uint32_t code, const void* payload, int64_t payloadLen, const void* data, int64_t dataLen,
                     void* reply, int64_t* replyLen);
    statusT exchangeHeld(uint32_t code, const void* payload, int64_t payloadLen, const void* data, int64_t dataLen,
                         void* reply, int64_t* replyLen);
    statusT sendAll(const void* bytes, int64_t n);
};
