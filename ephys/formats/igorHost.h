#pragma once
// Igor Pro as the wave transfers reach it: whether it is installed, its "Do Script" command
// channel and its launch. Igor Pro is a Mac and Windows application, so the standard host knows
// no installed Igor Pro: every transfer that needs it answers "Igor Pro is not found in this
// computer." (266), after any file it writes has been written and removed again. Tests install
// a host of their own that plays Igor Pro's part.

#include "core/qvStatus.h"

#include <QString>
#include <QStringList>

class IgorHost {
 public:
  virtual ~IgorHost();
  // Whether the workspace knows the Igor Pro application.
  virtual bool isInstalled();
  // Runs one command line in Igor Pro; 0 or the channel's status.
  virtual statusT doScript(const QString& command);
  // Starts Igor Pro; true when it was started.
  virtual bool launch();
  // Brings Igor Pro to the front; nothing happens when it is not installed.
  virtual void activate();
  // Runs one command line and hands back Igor Pro's reply ("No Error" counting as none).
  virtual statusT query(const QString& command, QString* reply);
};

// The host the transfers use; setIgorHost(nullptr) restores the standard one.
IgorHost& igorHost();
void setIgorHost(IgorHost* host);

// The status of errorMessage("Igor Pro is not found in this computer.").
statusT igorNotFound();

// Brings Igor Pro to the front through the current host.
void igorActivate();

// The names of the waves of Igor Pro's front graph, asked for one by one (empty when there are
// none); 0 or the status of the first query that failed.
statusT igorWaveNamesOfTopGraph(QStringList* names);
