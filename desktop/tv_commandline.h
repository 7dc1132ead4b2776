// The command line, the single instance and the hand-over to a running
// instance: what the program decides before anything else exists.
#pragma once

#include "platform/instance_lock.h"

#include <QString>
#include <QStringList>

// Program-wide state for start-up: the first web or file address among the
// arguments, the path that follows "/addlink", and the instance lock, held by
// the first instance for its whole life.
extern QString StartupURL;
extern QString AddLinkPath;
extern tvplatform::InstanceLock InstanceMutex;

// The arguments as given (argument 0 is the program).
QStringList CommandLineArguments(int argc, char **argv);

// The "file:" address of Arg when it is the path of an existing regular file
// (a relative path taken from the current folder; links and ".." resolved);
// empty otherwise (a folder, a missing file, an empty text).
QString FileAddressOfPath(const QString &arg);
// The first argument after the program (the path after "/addlink" passed
// over) whose ASCII lower-case form begins with "http://", "https://" or
// "file://", unchanged, or that is the path of an existing regular file (what
// a file manager hands over), as FileAddressOfPath's address; empty when
// none is.
QString GetURLFromCommandLine(const QStringList &args);
// The argument after the first "/addlink" (any ASCII case) that isn't the
// last argument, as it stands; empty when there is no such pair.
QString ParseAddLinkArgument(const QStringList &args);

// Hand Path (tag TADD) to the running instance; nothing when none runs.
void SendAddLinkToRunningInstance(const QString &path);
// Hand URL (tag TAVI) to the running instance; true when one was found and
// the hand-over sent, whatever it answered.
bool SendURLToRunningInstance(const QString &url);

// What the instance decision found.
enum class TInstanceDecision {
  First,      // this process holds the instance lock: the start goes on
  HandedOver, // another instance runs; the argument went to it (or it is
              // still starting or ending, the argument is lost, and the
              // text says so)
  Failed      // no lock could be made, or the running instance can't be
              // reached; the text says why, and the process ends
};

// Remembers the two arguments and takes the instance lock. In a second
// instance it hands over the add-link path, else the address, else a restore
// request: the process then ends with exit code 0, having created no window
// and touched no file. Without a lock the program never runs: a second
// instance could take the database over.
TInstanceDecision RunInstanceDecision(const QStringList &args, QString &problem);
