#include "ephys/formats/igorHost.h"

#include "scripting/igorBridge.h"

#include <atomic>

IgorHost::~IgorHost() = default;

bool IgorHost::isInstalled() { return false; }

statusT IgorHost::doScript(const QString& command) { return igorDoScript(command, nullptr, 0); }

bool IgorHost::launch() { return false; }

void IgorHost::activate() {}

statusT IgorHost::query(const QString& command, QString* reply) { return igorDoScript(command, reply, 0); }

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

statusT igorWaveNamesOfTopGraph(QStringList* names) {
  names->clear();
  // A graph holds far fewer traces; the bound keeps a host that always answers from looping.
  for (int index = 0; index < 10000; ++index) {
    QString reply;
    if (statusT status = igorHost().query(QStringLiteral("Print WaveName(\"\", %1, 1)").arg(index), &reply)) return status;
    reply = reply.trimmed();
    if (reply.isEmpty() || reply == QLatin1String("No Error")) break;
    names->append(reply);
  }
  return 0;
}
