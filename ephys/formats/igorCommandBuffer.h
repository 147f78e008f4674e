#pragma once
// The Igor command buffer: short Igor Pro commands collected in a 400-byte text that the caller
// owns (first byte NUL when empty) and sent, joined by ";", in one request, because every
// request waits for Igor Pro's answer. Call flushIgorCommands before anything that needs the
// commands carried out.

#include "core/qvStatus.h"
#include "core/sprintfNS.h"

constexpr int kIgorCommandBufferSize = 400;
constexpr int kIgorCommandFormatSize = 2048;

// Appends `text`, after a ";" when `separate` and the buffer holds text not ending in ";".
// A buffer that would reach 399 characters is sent first (a failed send drops the text and
// answers its status). 266 with "Igor Pro is not found in this computer." without Igor Pro,
// and with "Error! Command length too long." for a text of 400 characters or more.
statusT addIgorCommand(char* buffer, bool separate, const char* text);

// Formats the command (cut at 2,047 characters) and appends it with a separator.
template <class... A>
statusT addIgorCommandf(char* buffer, const char* format, const A&... args) {
  char text[kIgorCommandFormatSize];
  if (qvfmt::formatToBuffer(text, sizeof text, format, args...) < 0) text[0] = 0;
  return addIgorCommand(buffer, true, text);
}

// The same without a separator: continues a command an earlier call began.
template <class... A>
statusT addIgorCommandRawf(char* buffer, const char* format, const A&... args) {
  char text[kIgorCommandFormatSize];
  if (qvfmt::formatToBuffer(text, sizeof text, format, args...) < 0) text[0] = 0;
  return addIgorCommand(buffer, false, text);
}

// Sends what the buffer holds and empties it; 0 when it was empty.
statusT flushIgorCommands(char* buffer);
