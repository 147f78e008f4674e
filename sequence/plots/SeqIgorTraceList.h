#pragma once
// The trace list of an Igor Pro graph command, as the plots' exports build it in the 400-character
// command buffer: names joined with ",", the command closed with the time-wave part and, on the
// first command, the title; a list that runs long is closed and sent, and goes on in an
// "AppendToGraph " command on the same graph, so that no command is ever cut in two.

#include "ephys/formats/igorCommandBuffer.h"
#include "core/qvStatus.h"

#include <cstring>
#include <string>

struct SeqIgorTraceList {
  char* buffer;
  const char* timeWave;
  const char* title;
  bool noTimeWave;
  bool needsComma = false;
  bool firstGraphCommand = true;

  // Appends one trace; `final` closes the command for good, and a buffer of `limit` characters or
  // more closes it and goes on in a new one.
  statusT append(const std::string& name, bool final, size_t limit) {
    // Long names: a trace whose closing would no longer fit goes into the next command, so that
    // the buffer is never sent with a command half built.
    if (needsComma && std::strlen(buffer) + 1 + name.size() + closingLength() >= size_t(kIgorCommandBufferSize) - 1)
      if (statusT st = nextCommand()) return st;
    if (statusT st = addIgorCommandRawf(buffer, "%s%s", needsComma ? "," : "", name.c_str())) return st;
    if (!final && std::strlen(buffer) < limit) {
      needsComma = true;
      return 0;
    }
    if (final) return close();
    return nextCommand();
  }
  // Closes the command, sends it and starts an "AppendToGraph " command.
  statusT nextCommand() {
    if (statusT st = close()) return st;
    if (statusT st = flushIgorCommands(buffer)) return st;
    needsComma = false;
    return addIgorCommandRawf(buffer, "AppendToGraph ");
  }
  // The characters close() adds.
  size_t closingLength() const {
    return (noTimeWave ? 0 : 4 + std::strlen(timeWave)) + (firstGraphCommand ? 6 + std::strlen(title) : 0);
  }
  statusT close() {
    if (!noTimeWave)
      if (statusT st = addIgorCommandRawf(buffer, " vs %s", timeWave)) return st;
    if (firstGraphCommand) {
      firstGraphCommand = false;
      return addIgorCommandRawf(buffer, " as \"%s\"", title);
    }
    return 0;
  }
};
