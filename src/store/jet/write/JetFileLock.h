#pragma once

// Our place among a Jet file's users, kept as Jet keeps it, while we have
// the file open for writing.
//
// Jet keeps a lock file beside a file it opens shared: BANK.ldb for
// BANK.mdb ("Питання.ldb"), of up to 255 entries of 64 bytes, the machine's
// name then the user's name, each 32 bytes padded with zeros. A user holds
// the entry of slot n as long as it holds the one-byte lock at 0x10000001 + n
// of the lock file (the first byte Jet can lock there is taken). An entry
// whose lock nobody holds is left from a program that ended without
// clearing it, and counts for nothing. We take the first slot whose lock is
// free, write our entry there, and hold the same byte of the bank itself
// as well (so that a lock file removed under us does not hide us). On
// close the entry is cleared, and the lock file removed when no other user
// holds a slot, as Jet does when the last user leaves.
//
// We write only when no other program has the file open: Take refuses
// while another user holds a slot of the lock file or of the bank, and
// Alone tells, before each write, of one that came since. Two
// programs taking slots at the same moment both give way and try again.

#include <QString>

#include <memory>

class JetFileLock
{
public:
    // Our entry in the bank's lock file, with its locks; nullptr when
    // another program has the bank open, or the lock file cannot be made,
    // with a sentence for the user naming the lock file in *heldBy. The
    // entry names this machine and user (the account the bank was opened
    // with, as Jet names its user; the system's user name when empty).
    static std::unique_ptr<JetFileLock> Take(const QString &bank, QString *heldBy, const QString &user = QString());
    // Clears our entry and lets the locks go; removes the lock file when we
    // were the last user.
    ~JetFileLock();
    JetFileLock(const JetFileLock &) = delete;
    JetFileLock &operator=(const JetFileLock &) = delete;

    // The lock file Jet keeps beside the bank: its name with ".ldb" in
    // place of its extension.
    static QString LockFileOf(const QString &bank);
    // The slot our entry has (0 to 254).
    int Slot() const;
    // Whether the bank is still ours alone: false when another program has
    // taken a place in its lock file (or of the bank) since we took ours,
    // as Jet does when it opens a file shared; *heldBy then names it. We
    // write nothing while it is there.
    bool Alone(QString *heldBy) const;

private:
    JetFileLock();
    struct Private;
    std::unique_ptr<Private> d;
};
