#pragma once
// Igor Pro as the wave transfers reach it: whether it is there, its command channel, its launch
// and the loading of waves. Igor Pro is a Mac and Windows application, so the standard host hands
// everything over as Igor Text (scripting/igorText.h): commands become X lines and waves WAVES
// blocks of the current hand-over, and what needs Igor Pro to answer (queries, waves read back)
// gives "Igor Pro is not found in this computer." (266). Tests install a host of their own that
// plays Igor Pro's part.

#include "core/qvStatus.h"

#include "scripting/igorText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct IgorWave;
class IgorPackedFile;

class IgorHost {
 public:
  virtual ~IgorHost();
  // Whether the workspace knows the Igor Pro application.
  virtual bool isInstalled();
  // Runs one command line in Igor Pro; 0 or the channel's status.
  virtual statusT doScript(const QString& command);
  // Starts Igor Pro; true when it was started.
  virtual bool launch();
  // Whether Igor Pro answers back (replies, waves it saves); the standard host does not.
  virtual bool answers();
  // Brings Igor Pro to the front; nothing happens when it is not installed.
  virtual void activate();
  // Runs one command line and hands back Igor Pro's reply ("No Error" counting as none).
  virtual statusT query(const QString& command, QString* reply);
  // Loads one wave (its points at `data`): here through the binary wave file
  // "qvrn temporal wave.bwav" and a LoadWave command; the standard host adds a WAVES block.
  virtual statusT loadWave(const IgorWave& wave, const void* data, bool overwrite);
  // Loads the closed packed experiment file: here with a LoadData command; the standard host
  // adds a WAVES block for each wave record of the file.
  virtual statusT loadPackedFile(IgorPackedFile* file, bool overwrite);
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

// The Igor Text form of a wave descriptor and its points.
IgorTextWave igorTextWaveOf(const IgorWave& wave, const void* data, bool overwrite);
// Adds a WAVES block to the current hand-over for each wave record of a packed experiment file
// held in memory; 260 for a record that runs past the end, a wave file's own status.
statusT igorTextWavesOfPackedBytes(const QByteArray& bytes, bool overwrite);
