#include "ephys/formats/igorCommandBuffer.h"

#include "ephys/formats/igorHost.h"

#include <cstring>

namespace {
statusT send(char* buffer) {
  const statusT status = igorHost().doScript(QString::fromUtf8(buffer));
  buffer[0] = 0;
  return status;
}
}  // namespace

statusT addIgorCommand(char* buffer, bool separate, const char* text) {
  if (!igorHost().isInstalled()) return igorNotFound();
  const size_t n = std::strlen(text);
  if (n >= size_t(kIgorCommandBufferSize)) return errorMessage("Error! Command length too long.");
  size_t used = std::strlen(buffer);
  if (used > 0 && used + n >= size_t(kIgorCommandBufferSize - 1)) {
    if (const statusT status = send(buffer); status != 0) return status;
    used = 0;
  }
  if (separate && used > 0 && buffer[used - 1] != ';') buffer[used++] = ';';
  std::memcpy(buffer + used, text, n + 1);
  return 0;
}

statusT flushIgorCommands(char* buffer) { return buffer[0] ? send(buffer) : 0; }
