#ifndef HOSTILEPATH_H
#define HOSTILEPATH_H

#include <QByteArray>
#include <QMetaType>
#include <QString>

// What another user, or a slip, can leave at a path a program is told to use.
namespace HostilePath {
enum class Kind { Link, DanglingLink, Fifo, Device, Folder, Socket, ForeignOwner, HardLink };

// The victim's content before anything ran; a link, or a second hard link, leads to the victim.
const QByteArray victimContent = "the victim's own file\n";

// Puts a thing of that kind at path (a link to victim, which is written first). Empty when
// done; otherwise why it cannot be staged here (for a QSKIP).
QString make(Kind kind, const QString& path, const QString& victim);
// The words of the refusal that names the path: "is a FIFO", "does not belong to you".
QString refusal(Kind kind);
// A FIFO, a device or nothing that anyone writes to: reading it would wait for ever.
bool mayBlock(Kind kind);
} // namespace HostilePath

Q_DECLARE_METATYPE(HostilePath::Kind)

#endif // HOSTILEPATH_H
