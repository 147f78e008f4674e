#include "igorHost.h"

#include "igorBridge.h"

#include <atomic>

IgorHost::~IgorHost() = default;

bool IgorHost::isInstalled() { return false; }

statusT IgorHost::doScript(const QString& command) { return igorDoScript(command, nullptr, 0); }

bool IgorHost::launch() { return false; }

void IgorHost::activate() {}

namespace {
IgorHost gStandardHost;
std::atomic<IgorHost*> gHost{nullptr};
}  // namespace

IgorHost& igorHost() {
  IgorHost* h = gHost.load();
  return h ? *h : gStandardHost;
}

void setIgorHost(IgorHost* host) { gHost.store(host); }

statusT igorNotFound() { return errorMessage("Igor Pro is not found in this computer."); }

void igorActivate() { igorHost().activate(); }
