#pragma once
// Finding a device server on the local network: the request "address?" goes by UDP to port 10001
// of the broadcast address, and every server answers with its name. A server is found by its
// name or by the dotted address it answered from; every answer is written to the system log,
// and the server that was picked to the Log window.
//
// Status codes: 0 found (address filled); 268 no match within the time-out; 256 a receive error;
// 266 a set-up error with its message stored.

#include "core/cstring.h"
#include "core/qvStatus.h"

#include <cstdint>

statusT findSlave(const char* wanted, cstring& address, float timeoutSeconds);

// Where the request goes (dotted IPv4 address, port); by default 255.255.255.255:10001. Tests point
// it at 127.0.0.1 so that nothing reaches the real network.
void setDiscoveryTarget(const char* address, uint16_t port);
